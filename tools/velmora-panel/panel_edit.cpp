// One --set edit of velmora-panel, parsed and applied through the panel.
#include "panel_edit.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "settings_table.h"

namespace velmora_tools {

namespace {

// A finite decimal number and nothing else.
bool number(const std::string &text, double &out)
{
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    char *end = nullptr;
    errno = 0;
    out = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && errno != ERANGE && std::isfinite(out);
}

}  // namespace

bool applyPanelEdit(hostsim::PanelSettings &panel, const std::string &edit, std::string *error,
                    std::string *warning)
{
    auto eq = edit.find('=');
    if (eq == std::string::npos || eq == 0) {
        *error = "\"" + edit + "\" is not KEY=VALUE";
        return false;
    }
    std::string given = edit.substr(0, eq), value = edit.substr(eq + 1);
    std::string key = settingKey(panel, given);
    if (key.empty()) {
        *error = unknownSetting(panel, given);
        return false;
    }
    using Kind = hostsim::PanelSettings::Kind;
    switch (panel.kind(key)) {
        case Kind::Choice:
            return panel.choose(key, value, error);
        case Kind::Integer:
            if (value != "true" && value != "false") {
                *error = "\"" + key + "\" is a toggle: give true or false, not \"" + value + "\"";
                return false;
            }
            return panel.setInteger(key, value == "true" ? 1 : 0, error);
        case Kind::Parameter: {
            double v[3];
            std::vector<std::string> parts;
            for (std::size_t from = 0;;) {
                auto comma = value.find(',', from);
                parts.push_back(value.substr(
                    from, comma == std::string::npos ? std::string::npos : comma - from));
                if (comma == std::string::npos) break;
                from = comma + 1;
            }
            bool ok = parts.size() == 1 || parts.size() == 3;
            for (std::size_t i = 0; ok && i < parts.size(); ++i) ok = number(parts[i], v[i]);
            if (!ok) {
                *error = "\"" + key + "\" takes a number or R,G,B, not \"" + value + "\"";
                return false;
            }
            if (parts.size() == 1) v[1] = v[2] = v[0];
            LWVParmID parm = panel.parameter(key, error);
            bool taken = parm &&
                         (parts.size() == 1 ? panel.setValue(key, v[0], error)
                                            : panel.setValue(key, v[0], v[1], v[2], error)) &&
                         panel.parameterEdited(key, parm, error);
            if (taken && warning)
                *warning = outsideUsualRange(panel, key, v, static_cast<int>(parts.size()));
            return taken;
        }
        case Kind::None:
            break;
    }
    *error = unknownSetting(panel, given);
    return false;
}

}  // namespace velmora_tools
