// One panel: its declarations, values and enable states.
#include "panel/xpanel.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "model/checked_int.h"
#include "model/params.h"
#include "panel/panel_internal.h"
#include "services/services.h"

namespace hostsim {

using namespace panel_detail;

XPanel::XPanel(XPanelService &service, int kind, std::vector<XpControl> controls)
    : service_(service), kind_(kind), controls_(std::move(controls))
{
}

void XPanel::error(const std::string &text) { service_.report(text); }

const XpControl *XPanel::control(unsigned int id) const
{
    for (const XpControl &c : controls_)
        if (c.id == id) return &c;
    return nullptr;
}

bool XPanel::isGroup(unsigned int id) const { return findById(hints_.groups, id) != nullptr; }
bool XPanel::isTabSet(unsigned int id) const { return findById(hints_.tabSets, id) != nullptr; }
bool XPanel::known(unsigned int id) const { return control(id) || isGroup(id) || isTabSet(id); }

// Null means either that nothing was attached or that null itself was.
void *XPanel::data(unsigned int id) const
{
    auto it = data_.find(id);
    return it == data_.end() ? nullptr : it->second;
}

// Labels are kept in a list and the last one for id 0 wins, so a later hint replaces the title.
// Without one the title is empty.
std::string XPanel::title() const
{
    const std::string *t = nullptr;
    for (const auto &l : hints_.labels)
        if (l.first == 0) t = &l.second;
    return t ? *t : std::string();
}

// A label hint overrides the text from the control table, and the last hint for an id wins. Even
// an empty hint counts, because the test is on the pointer and not on the text.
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

bool XPanel::integerData(const XpControl &c) const { return c.dataType == LWXP_TYPE_INTEGER; }

// Id 0 stands for the panel itself; other ids must be controls, so groups and tab sets are
// refused. Only the pointer is stored, and a later call replaces it.
void XPanel::setData(unsigned int id, void *data)
{
    if (id != 0 && !control(id)) {
        error("setData: " + hex(id) + " is no control of the panel");
        return;
    }
    data_[id] = data;
}

// Each accepted call replaces the whole earlier description, callbacks included.
void XPanel::describe(LWXPanelDataDesc *data, LWXPanelGetFunc *get, LWXPanelSetFunc *set)
{
    if (!data || !get || !set) {
        error("describe: the data table, the get callback and the set callback are all needed");
        return;
    }
    // Checked in full first, so that a refused table changes nothing.
    std::map<unsigned int, std::pair<std::string, std::string>> rows;
    for (std::size_t i = 0;; ++i) {
        // Tested before the row is touched, so at most kMaxControls rows are read: with 4096,
        // index 4095 is the last.
        if (i == kMaxControls) {
            error("describe: data table has no end row within " + std::to_string(kMaxControls) +
                  " rows");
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
        // The conversion to std::string makes this compare the text and not the two pointers. A
        // boolean control, for example, accepts only the integer type.
        if (c->ctrlClass.empty() || d.datatype != std::string(dataTypeFor(c->ctrlClass))) {
            error("describe: control " + hex(d.vid) + " of class \"" + c->ctrlClass +
                  "\" cannot edit data of type \"" + d.datatype + "\"");
            return;
        }
        // emplace() keeps the first row for an id and reports the second, so one control cannot be
        // bound to two keys.
        if (!rows.emplace(d.vid, std::make_pair(std::string(d.name), std::string(d.datatype)))
                 .second) {
            error("describe: data row " + hex(d.vid) + " appears twice");
            return;
        }
    }
    for (XpControl &c : controls_) {
        auto it = rows.find(c.id);
        // A control the new table leaves out loses its former key and type, and read() then
        // refuses it as having no data.
        if (it == rows.end()) {
            c.key.clear();
            c.dataType.clear();
        } else {
            c.key = it->second.first;
            c.dataType = it->second.second;
        }
    }
    get_ = get;
    set_ = set;
}

// Null covers two cases: no callback has been described, or the callback itself gave null.
void *XPanel::callGet(unsigned int id) { return get_ ? get_(inst_, id) : nullptr; }

// Callers take only 1 as acceptance, so the 0 returned without a callback counts as a refusal.
int XPanel::callSet(unsigned int id, void *value) { return set_ ? set_(inst_, id, value) : 0; }

// Checks from the outside in: the control, its description, the instance, then what the callback
// returns. Each failure is reported to the service.
bool XPanel::read(unsigned int id, XpValue &out)
{
    // Cleared first, so a failed read leaves no values from an earlier use of the same object.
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
    // The description decides how the untyped pointer is read, here as an int. The value is also
    // copied to v[0], which lets enabled() test integers and parameters alike.
    if (integerData(*c)) {
        out.isInteger = true;
        out.integer = *static_cast<const int *>(v);
        out.v[0] = out.integer;
        out.components = 1;
        return true;
    }
    LWVParmFuncs *vp = service_.parameters();
    if (!vp || !vp->getVal) {
        error("read: no parameter service for " + hex(id));
        return false;
    }
    // Must come before the cast and getVal(), since the plug-in's pointer could be to anything.
    if (!service_.isParameter(v)) {
        error("read: the get callback gave " + hex(reinterpret_cast<std::uintptr_t>(v)) + " for " +
              hex(id) + ", which is no parameter");
        return false;
    }
    out.parm = static_cast<LWVParmID>(v);
    // The value the artist typed (or keyed): without a sample the texture is not
    // evaluated; the state below marks that there is one.
    vp->getVal(out.parm, service_.time, nullptr, out.v);
    // Only a colour has three meaningful components; the other parameter types use v[0] alone.
    out.components = c->dataType == LWXP_TYPE_COLORENV ? 3 : 1;
    out.state = vp->getState ? vp->getState(out.parm) : 0;
    return true;
}

// Applies the limits an artist's control would: the value must be one the control offers and the
// control must be enabled. Only then is the plug-in called, so an earlier refusal changes nothing.
bool XPanel::setInteger(unsigned int id, int value)
{
    const XpControl *c = control(id);
    if (!c || !integerData(*c) || !set_ || !inst_) {
        error("set: " + hex(id) + " is no integer control of a described panel with an instance");
        return false;
    }
    if (c->ctrlClass == LWXP_CLASS_BOOLEAN && value != 0 && value != 1) {
        error("set: boolean control " + hex(id) + " offers 0 and 1, not " + std::to_string(value));
        return false;
    }
    if (c->ctrlClass == LWXP_CLASS_POPCHOICE) {
        const auto *list = choices(id);
        if (!list) {
            error("set: choice control " + hex(id) + " has no choice list");
            return false;
        }
        // A list of three entries accepts 0 to 2. The negative test comes first because the cast
        // would turn -1 into a huge index.
        if (value < 0 || static_cast<std::size_t>(value) >= list->size()) {
            error("set: choice control " + hex(id) + " offers 0.." +
                  std::to_string(list->size() - 1) + ", not " + std::to_string(value));
            return false;
        }
    }
    if (!enabled(id)) {
        error("set: control " + hex(id) + " is disabled");
        return false;
    }
    // The callback receives the address of this local, which is valid only during the call, so the
    // plug-in has to copy the integer.
    int stored = value;
    if (set_(inst_, id, &stored) != 1) {
        error("set: the set callback refused " + hex(id));
        return false;
    }
    return true;
}

// Reads all three elements of value, even for a control with one component.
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
    // No test of get_ is needed: describe() stores both callbacks together and refuses a null one,
    // so a set_ that passed the test above implies a get_.
    void *parm = get_(inst_, id);
    LWVParmFuncs *vp = service_.parameters();
    if (!parm || !service_.isParameter(parm) || !vp || !vp->setVal) {
        error("set: no parameter to edit behind " + hex(id));
        return false;
    }
    double v[3] = {value[0], value[1], value[2]};
    // A single-valued control spreads its first number over all three components: {0.5, 9, 9} is
    // stored as {0.5, 0.5, 0.5}.
    if (c->dataType != LWXP_TYPE_COLORENV) v[1] = v[2] = v[0];
    vp->setVal(static_cast<LWVParmID>(parm), v);
    // The control then tells the plug-in, handing it the parameter it edited.
    if (set_(inst_, id, parm) != 1) {
        error("set: the set callback refused " + hex(id));
        return false;
    }
    return true;
}

// Looks through nested groups and tab sets at any depth. A control has no members, so each branch
// ends there.
bool XPanel::controlBelow(unsigned int group, unsigned int id) const
{
    for (unsigned int m : members(group))
        if (m == id || controlBelow(m, id)) return true;
    return false;
}

// Every rule that applies to the control must allow it, and a control under no rule is enabled.
// The controllers are read afresh on each call, so the answer follows the instance's current
// values.
bool XPanel::enabled(unsigned int id)
{
    for (const XpEnableRule &r : hints_.rules) {
        bool applies = false;
        // A rule may name a group or tab set as its target and then governs everything inside it.
        for (unsigned int t : r.targets)
            if (t == id || controlBelow(t, id)) applies = true;
        if (!applies) continue;
        XpValue v;
        // A controller that cannot be read disables its targets, and read() has reported why.
        if (!read(r.controller, v)) return false;
        // The map is indexed by the controller's value, and a zero entry disables. With the map
        // {0, 1, 1}, value 0 disables, 2 enables and 3 disables, being past the end.
        if (r.hasMap) {
            long at = v.isInteger ? v.integer : clampToInt<long>(v.v[0]);
            // A value outside the map's range is one the control never offers.
            if (at < 0 || static_cast<std::size_t>(at) >= r.map.size() || r.map[at] == 0)
                return false;
        } else if (v.v[0] == 0.0) {
            // Without a map, zero in the first component disables and any other value enables.
            return false;
        }
    }
    return true;
}

std::string XPanel::valueText(unsigned int id)
{
    const XpControl *c = control(id);
    XpValue v;
    // The listing gets a placeholder in place of a failure, while read() puts the actual reason in
    // the service's errors.
    if (!c || !read(id, v)) return "(unreadable)";
    char buf[96];
    if (c->ctrlClass == LWXP_CLASS_BOOLEAN) return v.integer ? "on" : "off";
    if (c->ctrlClass == LWXP_CLASS_POPCHOICE) {
        const auto *list = choices(id);
        // The stored integer comes from the plug-in and may lie outside the list. With three
        // entries, 5 is shown as "(value 5)".
        if (list && v.integer >= 0 && static_cast<std::size_t>(v.integer) < list->size())
            return (*list)[v.integer];
        return "(value " + std::to_string(v.integer) + ")";
    }
    // Percentages are held as fractions, so 0.25 is shown as "25.0 %".
    if (c->ctrlClass == LWXP_CLASS_PERCENTENV)
        std::snprintf(buf, sizeof buf, "%.1f %%", v.v[0] * 100.0);
    else if (c->ctrlClass == LWXP_CLASS_COLORENV)
        std::snprintf(buf, sizeof buf, "%.3f %.3f %.3f", v.v[0], v.v[1], v.v[2]);
    else
        std::snprintf(buf, sizeof buf, "%.3f", v.v[0]);
    std::string s = buf;
    // Marks a parameter that has an envelope or a texture, so 0.5 with both reads "0.500 E T".
    // Integer controls have returned before this point.
    if (v.state & LWVPSF_ENV) s += " E";
    if (v.state & LWVPSF_TEX) s += " T";
    return s;
}

}  // namespace hostsim
