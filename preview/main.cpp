// velmora-preview: renders a scene file with the shader loaded from its module file,
// driven as the host drives it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include <CLI/CLI.hpp>

#include "command_line.h"

#include "cli_numbers.h"
#include "image_file.h"
#include "render_report.h"
#include "session.h"
#include "stored_settings.h"

namespace {

namespace fs = std::filesystem;

// A command-line value refused: CLI11 reports it and the command exits with status 2.
void whole(const std::string &text, long long lo, long long hi, int &out)
{
    // The bounds given must fit an int, since the cast below does not check. out is written only
    // on success, so a refused value leaves the default in place.
    long long v;
    if (!preview::parseWhole(text, lo, hi, v))
        throw CLI::ValidationError("\"" + text + "\" is not a whole number from " + std::to_string(lo) + " to " +
                                   std::to_string(hi));
    out = static_cast<int>(v);
}

// The same file, whether by another name or a link; false where either is not there.
bool sameFile(const std::string &a, const std::string &b)
{
    std::error_code ec;
    // equivalent compares the files themselves, so links and other spellings match, but it cannot
    // match a file that does not exist yet.
    if (fs::equivalent(a, b, ec)) return true;
    // An output may not have been written yet, so the resolved paths are compared next: links in
    // the part that exists are followed and the rest is kept by name. With dir present,
    // dir/../dir/a.png and dir/a.png come out equal.
    fs::path ca = fs::weakly_canonical(a, ec);
    if (ec) return false;
    fs::path cb = fs::weakly_canonical(b, ec);
    return !ec && ca == cb;
}

// The scene's name with `.png`, unless that is the scene itself.
std::string defaultOutput(const std::string &scene)
{
    // shots/a.json gives shots/a.png. In shots.v2/a the dot belongs to the folder, so nothing is
    // cut and the result is shots.v2/a.png. A scene itself named a.png gives a.render.png.
    std::string stem = scene;
    auto dot = stem.rfind('.');
    auto slash = stem.find_last_of('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) stem.erase(dot);
    std::string out = stem + ".png";
    return sameFile(out, scene) ? stem + ".render.png" : out;
}

}  // namespace

// Parses the options, then does one of four jobs: list the settings, save one surface's settings,
// print and draw its panel, or render one frame or a range. For all but the first, the names of
// files to be read and written are gathered and compared before the session is made, so a clash
// stops the run before anything is written. Pictures and settings are reported on standard output,
// errors and statistics on standard error.
int main(int argc, char **argv)
{
    std::string scenePath, output, modulePath, panelSurface, panelOut = "panel";
    std::vector<std::string> saveSettings;  // SURFACE FILE
    bool saveText = false;
    const char *env = std::getenv("VELMORA_MODULE");
    // An empty VELMORA_MODULE counts as not set. The result is the starting value handed to the
    // module option below.
    modulePath = env && *env ? env : VELMORA_MODULE_PATH;
    double frame = 0;
    // Zero means not given for these: the option parsers refuse it, so the scene's value or the
    // default can be kept later.
    int threads = 0, width = 0, height = 0, samples = 0;
    bool stats = false, quiet = false, fullFloat = false;

    CLI::App app{"Renders a scene file with the shader loaded from its module file, driven as the host drives it.\n"
                 "Exit status: 0 rendered, 2 the scene or the command line cannot be used, 1 other failure.",
                 "velmora-preview"};
    velmora_tools::addVersionFlag(app);
    bool listSettings = false;
    app.add_option("scene", scenePath, "the scene file (JSON)")->type_name("SCENE");
    app.add_flag("--list-settings", listSettings,
                 "print every shader setting a scene can give, read from the module's own panel (key, label, "
                 "tab, kind, default, what it takes) as a Markdown table; no scene is read");
    app.add_option("-o,--output", output,
                   "picture to write, .png or .jpg (8-bit sRGB), .tif (16-bit sRGB) or .exr (linear, colour "
                   "premultiplied by alpha); default: the scene's name with .png")
        ->type_name("FILE");
    // Options with a range are taken as text and parsed in a callback, so that the preview's own
    // strict parsers decide what is a number; a throw there becomes a command-line error.
    auto *frameOpt = app.add_option_function<std::string>(
        "--frame",
        [&](const std::string &v) {
            if (!preview::parseDecimal(v, -1000000, 1000000, frame))
                throw CLI::ValidationError("\"" + v + "\" is not a frame from -1000000 to 1000000");
        },
        "frame to render, whole or between frames (12.5); default: the scene's \"frame\"")
        ->type_name("N");
    preview::FrameRange frames;
    auto *framesOpt = app.add_option_function<std::string>(
        "--frames",
        [&](const std::string &v) {
            if (!preview::parseFrameRange(v, 1000000, frames))
                throw CLI::ValidationError("\"" + v + "\" is not A-B or A-B:STEP with whole frames from -1000000 to "
                                           "1000000, A no later than B");
        },
        "render frames A to B every STEP, each to the output's name with its frame number (a %04d in the name, "
        "else before the extension: out.0001.png)")
        ->type_name("A-B[:STEP]");
    frameOpt->excludes(framesOpt);
    app.add_option_function<std::string>(
        "--threads", [&](const std::string &v) { whole(v, 1, 1024, threads); }, "render threads (default: every core)")
        ->type_name("N");
    app.add_option_function<std::string>(
        "--size",
        [&](const std::string &v) {
            if (!preview::parseSize(v, 16384, width, height))
                throw CLI::ValidationError("\"" + v + "\" is not WxH with whole numbers from 1 to 16384");
        },
        "image size instead of the scene's")
        ->type_name("WxH");
    app.add_option_function<std::string>(
        "--samples", [&](const std::string &v) { whole(v, 1, 1024, samples); },
        "camera samples per pixel instead of the scene's")
        ->type_name("N");
    velmora_tools::addModuleOption(app, modulePath);
    app.add_option("--panel", panelSurface,
                   "print the options panel of SURFACE's shader and draw each tab to PNG files (see --panel-out); "
                   "nothing is rendered")
        ->type_name("SURFACE");
    app.add_option("--panel-out", panelOut, "file stem of the panel pictures (default: panel)")
        ->type_name("STEM");
    // expected(2) means that after parsing saveSettings is either empty or holds the surface at 0
    // and the file at 1; the code below indexes it on that basis.
    auto *saveOpt = app.add_option("--save-settings", saveSettings,
                                   "write SURFACE's shader settings to FILE as the module saves them (the "
                                   "host's binary form; --text for its text form); nothing is rendered")
                        ->type_name("SURFACE FILE")
                        ->expected(2);
    app.add_flag("--text", saveText, "with --save-settings: the host's text form")->needs(saveOpt);
    app.add_flag("--float", fullFloat, "write an .exr in 32-bit floats (default: half floats)");
    bool backgroundAlpha = false;
    app.add_flag("--background-alpha", backgroundAlpha,
                 "an .exr keeps the background in its colour, every pixel opaque (default: colour premultiplied "
                 "by coverage, 0 where nothing was met)");
    app.add_flag("--stats", stats, "print render statistics on standard error");
    bool bypass = false;
    app.add_flag("--bypass", bypass,
                 "render the surfaces as the host shades them without the shader (which is loaded and set up, "
                 "but not called), for comparing with and without it");
    app.add_flag("--quiet", quiet, "no progress bar (there is none unless standard error is a terminal)");
    // A negative result means go on; anything else is the exit status, for instance after a
    // refused value.
    if (int status = velmora_tools::parseCommandLine(app, argc, argv); status >= 0) return status;
    bool haveFrame = frameOpt->count() > 0, sequence = framesOpt->count() > 0;
    // Comes before the check for a scene, because this job needs only the module. That is also why
    // scene is not marked as required above and is checked by hand below.
    if (listSettings) {
        std::string error;
        std::unique_ptr<hostsim::LoneInstance> lone = hostsim::LoneInstance::open(modulePath, "Orvik_Velmora", &error);
        if (!lone) {
            std::fprintf(stderr, "velmora-preview: %s\n", error.c_str());
            return 1;
        }
        std::fputs(lone->settings().settingsTable().c_str(), stdout);
        return 0;
    }
    if (scenePath.empty()) {
        std::fprintf(stderr, "velmora-preview: scene is required\nRun with --help for the options.\n");
        return 2;
    }

    try {
        const auto loadStart = std::chrono::steady_clock::now();
        preview::SceneDef scene = preview::readSceneFile(scenePath);
        preview::SetupTimes setup{std::chrono::duration<double>(std::chrono::steady_clock::now() - loadStart).count()};
        // Whatever is written, nothing read may be overwritten.
        std::vector<std::string> inputs = {scenePath, modulePath};
        for (const auto &o : scene.objects)
            if (!o.mesh.file.empty()) inputs.push_back(o.mesh.file);
        for (const auto &img : scene.images) inputs.push_back(img.file);
        for (const auto &srf : scene.surfaces)
            if (!srf.storedSettings.empty()) inputs.push_back(srf.storedSettings);
        // Filled in the same order of precedence as the jobs further down: saving settings, then
        // the panel, then rendering. Each branch must name every file its job writes, since the
        // overwrite check sees only this list.
        std::vector<std::string> outputs;
        if (!saveSettings.empty()) {
            outputs.push_back(saveSettings[1]);
        } else if (!panelSurface.empty()) {
            for (const char *tab : {"Surface", "Affect", "Mask"}) outputs.push_back(panelOut + "-" + tab + ".png");
        } else {
            if (output.empty()) output = defaultOutput(scenePath);
            // Checked before the session is made, so that a long render does not end in a name
            // that cannot be written.
            if (preview::imageFormatOf(output) == preview::ImageFormat::Unknown) {
                std::fprintf(stderr, "velmora-preview: %s: unknown picture format (the name must end in %s)\n",
                             output.c_str(), preview::kImageFormatNames);
                return 2;
            }
            if (!sequence) {
                outputs.push_back(output);
            } else {
                // With 1-10:4 this gives 1, 5 and 9: the last frame is rendered only if a step
                // lands on it. The step must be above zero or the loop would not end.
                for (long long f = frames.first; f <= frames.last; f += frames.step) {
                    std::string name;
                    if (!preview::frameFileName(output, static_cast<int>(f), name)) {
                        std::fprintf(stderr, "velmora-preview: %s: a frame's name takes one %%d or %%0Nd (%%%% for %%)\n",
                                     output.c_str());
                        return 2;
                    }
                    outputs.push_back(name);
                }
            }
        }
        // Each output is compared with each input by sameFile, so that a link to the scene or to
        // one of its images is caught too, and nothing has been written when the command stops.
        for (const auto &out : outputs)
            for (const auto &in : inputs)
                if (sameFile(out, in)) {
                    std::fprintf(stderr, "velmora-preview: %s: would overwrite an input of the render (%s)\n",
                                 out.c_str(), in.c_str());
                    return 2;
                }

        preview::Session session(scene, modulePath);
        if (!saveSettings.empty()) {
            const preview::ShaderUse *use = nullptr;
            for (const auto &u : session.shaders())
                if (u->surface == saveSettings[0]) use = u.get();
            if (!use) {
                std::fprintf(stderr, "velmora-preview: surface \"%s\" carries no shader\n", saveSettings[0].c_str());
                return 2;
            }
            std::string error;
            if (!preview::saveStoredSettings(session.driver(), *use->instance, saveSettings[1],
                                             saveText ? hostsim::IoForm::Text : hostsim::IoForm::Binary, &error)) {
                std::fprintf(stderr, "velmora-preview: %s\n", error.c_str());
                return 1;
            }
            std::printf("wrote %s\n", saveSettings[1].c_str());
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
        // Starts from the session's options; the command line replaces only what was given. Size
        // is tested by width alone because parseSize sets both sides or neither.
        hostsim::RenderOptions opt = session.options();
        if (width) {
            opt.width = width;
            opt.height = height;
        }
        if (samples) opt.samples = samples;
        opt.threads = threads;
        // A bar is for a person watching: not into a file or a pipe.
        opt.progress = !quiet && ::isatty(STDERR_FILENO);
        opt.timeShaders = stats;
        // frameList and outputs must stay parallel, since outputs[i] names the picture of
        // frameList[i]. Both loops therefore step through the range in the same way, and a single
        // frame gives one entry in each.
        std::vector<double> frameList;
        if (sequence) {
            for (long long f = frames.first; f <= frames.last; f += frames.step) frameList.push_back(static_cast<double>(f));
        } else {
            // A flag tells whether --frame was given, since 0 is itself a valid frame.
            frameList.push_back(haveFrame ? frame : opt.frame);
        }
        // Each picture is written before the next frame is rendered, so a failure at the third
        // frame leaves the first two on disk.
        for (std::size_t i = 0; i < frameList.size(); ++i) {
            hostsim::RenderStats st;
            hostsim::RenderImage image = session.render(frameList[i], opt, &st, bypass);
            std::string error;
            if (!preview::writeImage(outputs[i], image, fullFloat, &error, backgroundAlpha)) {
                std::fprintf(stderr, "velmora-preview: %s\n", error.c_str());
                return 1;
            }
            // A warning only: the picture has been written and the exit status is not changed.
            if (std::string unlit = preview::unlitWarning(st); !unlit.empty())
                std::fprintf(stderr, "velmora-preview: %s\n", unlit.c_str());
            // The session's times are read once the first render has returned and belong to the
            // first statistics line alone; the reset below clears them for later frames.
            if (i == 0) setup.import = session.importSeconds(), setup.build = session.buildSeconds();
            if (stats) std::fprintf(stderr, "%s\n", preview::statsLine(frameList[i], image, opt.samples, st, setup).c_str());
            setup = {};  // later frames set nothing up
            std::printf("wrote %s\n", outputs[i].c_str());
        }
    } catch (const preview::SceneError &e) {
        // A scene that cannot be used gives 2, while other exceptions, in the handler below, give
        // 1. Refused options do not get here: parseCommandLine has dealt with them before the try
        // block.
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "velmora-preview: %s\n", e.what());
        return 1;
    }
    return 0;
}
