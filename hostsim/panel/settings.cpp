/*
 * Translates data keys into control ids and passes each request to the panel, which holds the
 * controls, choice lists and callbacks. controlId() is the usual first step, and its 0 for an
 * unknown key ends up as a false, null, empty or -1 result. Integers go through the panel's own
 * checks and set callback, whereas setValue() writes straight to the parameter service and leaves
 * telling the plug-in to parameterEdited(). The object keeps references to the service and the
 * panel, so both must outlive it.
 */
#include "panel/settings.h"

#include <algorithm>
#include <cctype>

#include "model/text_case.h"
#include "panel/xpanel.h"

namespace hostsim {

namespace {

// The result is false in every case, so a caller can record the reason and fail in one return
// statement. A null error drops the text.
bool refuse(std::string *error, const std::string &why)
{
    if (error) *error = why;
    return false;
}

bool sameText(const std::string &a, const std::string &b) { return lower(a) == lower(b); }

}  // namespace

std::unique_ptr<PanelSettings> PanelSettings::open(XPanelService &service, LWXPanelID panel)
{
    XPanel *p = panel ? service.panel(panel) : nullptr;
    if (!p) return nullptr;
    // Plain new is needed because the constructor is private and std::make_unique could not reach
    // it.
    return std::unique_ptr<PanelSettings>(new PanelSettings(service, *p));
}

// The first control wins if two carry the same key. 0 can mean "none" because a zero id ends the
// control table and so belongs to no control.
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
    // Choices and plain integers share one data type, so the control class has to tell them apart.
    if (c->dataType == LWXP_TYPE_INTEGER)
        return c->ctrlClass == LWXP_CLASS_POPCHOICE ? Kind::Choice : Kind::Integer;
    return Kind::Parameter;
}

int PanelSettings::position(const std::string &key) const
{
    const XpControl *c = panel_.control(controlId(key));
    // control() returns a pointer into the panel's control vector, so the subtraction gives the
    // index: 2 for the third control.
    return c ? static_cast<int>(c - panel_.controls().data()) : -1;
}

std::vector<std::string> PanelSettings::choices(const std::string &key) const
{
    const std::vector<std::string> *list = panel_.choices(controlId(key));
    return list ? *list : std::vector<std::string>();
}

// The caller passes the error count it took before the operation. If the count has grown, the
// newest entry is the reason; otherwise a general word stands in.
std::string PanelSettings::lastError(std::size_t before) const
{
    const auto &errors = service_.errors();
    return errors.size() > before ? errors.back() : std::string("refused");
}

bool PanelSettings::setInteger(const std::string &key, int value, std::string *error)
{
    unsigned int cid = controlId(key);
    if (!cid) return refuse(error, "no control");
    std::size_t before = service_.errors().size();
    if (panel_.setInteger(cid, value)) return true;
    return refuse(error, lastError(before));
}

// If two entries differ only in case, the first one is found.
int PanelSettings::entry(const std::string &key, const std::string &text) const
{
    std::vector<std::string> list = choices(key);
    auto found = std::find_if(list.begin(), list.end(),
                              [&](const std::string &e) { return sameText(e, text); });
    return found == list.end() ? -1 : static_cast<int>(found - list.begin());
}

bool PanelSettings::choose(const std::string &key, const std::string &text, std::string *error)
{
    int index = entry(key, text);
    if (index < 0) {
        // The message quotes each entry the control does offer, such as "Off", "On"; for an
        // unknown key the brackets stay empty.
        std::string all;
        for (const auto &e : choices(key)) all += (all.empty() ? "\"" : ", \"") + e + "\"";
        return refuse(error, "\"" + text + "\" is not an entry of \"" + key + "\" (" + all + ")");
    }
    return setInteger(key, index, error);
}

std::vector<std::string> PanelSettings::keys() const
{
    std::vector<std::string> out;
    for (const XpControl &c : panel_.controls())
        if (!c.key.empty()) out.push_back(c.key);
    return out;
}

// On failure *value is left untouched, and the panel may have reported the reason to the service.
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
    // The callback returns an untyped pointer, which for an integer control points to an int. The
    // service must recognise it as a parameter before the cast below.
    if (!handle || !service_.isParameter(handle)) {
        refuse(error, "the get callback gave no parameter");
        return nullptr;
    }
    return static_cast<LWVParmID>(handle);
}

bool PanelSettings::setValue(const std::string &key, double value, std::string *error)
{
    return setValue(key, value, value, value, error);
}

bool PanelSettings::setValue(const std::string &key, double r, double g, double b,
                             std::string *error)
{
    LWVParmID parm = parameter(key, error);
    LWVParmFuncs *vp = service_.parameters();
    // parameter() has already filled in the error here.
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
    if (panel_.callSet(cid, parm) != 1) return refuse(error, "the set callback refused the edit");
    return true;
}

std::string PanelSettings::listing() const { return panel_.listing(); }

bool PanelSettings::draw(const std::string &stem, const PlaceFile &place,
                         std::vector<std::string> *written, std::string *error)
{
    std::vector<unsigned int> tabs = panel_.tabs();
    // Without tabs the loop still runs once, with id 0, and the picture is named "all".
    if (tabs.empty()) tabs.push_back(0);
    for (unsigned int tab : tabs) {
        std::string name = tab ? panel_.label(tab) : "all";
        // Keeps the label usable in a file name: "Basic 2" becomes "Basic_2". The cast is needed
        // because std::isalnum is undefined for negative char values.
        for (char &ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        std::string path = stem + "-" + name + ".png";
        // Captures the loop's locals by reference, so place() must call it before returning and
        // must not keep it.
        auto picture = [&](const std::string &at, std::string *why) {
            return panel_.writePng(tab, at, why);
        };
        // The first failure ends the loop; paths placed before it remain in the written list.
        if (!place(path, picture, error)) return false;
        if (written) written->push_back(path);
    }
    return true;
}

}  // namespace hostsim
