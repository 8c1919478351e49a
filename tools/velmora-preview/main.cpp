// velmora-preview: renders a scene file with the shader loaded from its module file,
// driven as the host drives it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include <CLI/CLI.hpp>

#include "command_line.h"

#include "cli_numbers.h"
#include "image_file.h"
#include "lightwave_object.h"
#include "lightwave_scene.h"
#include "lone_instance.h"
#include "panel_edit.h"
#include "render_report.h"
#include "server_name.h"
#include "session.h"
#include "settings_table.h"
#include "shown_text.h"
#include "stored_settings.h"
#include "whole_file.h"

namespace {

namespace fs = std::filesystem;

// A command-line value refused: CLI11 reports it and the command exits with status 2.
void whole(const std::string &text, long long lo, long long hi, int &out)
{
    long long v;
    if (!preview::parseWhole(text, lo, hi, v))
        throw CLI::ValidationError("\"" + text + "\" is not a whole number from " +
                                   std::to_string(lo) + " to " + std::to_string(hi));
    out = static_cast<int>(v);
}

// The same file, whether by another name or a link; false where either is not there.
bool sameFile(const std::string &a, const std::string &b)
{
    std::error_code ec;
    if (fs::equivalent(a, b, ec)) return true;
    fs::path ca = fs::weakly_canonical(a, ec);
    if (ec) return false;
    fs::path cb = fs::weakly_canonical(b, ec);
    return !ec && ca == cb;
}

// The scene's name with `.png`, unless that is the scene itself.
std::string defaultOutput(const std::string &scene)
{
    std::string stem = scene;
    auto dot = stem.rfind('.');
    auto slash = stem.find_last_of('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) stem.erase(dot);
    std::string out = stem + ".png";
    return sameFile(out, scene) ? stem + ".render.png" : out;
}

// What the command line asks for.
struct Options {
    std::string scene, output, module, panelSurface, panelOut = "panel", listSurface;
    std::vector<std::string> saveSettings;  // SURFACE FILE
    std::vector<std::string> saveObject;    // OBJECT FILE
    std::vector<std::string> sets;          // SURFACE:KEY=VALUE
    std::string describe;
    std::string content;      // the content folder the files objects and scenes name are in
    bool sceneRange = false;  // --frames alone: the scene's own range
    bool saveText = false, listSettings = false, stats = false, quiet = false, fullFloat = false,
         bypass = false, backgroundAlpha = false;
    double frame = 0;
    bool haveFrame = false, sequence = false;  // --frame or --frames given
    preview::FrameRange frames;
    int threads = 0, width = 0, height = 0, samples = 0;
};

// A command that cannot go on: its message on standard error and the status to exit with.
struct Refused {
    int status;
    std::string what;
};

// The scene and what is read with it; --list-settings.
void addSceneOptions(CLI::App &app, Options &o)
{
    velmora_tools::addVersionFlag(app);
    app.add_option("scene", o.scene, "the scene file (JSON, or a LightWave scene .lws)")
        ->type_name("SCENE");
    app.add_option("--content", o.content,
                   "the content folder a LightWave scene's objects and an object's images are "
                   "found in (default: the scene's, or a described object's, folder, then its "
                   "parent)")
        ->type_name("DIR");
    auto *listOpt = velmora_tools::addListSettingsFlag(app, o.listSettings);
    app.add_option("--surface", o.listSurface,
                   "with --list-settings and a scene: SURFACE's current values (its stored "
                   "settings and shader "
                   "block applied) in place of the defaults")
        ->type_name("SURFACE")
        ->needs(listOpt);
}

// What is rendered: the picture, its frames, threads, size, samples, the module.
void addRenderOptions(CLI::App &app, Options &o)
{
    app.add_option("-o,--output", o.output,
                   "picture to write, .png or .jpg (8-bit sRGB), .tif (16-bit sRGB) or .exr "
                   "(linear, colour "
                   "premultiplied by alpha); default: the scene's name with .png")
        ->type_name("FILE");
    auto *frameOpt = app.add_option_function<std::string>(
                            "--frame",
                            [&o](const std::string &v) {
                                if (!preview::parseDecimal(v, -1000000, 1000000, o.frame))
                                    throw CLI::ValidationError(
                                        "\"" + v + "\" is not a frame from -1000000 to 1000000");
                                o.haveFrame = true;
                            },
                            "frame to render, whole or between frames (12.5); default: the scene's "
                            "\"frame\", a LightWave scene's first frame")
                         ->type_name("N");
    auto *framesOpt = app.add_option_function<std::string>(
                             "--frames",
                             [&o](const std::string &v) {
                                 o.sequence = true;
                                 o.sceneRange = v.empty();
                                 if (o.sceneRange) return;
                                 if (!preview::parseFrameRange(v, 1000000, o.frames))
                                     throw CLI::ValidationError(
                                         "\"" + v +
                                         "\" is not A-B or A-B:STEP with whole frames from "
                                         "-1000000 to 1000000, A no later than B");
                             },
                             "render frames A to B every STEP, each to the output's name with its "
                             "frame number (a %04d in "
                             "the name, else before the extension: out.0001.png); alone, after "
                             "the scene: a LightWave scene's own frames")
                          ->type_name("A-B[:STEP]")
                          ->expected(0, 1);
    frameOpt->excludes(framesOpt);
    app.add_option_function<std::string>(
           "--threads", [&o](const std::string &v) { whole(v, 1, 1024, o.threads); },
           "render threads (default: every core)")
        ->type_name("N");
    app.add_option_function<std::string>(
           "--size",
           [&o](const std::string &v) {
               if (!preview::parseSize(v, 16384, o.width, o.height))
                   throw CLI::ValidationError("\"" + v +
                                              "\" is not WxH with whole numbers from 1 to 16384");
           },
           "image size instead of the scene's")
        ->type_name("WxH");
    app.add_option_function<std::string>(
           "--samples", [&o](const std::string &v) { whole(v, 1, 1024, o.samples); },
           "camera samples per pixel instead of the scene's")
        ->type_name("N");
    velmora_tools::addModuleOption(app, o.module);
}

// The commands that render nothing (the panel, stored settings, objects, a listing) and
// the settings given on the command line.
void addCommandOptions(CLI::App &app, Options &o)
{
    app.add_option("--panel", o.panelSurface,
                   "print the options panel of SURFACE's shader and draw each tab to PNG files "
                   "(see --panel-out); "
                   "nothing is rendered")
        ->type_name("SURFACE");
    app.add_option("--panel-out", o.panelOut, "file stem of the panel pictures (default: panel)")
        ->type_name("STEM");
    auto *saveOpt =
        app.add_option("--save-settings", o.saveSettings,
                       "write SURFACE's shader settings to FILE as the module saves them (the "
                       "host's binary form; --text for its text form); nothing is rendered")
            ->type_name("SURFACE FILE")
            ->expected(2);
    app.add_option(
           "--save-object", o.saveObject,
           "write OBJECT as a LightWave object file (LWO2): its geometry, vertex maps, surfaces "
           "and "
           "each surface's shader blocks, ours as the module saves them; nothing is rendered")
        ->type_name("OBJECT FILE.lwo")
        ->expected(2);
    app.add_option(
           "--describe", o.describe,
           "print a mesh file's surfaces with the channel values each starts from (a LightWave "
           "object's layers, image maps, shader blocks and vertex maps too; an OBJ's or glTF's "
           "materials and UV maps), or a JSON scene's images and what each is taken as; nothing "
           "is rendered")
        ->type_name("FILE");
    app.add_option("--set", o.sets,
                   "SURFACE's shader setting by its key or label, over the scene's (a LightWave "
                   "object's shader block too): a toggle true or false, a choice by its entry, a "
                   "value as a number or R,G,B; may be given many times")
        ->type_name("SURFACE:KEY=VALUE");
    app.add_flag("--text", o.saveText, "with --save-settings: the host's text form")
        ->needs(saveOpt);
}

// How the picture is written and what is said while it renders.
void addPictureFlags(CLI::App &app, Options &o)
{
    app.add_flag("--float", o.fullFloat, "write an .exr in 32-bit floats (default: half floats)");
    app.add_flag("--background-alpha", o.backgroundAlpha,
                 "an .exr keeps the background in its colour, every pixel opaque (default: colour "
                 "premultiplied "
                 "by coverage, 0 where nothing was met)");
    app.add_flag("--stats", o.stats, "print render statistics on standard error");
    app.add_flag("--bypass", o.bypass,
                 "render the surfaces as the host shades them without the shader (which is loaded "
                 "and set up, "
                 "but not called), for comparing with and without it");
    app.add_flag("--quiet", o.quiet,
                 "no progress bar (there is none unless standard error is a terminal)");
}

// The options, each with its help, in the order the help lists them; CLI11 refuses what
// they do not take, with status 2.
void addOptions(CLI::App &app, Options &o)
{
    addSceneOptions(app, o);
    addRenderOptions(app, o);
    addCommandOptions(app, o);
    addPictureFlags(app, o);
}

// --list-settings: the module's own panel as a table; no scene is read.
int listSettings(const Options &o)
{
    std::string error;
    std::unique_ptr<velmora_tools::LoneInstance> lone =
        velmora_tools::LoneInstance::open(o.module, velmora_tools::kServerName, &error);
    if (!lone) throw Refused{1, error};
    std::fputs(velmora_tools::settingsTable(lone->settings()).c_str(), stdout);
    return 0;
}

// --list-settings --surface SURFACE: that surface's settings as the scene leaves them.
int listSurfaceSettings(preview::Session &session, const Options &o)
{
    auto panel = session.panel(o.listSurface);
    if (!panel) {
        std::string shaded;
        for (const auto &u : session.shaders())
            shaded += (shaded.empty() ? "\"" : ", \"") + u->surface + "\"";
        throw Refused{2, "surface \"" + o.listSurface + "\" carries no shader (those that do: " +
                             (shaded.empty() ? std::string("none") : shaded) + ")"};
    }
    std::fputs(velmora_tools::settingsTable(*panel, "value").c_str(), stdout);
    return 0;
}

// The files the command will write, in order: the stored settings, the panel's pictures,
// or one picture per frame.
std::vector<std::string> outputsOf(Options &o)
{
    if (!o.saveSettings.empty()) return {o.saveSettings[1]};
    if (!o.saveObject.empty()) return {o.saveObject[1]};
    if (!o.panelSurface.empty()) {
        std::vector<std::string> out;
        for (const char *tab : {"Surface", "Affect", "Mask"})
            out.push_back(o.panelOut + "-" + tab + ".png");
        return out;
    }
    if (o.output.empty()) o.output = defaultOutput(o.scene);
    if (preview::imageFormatOf(o.output) == preview::ImageFormat::Unknown)
        throw Refused{2, o.output + ": unknown picture format (the name must end in " +
                             preview::kImageFormatNames + ")"};
    if (!o.sequence) return {o.output};
    std::vector<std::string> out;
    for (long long f = o.frames.first; f <= o.frames.last; f += o.frames.step) {
        std::string name;
        if (!preview::frameFileName(o.output, static_cast<int>(f), name))
            throw Refused{2, o.output + ": a frame's name takes one %d or %0Nd (%% for %)"};
        out.push_back(name);
    }
    return out;
}

// Whatever is written, nothing read may be overwritten: the files the scene names
// before the session is built, and then, with `session`, every file it read.
void refuseOverwritingInputs(const preview::SceneDef &scene, const Options &o,
                             const std::vector<std::string> &outputs,
                             preview::Session *session = nullptr)
{
    std::vector<std::string> inputs = session ? session->inputs() : preview::sceneInputs(scene);
    inputs.push_back(o.module);
    for (const auto &out : outputs)
        if (std::string in = preview::inputAt(out, inputs); !in.empty())
            throw Refused{2, out + ": would overwrite an input of the render (" + in + ")"};
}

// --save-settings SURFACE FILE: the surface's shader settings as the module saves them.
int saveSettings(preview::Session &session, const Options &o)
{
    const std::string &surface = o.saveSettings[0], &file = o.saveSettings[1];
    const preview::ShaderUse *use = nullptr;
    for (const auto &u : session.shaders())
        if (u->surface == surface) use = u.get();
    if (!use) throw Refused{2, "surface \"" + surface + "\" carries no shader"};
    std::string error;
    if (!preview::saveStoredSettings(session.driver(), *use->instance, file,
                                     o.saveText ? hostsim::IoForm::Text : hostsim::IoForm::Binary,
                                     &error))
        throw Refused{1, error};
    std::printf("wrote %s\n", file.c_str());
    return 0;
}

// --set SURFACE:KEY=VALUE: the setting applied through the surface's options panel, as
// an artist would; the surface is what comes before the last colon ahead of the "=".
void applySets(preview::Session &session, const Options &o)
{
    for (const std::string &e : o.sets) {
        std::size_t eq = e.find('=');
        std::size_t colon = eq == std::string::npos ? std::string::npos : e.rfind(':', eq);
        if (colon == std::string::npos || colon == 0)
            throw Refused{2, "--set " + e + ": not SURFACE:KEY=VALUE"};
        std::string surface = e.substr(0, colon);
        auto panel = session.panel(surface);
        if (!panel)
            throw Refused{2, "--set " + e + ": surface \"" + surface + "\" carries no shader"};
        std::string error, warning;
        if (!velmora_tools::applyPanelEdit(*panel, e.substr(colon + 1), &error, &warning))
            throw Refused{2, "--set " + e + ": " + error};
        if (!warning.empty())
            std::fprintf(stderr, "velmora-preview: --set %s: %s\n", e.c_str(), warning.c_str());
    }
}

// --describe FILE: what a mesh file holds, by the names a scene uses; the type by the
// file's extension.
int describe(const Options &o)
{
    std::string text;
    if (preview::isLightWaveScene(o.describe))
        text = preview::describeLightWaveScene(o.describe, o.content);
    else if (hostsim::fileExtension(o.describe) == "json") {
        // A scene's images, each as its textures take it.
        const preview::SceneDef scene = preview::readSceneFile(o.describe);
        text = o.describe + ": scene\nimages:\n";
        for (const preview::ImageDef &i : scene.images)
            text += "  \"" + i.name + "\": " + i.file + ": " +
                    preview::imageTakenAs(i.file, i.colorSpace) + "\n";
    } else if (preview::meshFileExtensionFits("obj", o.describe))
        text = preview::describeMeshFile(o.describe, "obj");
    else if (preview::meshFileExtensionFits("gltf", o.describe))
        text = preview::describeMeshFile(o.describe, "gltf");
    else
        text = preview::describeLightWaveObject(preview::readLightWaveObject(o.describe),
                                                o.describe, o.content);
    std::fputs(velmora_tools::shownText(text).c_str(), stdout);
    return 0;
}

// --save-object OBJECT FILE.lwo: the object as a LightWave object file.
int saveObject(preview::Session &session, const Options &o)
{
    std::string error;
    const std::size_t said = session.warnings().size();
    if (!session.saveObject(o.saveObject[0], o.saveObject[1], &error)) throw Refused{1, error};
    // What the object could not keep (a layer of no picture) is said after the scene's.
    for (std::size_t i = said; i < session.warnings().size(); ++i)
        std::fprintf(stderr, "%s\n", velmora_tools::shownText(session.warnings()[i]).c_str());
    std::printf("wrote %s\n", o.saveObject[1].c_str());
    return 0;
}

// --panel SURFACE: the shader's options panel listed and each tab drawn.
int showPanel(preview::Session &session, const Options &o)
{
    auto panel = session.panel(o.panelSurface);
    if (!panel)
        throw Refused{2, "surface \"" + o.panelSurface + "\" has no shader with an options panel"};
    std::fputs(panel->listing().c_str(), stdout);
    std::vector<std::string> written;
    std::string error;
    if (!panel->draw(o.panelOut, velmora_tools::writeWhole, &written, &error))
        throw Refused{1, error};
    for (const auto &w : written) std::printf("wrote %s\n", w.c_str());
    return 0;
}

// The frame or frames rendered, each to its output.
int render(preview::Session &session, const Options &o, const std::vector<std::string> &outputs,
           preview::SetupTimes setup)
{
    hostsim::RenderOptions opt = session.options();
    if (o.width) {
        opt.width = o.width;
        opt.height = o.height;
    }
    if (o.samples) opt.samples = o.samples;
    opt.threads = o.threads;
    // A bar is for a person watching: not into a file or a pipe.
    opt.progress = !o.quiet && ::isatty(STDERR_FILENO);
    opt.timeShaders = o.stats;
    std::vector<double> frameList;
    if (o.sequence) {
        for (long long f = o.frames.first; f <= o.frames.last; f += o.frames.step)
            frameList.push_back(static_cast<double>(f));
    } else {
        frameList.push_back(o.haveFrame ? o.frame : opt.frame);
    }
    for (std::size_t i = 0; i < frameList.size(); ++i) {
        hostsim::RenderStats st;
        hostsim::RenderImage image = session.render(frameList[i], opt, &st, o.bypass);
        std::string error;
        if (!preview::writeImage(outputs[i], image, o.fullFloat, &error, o.backgroundAlpha))
            throw Refused{1, error};
        if (std::string unlit = preview::unlitWarning(st); !unlit.empty())
            std::fprintf(stderr, "velmora-preview: %s\n", velmora_tools::shownText(unlit).c_str());
        if (i == 0) setup.import = session.importSeconds(), setup.build = session.buildSeconds();
        if (o.stats)
            std::fprintf(stderr, "%s\n",
                         preview::statsLine(frameList[i], image, opt.samples, st, setup).c_str());
        setup = {};  // later frames set nothing up
        std::printf("wrote %s\n", outputs[i].c_str());
        // Said as each frame lands: an interrupted sequence still lists what it wrote.
        std::fflush(stdout);
    }
    return 0;
}

// The scene read, the outputs checked, then the one mode asked for.
int run(Options &o)
{
    if (o.listSettings && o.listSurface.empty()) return listSettings(o);
    if (!o.describe.empty()) return describe(o);
    if (o.scene.empty()) {
        std::fprintf(stderr,
                     "velmora-preview: scene is required\nRun with --help for the options.\n");
        return 2;
    }
    const auto loadStart = std::chrono::steady_clock::now();
    preview::SceneDef scene = preview::isLightWaveScene(o.scene)
                                  ? preview::readLightWaveScene(o.scene, o.content)
                                  : preview::readSceneFile(o.scene);
    if (o.sceneRange) {
        if (!scene.hasRange)
            throw Refused{2, o.scene + ": the scene has no frame range; --frames takes A-B[:STEP]"};
        o.frames = {scene.firstFrame, scene.lastFrame, scene.frameStep};
    }
    scene.content = o.content;
    preview::SetupTimes setup{
        std::chrono::duration<double>(std::chrono::steady_clock::now() - loadStart).count()};
    if (o.listSettings) {
        preview::Session session(scene, o.module);
        for (const auto &w : session.warnings())
            std::fprintf(stderr, "%s\n", velmora_tools::shownText(w).c_str());
        applySets(session, o);
        return listSurfaceSettings(session, o);
    }
    if (!o.saveObject.empty()) {
        bool known = false;
        for (const auto &obj : scene.objects) known = known || obj.name == o.saveObject[0];
        if (!known) throw Refused{2, "the scene has no object \"" + o.saveObject[0] + "\""};
    }
    std::vector<std::string> outputs = outputsOf(o);
    if (o.saveSettings.empty() && o.saveObject.empty() && o.panelSurface.empty())
        if (std::string big = preview::frameTooLarge(o.width ? o.width : scene.width,
                                                     o.width ? o.height : scene.height,
                                                     preview::imageFormatOf(o.output));
            !big.empty())
            throw Refused{2, big};
    refuseOverwritingInputs(scene, o, outputs);
    // Each place is checked before meshes are read or a frame rendered.
    for (const auto &out : outputs)
        if (std::string error; !velmora_tools::checkWritable(out, &error)) throw Refused{2, error};
    preview::Session session(scene, o.module);
    refuseOverwritingInputs(scene, o, outputs, &session);
    for (const auto &w : session.warnings())
        std::fprintf(stderr, "%s\n", velmora_tools::shownText(w).c_str());
    applySets(session, o);
    if (!o.saveSettings.empty()) return saveSettings(session, o);
    if (!o.saveObject.empty()) return saveObject(session, o);
    if (!o.panelSurface.empty()) return showPanel(session, o);
    return render(session, o, outputs, setup);
}

}  // namespace

int main(int argc, char **argv)
{
    Options o;
    const char *env = std::getenv("VELMORA_MODULE");
    o.module = env && *env ? env : VELMORA_MODULE_PATH;
    CLI::App app{
        "Renders a scene file with the shader loaded from its module file, driven as the host "
        "drives it.\n"
        "Exit status: 0 rendered, 2 the scene or the command line cannot be used, 1 other failure.",
        "velmora-preview"};
    addOptions(app, o);
    if (int status = velmora_tools::parseCommandLine(app, argc, argv); status >= 0) return status;
    try {
        return run(o);
    } catch (const Refused &r) {
        std::fprintf(stderr, "velmora-preview: %s\n", velmora_tools::shownText(r.what).c_str());
        return r.status;
    } catch (const preview::SceneError &e) {
        std::fprintf(stderr, "%s\n", velmora_tools::shownText(e.message()).c_str());
        return 2;
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "velmora-preview: out of memory: the system would give no more\n");
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "velmora-preview: %s\n", velmora_tools::shownText(e.what()).c_str());
        return 1;
    }
}
