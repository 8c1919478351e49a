// velmora-gallery: renders a scene once for every entry of the shader's "Compose
// mode:" list, as an artist would pick them in the options panel, or (--inputs) once
// for every gradient input the host lists for the shader's textures, as the mask's one
// gradient layer over the input's nominal range; and lays the pictures out on one
// labelled sheet (a PNG).
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "image_file.h"
#include "session.h"
#include "xpanel_font.h"

#ifndef VELMORA_MODULE_PATH
#define VELMORA_MODULE_PATH "Orvik_Velmora.p"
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

// The mask's texture as one gradient layer on the input, from its start (mask 0) to
// its end (mask 1), picking what the input may pick: the scene's first light, its
// weight map "Ridge"; objects measure from the shaded one.
void maskOnInput(preview::SurfaceSpec &s, const LWTxtrParamDesc &d, const std::string &light)
{
    preview::TextureLayerSpec g;
    g.gradient = true;
    g.input = d.name;
    g.inputLine = g.itemLine = s.shaderLine;
    if (d.itemType == LWGI_LIGHT) g.item = light;
    if (d.itemType == LWGI_VMAP) g.item = "Ridge";
    g.keys = {{d.start, {0, 0, 0}}, {d.end, {1, 1, 1}}};
    for (auto &setting : s.shader)
        if (setting.key == "mask") setting.param.texture = {g};
}

}  // namespace

int main(int argc, char **argv)
{
    bool inputs = argc > 1 && std::string(argv[argc - 1]) == "--inputs";
    if (inputs) --argc;
    if (argc < 3) {
        std::fprintf(stderr, "usage: velmora-gallery SCENE.json SHEET.png [columns] [--inputs]\n");
        return 2;
    }
    std::string module = VELMORA_MODULE_PATH;
    int columns = argc > 3 ? std::atoi(argv[3]) : 7;
    if (columns < 1) columns = 7;
    try {
        preview::SceneSpec scene = preview::readSceneFile(argv[1]);
        // The mode names come from the panel itself.
        std::vector<std::string> modes;
        std::string surface;
        for (const auto &s : scene.surfaces)
            if (s.hasShader && surface.empty()) surface = s.name;
        if (surface.empty()) {
            std::fprintf(stderr, "%s: no surface carries the shader\n", argv[1]);
            return 2;
        }
        std::vector<LWTxtrParamDesc> descs;
        std::vector<std::unique_ptr<std::string>> names;
        {
            preview::Session probe(scene, module);
            if (inputs) {
                // The host's list for a texture of the shader's context, its own first.
                auto contexts = probe.host().textures().contexts();
                if (contexts.size() == 1)
                    for (const LWTxtrParamDesc &d : contexts.front()->inputs) {
                        names.push_back(std::make_unique<std::string>(d.name));
                        descs.push_back(d);
                        descs.back().name = &(*names.back())[0];
                        modes.push_back(*names.back());
                    }
            } else if (auto panel = probe.panel(surface)) {
                modes = panel->choices("mode");
            }
        }
        if (modes.empty()) {
            std::fprintf(stderr, "velmora-gallery: the shader offers no %s\n",
                         inputs ? "gradient inputs" : "compose modes");
            return 1;
        }
        const int label = 22;
        // One size of lettering for the sheet: large while every label fits its tile.
        int scale = 2;
        for (const std::string &m : modes)
            if (static_cast<int>(m.size()) * (hostsim::kGlyphWidth + 1) * 2 > scene.width) scale = 1;
        int rows = (static_cast<int>(modes.size()) + columns - 1) / columns;
        preview::Rgb8 sheet;
        sheet.width = columns * scene.width;
        sheet.height = rows * (scene.height + label);
        sheet.data.assign(static_cast<std::size_t>(sheet.width) * sheet.height * 3, 24);
        for (std::size_t m = 0; m < modes.size(); ++m) {
            preview::SceneSpec one = scene;
            for (auto &s : one.surfaces) {
                if (!s.hasShader) continue;
                if (inputs) {
                    maskOnInput(s, descs[m], scene.lights.empty() ? "" : scene.lights.front().name);
                    continue;
                }
                bool set = false;
                for (auto &setting : s.shader)
                    if (setting.key == "mode") {
                        setting.kind = preview::SettingSpec::Choice;
                        setting.choice = modes[m];
                        set = true;
                    }
                if (!set) {
                    preview::SettingSpec mode;
                    mode.key = "mode";
                    mode.kind = preview::SettingSpec::Choice;
                    mode.choice = modes[m];
                    mode.line = s.shaderLine;
                    s.shader.push_back(mode);
                }
            }
            preview::Session session(one, module);
            hostsim::RenderOptions o = session.options();
            preview::Rgb8 tile = preview::toRgb8(session.render(o.frame, o));
            int x0 = static_cast<int>(m % columns) * scene.width;
            int y0 = static_cast<int>(m / columns) * (scene.height + label);
            for (int y = 0; y < tile.height; ++y)
                for (int x = 0; x < tile.width; ++x)
                    for (int c = 0; c < 3; ++c)
                        sheet.data[3 * (static_cast<std::size_t>(y0 + label + y) * sheet.width + x0 + x) + c] =
                            tile.data[3 * (static_cast<std::size_t>(y) * tile.width + x) + c];
            int w = static_cast<int>(modes[m].size()) * (hostsim::kGlyphWidth + 1) * scale;
            text(sheet, x0 + (scene.width - w) / 2, y0 + (scale == 2 ? 3 : 7), modes[m], scale);
            std::fprintf(stderr, "\r%zu/%zu %s          ", m + 1, modes.size(), modes[m].c_str());
        }
        std::fprintf(stderr, "\n");
        std::string error;
        if (!preview::writePng(argv[2], sheet, &error)) {
            std::fprintf(stderr, "velmora-gallery: %s\n", error.c_str());
            return 1;
        }
        std::printf("wrote %s\n", argv[2]);
    } catch (const preview::SceneError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "velmora-gallery: %s\n", e.what());
        return 1;
    }
    return 0;
}
