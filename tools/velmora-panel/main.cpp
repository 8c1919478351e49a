// velmora-panel: loads the module file through the host's driver, makes an instance for
// a surface, opens its options panel, applies the edits given by the settings' keys (as
// in scene files) and shows the panel: a text listing on standard output and in
// DIR/panel.txt, and a picture of each tab in DIR/panel-<tab>.png. An edit the panel
// cannot take stops the tool before anything is written.
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <CLI/CLI.hpp>

#include "command_line.h"
#include "lone_instance.h"
#include "server_name.h"
#include "settings_table.h"
#include "whole_file.h"

#include "hostsim.h"

namespace {

std::string fileName(const std::string &label)
{
    std::string out;
    for (char c : label) out += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '-';
    return out;
}

// A finite decimal number and nothing else.
bool number(const std::string &text, double &out)
{
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    char *end = nullptr;
    errno = 0;
    out = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && errno != ERANGE && std::isfinite(out);
}

// One KEY=VALUE edit, applied as an artist would through the panel; false with the
// reason in *error.
bool applyEdit(hostsim::PanelSettings &panel, const std::string &edit, std::string *error)
{
    auto eq = edit.find('=');
    if (eq == std::string::npos || eq == 0) {
        *error = "\"" + edit + "\" is not KEY=VALUE";
        return false;
    }
    std::string given = edit.substr(0, eq), value = edit.substr(eq + 1);
    std::string key = velmora_tools::settingKey(panel, given);
    if (key.empty()) {
        *error = velmora_tools::unknownSetting(panel, given);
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
            parts.push_back(value.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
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
                     (parts.size() == 1 ? panel.setValue(key, v[0], error) : panel.setValue(key, v[0], v[1], v[2], error)) &&
                     panel.parameterEdited(key, parm, error);
        // Taken as typed, as the host does; a value its control does not show is said.
        std::string why = velmora_tools::outsideUsualRange(panel, key, v, static_cast<int>(parts.size()));
        if (taken && !why.empty())
            std::fprintf(stderr, "velmora-panel: warning: --set %s: %s; taken as given\n", edit.c_str(), why.c_str());
        return taken;
    }
    case Kind::None: break;
    }
    *error = velmora_tools::unknownSetting(panel, given);
    return false;
}

}  // namespace

int main(int argc, char **argv)
{
    std::string modulePath = VELMORA_MODULE_PATH, outDir = ".";
    std::vector<std::string> edits;
    bool list = false;
    CLI::App app{"Shows the shader's options panel for a new instance, as the host lays it out, after the edits "
                 "given.\nExit status: 0 shown, 2 the command line or an edit cannot be used (nothing is written), "
                 "1 other failure.",
                 "velmora-panel"};
    velmora_tools::addVersionFlag(app);
    velmora_tools::addModuleOption(app, modulePath);
    app.add_option("--out", outDir, "folder for panel.txt and the tabs' pictures (default: the current one)")
        ->type_name("DIR");
    app.add_option("--set", edits,
                   "a setting by its key or label, as in scene files: a toggle true or false, a choice by its "
                   "entry, a value as a number or R,G,B; may be given many times")
        ->type_name("KEY=VALUE");
    velmora_tools::addListSettingsFlag(app, list);
    if (int status = velmora_tools::parseCommandLine(app, argc, argv); status >= 0) return status;

    std::string error;
    std::unique_ptr<velmora_tools::LoneInstance> lone = velmora_tools::LoneInstance::open(modulePath, velmora_tools::kServerName, &error);
    if (!lone) {
        std::fprintf(stderr, "velmora-panel: %s\n", error.c_str());
        return 1;
    }
    hostsim::PanelSettings &panel = lone->settings();
    for (const std::string &e : edits)
        if (!applyEdit(panel, e, &error)) {
            std::fprintf(stderr, "velmora-panel: --set %s: %s\n", e.c_str(), error.c_str());
            return 2;
        }
    if (list) {
        std::fputs(velmora_tools::settingsTable(panel).c_str(), stdout);
        return 0;
    }

    // The folder is made as `mkdir -p` makes it, and every file's place checked, before
    // anything is written.
    std::error_code ec;
    std::filesystem::create_directories(outDir, ec);
    if (ec) {
        std::fprintf(stderr, "velmora-panel: cannot make the folder %s: %s\n", outDir.c_str(), ec.message().c_str());
        return 2;
    }
    hostsim::XPanel &xp = panel.panel();
    std::vector<unsigned int> tabs = xp.tabs();
    if (tabs.empty()) tabs.push_back(0);
    std::string textPath = outDir + "/panel.txt";
    std::vector<std::string> pictures;
    for (unsigned int tab : tabs) pictures.push_back(outDir + "/panel-" + (tab ? fileName(xp.label(tab)) : "all") + ".png");
    std::vector<std::string> places = pictures;
    places.push_back(textPath);
    for (const std::string &place : places)
        if (!velmora_tools::checkWritable(place, error)) {
            std::fprintf(stderr, "velmora-panel: %s\n", error.c_str());
            return 2;
        }

    int status = 0;
    std::string listing = panel.listing();
    std::fputs(listing.c_str(), stdout);
    std::printf("flags 0x%x\n", lone->driver().flags(lone->instance()));
    if (!velmora_tools::writeWholeBytes(textPath, listing, error)) {
        std::fprintf(stderr, "velmora-panel: %s\n", error.c_str());
        status = 1;
    }
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        unsigned int tab = tabs[i];
        const std::string &path = pictures[i];
        std::string err;
        auto picture = [&](const std::string &at, std::string &why) { return xp.writePng(tab, at, &why); };
        if (velmora_tools::writeWhole(path, picture, err)) {
            std::printf("wrote %s\n", path.c_str());
            std::fflush(stdout);
        } else {
            std::fprintf(stderr, "velmora-panel: %s\n", err.c_str());
            status = 1;
        }
    }
    for (const std::string &e : lone->host().xpanel().errors()) {
        std::fprintf(stderr, "velmora-panel: panel service: %s\n", e.c_str());
        status = 1;
    }
    return status;
}
