// velmora-panel: loads the module file through the host's driver, makes an instance for
// a surface, opens its options panel and shows it: a text listing on standard output
// and in DIR/panel.txt, and a picture of each tab in DIR/panel-<tab>.png.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "hostsim.h"

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: velmora-panel [--module FILE] [--out DIR] [--set ID=N]... [--value ID=X[,Y,Z]]...\n"
                 "  --set    sets an integer control (toggle or choice) as the artist would\n"
                 "  --value  types a value into a parameter control (one number, or three for a color)\n"
                 "  ids are the controls' ids, e.g. 0x8002\n");
    return 2;
}

bool splitAssign(const std::string &arg, unsigned int &id, std::string &value)
{
    std::size_t eq = arg.find('=');
    if (eq == std::string::npos) return false;
    char *end = nullptr;
    unsigned long long parsed = std::strtoull(arg.c_str(), &end, 0);
    if (end != arg.c_str() + eq || parsed == 0 || parsed > 0xffffffffull) return false;
    id = static_cast<unsigned int>(parsed);
    value = arg.substr(eq + 1);
    return !value.empty();
}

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
    std::vector<std::string> sets, values;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc) return usage();
        if (a == "--module") modulePath = argv[++i];
        else if (a == "--out") outDir = argv[++i];
        else if (a == "--set") sets.push_back(argv[++i]);
        else if (a == "--value") values.push_back(argv[++i]);
        else return usage();
    }

    hostsim::Host host;
    std::string error;
    std::unique_ptr<hostsim::ShaderDriver> driver = hostsim::ShaderDriver::load(modulePath, "Orvik_Velmora", &error);
    if (!driver) {
        std::fprintf(stderr, "velmora-panel: %s\n", error.c_str());
        return 1;
    }
    host.scene().addObject("Ball", "Ball.lwo");
    LWSurfaceID surface = host.scene().addSurface("Ball.lwo", "Skin");
    hostsim::ShaderInstance *inst = driver->create(surface, "Skin", &error);
    if (!inst) {
        std::fprintf(stderr, "velmora-panel: %s\n", error.c_str());
        return 1;
    }

    int status = 0;
    hostsim::XPanel *panel = nullptr;
    LWXPanelID face = driver->openPanel(*inst, &error);
    if (!(panel = face ? host.xpanel().panel(face) : nullptr)) {
        std::fprintf(stderr, "velmora-panel: %s\n", face ? "the interface server built no panel" : error.c_str());
        status = 1;
    }

    if (panel) {
        for (const std::string &s : sets) {
            unsigned int id = 0;
            std::string v;
            char *end = nullptr;
            long n = 0;
            if (splitAssign(s, id, v)) n = std::strtol(v.c_str(), &end, 0);
            if (!end || *end) {
                std::fprintf(stderr, "velmora-panel: --set %s: expected ID=N\n", s.c_str());
                status = 1;
            } else if (!panel->setInteger(id, static_cast<int>(n))) {
                status = 1;
            }
        }
        for (const std::string &s : values) {
            unsigned int id = 0;
            std::string v;
            double x[3] = {0, 0, 0};
            int got = splitAssign(s, id, v) ? std::sscanf(v.c_str(), "%lf,%lf,%lf", &x[0], &x[1], &x[2]) : 0;
            if (got == 1) x[1] = x[2] = x[0];
            if (got != 1 && got != 3) {
                std::fprintf(stderr, "velmora-panel: --value %s: expected ID=X or ID=R,G,B\n", s.c_str());
                status = 1;
            } else if (!panel->setParameter(id, x)) {
                status = 1;
            }
        }

        std::string listing = panel->listing();
        std::fputs(listing.c_str(), stdout);
        std::printf("flags 0x%x\n", driver->flags(*inst));
        std::ofstream(outDir + "/panel.txt") << listing;
        std::vector<unsigned int> tabs = panel->tabs();
        if (tabs.empty()) tabs.push_back(0);
        for (unsigned int tab : tabs) {
            std::string path = outDir + "/panel-" + (tab ? fileName(panel->label(tab)) : "all") + ".png";
            std::string err;
            if (panel->writePng(tab, path, &err)) {
                std::printf("wrote %s\n", path.c_str());
            } else {
                std::fprintf(stderr, "velmora-panel: %s\n", err.c_str());
                status = 1;
            }
        }
    }
    for (const std::string &e : host.xpanel().errors()) {
        std::fprintf(stderr, "velmora-panel: panel service: %s\n", e.c_str());
        status = 1;
    }
    driver->unload();
    return status;
}
