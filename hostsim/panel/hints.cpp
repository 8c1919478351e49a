// The hint reader: one flat hint array read word by word, one reader per tag, and the
// checks that what it declares fits the panel. Nothing of an array is kept unless all
// of it is readable and fits.
#include "panel/xpanel.h"

#include <map>

#include "panel/panel_internal.h"

namespace hostsim {

using namespace panel_detail;

// Turns a flat array of hint words into an XpHints and adds it to the panel as a whole or not at
// all. XPanel::hint runs read, which calls the reader for each tag; the readers take words through
// next and collect into add_, leaving the panel alone. fits then checks ids and nesting together
// with what the panel already holds, and after that hint appends the lists. A choice control's
// list must come before an enable map for it, but labels, members and targets may name groups
// declared later in the array, since fits looks at them after the reading.
class HintReader {
public:
    HintReader(XPanel &panel, LWXPanelHint *words) : panel_(panel), words_(words) {}

    // Reads up to the array's end word; false, with the first fault reported, when any
    // of it cannot be read.
    bool read()
    {
        // Each tag and its reader.
        static const struct {
            std::uintptr_t tag;
            bool (HintReader::*reader)();
        } kReaders[] = {
            {XPTAG_LABEL, &HintReader::label},       {XPTAG_STRLIST, &HintReader::choiceList},
            {XPTAG_GROUP, &HintReader::group},       {XPTAG_TABS, &HintReader::tabSet},
            {XPTAG_ENABLE, &HintReader::enableRule},
        };
        // A reader has to consume its own end word: a 0 left behind would be taken here for the
        // end of the array. The readers' results are not used, because each failure goes through
        // fail, which sets bad_ and so ends the loop.
        while (!bad_) {
            std::uintptr_t tag = 0;
            if (!next(tag) || tag == 0) break;
            bool known = false;
            for (const auto &r : kReaders)
                if (r.tag == tag) {
                    known = true;
                    (this->*r.reader)();
                }
            if (!known) {
                // next has already moved past the tag; stepping back makes the message give the
                // tag's own position.
                --pos_;
                fail("unknown tag " + hex(tag));
            }
        }
        return !bad_;
    }

    XpHints &declared() { return add_; }

private:
    // Reports the first fault and drops later ones. Once bad_ is set next gives no more words, so
    // the readers stop by themselves.
    void fail(const std::string &what)
    {
        if (!bad_) panel_.error("hint: word " + std::to_string(pos_) + ": " + what);
        bad_ = true;
    }
    bool next(std::uintptr_t &out)
    {
        if (bad_) return false;
        // Stops the walk through an array that lacks its end word.
        if (pos_ >= kMaxHintWords) {
            fail("no end word within " + std::to_string(kMaxHintWords) + " words");
            return false;
        }
        out = wordValue(words_[pos_++]);
        return true;
    }
    // Consumes the end word of a tag with a fixed number of words. Any other word is an error,
    // since the words after it could no longer be told apart.
    bool expectEnd(const std::string &what)
    {
        std::uintptr_t w = 0;
        if (!next(w)) return false;
        if (w != 0) {
            --pos_;
            fail(what + ": missing end word (found " + hex(w) + ")");
            return false;
        }
        return true;
    }
    // Ids until the end word; a tag in their midst means the end word was left out.
    bool idList(const std::string &what, std::vector<unsigned int> &out)
    {
        std::uintptr_t w = 0;
        while (next(w)) {
            if (w == 0) return true;
            if (isTag(w)) {
                --pos_;
                fail(what + ": missing end word before tag " + hex(w));
                return false;
            }
            // Tested before adding, so a list of exactly kMaxMembers ids is accepted.
            if (out.size() == kMaxMembers) {
                fail(what + ": more than " + std::to_string(kMaxMembers) + " ids");
                return false;
            }
            out.push_back(static_cast<unsigned int>(w));
        }
        // Reached when next failed, which has already reported why.
        return false;
    }
    // Looks in this array first, then in what the panel already holds; null if neither has a list.
    // The pointer leads into one of those lists, so use it before anything is added to them.
    const std::vector<std::string> *choicesOf(unsigned int cid) const
    {
        if (auto *c = findById(add_.choices, cid)) return c;
        return findById(panel_.hints().choices, cid);
    }

