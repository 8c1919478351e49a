// velmora-preview: renders a scene file with the shader loaded from its module file,
// driven as the host drives it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "image_file.h"
#include "session.h"
#include "stored_settings.h"

#ifndef VELMORA_MODULE_PATH
#define VELMORA_MODULE_PATH "Orvik_Velmora.p"
#endif

namespace {

void usage(std::FILE *to)
{
    std::fputs(
        "usage: velmora-preview SCENE.json [options]\n"
        "  -o, --output FILE    PNG to write (default: the scene's name with .png)\n"
        "  --frame N            frame to render (default: the scene's \"frame\")\n"
        "  --threads N          render threads (default: every core)\n"
        "  --size WxH           image size instead of the scene's\n"
        "  --samples N          camera samples per pixel instead of the scene's\n"
        "  --module FILE        the module file (default: the build's Orvik_Velmora.p)\n"
        "  --panel SURFACE      print the options panel of SURFACE's shader and draw each\n"
        "                       tab to PNG files (see --panel-out); nothing is rendered\n"
        "  --panel-out STEM     file stem of the panel pictures (default: panel)\n"
        "  --save-settings SURFACE FILE\n"
        "                       write SURFACE's shader settings to FILE as the module saves\n"
        "                       them (binary form; --text for the text form); nothing is rendered\n"
        "  --text               with --save-settings: the host's text form\n"
        "  --stats              print render statistics on standard error\n"
        "  --quiet              no progress bar\n"
        "exit status: 0 rendered, 2 the scene (or the command line) cannot be used, 1 other failure\n",
        to);
}

bool parseInt(const char *s, int lo, int hi, int &out)
{
    char *end = nullptr;
    long v = std::strtol(s, &end, 10);
    if (!*s || *end || v < lo || v > hi) return false;
    out = static_cast<int>(v);
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    std::string scenePath, output, modulePath, panelSurface, panelOut = "panel";
    std::string saveSurface, saveFile;
    bool saveText = false;
    const char *env = std::getenv("VELMORA_MODULE");
    modulePath = env && *env ? env : VELMORA_MODULE_PATH;
    int frame = 0, threads = 0, width = 0, height = 0, samples = 0;
    bool haveFrame = false, stats = false, quiet = false;

    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char *what) -> const char * {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "velmora-preview: %s needs %s\n", a.c_str(), what);
                std::exit(2);
            }
            return argv[++i];
        };
        auto bad = [&](const char *v) {
            std::fprintf(stderr, "velmora-preview: bad value \"%s\" for %s\n", v, a.c_str());
            std::exit(2);
        };
        if (a == "-h" || a == "--help") {
            usage(stdout);
            return 0;
        } else if (a == "-o" || a == "--output") {
            output = value("a file");
        } else if (a == "--frame") {
            const char *v = value("a frame number");
            if (!parseInt(v, -1000000, 1000000, frame)) bad(v);
            haveFrame = true;
        } else if (a == "--threads") {
            const char *v = value("a thread count");
            if (!parseInt(v, 1, 1024, threads)) bad(v);
        } else if (a == "--samples") {
            const char *v = value("a sample count");
            if (!parseInt(v, 1, 1024, samples)) bad(v);
        } else if (a == "--size") {
            const char *v = value("WxH");
            if (std::sscanf(v, "%dx%d", &width, &height) != 2 || width < 1 || height < 1 || width > 16384 ||
                height > 16384)
                bad(v);
        } else if (a == "--module") {
            modulePath = value("a file");
        } else if (a == "--panel") {
            panelSurface = value("a surface name");
        } else if (a == "--panel-out") {
            panelOut = value("a file stem");
        } else if (a == "--save-settings") {
            saveSurface = value("a surface name and a file");
            saveFile = value("a file");
        } else if (a == "--text") {
            saveText = true;
        } else if (a == "--stats") {
            stats = true;
        } else if (a == "--quiet") {
            quiet = true;
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "velmora-preview: unknown option %s\n", a.c_str());
            usage(stderr);
            return 2;
        } else if (scenePath.empty()) {
            scenePath = a;
        } else {
            std::fprintf(stderr, "velmora-preview: one scene file at a time (%s)\n", a.c_str());
            return 2;
        }
    }
    if (scenePath.empty()) {
        usage(stderr);
        return 2;
    }
    if (output.empty()) {
        output = scenePath;
        auto dot = output.rfind('.');
        auto slash = output.find_last_of("/\\");
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) output.erase(dot);
        output += ".png";
    }

    try {
        preview::SceneSpec scene = preview::readSceneFile(scenePath);
        preview::Session session(scene, modulePath);
        if (!saveSurface.empty()) {
            const preview::ShaderUse *use = nullptr;
            for (const auto &u : session.shaders())
                if (u->surface == saveSurface) use = u.get();
            if (!use) {
                std::fprintf(stderr, "velmora-preview: surface \"%s\" carries no shader\n", saveSurface.c_str());
                return 2;
            }
            std::string error;
            if (!preview::saveStoredSettings(session.driver(), *use->instance, saveFile,
                                             saveText ? hostsim::IoForm::Text : hostsim::IoForm::Binary,
                                             &error)) {
                std::fprintf(stderr, "velmora-preview: %s\n", error.c_str());
                return 1;
            }
            std::printf("wrote %s\n", saveFile.c_str());
            return 0;
        }
        if (!panelSurface.empty()) {
            auto panel = session.panel(panelSurface);
            if (!panel) {
                std::fprintf(stderr, "velmora-preview: surface \"%s\" has no shader with an options panel\n",
                             panelSurface.c_str());
                return 2;
            }
            std::fputs(panel->listing().c_str(), stdout);
            std::vector<std::string> written;
            std::string error;
            if (!panel->draw(panelOut, &written, &error)) {
                std::fprintf(stderr, "velmora-preview: %s\n", error.c_str());
                return 1;
            }
            for (const auto &w : written) std::printf("wrote %s\n", w.c_str());
            return 0;
        }
        hostsim::RenderOptions opt = session.options();
        if (width) {
            opt.width = width;
            opt.height = height;
        }
        if (samples) opt.samples = samples;
        opt.threads = threads;
        opt.progress = !quiet;
        opt.timeShaders = stats;
        hostsim::RenderStats st;
        hostsim::RenderImage image = session.render(haveFrame ? frame : opt.frame, opt, &st);
        std::string error;
        if (!preview::writePng(output, preview::toRgb8(image), &error)) {
            std::fprintf(stderr, "velmora-preview: %s\n", error.c_str());
            return 1;
        }
        if (stats) {
            std::fprintf(stderr,
                         "%dx%d, %d samples, %d threads, %s: %.3f s; %lld evaluations, %.1f%% of thread "
                         "time inside the shader; %lld invalid rays answered as misses\n",
                         image.width, image.height, opt.samples, st.threads, st.kernel.c_str(), st.seconds,
                         st.evaluations, st.seconds > 0 ? 100 * st.shaderSeconds / (st.seconds * st.threads) : 0.0,
                         st.invalidRays);
        }
        std::printf("wrote %s\n", output.c_str());
    } catch (const preview::SceneError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "velmora-preview: %s\n", e.what());
        return 1;
    }
    return 0;
}
