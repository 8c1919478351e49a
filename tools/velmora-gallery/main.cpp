// velmora-gallery: renders a scene once for every entry of the shader's "Compose
// mode:" list, as an artist would pick them in the options panel, beside the base
// surface alone and the layer alone; or (--inputs) once for every gradient input the
// host lists for the shader's textures, as the mask's one gradient layer over the
// input's nominal range; and lays the pictures out on one labelled sheet (a PNG).
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

#include <CLI/CLI.hpp>

#include "command_line.h"

#include "image_file.h"
#include "panel/xpanel_font.h"
#include "session.h"
#include "settings_table.h"
#include "shown_text.h"
#include "whole_file.h"

namespace {

void text(preview::Rgb8 &img, int x, int y, const std::string &s, int scale)
{
    for (char ch : s) {
        const std::uint8_t *g = hostsim::glyph(ch);
        for (int row = 0; row < hostsim::kGlyphHeight; ++row)
            for (int col = 0; col < hostsim::kGlyphWidth; ++col) {
                if (!(g[row] & (0x10 >> col))) continue;
                for (int dy = 0; dy < scale; ++dy)
                    for (int dx = 0; dx < scale; ++dx) {
                        int px = x + col * scale + dx, py = y + row * scale + dy;
                        if (px < 0 || py < 0 || px >= img.width || py >= img.height) continue;
                        unsigned char *p =
                            &img.rgb[3 * (static_cast<std::size_t>(py) * img.width + px)];
                        p[0] = p[1] = p[2] = 235;
                    }
            }
        x += (hostsim::kGlyphWidth + 1) * scale;
    }
}

// The surface's settings of that key (one, or a key and a label of it) replaced by
// `setting`, at the line of the first.
void setOn(preview::SurfaceDef &s, const preview::SettingDef &setting)
{
    int line = 0;
    for (auto it = s.shader.begin(); it != s.shader.end();)
        if (it->key == setting.key) {
            if (!line) line = it->line;
            it = s.shader.erase(it);
        } else {
            ++it;
        }
    s.shader.push_back(setting);
    s.shader.back().line = line ? line : s.shaderLine;
}

// The mask's texture as one gradient layer on the input, from its start (mask 0) to
// its end (mask 1), picking what the input may pick: the scene's first light, its
// weight map "Ridge"; objects measure from the shaded one.
void maskOnInput(preview::SurfaceDef &s, const LWTxtrParamDesc &d, const std::string &light)
{
    preview::TextureLayerDef g;
    g.gradient = true;
    g.input = d.name;
    g.inputLine = g.itemLine = s.shaderLine;
    if (d.itemType == LWGI_LIGHT) g.item = light;
    if (d.itemType == LWGI_VMAP) g.item = "Ridge";
    g.keys = {{d.start, {0, 0, 0}}, {d.end, {1, 1, 1}}};
    preview::SettingDef mask;
    mask.key = "mask";
    mask.kind = preview::SettingDef::Parameter;
    for (const auto &given : s.shader)
        if (given.key == mask.key) mask = given;
    mask.param.texture = {g};
    setOn(s, mask);
}

// The scene with every shader surface given one setting (a choice or a value), added
// where the scene does not give it.
preview::SceneDef withSetting(const preview::SceneDef &scene, const preview::SettingDef &setting)
{
    preview::SceneDef one = scene;
    for (auto &s : one.surfaces)
        if (s.hasShader) setOn(s, setting);
    return one;
}

// Each of the scene's settings by its key, as the panel names it, where the scene gives
// a label (in any case): so that the tiles' settings replace the scene's own.
void keysAsThePanelNamesThem(preview::SceneDef &scene, preview::Session &probe)
{
    for (auto &s : scene.surfaces) {
        auto panel = s.hasShader ? probe.panel(s.name) : nullptr;
        if (!panel) continue;
        for (auto &given : s.shader)
            if (std::string key = velmora_tools::settingKey(*panel, given.key); !key.empty())
                given.key = key;
    }
}

// The command line.
struct Options {
    std::string scenePath, sheetPath, module = VELMORA_MODULE_PATH;
    int columns = 8;
    bool inputs = false;
};

// The options into `o`; -1 to go on, else the status to exit with (help, a refusal).
int parseOptions(int argc, char **argv, Options &o)
{
    CLI::App app{
        "Renders a scene once for every entry of the shader's \"Compose mode:\" list, as an artist "
        "picks "
        "them in the options panel, beside the base surface alone (the shader bypassed) and the "
        "layer "
        "alone (a full mask); or, with --inputs, once for every gradient input as the mask's one "
        "gradient layer; and lays the pictures out on one labelled sheet.\n"
        "Exit status: 0 written, 2 the scene or the command line cannot be used, 1 other failure.",
        "velmora-gallery"};
    velmora_tools::addVersionFlag(app);
    app.add_option("scene", o.scenePath, "the scene file (JSON); its image size is each tile's")
        ->required()
        ->type_name("SCENE");
    app.add_option("-o,--output", o.sheetPath, "the sheet to write (.png)")
        ->required()
        ->type_name("FILE");
    app.add_option("--columns", o.columns, "tiles a row (default: 8)")
        ->check(CLI::Range(1, 64))
        ->type_name("N");
    app.add_flag("--inputs", o.inputs,
                 "a tile for each gradient input instead of each compose mode");
    velmora_tools::addModuleOption(app, o.module);
    return velmora_tools::parseCommandLine(app, argc, argv);
}

// Whether the sheet would replace a file the tiles read (the module, or one of `read`),
// said on standard error.
bool overwritesAnInput(const Options &o, std::vector<std::string> read)
{
    read.push_back(o.module);
    std::string in = preview::inputAt(o.sheetPath, read);
    if (!in.empty())
        std::fprintf(stderr, "velmora-gallery: %s: would overwrite an input of the render (%s)\n",
                     o.sheetPath.c_str(), in.c_str());
    return !in.empty();
}

// What the sheet goes through: the panel's compose modes, or the host's gradient inputs
// (each with its descriptor, whose name `names` keeps).
struct Entries {
    std::vector<std::string> labels;
    std::vector<LWTxtrParamDesc> descs;
    std::vector<std::unique_ptr<std::string>> names;
};

Entries entriesOf(preview::Session &probe, const std::string &surface, bool inputs)
{
    Entries e;
    if (inputs) {
        // The host's list for a texture of the shader's context, its own first.
        auto contexts = probe.host().textures().contexts();
        if (contexts.size() == 1)
            for (const LWTxtrParamDesc &d : contexts.front()->inputs) {
                e.names.push_back(std::make_unique<std::string>(d.name));
                e.descs.push_back(d);
                e.descs.back().name = &(*e.names.back())[0];
                e.labels.push_back(*e.names.back());
            }
    } else if (auto panel = probe.panel(surface)) {
        e.labels = panel->choices("mode");
    }
    return e;
}

struct Tile {
    std::string label;
    preview::SceneDef scene;
    bool bypass = false;
};

// One tile an input: the mask's one gradient layer on it.
std::vector<Tile> inputTiles(const preview::SceneDef &scene, const Entries &e)
{
    std::vector<Tile> tiles;
    for (std::size_t m = 0; m < e.labels.size(); ++m) {
        preview::SceneDef one = scene;
        for (auto &s : one.surfaces)
            if (s.hasShader)
                maskOnInput(s, e.descs[m], scene.lights.empty() ? "" : scene.lights.front().name);
        tiles.push_back({e.labels[m], one, false});
    }
    return tiles;
}

// The base alone (the shader bypassed), the layer alone (a full mask in the first mode),
// then one tile a mode.
std::vector<Tile> modeTiles(const preview::SceneDef &scene, const std::vector<std::string> &modes)
{
    std::vector<Tile> tiles;
    tiles.push_back({"Base", scene, true});
    preview::SettingDef full;
    full.key = "mask";
    full.kind = preview::SettingDef::Parameter;
    full.param.hasValue = true;
    full.param.value = {1, 1, 1};
    preview::SettingDef mode;
    mode.key = "mode";
    mode.kind = preview::SettingDef::Choice;
    mode.choice = modes.front();
    tiles.push_back({"Layer", withSetting(withSetting(scene, full), mode), false});
    for (const std::string &m : modes) {
        mode.choice = m;
        tiles.push_back({m, withSetting(scene, mode), false});
    }
    return tiles;
}

// Every tile rendered in turn, `columns` to a row, each under its label.
// The band above each tile that holds its label.
constexpr int kLabelHeight = 22;

preview::Rgb8 renderSheet(const std::vector<Tile> &tiles, const preview::SceneDef &scene,
                          const Options &o)
{
    const int label = kLabelHeight, columns = o.columns;
    // One size of lettering for the sheet: large while every label fits its tile.
    int scale = 2;
    for (const Tile &t : tiles)
        if (static_cast<int>(t.label.size()) * (hostsim::kGlyphWidth + 1) * 2 > scene.width)
            scale = 1;
    int rows = (static_cast<int>(tiles.size()) + columns - 1) / columns;
    preview::Rgb8 sheet;
    sheet.width = columns * scene.width;
    sheet.height = rows * (scene.height + label);
    sheet.rgb.assign(static_cast<std::size_t>(sheet.width) * sheet.height * 3, 24);
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        preview::Session session(tiles[i].scene, o.module);
        hostsim::RenderOptions ro = session.options();
        ro.progress = false;
        preview::Rgb8 tile =
            preview::toRgb8(session.render(ro.frame, ro, nullptr, tiles[i].bypass));
        int x0 = static_cast<int>(i % columns) * scene.width;
        int y0 = static_cast<int>(i / columns) * (scene.height + label);
        for (int y = 0; y < tile.height; ++y)
            for (int x = 0; x < tile.width; ++x)
                for (int c = 0; c < 3; ++c)
                    sheet
                        .rgb[3 * (static_cast<std::size_t>(y0 + label + y) * sheet.width + x0 + x) +
                             c] = tile.rgb[3 * (static_cast<std::size_t>(y) * tile.width + x) + c];
        int w = static_cast<int>(tiles[i].label.size()) * (hostsim::kGlyphWidth + 1) * scale;
        text(sheet, x0 + (scene.width - w) / 2, y0 + (scale == 2 ? 3 : 7), tiles[i].label, scale);
        if (::isatty(STDERR_FILENO))
            std::fprintf(stderr, "\r%zu/%zu %s          ", i + 1, tiles.size(),
                         tiles[i].label.c_str());
    }
    if (::isatty(STDERR_FILENO)) std::fprintf(stderr, "\n");
    return sheet;
}

