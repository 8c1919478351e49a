// One panel's layout: the tree of tab sets, groups and controls, and its listing.
#include "panel/xpanel.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "model/params.h"
#include "panel/panel_internal.h"
#include "services/services.h"

namespace hostsim {

using namespace panel_detail;

// Groups are searched before tab sets, so an id declared as both yields the group's members. A
// control or an unknown id yields an empty list, which lets callers loop over the result without a
// check.
std::vector<unsigned int> XPanel::members(unsigned int id) const
{
    if (const auto *g = findById(hints_.groups, id)) return *g;
    if (const auto *t = findById(hints_.tabSets, id)) return *t;
    return {};
}

// Builds the subtree recursively. The control test comes first, so a control becomes a leaf even
// if its id is also a group. An id that is neither a control nor a tab set becomes a Group, with
// no children if nothing declares it.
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
    // Ends the recursion when groups contain each other in a circle: top-level nodes have depth 0,
    // so a node at depth 65 comes back without children.
    if (depth > 64) return n;
    for (unsigned int m : members(id)) {
        XpNode child = node(m, depth + 1);
        // The kind changes only after the recursive call, so the child's own children were already
        // built by its original kind.
        if (n.kind == XpNode::TabSet) child.kind = XpNode::Tab;
        n.children.push_back(std::move(child));
    }
    return n;
}

XpNode XPanel::layout() const
{
    // Membership is gathered from every group and tab set before any node is built, because a
    // group can be declared ahead of the one that contains it.
    std::set<unsigned int> placed;
    for (const auto &g : hints_.groups) placed.insert(g.second.begin(), g.second.end());
    for (const auto &t : hints_.tabSets) placed.insert(t.second.begin(), t.second.end());
    XpNode root;
    root.kind = XpNode::Root;
    root.label = title();
    // Top level: every group or tab set in no other, then every control in none.
    for (const auto &g : hints_.groups)
        if (!placed.count(g.first)) root.children.push_back(node(g.first, 0));
    // Tab sets follow all top-level groups, whatever order the plug-in declared them in across the
    // two kinds.
    for (const auto &t : hints_.tabSets)
        if (!placed.count(t.first)) root.children.push_back(node(t.first, 0));
    for (const XpControl &c : controls_)
        if (!placed.count(c.id)) root.children.push_back(node(c.id, 0));
    return root;
}

// Searches depth first and takes the tabs of the first tab set met; later or nested sets are
// ignored. The result is empty for a panel without tabs.
std::vector<unsigned int> XPanel::tabs() const
{
    std::vector<unsigned int> out;
    std::function<bool(const XpNode &)> find = [&](const XpNode &n) {
        if (n.kind == XpNode::TabSet) {
            for (const XpNode &t : n.children) out.push_back(t.id);
            return true;
        }
        // A true result stops the search at once, so no second tab set can add its tabs.
        for (const XpNode &c : n.children)
            if (find(c)) return true;
        return false;
    };
    find(layout());
    return out;
}

std::vector<unsigned int> XPanel::controlsUnder(unsigned int id) const
{
    std::vector<unsigned int> out;
    std::function<void(const XpNode &)> walk = [&](const XpNode &n) {
        if (n.kind == XpNode::Control) out.push_back(n.id);
        for (const XpNode &c : n.children) walk(c);
    };
    walk(node(id, 0));
    // For a control, node() returns the control itself and the walk records it first. Asked about
    // control 7, the list {7} becomes empty, since nothing lies under it.
    if (!out.empty() && out.front() == id) out.erase(out.begin());
    return out;
}

// Not const, because the enable state and value of each control are read through the plug-in's get
// callback while the text is built.
std::string XPanel::listing()
{
    std::string out = "Panel \"" + title() + "\"\n";
    std::function<void(const XpNode &, int)> walk = [&](const XpNode &n, int indent) {
        std::string pad(static_cast<std::size_t>(indent) * 2, ' ');
        switch (n.kind) {
            case XpNode::Root:
                break;
            case XpNode::Control: {
                bool on = enabled(n.id);
                char line[256];
                std::snprintf(line, sizeof line, "%s%-28s %-24s %-8s %s\n", pad.c_str(),
                              n.label.c_str(), valueText(n.id).c_str(), on ? "enabled" : "disabled",
                              hex(n.id).c_str());
                out += line;
                return;
            }
            case XpNode::Group:
                out += pad + "group " + hex(n.id) + "\n";
                break;
            case XpNode::TabSet: {
                out += pad + "tabs";
                for (const XpNode &t : n.children) out += " | " + t.label;
                out += "\n";
                break;
            }
            case XpNode::Tab:
                out += pad + "tab \"" + n.label + "\" (" + hex(n.id) + ")\n";
                break;
        }
        // The root prints no line of its own, so its children keep its indent of 1 (two spaces)
        // and their children get 2 (four spaces).
        for (const XpNode &c : n.children) walk(c, n.kind == XpNode::Root ? indent : indent + 1);
    };
    walk(layout(), 1);
    return out;
}

}  // namespace hostsim
