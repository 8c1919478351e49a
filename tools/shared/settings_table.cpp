/*
 * Turns the panel's live controls into names, messages and a table, keeping no list of settings of
 * its own. Names given by a user are matched against control keys and labels, and a name that
 * matches neither can be turned into a message with the nearest known one. The table and the range
 * check choose their wording by control class. Controls without a key are not settings and are
 * passed over.
 */
#include "settings_table.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <vector>

#include "model/text_case.h"
#include "panel/xpanel.h"
#include "suggest.h"

namespace velmora_tools {

namespace {

// A label as a setting's name: "Compose mode:" is "Compose mode".
std::string withoutColon(std::string s)
{
    while (!s.empty() && (s.back() == ':' || s.back() == ' ')) s.pop_back();
    return s;
}

}  // namespace

// Three passes, strictest first, so an exact key wins over another control's label. Keys are
// matched in their own case only; in the last pass the first control in panel order wins.
std::string settingKey(const hostsim::PanelSettings &panel, const std::string &given)
{
    const hostsim::XPanel &xp = panel.panel();
    for (const hostsim::XpControl &c : xp.controls())
        if (!c.key.empty() && c.key == given) return c.key;
    // A label as written first, then in any case: "Refraction index" and "refraction
    // index" are two controls.
    std::string want = withoutColon(given);
    for (const hostsim::XpControl &c : xp.controls())
        if (!c.key.empty() && withoutColon(xp.label(c.id)) == want) return c.key;
    for (const hostsim::XpControl &c : xp.controls())
        if (!c.key.empty() && hostsim::lower(withoutColon(xp.label(c.id))) == hostsim::lower(want))
            return c.key;
    return std::string();
}

std::string unknownSetting(const hostsim::PanelSettings &panel, const std::string &given)
{
    // Each control by its key and by its label, in any case.
    const hostsim::XPanel &xp = panel.panel();
    // Parallel lists: names[i] is a lowercased key or label, and keyOf[i] the key it leads to, so
    // a slip in a label still suggests the key.
    std::vector<std::string> names, keyOf;
    for (const hostsim::XpControl &c : xp.controls()) {
        if (c.key.empty()) continue;
        for (const std::string &name : {c.key, withoutColon(xp.label(c.id))}) {
            names.push_back(hostsim::lower(name));
            keyOf.push_back(c.key);
        }
    }
    // The slip may be up to a third of the given length, but at least 2 edits: 12 letters allow 4,
    // and 5 letters allow 2.
    std::string slip = nearest(hostsim::lower(given), names), best;
    // An empty slip means no suggestion; without that test it would match a control whose label is
    // empty.
    for (std::size_t i = 0; i < names.size() && best.empty() && !slip.empty(); ++i)
        if (names[i] == slip) best = keyOf[i];
    std::string all;
    for (const auto &k : panel.keys()) all += (all.empty() ? "" : ", ") + k;
    std::string out = "unknown setting \"" + given + "\"";
    if (!best.empty()) out += " (did you mean \"" + best + "\"?)";
    return out + "; the panel's settings: " + all;
}

std::string settingsTable(const hostsim::PanelSettings &panel, const std::string &valueHeading)
{
    hostsim::XPanel &xp = panel.panel();
    // Which tab holds each control, from the panel's own layout.
    std::map<unsigned int, std::string> tabOf;
    // Controls found under no tab stay out of the map, and their rows say "(above the tabs)".
    for (unsigned int tab : xp.tabs())
        for (unsigned int id : xp.controlsUnder(tab)) tabOf[id] = withoutColon(xp.label(tab));
    std::string out =
        "| key | label | tab | kind | " + valueHeading + " | takes |\n|---|---|---|---|---|---|\n";
    for (const hostsim::XpControl &c : xp.controls()) {
        if (c.key.empty()) continue;
        std::string kind, takes;
        if (c.ctrlClass == LWXP_CLASS_BOOLEAN) {
            kind = "toggle";
            takes = "`true`, `false`";
        } else if (c.ctrlClass == LWXP_CLASS_POPCHOICE) {
            kind = "choice";
            for (const auto &e : panel.choices(c.key))
                takes += (takes.empty() ? "" : ", ") + ("\"" + e + "\"");
        } else if (c.ctrlClass == LWXP_CLASS_PERCENTENV) {
            kind = "percent";
            takes = "a number (1 is 100 %), keys, a texture";
        } else if (c.ctrlClass == LWXP_CLASS_COLORENV) {
            kind = "color";
            takes = "`[r, g, b]`, keys, a texture";
        } else {
            // Every class not named above lands here, so a new kind of control is listed as a
            // number until it gets its own branch.
            kind = "number";
            takes = "a number, keys, a texture";
        }
        auto tab = tabOf.find(c.id);
        out += "| `" + c.key + "` | " + withoutColon(xp.label(c.id)) + " | " +
               (tab != tabOf.end() ? tab->second : std::string("(above the tabs)")) + " | " + kind +
               " | " + xp.valueText(c.id) + " | " + takes + " |\n";
    }
    return out;
}

std::string outsideUsualRange(const hostsim::PanelSettings &panel, const std::string &key,
                              const double *value, int components)
{
    const hostsim::XpControl *c = panel.panel().control(panel.controlId(key));
    // No components means only keys or a texture were given, so there is no number to judge.
    if (!c || !value || components < 1) return std::string();
    bool percent = c->ctrlClass == LWXP_CLASS_PERCENTENV;
    if (!percent && c->ctrlClass != LWXP_CLASS_COLORENV) return std::string();
    // A percent has one number; a color is checked on the numbers given, at most 3, so one number
    // standing for all components is tested once.
    int n = percent ? 1 : std::min(components, 3);
    bool outside = false;
    // Written as a negated "within" test so that NaN counts as outside; 0 and 1 themselves are
    // inside.
    for (int i = 0; i < n; ++i) outside = outside || !(value[i] >= 0.0 && value[i] <= 1.0);
    if (!outside) return std::string();
    char text[128];
    std::string shown;
    for (int i = 0; i < n; ++i) {
        // Percents are held as fractions, so 30 is shown as "3000 %". A color lists all its
        // numbers, not just the one outside: 0.5, 2, 1 gives "[0.5, 2, 1]".
        std::snprintf(text, sizeof text, "%s%g", i ? ", " : "",
                      percent ? value[i] * 100 : value[i]);
        shown += text;
    }
    std::string control = "the " + withoutColon(panel.panel().label(c->id)) + " control's ";
    if (percent) return shown + " % is beyond " + control + "0 to 100 %";
    return "[" + shown + "] is beyond " + control + "0 to 1 a component";
}

}  // namespace velmora_tools
