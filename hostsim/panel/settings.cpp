/*
 * Reads and sets the controls of one panel by data key. Most calls turn the key into a control id,
 * with 0 for none, and then ask the panel again, since no values are kept here. An integer or a
 * choice goes to the plug-in through the panel in one step. A parameter takes two: setValue writes
 * through the handle that the get callback gives, and parameterEdited then calls the set callback.
 * Failure is a false or null result, with the reason in the caller's error string if it passed
 * one.
 */
#include "settings.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "host.h"
#include "xpanel.h"

namespace hostsim {

namespace {

// Returns false so that a caller can fail and give its reason in one statement. A null error
// pointer drops the text.
bool refuse(std::string *error, const std::string &why)
{
    if (error) *error = why;
    return false;
}

std::string lower(std::string s)
{
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char above 127 can have.
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool sameText(const std::string &a, const std::string &b) { return lower(a) == lower(b); }

// A label as a setting's name: "Compose mode:" is "Compose mode".
std::string withoutColon(std::string s)
{
    while (!s.empty() && (s.back() == ':' || s.back() == ' ')) s.pop_back();
    return s;
}

// Edits (insert, delete, replace) between two names, for the nearest known one.
std::size_t editDistance(const std::string &a, const std::string &b)
{
    // One row of the distance table is enough: after pass i, row[j] is the cost of turning the
    // first i characters of a into the first j of b. For "ab" and "b" the row goes from 0,1 to 1,1
    // to 2,1, so the distance is 1.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Keeps the previous row's value at j - 1, which the loop has already overwritten by the
        // time the replace step needs it.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

// The service compares the handle with the panels it owns, so a stale handle gives null and is not
// dereferenced. The result holds a reference to the panel and must not be used after that panel is
// destroyed.
std::unique_ptr<PanelSettings> PanelSettings::open(Host &host, LWXPanelID panel)
{
    XPanel *p = panel ? host.xpanel().panel(panel) : nullptr;
    if (!p) return nullptr;
    return std::unique_ptr<PanelSettings>(new PanelSettings(host, *p));
}

// The first match in table order wins. 0 is free to mean none because a zero id ends the control
// table in opCreate.
unsigned int PanelSettings::controlId(const std::string &key) const
{
    for (const XpControl &c : panel_.controls())
        if (c.key == key) return c.id;
    return 0;
}

PanelSettings::Kind PanelSettings::kind(const std::string &key) const
{
    const XpControl *c = panel_.control(controlId(key));
    if (!c) return Kind::None;
    if (c->dataType == kTypeInteger) return c->ctrlClass == kClassPopChoice ? Kind::Choice : Kind::Integer;
    return Kind::Parameter;
}

int PanelSettings::position(const std::string &key) const
{
    const XpControl *c = panel_.control(controlId(key));
    // The subtraction needs control() to point into the same array that controls() returns. The
    // third control gives 2.
    return c ? static_cast<int>(c - panel_.controls().data()) : -1;
}

std::vector<std::string> PanelSettings::choices(const std::string &key) const
{
    const std::vector<std::string> *list = panel_.choices(controlId(key));
    return list ? *list : std::vector<std::string>();
}

// The caller passes the error count from before its call. Only a longer list means the newest
// message belongs to that call; otherwise an older, unrelated one would be reported.
std::string PanelSettings::lastError(std::size_t before) const
{
    const auto &errors = host_.xpanel().errors();
    return errors.size() > before ? errors.back() : std::string("refused");
}

bool PanelSettings::setInteger(const std::string &key, int value, std::string *error)
{
    unsigned int cid = controlId(key);
    if (!cid) return refuse(error, "no control");
    std::size_t before = host_.xpanel().errors().size();
    if (panel_.setInteger(cid, value)) return true;
    return refuse(error, lastError(before));
}

int PanelSettings::entry(const std::string &key, const std::string &text) const
{
    std::vector<std::string> list = choices(key);
    // Of two entries that differ only in case, the first is found.
    auto found = std::find_if(list.begin(), list.end(), [&](const std::string &e) { return sameText(e, text); });
    return found == list.end() ? -1 : static_cast<int>(found - list.begin());
}

// The stored integer is the entry's index: with the entries "Off" and "On", the text "on" stores
// 1. Unmatched text stores nothing, and the error lists the entries.
bool PanelSettings::choose(const std::string &key, const std::string &text, std::string *error)
{
    int index = entry(key, text);
    if (index < 0) {
        std::string all;
        for (const auto &e : choices(key)) all += (all.empty() ? "\"" : ", \"") + e + "\"";
        return refuse(error, "\"" + text + "\" is not an entry of \"" + key + "\" (" + all + ")");
    }
    return setInteger(key, index, error);
}

// Controls without a key are left out, so an index into this list can differ from position().
std::vector<std::string> PanelSettings::keys() const
{
    std::vector<std::string> out;
    for (const XpControl &c : panel_.controls())
        if (!c.key.empty()) out.push_back(c.key);
    return out;
}

// Each pass covers all controls before a looser one starts, so an exact key beats another
// control's label. Keys must match in case; labels need not. No match gives an empty string.
std::string PanelSettings::keyFor(const std::string &given) const
{
    for (const XpControl &c : panel_.controls())
        if (!c.key.empty() && c.key == given) return c.key;
    // A label as written first, then in any case: "Refraction index" and "refraction
    // index" are two controls.
    std::string want = withoutColon(given);
    for (const XpControl &c : panel_.controls())
        if (!c.key.empty() && withoutColon(panel_.label(c.id)) == want) return c.key;
    for (const XpControl &c : panel_.controls())
        if (!c.key.empty() && sameText(withoutColon(panel_.label(c.id)), want)) return c.key;
    return std::string();
}

std::string PanelSettings::unknown(const std::string &given) const
{
    std::vector<std::string> known = keys();
    std::string best;
    // The largest value of the type, so the first distance measured replaces it.
    std::size_t bestDistance = std::string::npos;
    // A suggestion only where it is a plausible slip: at most a third of the name changed.
    // Names whose lengths alone differ by more are not measured (a long given name would
    // cost its length times every name's).
    const std::size_t plausible = std::max<std::size_t>(2, given.size() / 3);
    const std::string want = lower(given);
    for (const XpControl &c : panel_.controls()) {
        if (c.key.empty()) continue;
        for (const std::string &name : {c.key, withoutColon(panel_.label(c.id))}) {
            // The sizes are unsigned, so the smaller is taken from the larger to avoid wrapping.
            // An edit distance is never below this gap, so the names skipped could not have
            // qualified.
            std::size_t gap = want.size() > name.size() ? want.size() - name.size() : name.size() - want.size();
            if (gap > plausible) continue;
            std::size_t d = editDistance(want, lower(name));
            // On a tie the earlier control stays. A close label also suggests the control's key.
            if (d < bestDistance) {
                bestDistance = d;
                best = c.key;
            }
        }
    }
    std::string all;
    for (const auto &k : known) all += (all.empty() ? "" : ", ") + k;
    std::string out = "unknown setting \"" + given + "\"";
    // A name can pass the length test and still be too far. For "glos" the limit is 2: "gloss" is
    // 1 away and is suggested. For "mist" the same name is 4 away and is not.
    if (!best.empty() && bestDistance <= plausible)
        out += " (did you mean \"" + best + "\"?)";
    return out + "; the panel's settings: " + all;
}

std::string PanelSettings::settingsTable() const
{
    // Which tab holds each control, from the panel's own layout.
    std::map<unsigned int, std::string> tabOf;
    // A control that lies under two tabs is listed with the later one.
    for (unsigned int tab : panel_.tabs())
        for (unsigned int id : panel_.controlsUnder(tab)) tabOf[id] = withoutColon(panel_.label(tab));
    std::string out = "| key | label | tab | kind | default | takes |\n|---|---|---|---|---|---|\n";
    for (const XpControl &c : panel_.controls()) {
        if (c.key.empty()) continue;
        std::string kind, takes;
        if (c.ctrlClass == kClassBoolean) {
            kind = "toggle";
            takes = "`true`, `false`";
        } else if (c.ctrlClass == kClassPopChoice) {
            kind = "choice";
            for (const auto &e : choices(c.key)) takes += (takes.empty() ? "" : ", ") + ("\"" + e + "\"");
        } else if (c.ctrlClass == kClassPercentEnv) {
            kind = "percent";
            takes = "a number (1 is 100 %), keys, a texture";
        } else if (c.ctrlClass == kClassColorEnv) {
            kind = "color";
            takes = "`[r, g, b]`, keys, a texture";
        } else {
            // Every class not named above ends here, float envelopes included.
            kind = "number";
            takes = "a number, keys, a texture";
        }
        auto tab = tabOf.find(c.id);
        out += "| `" + c.key + "` | " + withoutColon(panel_.label(c.id)) + " | " +
               (tab != tabOf.end() ? tab->second : std::string("(above the tabs)")) + " | " + kind + " | " +
               panel_.valueText(c.id) + " | " + takes + " |\n";
    }
    return out;
}

// On failure the caller's value is left untouched.
bool PanelSettings::integer(const std::string &key, int *value) const
{
    XpValue v;
    unsigned int cid = controlId(key);
    if (!cid || !panel_.read(cid, v) || !v.isInteger) return false;
    *value = v.integer;
    return true;
}

LWVParmID PanelSettings::parameter(const std::string &key, std::string *error) const
{
    unsigned int cid = controlId(key);
    if (!cid) {
        refuse(error, "no control");
        return nullptr;
    }
    void *handle = panel_.callGet(cid);
    // The callback returns an untyped pointer that the cast below would accept whatever it is, so
    // the service must first recognise it as a parameter.
    if (!handle || !host_.xpanel().isParameter(handle)) {
        refuse(error, "the get callback gave no parameter");
        return nullptr;
    }
    return static_cast<LWVParmID>(handle);
}

bool PanelSettings::setValue(const std::string &key, double value, std::string *error)
{
    return setValue(key, value, value, value, error);
}

// Does not call the panel's set callback; the caller follows with parameterEdited for that.
bool PanelSettings::setValue(const std::string &key, double r, double g, double b, std::string *error)
{
    LWVParmID parm = parameter(key, error);
    LWVParmFuncs *vp = host_.xpanel().parameters();
    if (!parm) return false;
    if (!vp) return refuse(error, "the host has no parameter service");
    double v[3] = {r, g, b};
    vp->setVal(parm, v);
    return true;
}

bool PanelSettings::parameterEdited(const std::string &key, LWVParmID parm, std::string *error)
{
    unsigned int cid = controlId(key);
    if (!cid) return refuse(error, "no control");
    // Only a return of exactly 1 counts as accepted.
    if (panel_.callSet(cid, parm) != 1) return refuse(error, "the set callback refused the edit");
    return true;
}

std::string PanelSettings::listing() const { return panel_.listing(); }

bool PanelSettings::draw(const std::string &stem, std::vector<std::string> *written, std::string *error)
{
    std::vector<unsigned int> tabs = panel_.tabs();
    // Without tabs, the single id 0 makes the loop run once, for a picture named "all".
    if (tabs.empty()) tabs.push_back(0);
    for (unsigned int tab : tabs) {
        std::string name = tab ? panel_.label(tab) : "all";
        // A label may hold spaces or slashes that would change the path: "Base/Coat 2" becomes
        // "Base_Coat_2".
        for (char &ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        std::string path = stem + "-" + name + ".png";
        // Stops at the first failure. Pictures already made stay on disk, and their paths stay in
        // the written list.
        if (!panel_.writePng(tab, path, error)) return false;
        if (written) written->push_back(path);
    }
    return true;
}

}  // namespace hostsim
