// velmora-gallery: renders a scene once for every entry of the shader's "Compose
// mode:" list, as an artist would pick them in the options panel, beside the base
// surface alone and the layer alone, and lays the pictures out on one labelled sheet.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include <CLI/CLI.hpp>

#include "image_file.h"
#include "session.h"
#include "xpanel_font.h"

#ifndef VELMORA_MODULE_PATH
#define VELMORA_MODULE_PATH "Orvik_Velmora.p"
#endif
#ifndef VELMORA_VERSION
#define VELMORA_VERSION "unknown"
#endif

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
                        unsigned char *p = &img.data[3 * (static_cast<std::size_t>(py) * img.width + px)];
                        p[0] = p[1] = p[2] = 235;
                    }
            }
        x += (hostsim::kGlyphWidth + 1) * scale;
    }
}

// The scene with every shader surface given one setting (a choice or a value), added
// where the scene does not give it.
preview::SceneSpec withSetting(const preview::SceneSpec &scene, const preview::SettingSpec &setting)
{
    preview::SceneSpec one = scene;
    for (auto &s : one.surfaces) {
        if (!s.hasShader) continue;
        bool set = false;
        for (auto &given : s.shader)
            if (given.key == setting.key) {
                int line = given.line;
                given = setting;
                given.line = line;
                set = true;
            }
        if (!set) {
            s.shader.push_back(setting);
            s.shader.back().line = s.shaderLine;
        }
    }
    return one;
}

}  // namespace

int main(int argc, char **argv)
{
    std::string scenePath, sheetPath, module = VELMORA_MODULE_PATH;
    int columns = 8;
    CLI::App app{"Renders a scene once for every entry of the shader's \"Compose mode:\" list, as an artist picks "
                 "them in the options panel, beside the base surface alone (the shader bypassed) and the layer "
                 "alone (a full mask), and lays the pictures out on one labelled sheet.\n"
                 "Exit status: 0 written, 2 the scene or the command line cannot be used, 1 other failure.",
                 "velmora-gallery"};
    app.set_version_flag("--version", std::string("velmora-gallery ") + VELMORA_VERSION);
    app.add_option("scene", scenePath, "the scene file (JSON); its image size is each tile's")
        ->required()
        ->type_name("SCENE");
    app.add_option("-o,--output", sheetPath, "the sheet to write (.png)")->required()->type_name("FILE");
    app.add_option("--columns", columns, "tiles a row (default: 8)")->check(CLI::Range(1, 64))->type_name("N");
    app.add_option("--module", module, "the module file (default: the build's Orvik_Velmora.p)")->type_name("FILE");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        std::fprintf(stderr, "velmora-gallery: %s\nRun with --help for the options.\n", e.what());
        return 2;
    }
    if (preview::imageFormatOf(sheetPath) != preview::ImageFormat::Png) {
        std::fprintf(stderr, "velmora-gallery: %s: the sheet is a PNG file (.png)\n", sheetPath.c_str());
        return 2;
    }
    try {
        preview::SceneSpec scene = preview::readSceneFile(scenePath);
        std::string surface;
        for (const auto &s : scene.surfaces)
            if (s.hasShader && surface.empty()) surface = s.name;
        if (surface.empty()) {
            std::fprintf(stderr, "%s: no surface carries the shader\n", scenePath.c_str());
            return 2;
        }
        // The mode names come from the panel itself.
        std::vector<std::string> modes;
        {
            preview::Session probe(scene, module);
            auto panel = probe.panel(surface);
            if (panel) modes = panel->choices("mode");
        }
        if (modes.empty()) {
            std::fprintf(stderr, "velmora-gallery: the shader's panel offers no compose modes\n");
            return 1;
        }
        struct Tile {
            std::string label;
            preview::SceneSpec scene;
            bool bypass = false;
        };
        std::vector<Tile> tiles;
        tiles.push_back({"Base", scene, true});
        preview::SettingSpec full;
        full.key = "mask";
        full.kind = preview::SettingSpec::Parameter;
        full.param.hasValue = true;
        full.param.value = {1, 1, 1};
        preview::SettingSpec mix;
        mix.key = "mode";
        mix.kind = preview::SettingSpec::Choice;
        mix.choice = modes.front();
        tiles.push_back({"Layer", withSetting(withSetting(scene, full), mix), false});
        for (const std::string &m : modes) {
            preview::SettingSpec mode = mix;
            mode.choice = m;
            tiles.push_back({m, withSetting(scene, mode), false});
        }

        const int label = 22;
        int rows = (static_cast<int>(tiles.size()) + columns - 1) / columns;
        preview::Rgb8 sheet;
        sheet.width = columns * scene.width;
        sheet.height = rows * (scene.height + label);
        sheet.data.assign(static_cast<std::size_t>(sheet.width) * sheet.height * 3, 24);
        for (std::size_t i = 0; i < tiles.size(); ++i) {
            preview::Session session(tiles[i].scene, module);
            hostsim::RenderOptions o = session.options();
            o.progress = false;
            preview::Rgb8 tile = preview::toRgb8(session.render(o.frame, o, nullptr, tiles[i].bypass));
            int x0 = static_cast<int>(i % columns) * scene.width;
            int y0 = static_cast<int>(i / columns) * (scene.height + label);
            for (int y = 0; y < tile.height; ++y)
                for (int x = 0; x < tile.width; ++x)
                    for (int c = 0; c < 3; ++c)
                        sheet.data[3 * (static_cast<std::size_t>(y0 + label + y) * sheet.width + x0 + x) + c] =
                            tile.data[3 * (static_cast<std::size_t>(y) * tile.width + x) + c];
            int w = static_cast<int>(tiles[i].label.size()) * (hostsim::kGlyphWidth + 1) * 2;
            text(sheet, x0 + (scene.width - w) / 2, y0 + 3, tiles[i].label, 2);
            if (::isatty(STDERR_FILENO))
                std::fprintf(stderr, "\r%zu/%zu %s          ", i + 1, tiles.size(), tiles[i].label.c_str());
        }
        if (::isatty(STDERR_FILENO)) std::fprintf(stderr, "\n");
        std::string error;
        if (!preview::writePng(sheetPath, sheet, &error)) {
            std::fprintf(stderr, "velmora-gallery: %s\n", error.c_str());
            return 1;
        }
        std::printf("wrote %s\n", sheetPath.c_str());
    } catch (const preview::SceneError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "velmora-gallery: %s\n", e.what());
        return 1;
    }
    return 0;
}
