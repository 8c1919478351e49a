/*
 * Offers plug-ins a table of panel functions and keeps the panels they make as data, with no
 * window on screen. A plug-in creates a panel from a control table, describes the data behind the
 * controls, hints the layout and names the instance; the static entry points find the panel
 * through the active service and pass the call on. Host code can then read or set values through
 * the plug-in's own get and set callbacks, check enable rules, and walk the layout as a tree.
 * Values are not cached, so the callbacks and an instance must be in place before one can be read
 * or set.
 */
#include "xpanel.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>

#include "host.h"
#include "params.h"

namespace hostsim {

namespace {

// The table handed to plug-ins holds plain function pointers without a context argument, so the
// entry points find their service here. Null while no service exists.
XPanelService *g_active = nullptr;

// Bounds on what the service reads from a plug-in's tables, so that a table without
// its end row is reported instead of read past.
constexpr std::size_t kMaxControls = 4096;
// A hint array is also read one word at a time with no length given, so a forgotten end word could
// otherwise lead far past it.
constexpr std::size_t kMaxHintWords = 1u << 16;
constexpr std::size_t kMaxChoices = 1024;
// Exactly 4096 ids fit in one group, tab set or enable rule; the next one is refused.
constexpr std::size_t kMaxMembers = 4096;

// Ids appear in messages and listings in this form: 26 becomes "0x1a".
std::string hex(unsigned int v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%x", v);
    return buf;
}

// A hint word is a pointer-sized slot that may hold a tag, an id or a real pointer. Reading it as
// an integer first lets the parser decide which it is before anything is dereferenced.
std::uintptr_t wordValue(LWXPanelHint w) { return reinterpret_cast<std::uintptr_t>(w); }

// Used to notice a tag inside an id list. An id with the same value as a tag would therefore be
// taken for a missing end word.
bool isTag(std::uintptr_t w)
{
    return w == XPTAG_LABEL || w == XPTAG_STRLIST || w == XPTAG_GROUP ||
           w == XPTAG_TABS || w == XPTAG_ENABLE;
}

// These classes exchange an int through the callbacks; the other known classes exchange a
// parameter handle. read(), setInteger() and setParameter() split along this line.
bool isIntegerClass(const std::string &c) { return c == kClassBoolean || c == kClassPopChoice; }

// A class added here also needs an entry in dataTypeFor(), or describe() will refuse its data
// rows, and a look at how valueText() prints it.
bool knownClass(const std::string &c)
{
    return isIntegerClass(c) || c == kClassPercentEnv || c == kClassColorEnv ||
           c == kClassFloatEnv;
}

// The data type each control class edits.
const char *dataTypeFor(const std::string &c)
{
    if (isIntegerClass(c)) return kTypeInteger;
    if (c == kClassPercentEnv) return kTypePercentEnv;
    if (c == kClassColorEnv) return kTypeColorEnv;
    if (c == kClassFloatEnv) return kTypeFloatEnv;
    return "";
}

// Linear search that returns the first match. The result points into the vector, so it must not be
// kept across an insertion there.
template <class T>
const T *findById(const std::vector<std::pair<unsigned int, T>> &v, unsigned int id)
{
    // Ids are unique within groups, tab sets and choice lists because hint() refuses duplicates.
    // Labels may repeat, which is why title() and label() search them on their own.
    for (const auto &e : v)
        if (e.first == id) return &e.second;
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The service.

XPanelService::XPanelService(Host &host) : host_(host), table_(), previous_(g_active)
{
    // table_ was value-initialised, so entries not assigned below stay zero.
    table_.version = 1;
    table_.drawf = nullptr;  // no drawing functions are offered to plug-ins
    table_.destroy = opDestroy;
    table_.create = opCreate;
    table_.describe = opDescribe;
    table_.hint = opHint;
    table_.getData = opGetData;
    table_.setData = opSetData;
    table_.formGet = opFormGet;
    table_.formSet = opFormSet;
    table_.viewInst = opViewInst;
    table_.viewRefresh = opViewRefresh;
    table_.post = opPost;
    table_.open = opOpen;
    // The service before this one was kept in previous_, so services can nest; while this one is
    // active, calls through any table reach it and not the older one.
    g_active = this;
    // The host is given the address of a member, so the table is only there for as long as this
    // service lives.
    host_.provide(LWXPANELFUNCS_GLOBAL, &table_);
}

XPanelService::~XPanelService()
{
    // Hands control back to the service that was active before. This relies on nested services
    // ending in reverse order of creation; a service that is not the active one leaves g_active
    // alone.
    if (g_active == this) g_active = previous_;
}

XPanelService *XPanelService::active() { return g_active; }

// The handle is compared by address and not dereferenced, so null or a foreign value simply finds
// nothing.
XPanel *XPanelService::panel(LWXPanelID id) const
{
    for (const auto &p : panels_)
        if (p.get() == id) return p.get();
    return nullptr;
}

// The newest panel that still exists. The service keeps ownership, so the pointer ends when the
// panel is destroyed.
XPanel *XPanelService::lastPanel() const { return panels_.empty() ? nullptr : panels_.back().get(); }

LWVParmFuncs *XPanelService::parameters() const
{
    return host_.params().table();
}

bool XPanelService::isParameter(const void *handle) const { return host_.params().isParam(handle); }

// Common gate of the entry points that take a panel. A null result means either no service, which
// is silent, or an unknown handle, which has already been reported under the name in op; callers
// just return.
XPanel *XPanelService::live(LWXPanelID panel, const char *op)
{
    XPanelService *s = g_active;
    if (!s) return nullptr;
    XPanel *p = s->panel(panel);
    if (!p) s->report(std::string(op) + ": not a panel of this host");
    return p;
}

// Called by a plug-in to make a panel; interface thread.
LWXPanelID XPanelService::opCreate(int type, LWXPanelControl *controls)
{
    XPanelService *s = g_active;
    if (!s) return nullptr;
    if (type != LWXP_VIEW) {
        s->report("create: panel kind " + std::to_string(type) + " is not supported (view kind 1 only)");
        return nullptr;
    }
    if (!controls) {
        s->report("create: no control table");
        return nullptr;
    }
    // The rows are gathered here first and a panel is made only after the end row, so a refused
    // table leaves no half-built panel behind.
    std::vector<XpControl> list;
    std::set<unsigned int> ids;
    for (std::size_t i = 0;; ++i) {
        // Tested before the row is read. The end row must be among rows 0 to 4095, which leaves
        // room for 4095 controls.
        if (i == kMaxControls) {
            s->report("create: control table has no end row within " + std::to_string(kMaxControls) + " rows");
            return nullptr;
        }
        const LWXPanelControl &c = controls[i];
        // Id 0 marks the end row, so no control can have it. That frees 0 to mean the panel itself
        // in setData() and in label hints.
        if (c.cid == 0) break;
        if (!c.label || !c.ctrlclass) {
            s->report("create: control " + hex(c.cid) + " has no label or class");
            return nullptr;
        }
        if (!knownClass(c.ctrlclass)) {
            s->report("create: control " + hex(c.cid) + " has unknown class \"" + c.ctrlclass + "\"");
            return nullptr;
        }
        // Later lookups go by id alone, so a second control with the same id could never be
        // reached.
        if (!ids.insert(c.cid).second) {
            s->report("create: control id " + hex(c.cid) + " appears twice");
            return nullptr;
        }
        XpControl x;
        x.id = c.cid;
        x.label = c.label;
        x.ctrlClass = c.ctrlclass;
        list.push_back(std::move(x));
    }
    // The vector owns the panels through unique_ptr, so a handle keeps its address when the vector
    // grows.
    s->panels_.push_back(std::make_unique<XPanel>(*s, type, std::move(list)));
    return s->panels_.back()->id();
}

// Called by a plug-in (or the host) to end a panel; interface thread.
void XPanelService::opDestroy(LWXPanelID panel)
{
    XPanelService *s = g_active;
    // live() has reported an unknown handle already. It also returns null when there is no
    // service, so s is not null in the loop below.
    if (!live(panel, "destroy")) return;
    for (auto it = s->panels_.begin(); it != s->panels_.end(); ++it)
        if (it->get() == panel) {
            // Frees the panel, so pointers obtained from panel() or lastPanel() for it end here.
            // The return is needed because erase() invalidates the iterator.
            s->panels_.erase(it);
            return;
        }
}

// Called by a plug-in to bind the panel's controls to data; interface thread.
void XPanelService::opDescribe(LWXPanelID panel, LWXPanelDataDesc *data, LWXPanelGetFunc *get,
                               LWXPanelSetFunc *set)
{
    if (XPanel *p = live(panel, "describe")) p->describe(data, get, set);
}

// Called by a plug-in to declare the panel's layout and behaviour; interface thread.
void XPanelService::opHint(LWXPanelID panel, unsigned int id, LWXPanelHint *hints)
{
    if (XPanel *p = live(panel, "hint")) p->hint(id, hints);
}

// Called by a plug-in to read back data it set; interface thread.
void *XPanelService::opGetData(LWXPanelID panel, unsigned int id)
{
    XPanel *p = live(panel, "getData");
    return p ? p->data(id) : nullptr;
}

// Called by a plug-in to attach data to the panel or a control; interface thread.
void XPanelService::opSetData(LWXPanelID panel, unsigned int id, void *data)
{
    if (XPanel *p = live(panel, "setData")) p->setData(id, data);
}

// Form panels are not made by this host, so their value operations have no panel.
void *XPanelService::opFormGet(LWXPanelID panel, unsigned int)
{
    // A non-null result from live() implies an active service, so g_active can be used directly.
    if (live(panel, "formGet")) g_active->report("formGet: the panel is a view panel");
    return nullptr;
}

void XPanelService::opFormSet(LWXPanelID panel, unsigned int, void *)
{
    if (live(panel, "formSet")) g_active->report("formSet: the panel is a view panel");
}

// Called by a plug-in to name the instance the callbacks edit; interface thread.
void XPanelService::opViewInst(LWXPanelID panel, void *inst)
{
    if (XPanel *p = live(panel, "viewInst")) p->viewInst(inst);
}

// Called by a plug-in after it changed the instance behind the panel's back.
void XPanelService::opViewRefresh(LWXPanelID panel)
{
    // Only counted: read() asks the get callback each time, so there is no stored value to renew.
    if (XPanel *p = live(panel, "viewRefresh")) ++p->refreshes;
}

// No person sits at this host: posting or opening a panel shows it to nobody and
// returns as if the artist had closed it with OK.
int XPanelService::opPost(LWXPanelID panel)
{
    XPanel *p = live(panel, "post");
    if (!p) return 0;
    // The count lets host code see that the plug-in did show its panel. An unknown handle gives 0
    // and is not counted.
    ++p->posts;
    return 1;
}

// Shares the counter with posting, and an unknown handle is reported as "post" here too.
int XPanelService::opOpen(LWXPanelID panel) { return opPost(panel); }

// ---------------------------------------------------------------------------------------
// One panel: declarations.

XPanel::XPanel(XPanelService &service, int kind, std::vector<XpControl> controls)
    : service_(service), kind_(kind), controls_(std::move(controls))
{
}

void XPanel::error(const std::string &text) { service_.report(text); }

// Null for group and tab set ids. Much of the code uses this as the test for whether an id is a
// control.
const XpControl *XPanel::control(unsigned int id) const
{
    for (const XpControl &c : controls_)
        if (c.id == id) return &c;
    return nullptr;
}

bool XPanel::isGroup(unsigned int id) const { return findById(hints_.groups, id) != nullptr; }
bool XPanel::isTabSet(unsigned int id) const { return findById(hints_.tabSets, id) != nullptr; }
// Controls, groups and tab sets share one range of ids, and hint() keeps them from overlapping.
bool XPanel::known(unsigned int id) const { return control(id) || isGroup(id) || isTabSet(id); }

// Null stands both for data never set and for data set to null.
void *XPanel::data(unsigned int id) const
{
    auto it = data_.find(id);
    return it == data_.end() ? nullptr : it->second;
}

// The title is the label given to id 0. The loop runs to the end on purpose: hint() appends, so
// the last match is the newest one and wins.
std::string XPanel::title() const
{
    const std::string *t = nullptr;
    for (const auto &l : hints_.labels)
        if (l.first == 0) t = &l.second;
    return t ? *t : std::string();
}

// A label from the hints, the newest if there are several, goes before the one in the control
// table. A group or tab set without a label hint gives an empty string.
std::string XPanel::label(unsigned int id) const
{
    const std::string *t = nullptr;
    for (const auto &l : hints_.labels)
        if (l.first == id) t = &l.second;
    if (t) return *t;
    if (const XpControl *c = control(id)) return c->label;
    return std::string();
}

const std::vector<std::string> *XPanel::choices(unsigned int id) const
{
    return findById(hints_.choices, id);
}

bool XPanel::integerData(const XpControl &c) const { return c.dataType == kTypeInteger; }

void XPanel::setData(unsigned int id, void *data)
{
    // Id 0 attaches data to the panel as a whole. Only the pointer is kept, so the plug-in still
    // owns what it points to.
    if (id != 0 && !control(id)) {
        error("setData: " + hex(id) + " is no control of the panel");
        return;
    }
    data_[id] = data;
}

// Binds controls to data by id. A later call replaces the earlier binding as a whole instead of
// adding to it.
void XPanel::describe(LWXPanelDataDesc *data, LWXPanelGetFunc *get, LWXPanelSetFunc *set)
{
    if (!data || !get || !set) {
        error("describe: the data table, the get callback and the set callback are all needed");
        return;
    }
    // Checked in full first, so that a refused table changes nothing.
    std::map<unsigned int, std::pair<std::string, std::string>> rows;
    for (std::size_t i = 0;; ++i) {
        if (i == kMaxControls) {
            error("describe: data table has no end row within " + std::to_string(kMaxControls) + " rows");
            return;
        }
        const LWXPanelDataDesc &d = data[i];
        if (d.vid == 0) break;
        const XpControl *c = control(d.vid);
        if (!c) {
            error("describe: data row " + hex(d.vid) + " names no control");
            return;
        }
        if (!d.name || !d.datatype) {
            error("describe: data row " + hex(d.vid) + " has no name or type");
            return;
        }
        // The type has to fit the control's class, since read() decides from the type alone
        // whether to treat the callback's pointer as an int or as a parameter. The std::string
        // makes this compare text and not addresses.
        if (c->ctrlClass.empty() || d.datatype != std::string(dataTypeFor(c->ctrlClass))) {
            error("describe: control " + hex(d.vid) + " of class \"" + c->ctrlClass +
                  "\" cannot edit data of type \"" + d.datatype + "\"");
            return;
        }
        // emplace() keeps the first row and returns false in second for a repeated id, which is
        // how a duplicate is found.
        if (!rows.emplace(d.vid, std::make_pair(std::string(d.name), std::string(d.datatype))).second) {
            error("describe: data row " + hex(d.vid) + " appears twice");
            return;
        }
    }
    for (XpControl &c : controls_) {
        auto it = rows.find(c.id);
        if (it == rows.end()) {
            // A control without a row loses any earlier binding; the empty type is what read() and
            // setParameter() test for.
            c.key.clear();
            c.dataType.clear();
        } else {
            c.key = it->second.first;
            c.dataType = it->second.second;
        }
    }
    // Both callbacks are set together and neither can be null here. setParameter() depends on it:
    // it tests set_ and then calls get_.
    get_ = get;
    set_ = set;
}

// Reads one flat hint array. Nothing of it is kept unless all of it is readable.
void XPanel::hint(unsigned int id, LWXPanelHint *words)
{
    // Id 0 addresses the whole panel; ids inside the array say which item each hint is for.
    if (id != 0) {
        error("hint: hints for one control (" + hex(id) + ") are not supported; give id 0");
        return;
    }
    if (!words) {
        error("hint: no hint array");
        return;
    }
    // Everything parsed is collected here and merged into hints_ only at the very end, so an error
    // at any point leaves the panel as it was.
    XpHints add;
    std::size_t pos = 0;
    bool bad = false;
    // Reports only the first error and sets bad, which makes next() refuse further words and so
    // ends the parsing.
    auto fail = [&](const std::string &what) {
        if (!bad) error("hint: word " + std::to_string(pos) + ": " + what);
        bad = true;
    };
    // The single place that takes words from the array, so the bound on its length holds for every
    // kind of hint. pos afterwards points one past the word just read.
    auto next = [&](std::uintptr_t &out) {
        if (bad) return false;
        if (pos >= kMaxHintWords) {
            fail("no end word within " + std::to_string(kMaxHintWords) + " words");
            return false;
        }
        out = wordValue(words[pos++]);
        return true;
    };
    auto expectEnd = [&](const std::string &what) {
        std::uintptr_t w = 0;
        if (!next(w)) return false;
        if (w != 0) {
            // Steps back so that the message names the wrong word. In tag, id, text, X the X is
            // word 3; pos is 4 after reading it and 3 again when fail() prints it.
            --pos;
            fail(what + ": missing end word (found " + hex(w) + ")");
            return false;
        }
        return true;
    };
    // Ids until the end word; a tag in their midst means the end word was left out.
    auto idList = [&](const std::string &what, std::vector<unsigned int> &out) {
        std::uintptr_t w = 0;
        while (next(w)) {
            if (w == 0) return true;
            if (isTag(w)) {
                --pos;
                fail(what + ": missing end word before tag " + hex(w));
                return false;
            }
            if (out.size() == kMaxMembers) {
                fail(what + ": more than " + std::to_string(kMaxMembers) + " ids");
                return false;
            }
            out.push_back(static_cast<unsigned int>(w));
        }
        return false;
    };
    // Looks in this array first and then in earlier calls, as a choice list may have come with
    // either.
    auto choicesOf = [&](unsigned int cid) -> const std::vector<std::string> * {
        if (auto *c = findById(add.choices, cid)) return c;
        return findById(hints_.choices, cid);
    };

    while (!bad) {
        std::uintptr_t tag = 0;
        if (!next(tag)) break;
        // A zero where a tag is due ends the whole array; the zeros that end single hints are
        // consumed in the branches below.
        if (tag == 0) break;
        std::uintptr_t a = 0, b = 0;
        if (tag == XPTAG_LABEL) {
            // A label takes four words: tag, id, text pointer, end word. The id is checked later,
            // because it may name a group declared further on.
            if (!next(a) || !next(b)) break;
            if (!b) {
                fail("label of " + hex(a) + " has no text");
                break;
            }
            add.labels.emplace_back(a, reinterpret_cast<const char *>(b));
            if (!expectEnd("label of " + hex(a))) break;
        } else if (tag == XPTAG_STRLIST) {
            if (!next(a) || !next(b)) break;
            // Controls are fixed at creation, so unlike group ids this one can be checked at once.
            const XpControl *c = control(a);
            if (!c || c->ctrlClass != kClassPopChoice) {
                fail("choice list for " + hex(a) + ", which is no choice control");
                break;
            }
            if (!b) {
                fail("choice list for " + hex(a) + " is none");
                break;
            }
            const char *const *list = reinterpret_cast<const char *const *>(b);
            std::vector<std::string> entries;
            // The list ends with a null pointer. Up to 1024 entries are taken, and the null may
            // then stand at index 1024.
            for (std::size_t i = 0; list[i]; ++i) {
                if (i == kMaxChoices) {
                    fail("choice list for " + hex(a) + " has no end entry");
                    break;
                }
                entries.emplace_back(list[i]);
            }
            // The break above leaves only the inner loop, so the failure has to be passed on here.
            if (bad) break;
            if (entries.empty()) {
                fail("choice list for " + hex(a) + " is empty");
                break;
            }
            // One list per control for the life of the panel: the length of an enable map is taken
            // from it, so a later list of another length would no longer fit the map.
            if (choicesOf(a)) {
                fail("second choice list for " + hex(a));
                break;
            }
            add.choices.emplace_back(a, std::move(entries));
            if (!expectEnd("choice list for " + hex(a))) break;
        } else if (tag == XPTAG_GROUP || tag == XPTAG_TABS) {
            bool tabs = tag == XPTAG_TABS;
            std::string what = std::string(tabs ? "tab set " : "group ");
            if (!next(a)) break;
            what += hex(a);
            // A shared id would be ambiguous: node() tests for a control first and would then
            // never show the group.
            if (a == 0 || control(a)) {
                fail(what + ": id is 0 or a control's");
                break;
            }
            // Covers earlier calls as well as this array, and both kinds, so an id is never a
            // group and a tab set at once.
            if (isGroup(a) || isTabSet(a) || findById(add.groups, a) || findById(add.tabSets, a)) {
                fail(what + " declared twice");
                break;
            }
            std::vector<unsigned int> members;
            if (!idList(what, members)) break;
            if (members.empty()) {
                fail(what + " has no members");
                break;
            }
            (tabs ? add.tabSets : add.groups).emplace_back(a, std::move(members));
        } else if (tag == XPTAG_ENABLE) {
            // An enable rule reads tag, controller id, 0, 0, map pointer or 0, the target ids, end
            // word.
            if (!next(a)) break;
            std::string what = "enable rule of " + hex(a);
            const XpControl *c = control(a);
            if (!c) {
                fail(what + ": no such control");
                break;
            }
            std::uintptr_t z1 = 0, z2 = 0, map = 0;
            if (!next(z1) || !next(z2)) break;
            if (z1 != 0 || z2 != 0) {
                fail(what + ": the two words after the id must be 0");
                break;
            }
            if (!next(map)) break;
            XpEnableRule rule;
            rule.controller = a;
            if (map) {
                // The map is a bare int array with no end mark, so its length must come from the
                // controller: 2 for a boolean, the number of choices for a choice control. With
                // three choices and the map {0, 1, 1}, the targets are disabled at choice 0 and
                // enabled at 1 and 2.
                std::size_t n = 0;
                if (c->ctrlClass == kClassBoolean) {
                    n = 2;
                } else if (c->ctrlClass == kClassPopChoice) {
                    // This is why the choice list has to come before the rule, either earlier in
                    // this array or in an earlier call.
                    const auto *list = choicesOf(a);
                    if (!list) {
                        fail(what + ": a map needs the choice list first");
                        break;
                    }
                    n = list->size();
                } else {
                    fail(what + ": a map needs a boolean or choice control");
                    break;
                }
                const int *entries = reinterpret_cast<const int *>(map);
                rule.hasMap = true;
                // The entries are copied, so the plug-in's map is not needed after this call.
                rule.map.assign(entries, entries + n);
            }
            if (!idList(what, rule.targets)) break;
            if (rule.targets.empty()) {
                fail(what + " enables nothing");
                break;
            }
            add.rules.push_back(std::move(rule));
        } else {
            --pos;
            fail("unknown tag " + hex(tag));
        }
    }
    // The error has been reported, and the collected hints are dropped with add.
    if (bad) return;

    // Every id named must be a control or a group or tab set of the panel (declared
    // before or in this array); tabs must be groups; nothing sits in two places.
    auto groupOrTabs = [&](unsigned int x) {
        return isGroup(x) || isTabSet(x) || findById(add.groups, x) || findById(add.tabSets, x);
    };
    auto check = [&](unsigned int x, const std::string &where) {
        if (control(x) || groupOrTabs(x)) return true;
        error("hint: " + where + " names " + hex(x) + ", which no control or group has");
        return false;
    };
    // Id 0 is skipped because it labels the panel itself.
    for (const auto &l : add.labels)
        if (l.first != 0 && !check(l.first, "a label")) return;
    // Maps each placed id to the one group or tab set that holds it. It is built from old and new
    // hints together.
    std::map<unsigned int, unsigned int> parent;
    auto place = [&](unsigned int child, unsigned int owner) {
        auto r = parent.emplace(child, owner);
        // An id listed twice in the same group is caught here as well, and is then reported with
        // the same owner twice.
        if (!r.second) {
            error("hint: " + hex(child) + " is placed in both " + hex(r.first->second) + " and " + hex(owner));
            return false;
        }
        return true;
    };
    // With fresh false the hints are ones accepted earlier: their ids were checked then, and they
    // are replayed only to fill parent.
    auto placeAll = [&](const XpHints &h, bool fresh) {
        for (const auto &g : h.groups)
            for (unsigned int m : g.second) {
                if (fresh && !check(m, "group " + hex(g.first))) return false;
                if (!place(m, g.first)) return false;
            }
        for (const auto &t : h.tabSets)
            for (unsigned int m : t.second) {
                // Tabs must be groups because node() turns the members of a tab set into tabs, and
                // only something with members makes sense there.
                bool isGroupId = isGroup(m) || findById(add.groups, m);
                if (fresh && !isGroupId) {
                    error("hint: tab set " + hex(t.first) + " names " + hex(m) + ", which is no group");
                    return false;
                }
                if (!place(m, t.first)) return false;
            }
        return true;
    };
    // Old hints go first, so that a new group claiming an id that already has a place is reported
    // as the conflict.
    if (!placeAll(hints_, false) || !placeAll(add, true)) return;
    for (const auto &r : add.rules)
        for (unsigned int t : r.targets)
            if (!check(t, "enable rule of " + hex(r.controller))) return;
    // A group inside itself would never end when laid out.
    for (const auto &p : parent) {
        // Climbs from owner to owner. If 0x10 holds 0x20 and 0x20 holds 0x10, the climb for 0x10
        // starts at 0x20, moves up to 0x10 and meets itself.
        unsigned int at = p.second;
        // The step limit ends a climb that runs into a loop not containing the starting id. That
        // loop is reported when the outer loop starts from one of its own ids.
        for (std::size_t steps = 0; steps <= parent.size(); ++steps) {
            if (at == p.first) {
                error("hint: " + hex(p.first) + " lies inside itself");
                return;
            }
            auto up = parent.find(at);
            if (up == parent.end()) break;
            at = up->second;
        }
    }

    // Adds at the back and keeps the order, which layout() shows and which lets newer labels win.
    auto append = [](auto &to, auto &from) {
        for (auto &e : from) to.push_back(std::move(e));
    };
    append(hints_.labels, add.labels);
    append(hints_.choices, add.choices);
    append(hints_.groups, add.groups);
    append(hints_.tabSets, add.tabSets);
    append(hints_.rules, add.rules);
}

// ---------------------------------------------------------------------------------------
// One panel: values and enable states.

void *XPanel::callGet(unsigned int id) { return get_ ? get_(inst_, id) : nullptr; }

// The 0 without a callback reads as a refusal, since the setters accept only 1 as success.
int XPanel::callSet(unsigned int id, void *value) { return set_ ? set_(inst_, id, value) : 0; }

// Gets a value through the plug-in's get callback and turns it into an XpValue. Each failure is
// reported and leaves out in its blank state, because out is reset first and filled only after the
// checks.
bool XPanel::read(unsigned int id, XpValue &out)
{
    out = XpValue();
    const XpControl *c = control(id);
    if (!c) {
        error("read: " + hex(id) + " is no control of the panel");
        return false;
    }
    if (!get_ || c->dataType.empty()) {
        error("read: control " + hex(id) + " has no data described");
        return false;
    }
    if (!inst_) {
        error("read: no instance was given to the panel");
        return false;
    }
    void *v = get_(inst_, id);
    if (!v) {
        error("read: the get callback gave none for " + hex(id));
        return false;
    }
    if (integerData(*c)) {
        out.isInteger = true;
        // For integer data the callback returns a pointer to an int. It is copied out at once, so
        // the pointer need not stay valid afterwards.
        out.integer = *static_cast<const int *>(v);
        // Mirrored as a double so that enabled() can test v[0] for either kind of control.
        out.v[0] = out.integer;
        out.components = 1;
        return true;
    }
    LWVParmFuncs *vp = service_.parameters();
    if (!vp || !vp->getVal) {
        error("read: no parameter service for " + hex(id));
        return false;
    }
    // For the other types the callback must return a parameter handle. It is looked up with the
    // host before the cast, so a pointer to a plain number is reported and not used as a
    // parameter.
    if (!service_.isParameter(v)) {
        error("read: the get callback gave " + hex(reinterpret_cast<std::uintptr_t>(v)) + " for " +
              hex(id) + ", which is no parameter");
        return false;
    }
    out.parm = static_cast<LWVParmID>(v);
    // getVal() takes a micropolygon record. It starts out zeroed and is prepared by initMP() where
    // the table has one, which must happen before the value is sampled.
    MicropolRecord sample{};
    if (vp->initMP) vp->initMP(&sample.mp);
    // An envelope can vary over time, so the result holds for the service's current time only.
    vp->getVal(out.parm, service_.time, &sample.mp, out.v);
    out.components = c->dataType == kTypeColorEnv ? 3 : 1;
    out.state = vp->getState ? vp->getState(out.parm) : 0;
    return true;
}

// Acts as a user's click would: the value must be one the control offers and the control must be
// enabled before the set callback is called.
bool XPanel::setInteger(unsigned int id, int value)
{
    const XpControl *c = control(id);
    if (!c || !integerData(*c) || !set_ || !inst_) {
        error("set: " + hex(id) + " is no integer control of a described panel with an instance");
        return false;
    }
    if (c->ctrlClass == kClassBoolean && value != 0 && value != 1) {
        error("set: boolean control " + hex(id) + " offers 0 and 1, not " + std::to_string(value));
        return false;
    }
    if (c->ctrlClass == kClassPopChoice) {
        const auto *list = choices(id);
        if (!list) {
            error("set: choice control " + hex(id) + " has no choice list");
            return false;
        }
        // The value is an index into the list, so three choices allow 0 to 2. Testing for
        // negatives first keeps the cast to an unsigned type from turning -1 into a huge number.
        if (value < 0 || static_cast<std::size_t>(value) >= list->size()) {
            error("set: choice control " + hex(id) + " offers 0.." + std::to_string(list->size() - 1) +
                  ", not " + std::to_string(value));
            return false;
        }
    }
    // enabled() reads the controllers of the rules through the get callback, so even a refused set
    // may call into the plug-in.
    if (!enabled(id)) {
        error("set: control " + hex(id) + " is disabled");
        return false;
    }
    // The callback gets a pointer to this local copy, which is valid only during the call.
    int stored = value;
    if (set_(inst_, id, &stored) != 1) {
        error("set: the set callback refused " + hex(id));
        return false;
    }
    return true;
}

bool XPanel::setParameter(unsigned int id, const double value[3])
{
    const XpControl *c = control(id);
    if (!c || c->dataType.empty() || integerData(*c) || !set_ || !inst_) {
        error("set: " + hex(id) + " is no parameter control of a described panel with an instance");
        return false;
    }
    if (!enabled(id)) {
        error("set: control " + hex(id) + " is disabled");
        return false;
    }
    // get_ is not tested separately, because describe() sets it together with set_.
    void *parm = get_(inst_, id);
    LWVParmFuncs *vp = service_.parameters();
    if (!parm || !service_.isParameter(parm) || !vp || !vp->setVal) {
        error("set: no parameter to edit behind " + hex(id));
        return false;
    }
    double v[3] = {value[0], value[1], value[2]};
    // Single values are given to all three components: {0.5, 9, 9} is stored as {0.5, 0.5, 0.5}.
    if (c->dataType != kTypeColorEnv) v[1] = v[2] = v[0];
    // The parameter is changed before the callback runs, so the plug-in already finds the new
    // value when it is told.
    vp->setVal(static_cast<LWVParmID>(parm), v);
    // The control then tells the plug-in, handing it the parameter it edited.
    if (set_(inst_, id, parm) != 1) {
        error("set: the set callback refused " + hex(id));
        return false;
    }
    return true;
}

// True if id lies at any depth inside group. The recursion ends because hint() refuses groups that
// contain themselves and because a control has no members.
bool XPanel::controlBelow(unsigned int group, unsigned int id) const
{
    for (unsigned int m : members(group))
        if (m == id || controlBelow(m, id)) return true;
    return false;
}

// A control is enabled unless a rule says otherwise, and all rules that reach it must agree. A
// rule reaches it by naming it or a group or tab set around it. Only the controller's value
// counts, not whether the controller is itself enabled.
bool XPanel::enabled(unsigned int id)
{
    for (const XpEnableRule &r : hints_.rules) {
        bool applies = false;
        for (unsigned int t : r.targets)
            if (t == id || controlBelow(t, id)) applies = true;
        if (!applies) continue;
        XpValue v;
        // If the controller cannot be read, its targets count as disabled; read() has reported the
        // reason.
        if (!read(r.controller, v)) return false;
        if (r.hasMap) {
            long at = v.isInteger ? v.integer : static_cast<long>(v.v[0]);
            // A value outside the map's range is one the control never offers.
            if (at < 0 || static_cast<std::size_t>(at) >= r.map.size() || r.map[at] == 0) return false;
        } else if (v.v[0] == 0.0) {
            return false;
        }
    }
    return true;
}

// Formats a value for listing(). It calls the plug-in through read(), so a failure is also
// reported there and not just shown in the text.
std::string XPanel::valueText(unsigned int id)
{
    const XpControl *c = control(id);
    XpValue v;
    if (!c || !read(id, v)) return "(unreadable)";
    char buf[96];
    if (c->ctrlClass == kClassBoolean) return v.integer ? "on" : "off";
    if (c->ctrlClass == kClassPopChoice) {
        const auto *list = choices(id);
        // A plug-in may hold a number outside its own list, which is then shown as, say, "(value
        // 7)" instead of indexing past the end.
        if (list && v.integer >= 0 && static_cast<std::size_t>(v.integer) < list->size())
            return (*list)[v.integer];
        return "(value " + std::to_string(v.integer) + ")";
    }
    // Percentages are stored as fractions: 0.25 is shown as "25.0 %".
    if (c->ctrlClass == kClassPercentEnv)
        std::snprintf(buf, sizeof buf, "%.1f %%", v.v[0] * 100.0);
    else if (c->ctrlClass == kClassColorEnv)
        std::snprintf(buf, sizeof buf, "%.3f %.3f %.3f", v.v[0], v.v[1], v.v[2]);
    else
        std::snprintf(buf, sizeof buf, "%.3f", v.v[0]);
    std::string s = buf;
    // Marks a parameter with an envelope by E and one with a texture by T. The number before it is
    // then only the sample that read() took.
    if (v.state & LWVPSF_ENV) s += " E";
    if (v.state & LWVPSF_TEX) s += " T";
    return s;
}

// ---------------------------------------------------------------------------------------
// One panel: layout.

std::vector<unsigned int> XPanel::members(unsigned int id) const
{
    // The order of the two lookups does not matter, since an id is never both. Controls and
    // unknown ids give an empty list.
    if (const auto *g = findById(hints_.groups, id)) return *g;
    if (const auto *t = findById(hints_.tabSets, id)) return *t;
    return {};
}

// Builds the subtree below id as a copy, so it does not follow hints added later.
XpNode XPanel::node(unsigned int id, int depth) const
{
    XpNode n;
    n.id = id;
    n.label = label(id);
    if (control(id)) {
        n.kind = XpNode::Control;
        return n;
    }
    n.kind = isTabSet(id) ? XpNode::TabSet : XpNode::Group;
    // Caps the recursion for very deep nesting: a group or tab set at depth 65 is still returned,
    // but without its children.
    if (depth > 64) return n;
    for (unsigned int m : members(id)) {
        XpNode child = node(m, depth + 1);
        // node() made the child a Group, because it cannot see its owner; only here is it known to
        // be a tab.
        if (n.kind == XpNode::TabSet) child.kind = XpNode::Tab;
        n.children.push_back(std::move(child));
    }
    return n;
}

XpNode XPanel::layout() const
{
    // Ids that have an owner. They appear below that owner, so listing them at the top level too
    // would show them twice.
    std::set<unsigned int> placed;
    for (const auto &g : hints_.groups) placed.insert(g.second.begin(), g.second.end());
    for (const auto &t : hints_.tabSets) placed.insert(t.second.begin(), t.second.end());
    XpNode root;
    root.kind = XpNode::Root;
    root.label = title();
    // Top level: every group or tab set in no other, then every control in none.
    for (const auto &g : hints_.groups)
        if (!placed.count(g.first)) root.children.push_back(node(g.first, 0));
    for (const auto &t : hints_.tabSets)
        if (!placed.count(t.first)) root.children.push_back(node(t.first, 0));
    for (const XpControl &c : controls_)
        if (!placed.count(c.id)) root.children.push_back(node(c.id, 0));
    return root;
}

// The tab ids of the first tab set met when going depth first through the layout; further tab sets
// are not looked at. Empty if there is none.
std::vector<unsigned int> XPanel::tabs() const
{
    std::vector<unsigned int> out;
    // A std::function, because a lambda cannot call itself by name. Returning true stops the
    // search at every level above.
    std::function<bool(const XpNode &)> find = [&](const XpNode &n) {
        if (n.kind == XpNode::TabSet) {
            for (const XpNode &t : n.children) out.push_back(t.id);
            return true;
        }
        for (const XpNode &c : n.children)
            if (find(c)) return true;
        return false;
    };
    find(layout());
    return out;
}

// The controls at any depth below a group, tab set or tab, in layout order.
std::vector<unsigned int> XPanel::controlsUnder(unsigned int id) const
{
    std::vector<unsigned int> out;
    std::function<void(const XpNode &)> walk = [&](const XpNode &n) {
        if (n.kind == XpNode::Control) out.push_back(n.id);
        for (const XpNode &c : n.children) walk(c);
    };
    walk(node(id, 0));
    // For a control id the walk yields the control itself, which is not under itself, so it is
    // removed and the result is empty.
    if (!out.empty() && out.front() == id) out.erase(out.begin());
    return out;
}

// Prints the panel as text, one row per control or container. Not const, because values and enable
// states come from the plug-in's callbacks, which may also add error reports.
std::string XPanel::listing()
{
    std::string out = "Panel \"" + title() + "\"\n";
    std::function<void(const XpNode &, int)> walk = [&](const XpNode &n, int indent) {
        std::string pad(static_cast<std::size_t>(indent) * 2, ' ');
        switch (n.kind) {
        case XpNode::Root:
            break;
        case XpNode::Control: {
            // Evaluated anew for each control, so a controller with many targets is read many
            // times in one listing.
            bool on = enabled(n.id);
            char line[256];
            std::snprintf(line, sizeof line, "%s%-28s %-24s %-8s %s\n", pad.c_str(), n.label.c_str(),
                          valueText(n.id).c_str(), on ? "enabled" : "disabled", hex(n.id).c_str());
            out += line;
            return;
        }
        case XpNode::Group:
            out += pad + "group " + hex(n.id) + "\n";
            break;
        case XpNode::TabSet: {
            out += pad + "tabs";
            // The tab names go on one row, as in " | Basic | Edge"; the tabs then follow as
            // children with their contents, one step further in.
            for (const XpNode &t : n.children) out += " | " + t.label;
            out += "\n";
            break;
        }
        case XpNode::Tab:
            out += pad + "tab \"" + n.label + "\" (" + hex(n.id) + ")\n";
            break;
        }
        // The root prints no row of its own, so its children keep its indent; starting at 1 puts
        // them two spaces in, below the panel's title.
        for (const XpNode &c : n.children) walk(c, n.kind == XpNode::Root ? indent : indent + 1);
    };
    walk(layout(), 1);
    return out;
}

}  // namespace hostsim
