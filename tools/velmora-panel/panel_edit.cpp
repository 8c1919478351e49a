// One --set edit of velmora-panel, parsed and applied through the panel.
#include "panel_edit.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "apply_setting.h"

namespace velmora_tools {

namespace {

// A finite decimal number and nothing else.
bool number(const std::string &text, double &out)
{
    // strtod skips leading white space by itself, so " 1" would otherwise pass the end check
    // below.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    char *end = nullptr;
    errno = 0;
    out = std::strtod(text.c_str(), &end);
    // The end test refuses empty parses and trailing text such as "1x"; ERANGE refuses 1e999, and
    // isfinite the "inf" and "nan" that strtod accepts.
    return end == text.c_str() + text.size() && errno != ERANGE && std::isfinite(out);
}

}  // namespace

bool applyPanelEdit(hostsim::PanelSettings &panel, const std::string &edit, std::string *error,
                    std::string *warning)
{
    auto eq = edit.find('=');
    // Only the first '=' splits, so a value may hold more of them; an empty key is refused here,
    // an empty value is not.
    if (eq == std::string::npos || eq == 0) {
        if (error) *error = "\"" + edit + "\" is not KEY=VALUE";
        return false;
    }
    GivenSetting given;
    given.text = edit.substr(eq + 1);
    const std::string &value = given.text;
    // true or false, one number or R,G,B, else an entry of a list.
    std::vector<std::string> parts;
    // Empty parts are kept: "1,,2" gives three, the middle one failing as a number, so the whole
    // text becomes a choice.
    for (std::size_t from = 0;;) {
        auto comma = value.find(',', from);
        parts.push_back(
            value.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    // Checking the count first keeps the index into given.value at 2 or below.
    bool numbers = parts.size() == 1 || parts.size() == 3;
    for (std::size_t i = 0; numbers && i < parts.size(); ++i)
        numbers = number(parts[i], given.value[i]);
    // The kind follows from the text's form alone, before the setting is looked up: "1,2" goes on
    // as a choice.
    if (value == "true" || value == "false") {
        given.kind = GivenSetting::Toggle;
        given.toggle = value == "true";
    } else if (numbers) {
        given.kind = GivenSetting::Value;
        given.components = static_cast<int>(parts.size());
    } else {
        given.kind = GivenSetting::Choice;
        given.choice = value;
    }
    return applySetting(panel, edit.substr(0, eq), given, error, warning);
}

}  // namespace velmora_tools