    // XpLABEL id text: the label of a control, group or tab, or (id 0) the title.
    bool label()
    {
        std::uintptr_t a = 0, b = 0;
        if (!next(a) || !next(b)) return false;
        if (!b) {
            fail("label of " + hex(a) + " has no text");
            return false;
        }
        // The id is not checked here but in fits, so a label may stand before the group it names.
        add_.labels.emplace_back(a, reinterpret_cast<const char *>(b));
        return expectEnd("label of " + hex(a));
    }

    // XpSTRLIST id list: the entries of a choice control, once.
    bool choiceList()
    {
        std::uintptr_t a = 0, b = 0;
        if (!next(a) || !next(b)) return false;
        const XpControl *c = panel_.control(a);
        if (!c || c->ctrlClass != LWXP_CLASS_POPCHOICE) {
            fail("choice list for " + hex(a) + ", which is no choice control");
            return false;
        }
        if (!b) {
            fail("choice list for " + hex(a) + " is none");
            return false;
        }
        const char *const *list = reinterpret_cast<const char *const *>(b);
        std::vector<std::string> entries;
        for (std::size_t i = 0; list[i]; ++i) {
            // An array of kMaxChoices texts followed by null passes; one more text fails, which
            // also bounds the walk when the null is missing.
            if (i == kMaxChoices) {
                fail("choice list for " + hex(a) + " has no end entry");
                return false;
            }
            entries.emplace_back(list[i]);
        }
        if (entries.empty()) {
            fail("choice list for " + hex(a) + " is empty");
            return false;
        }
        // One list per control, in this array or an earlier one: enableRule takes the length of a
        // map from it, and a second list could leave an accepted map with the wrong length.
        if (choicesOf(a)) {
            fail("second choice list for " + hex(a));
            return false;
        }
        add_.choices.emplace_back(a, std::move(entries));
        return expectEnd("choice list for " + hex(a));
    }

    bool group() { return members(false); }
    bool tabSet() { return members(true); }
    // XpGROUP id members... / XpTABS id groups...: a new id holding its members.
    bool members(bool tabs)
    {
        std::uintptr_t a = 0;
        if (!next(a)) return false;
        std::string what = std::string(tabs ? "tab set " : "group ") + hex(a);
        // Controls, groups and tab sets share one set of ids, because members, labels and targets
        // name them by id alone. A second meaning for an id would make those names ambiguous.
        if (a == 0 || panel_.control(a)) {
            fail(what + ": id is 0 or a control's");
            return false;
        }
        if (panel_.isGroup(a) || panel_.isTabSet(a) || findById(add_.groups, a) ||
            findById(add_.tabSets, a)) {
            fail(what + " declared twice");
            return false;
        }
        std::vector<unsigned int> list;
        if (!idList(what, list)) return false;
        if (list.empty()) {
            fail(what + " has no members");
            return false;
        }
        (tabs ? add_.tabSets : add_.groups).emplace_back(a, std::move(list));
        return true;
    }

    // XpENABLE_MAP_ id 0 0 map targets...: what a boolean or choice control enables,
    // by a map of its values (or, without a map, while it is not 0).
    bool enableRule()
    {
        std::uintptr_t a = 0;
        if (!next(a)) return false;
        std::string what = "enable rule of " + hex(a);
        const XpControl *c = panel_.control(a);
        if (!c) {
            fail(what + ": no such control");
            return false;
        }
        std::uintptr_t z1 = 0, z2 = 0, map = 0;
        if (!next(z1) || !next(z2)) return false;
        if (z1 != 0 || z2 != 0) {
            fail(what + ": the two words after the id must be 0");
            return false;
        }
        if (!next(map)) return false;
        XpEnableRule rule;
        rule.controller = a;
        if (map) {
            // The map carries no length of its own, so the number of ints to read follows from the
            // control: 2 for a boolean, 5 for a choice with five entries. That is why a choice
            // needs its list first and other classes cannot have a map.
            std::size_t n = 0;
            if (c->ctrlClass == LWXP_CLASS_BOOLEAN) {
                n = 2;
            } else if (c->ctrlClass == LWXP_CLASS_POPCHOICE) {
                const auto *list = choicesOf(a);
                if (!list) {
                    fail(what + ": a map needs the choice list first");
                    return false;
                }
                n = list->size();
            } else {
                fail(what + ": a map needs a boolean or choice control");
                return false;
            }
            const int *entries = reinterpret_cast<const int *>(map);
            rule.hasMap = true;
            // The ints are copied, so the rule does not point into the caller's map.
            rule.map.assign(entries, entries + n);
        }
        if (!idList(what, rule.targets)) return false;
        if (rule.targets.empty()) {
            fail(what + " enables nothing");
            return false;
        }
        add_.rules.push_back(std::move(rule));
        return true;
    }

