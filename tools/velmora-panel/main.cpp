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
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "command_line.h"
#include "panel_edit.h"

#include "hostsim.h"

namespace {

std::string fileName(const std::string &label)
{
    std::string out;
    for (char c : label) out += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '-';
    return out;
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
    app.add_flag("--list-settings", list, "print every setting (key, label, tab, kind, default, what it takes)");
    if (int status = velmora_tools::parseCommandLine(app, argc, argv); status >= 0) return status;

    std::string error;
    std::unique_ptr<hostsim::LoneInstance> lone = hostsim::LoneInstance::open(modulePath, "Orvik_Velmora", &error);
    if (!lone) {
        std::fprintf(stderr, "velmora-panel: %s\n", error.c_str());
        return 1;
    }
    hostsim::PanelSettings &panel = lone->settings();
    for (const std::string &e : edits)
        if (!velmora_tools::applyPanelEdit(panel, e, &error)) {
            std::fprintf(stderr, "velmora-panel: --set %s: %s\n", e.c_str(), error.c_str());
            return 2;
        }
    if (list) {
        std::fputs(panel.settingsTable().c_str(), stdout);
        return 0;
    }

    int status = 0;
    std::string listing = panel.listing();
    std::fputs(listing.c_str(), stdout);
    std::printf("flags 0x%x\n", lone->driver().flags(lone->instance()));
    std::string textPath = outDir + "/panel.txt";
    std::ofstream text(textPath);
    if (!(text << listing) || !text.flush()) {
        std::fprintf(stderr, "velmora-panel: cannot write %s: %s\n", textPath.c_str(), std::strerror(errno));
        status = 1;
    }
    hostsim::XPanel &xp = panel.panel();
    std::vector<unsigned int> tabs = xp.tabs();
    if (tabs.empty()) tabs.push_back(0);
    for (unsigned int tab : tabs) {
        std::string path = outDir + "/panel-" + (tab ? fileName(xp.label(tab)) : "all") + ".png";
        std::string err;
        if (xp.writePng(tab, path, &err)) {
            std::printf("wrote %s\n", path.c_str());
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
