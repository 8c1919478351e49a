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
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include <CLI/CLI.hpp>

#include "command_line.h"
#include "lone_instance.h"
#include "panel_edit.h"
#include "server_name.h"
#include "settings_table.h"
#include "whole_file.h"

#include "hostsim.h"

namespace {

std::string fileName(const std::string &label)
{
    std::string out;
    for (char c : label)
        out +=
            std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '-';
    return out;
}

// Each --set edit applied through the panel as an artist would: 2, said, for one it
// cannot take, else 0. A value taken beyond its control's usual range is said too.
int applyEdits(hostsim::PanelSettings &panel, const std::vector<std::string> &edits)
{
    for (const std::string &e : edits) {
        std::string error, warning;
        if (!velmora_tools::applyPanelEdit(panel, e, &error, &warning)) {
            std::fprintf(stderr, "velmora-panel: --set %s: %s\n", e.c_str(), error.c_str());
            return 2;
        }
        // Taken as typed, as the host does; a value its control does not show is said.
        if (!warning.empty())
            std::fprintf(stderr, "velmora-panel: warning: --set %s: %s; taken as given\n",
                         e.c_str(), warning.c_str());
    }
    return 0;
}

// The listing on standard output and in textPath, the flags the handler reports, each
// tab's picture in its place, and what the panel service said: 1 where any of it
// failed, else 0.
int writeOutputs(velmora_tools::LoneInstance &lone, const std::vector<unsigned int> &tabs,
                 const std::vector<std::string> &pictures, const std::string &textPath)
{
    int status = 0;
    hostsim::PanelSettings &panel = lone.settings();
    hostsim::XPanel &xp = panel.panel();
    std::string listing = panel.listing(), error;
    std::fputs(listing.c_str(), stdout);
    std::printf("flags 0x%x\n", lone.driver().flags(lone.instance()));
    if (!velmora_tools::writeWholeBytes(textPath, listing, &error)) {
        std::fprintf(stderr, "velmora-panel: %s\n", error.c_str());
        status = 1;
    }
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        unsigned int tab = tabs[i];
        const std::string &path = pictures[i];
        auto picture = [&](const std::string &at, std::string *why) {
            return xp.writePng(tab, at, why);
        };
        if (velmora_tools::writeWhole(path, picture, &error)) {
            std::printf("wrote %s\n", path.c_str());
            std::fflush(stdout);
        } else {
            std::fprintf(stderr, "velmora-panel: %s\n", error.c_str());
            status = 1;
        }
    }
    for (const std::string &e : lone.host().xpanel().errors()) {
        std::fprintf(stderr, "velmora-panel: panel service: %s\n", e.c_str());
        status = 1;
    }
    return status;
}

// The folders made for the output, as `mkdir -p` makes them; unless kept, those made are
// taken away again (each only while empty), so a run that fails leaves none behind.
class MadeFolders {
public:
    bool make(const std::string &dir, std::error_code &ec)
    {
        std::filesystem::path at;
        for (const auto &part : std::filesystem::path(dir).lexically_normal()) {
            if (part.empty()) continue;
            at /= part;
            if (std::filesystem::create_directory(at, ec)) made_.push_back(at);
            // Something there already: a folder to go into, anything else not.
            if (ec == std::errc::file_exists)
                ec = std::filesystem::is_directory(at)
                         ? std::error_code()
                         : std::make_error_code(std::errc::not_a_directory);
            if (ec) return false;
        }
        return true;
    }
    void keep() { made_.clear(); }
    ~MadeFolders()
    {
        std::error_code ignored;
        for (auto at = made_.rbegin(); at != made_.rend(); ++at)
            std::filesystem::remove(*at, ignored);
    }

private:
    std::vector<std::filesystem::path> made_;
};

int run(int argc, char **argv)
{
    std::string modulePath = VELMORA_MODULE_PATH, outDir = ".";
    std::vector<std::string> edits;
    bool list = false;
    CLI::App app{
        "Shows the shader's options panel for a new instance, as the host lays it out, after the "
        "edits "
        "given.\nExit status: 0 shown, 2 the command line or an edit cannot be used (nothing is "
        "written), "
        "1 other failure.",
        "velmora-panel"};
    velmora_tools::addVersionFlag(app);
    velmora_tools::addModuleOption(app, modulePath);
    app.add_option("--out", outDir,
                   "folder for panel.txt and the tabs' pictures (default: the current one)")
        ->type_name("DIR");
    app.add_option("--set", edits,
                   "a setting by its key or label, as in scene files: a toggle true or false, a "
                   "choice by its "
                   "entry, a value as a number or R,G,B; may be given many times")
        ->type_name("KEY=VALUE");
    velmora_tools::addListSettingsFlag(app, list);
    if (int status = velmora_tools::parseCommandLine(app, argc, argv); status >= 0) return status;

    std::string error;
    std::unique_ptr<velmora_tools::LoneInstance> lone =
        velmora_tools::LoneInstance::open(modulePath, velmora_tools::kServerName, &error);
    if (!lone) {
        std::fprintf(stderr, "velmora-panel: %s\n", error.c_str());
        return 1;
    }
    hostsim::PanelSettings &panel = lone->settings();
    if (int status = applyEdits(panel, edits)) return status;
    if (list) {
        std::fputs(velmora_tools::settingsTable(panel).c_str(), stdout);
        return 0;
    }

    // The folder is made as `mkdir -p` makes it, and every file's place checked, before
    // anything is written.
    std::error_code ec;
    MadeFolders made;
    if (!made.make(outDir, ec)) {
        std::fprintf(stderr, "velmora-panel: cannot make the folder %s: %s\n", outDir.c_str(),
                     ec.message().c_str());
        return 2;
    }
    hostsim::XPanel &xp = panel.panel();
    std::vector<unsigned int> tabs = xp.tabs();
    if (tabs.empty()) tabs.push_back(0);
    std::string textPath = outDir + "/panel.txt";
    std::vector<std::string> pictures;
    for (unsigned int tab : tabs)
        pictures.push_back(outDir + "/panel-" + (tab ? fileName(xp.label(tab)) : "all") + ".png");
    std::vector<std::string> places = pictures;
    places.push_back(textPath);
    for (const std::string &place : places)
        if (!velmora_tools::checkWritable(place, &error)) {
            std::fprintf(stderr, "velmora-panel: %s\n", error.c_str());
            return 2;
        }

    int status = writeOutputs(*lone, tabs, pictures, textPath);
    if (status == 0) made.keep();
    return status;
}

}  // namespace

// What the system would not give (memory, a thread) ends the tool with its reason in one
// line and status 1.
int main(int argc, char **argv)
{
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "velmora-panel: out of memory: the system would give no more\n");
    } catch (const std::exception &e) {
        std::fprintf(stderr, "velmora-panel: %s\n", e.what());
    }
    return 1;
}