    XPanel &panel_;
    LWXPanelHint *words_;
    // Index of the next word to read, also the word number given in messages.
    std::size_t pos_ = 0;
    bool bad_ = false;
    XpHints add_;
};

void XPanel::hint(unsigned int id, LWXPanelHint *words)
{
    if (id != 0) {
        error("hint: hints for one control (" + hex(id) + ") are not supported; give id 0");
        return;
    }
    if (!words) {
        error("hint: no hint array");
        return;
    }
    HintReader reader(*this, words);
    // fits runs only if the whole array was read. Both report their own faults, and hints_ is
    // still untouched at this point.
    if (!reader.read() || !fits(reader.declared())) return;
    XpHints &add = reader.declared();
    // Moves the entries, so add must not be used for anything after this.
    auto append = [](auto &to, auto &from) {
        for (auto &e : from) to.push_back(std::move(e));
    };
    append(hints_.labels, add.labels);
    append(hints_.choices, add.choices);
    append(hints_.groups, add.groups);
    append(hints_.tabSets, add.tabSets);
    append(hints_.rules, add.rules);
}

// Every id named must be a control or a group or tab set of the panel (declared before
// or in this array); tabs must be groups; nothing sits in two places or inside itself.
bool XPanel::fits(const XpHints &add)
{
    auto groupOrTabs = [&](unsigned int x) {
        return isGroup(x) || isTabSet(x) || findById(add.groups, x) || findById(add.tabSets, x);
    };
    // Knows the panel's ids and those of the new array alike, whatever their order; reports the
    // first unknown one.
    auto check = [&](unsigned int x, const std::string &where) {
        if (control(x) || groupOrTabs(x)) return true;
        error("hint: " + where + " names " + hex(x) + ", which no control or group has");
        return false;
    };
    // Id 0 is the panel's title and belongs to no control or group, so it is let through.
    for (const auto &l : add.labels)
        if (l.first != 0 && !check(l.first, "a label")) return false;
    std::map<unsigned int, unsigned int> parent;
    auto place = [&](unsigned int child, unsigned int owner) {
        // emplace keeps an existing entry: if groups 10 and 11 both list 3, the second call fails
        // and r.first still gives 10 for the message. An id listed twice in one group fails in the
        // same way.
        auto r = parent.emplace(child, owner);
        if (!r.second) {
            error("hint: " + hex(child) + " is placed in both " + hex(r.first->second) + " and " +
                  hex(owner));
            return false;
        }
        return true;
    };
    // fresh is false for hints the panel already holds: their ids were checked when they were
    // accepted. They are still placed, so a new group cannot take a member that already has an
    // owner.
    auto placeAll = [&](const XpHints &h, bool fresh) {
        for (const auto &g : h.groups)
            for (unsigned int m : g.second) {
                if (fresh && !check(m, "group " + hex(g.first))) return false;
                if (!place(m, g.first)) return false;
            }
        for (const auto &t : h.tabSets)
            for (unsigned int m : t.second) {
                // A control or another tab set cannot be a tab directly; it has to sit in a group.
                bool isGroupId = isGroup(m) || findById(add.groups, m);
                if (fresh && !isGroupId) {
                    error("hint: tab set " + hex(t.first) + " names " + hex(m) +
                          ", which is no group");
                    return false;
                }
                if (!place(m, t.first)) return false;
            }
        return true;
    };
    if (!placeAll(hints_, false) || !placeAll(add, true)) return false;
    for (const auto &r : add.rules)
        for (unsigned int t : r.targets)
            if (!check(t, "enable rule of " + hex(r.controller))) return false;
    // A group inside itself would never end when laid out.
    for (const auto &p : parent) {
        // Each id has one owner at most, so climbing from an id follows a single chain. A group
        // that lists itself is found at the first step.
        unsigned int at = p.second;
        // The limit is needed for a loop that the starting id is not part of. With 5 in 6, 6 in 7
        // and 7 in 6, the climb from 5 goes 6, 7, 6, 7 without meeting 5 and stops after four
        // steps; the climb from 6 then finds the loop.
        for (std::size_t steps = 0; steps <= parent.size(); ++steps) {
            if (at == p.first) {
                error("hint: " + hex(p.first) + " lies inside itself");
                return false;
            }
            auto up = parent.find(at);
            // An id without an owner is the top of the chain, so this climb has found no loop.
            if (up == parent.end()) break;
            at = up->second;
        }
    }
    return true;
}

}  // namespace hostsim