// The scene read, its entries found through a first session, every tile rendered and
// the sheet written; the exit status.
int makeSheet(const Options &o)
{
    preview::SceneDef scene = preview::readSceneFile(o.scenePath);
    // Nothing the tiles read may be replaced by the sheet: the files the scene names,
    // then every file the first session read.
    if (overwritesAnInput(o, preview::sceneInputs(scene))) return 2;
    if (std::string big =
            preview::frameTooLarge(scene.width, scene.height, preview::ImageFormat::Png);
        !big.empty()) {
        std::fprintf(stderr, "velmora-gallery: a tile: %s\n", big.c_str());
        return 2;
    }
    std::string surface;
    for (const auto &s : scene.surfaces)
        if (s.hasShader && surface.empty()) surface = s.name;
    if (surface.empty()) {
        std::fprintf(stderr, "%s: no surface carries the shader\n", o.scenePath.c_str());
        return 2;
    }
    // The mode names come from the panel itself, the inputs from the host's list.
    Entries entries;
    // The pictures the first session decoded, held for the run: every tile's session
    // takes them instead of decoding each file again.
    std::vector<std::shared_ptr<const hostsim::ImagePixels>> decoded;
    {
        preview::Session probe(scene, o.module);
        for (const auto &image : probe.host().scene().images()) decoded.push_back(image->pixels);
        if (overwritesAnInput(o, probe.inputs())) return 2;
        for (const auto &w : probe.warnings())
            std::fprintf(stderr, "%s\n", velmora_tools::shownText(w).c_str());
        keysAsThePanelNamesThem(scene, probe);
        entries = entriesOf(probe, surface, o.inputs);
    }
    if (entries.labels.empty()) {
        std::fprintf(stderr, "velmora-gallery: the shader offers no %s\n",
                     o.inputs ? "gradient inputs" : "compose modes");
        return 1;
    }
    std::vector<Tile> tiles =
        o.inputs ? inputTiles(scene, entries) : modeTiles(scene, entries.labels);
    const int rows = (static_cast<int>(tiles.size()) + o.columns - 1) / o.columns;
    if (std::string big =
            preview::frameTooLarge(o.columns * scene.width, rows * (scene.height + kLabelHeight),
                                   preview::ImageFormat::Unknown);
        !big.empty()) {
        std::fprintf(stderr, "velmora-gallery: the sheet: %s\n", big.c_str());
        return 2;
    }
    preview::Rgb8 sheet = renderSheet(tiles, scene, o);
    std::string error;
    if (!preview::writePng(o.sheetPath, sheet, &error)) {
        std::fprintf(stderr, "velmora-gallery: %s\n", velmora_tools::shownText(error).c_str());
        return 1;
    }
    std::printf("wrote %s\n", o.sheetPath.c_str());
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    Options o;
    if (int status = parseOptions(argc, argv, o); status >= 0) return status;
    if (preview::imageFormatOf(o.sheetPath) != preview::ImageFormat::Png) {
        std::fprintf(stderr, "velmora-gallery: %s: the sheet is a PNG file (.png)\n",
                     o.sheetPath.c_str());
        return 2;
    }
    // The sheet comes after every tile is rendered: its place is checked first.
    if (std::string error; !velmora_tools::checkWritable(o.sheetPath, &error)) {
        std::fprintf(stderr, "velmora-gallery: %s\n", velmora_tools::shownText(error).c_str());
        return 2;
    }
    try {
        return makeSheet(o);
    } catch (const preview::SceneError &e) {
        std::fprintf(stderr, "%s\n", velmora_tools::shownText(e.message()).c_str());
        return 2;
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "velmora-gallery: out of memory: the system would give no more\n");
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "velmora-gallery: %s\n", velmora_tools::shownText(e.what()).c_str());
        return 1;
    }
}
