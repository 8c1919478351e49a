/*
 * Applies one given setting to a hosted panel, found by its key or label. The name is resolved to
 * a key first, and the kind of that key picks the path: toggles and choices end in one integer
 * write, while parameters have their value set and are then reported as edited. Each path checks
 * the kind of the given value before it changes the panel. A failure returns false with its reason
 * in the optional error string.
 */
#include "apply_setting.h"

#include "panel/xpanel.h"
#include "settings_table.h"

namespace velmora_tools {

namespace {

bool refused(std::string *error, const std::string &why)
{
    if (error) *error = why;
    return false;
}

// ", not "TEXT"" where the value was given as text.
std::string notGiven(const GivenSetting &given)
{
    // Empty text adds nothing to the message; the text red adds: , not "red".
    return given.text.empty() ? std::string() : ", not \"" + given.text + "\"";
}

bool applyInteger(hostsim::PanelSettings &panel, const std::string &key, const GivenSetting &given,
                  std::string *error)
{
    // Any kind but Choice is taken as a toggle here, so the caller must pass only Integer and
    // Choice keys.
    const bool choice = panel.kind(key) == hostsim::PanelSettings::Kind::Choice;
    int value;
    if (choice) {
        if (given.kind != GivenSetting::Choice)
            return refused(error, "\"" + key + "\" is a choice: give one of its entries as text" +
                                      notGiven(given));
        // An entry not listed is named with every entry.
        if (panel.entry(key, given.choice) < 0) return panel.choose(key, given.choice, error);
        value = panel.entry(key, given.choice);
    } else {
        if (given.kind != GivenSetting::Toggle)
            return refused(error,
                           "\"" + key + "\" is a toggle: give true or false" + notGiven(given));
        value = given.toggle ? 1 : 0;
    }
    std::string why;
    if (!panel.setInteger(key, value, &why))
        return refused(error, "the panel refused \"" + key + "\": " + why);
    return true;
}

bool applyValue(hostsim::PanelSettings &panel, const std::string &key, const GivenSetting &given,
                std::string *error, std::string *warning, const MoreOnParameter &more)
{
    if (given.kind != GivenSetting::Value)
        return refused(error,
                       "\"" + key + "\" is a value: give a number or a color" + notGiven(given));
    const hostsim::XpControl *control = panel.panel().control(panel.controlId(key));
    // Three components need a color control. Where no control is found, the check is skipped and
    // setValue decides.
    if (given.components == 3 && control && control->ctrlClass != LWXP_CLASS_COLORENV)
        return refused(error, "\"" + key + "\" takes one number, not a color");
    std::string why;
    LWVParmID parm = panel.parameter(key, &why);
    if (!parm) return refused(error, "the panel gives no parameter for \"" + key + "\": " + why);
    const double *v = given.value;
    if (given.components == 1 && !panel.setValue(key, v[0], &why))
        return refused(error, "\"" + key + "\": " + why);
    if (given.components == 3 && !panel.setValue(key, v[0], v[1], v[2], &why))
        return refused(error, "\"" + key + "\": " + why);
    // Runs between setting the value and reporting the edit, so the panel hears of the edit only
    // once both are done. It fills in error itself.
    if (more && !more(parm, error)) return false;
    if (!panel.parameterEdited(key, parm, &why)) return refused(error, "\"" + key + "\": " + why);
    if (warning) *warning = outsideUsualRange(panel, key, v, given.components);
    return true;
}

}  // namespace

bool applySetting(hostsim::PanelSettings &panel, const std::string &keyOrLabel,
                  const GivenSetting &given, std::string *error, std::string *warning,
                  const MoreOnParameter &more)
{
    // Cleared first, so a reused string keeps no warning from an earlier call.
    if (warning) warning->clear();
    std::string key = settingKey(panel, keyOrLabel);
    using Kind = hostsim::PanelSettings::Kind;
    // An empty key counts as None without asking the panel, and ends in the unknown-setting
    // message.
    switch (key.empty() ? Kind::None : panel.kind(key)) {
        case Kind::Integer:
        case Kind::Choice:
            return applyInteger(panel, key, given, error);
        case Kind::Parameter:
            return applyValue(panel, key, given, error, warning, more);
        case Kind::None:
            break;
    }
    return refused(error, unknownSetting(panel, keyOrLabel));
}

}  // namespace velmora_tools
