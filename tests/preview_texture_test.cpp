// Texture layers in the preview: an object file's own image maps, procedurals and
// gradients rendered on the surface, their fields kept through a write, the description
// saying which render and why others do not; a scene's layers on any channel with the
// same keys; and golden pictures of the six projections and of a textured object under
// the shader.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "golden_image.h"
#include "image_file.h"
#include "io/lwo_file.h"
#include "io/lwo_textures.h"
#include "lightwave_object.h"
#include "one_surface_object.h"
#include "session.h"
#include "test_files.h"

namespace lwo = hostsim::lwo;

using velmora_test::modulePath;
using velmora_test::writeAll;

namespace {

// A square facing the camera, two units across (clockwise seen from -z).
const std::vector<std::array<float, 3>> kQuad = {{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0}};

std::string testDir() { return velmora_test::caseDir("lwo-textures"); }

std::unique_ptr<preview::Session> session(const std::string &dir, const std::string &json)
{
    return std::make_unique<preview::Session>(preview::readSceneText(json, dir + "/scene.json"),
                                              modulePath());
}

preview::Rgb8 render(preview::Session &s)
{
    hostsim::RenderOptions o = s.options();
    o.threads = 4;
    return preview::toRgb8(s.render(o.frame, o));
}

// An image of pure colours only (0 or 255 a channel), which mean the same in any
// colour space: `cells` across, `rows` down, in this order of colours.
void writeSwatches(const std::string &path, int cells, int rows, int cellPixels)
{
    static const unsigned char kColours[][3] = {{255, 0, 0},     {0, 255, 0},   {0, 0, 255},
                                                {255, 255, 0},   {0, 255, 255}, {255, 0, 255},
                                                {255, 255, 255}, {0, 0, 0}};
    preview::Rgb8 img;
    img.width = cells * cellPixels;
    img.height = rows * cellPixels;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const unsigned char *c = kColours[(x / cellPixels + 3 * (y / cellPixels)) % 8];
            img.rgb.insert(img.rgb.end(), c, c + 3);
        }
    std::string error;
    ASSERT_TRUE(preview::writePng(path, img, &error)) << error;
}

lwo::Block textureBlock(lwo::Id type, const char (&channel)[5], std::size_t position)
{
    lwo::Block b;
    b.type = type;
    b.ordinal = lwo::ordinalFor(position);
    b.channel = lwo::id4(channel);
    b.rewrite = true;
    return b;
}

lwo::Block imageMap(const char (&channel)[5], int projection, int axis, std::uint32_t clip,
                    std::size_t position = 0)
{
    lwo::Block b = textureBlock(lwo::kImageBlock, channel, position);
    b.image.projection = static_cast<std::uint16_t>(projection);
    b.image.axis = static_cast<std::uint16_t>(axis);
    b.image.image = clip;
    b.image.pixelBlend = false;
    for (float &s : b.image.size) s = 2;
    return b;
}

lwo::Clip still(std::uint32_t index, const std::string &file)
{
    lwo::Clip c;
    c.index = index;
    c.still = file;
    // STIL and its name, as the reader keeps a clip's sub-chunks.
    std::string name = file + '\0';
    if (name.size() % 2) name += '\0';
    c.data = std::string("STIL") + char(name.size() >> 8) + char(name.size() & 0xff) + name;
    return c;
}

const char kView[] = R"("image": {"width": 48, "height": 36, "samples": 2},
  "camera": {"position": [0, 0, -3.2], "target": [0, 0, 0], "fov": 40},
  "ambient": {"color": [1, 1, 1], "intensity": 0.3},
  "lights": [{"name": "Key", "type": "distant", "rotation": [0, 0, 0], "intensity": 0.8}],)";

std::string sceneOf(const std::string &file, const std::string &surfaces = "")
{
    return std::string("{") + kView + "\n  \"objects\": [" +
           R"({"name": "Ball", "mesh": {"type": "lwo", "file": ")" + file + R"("}}],)" +
           "\n  \"surfaces\": {" + surfaces + "}}";
}

const unsigned char *at(const preview::Rgb8 &img, int x, int y)
{
    return &img.rgb[3 * (static_cast<std::size_t>(y) * img.width + x)];
}

}  // namespace

// On a square seen from in front, the surface's blue shows where no layer covers it:
// an image map lays its red cell on the left, a checkerboard its red cell left of the
// centre, a gradient on the distance along x from the object turns red toward the edge.
TEST(LightWaveTextures, TheObjectsOwnLayersRender)
{
    const std::string dir = testDir();
    writeSwatches(dir + "/halves.png", 2, 1, 1);  // red | green
    struct Case {
        const char *name;
        lwo::Block block;
        int redX, notRedX;  // picture columns, on the middle row
    };
    lwo::Block checker = textureBlock(lwo::kProceduralBlock, "COLR", 0);
    checker.procedural.name = "Checkerboard";
    checker.procedural.value[0] = 1, checker.procedural.value[1] = 0,
    checker.procedural.value[2] = 0;
    checker.procedural.valueCount = 3;
    lwo::Block gradient = textureBlock(lwo::kGradientBlock, "COLR", 0);
    gradient.gradient.input = "X Distance to Object";
    gradient.gradient.item = "Ball";
    gradient.gradient.keys = {{0, {0, 0, 1, 1}}, {0.8f, {1, 0, 0, 1}}};
    Case cases[] = {
        {"image map, planar along z", imageMap("COLR", 0, 2, 1), 14, 34},
        {"checkerboard", checker, 18, 30},
        {"gradient on the distance along x", gradient, 37, 24},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lwo::ObjectFile o = velmora_test::oneSurfaceObject("Hull", kQuad);
        o.surfaces[0].setChannel(lwo::id4("COLR"), 0, 0, 1, 3);
        o.surfaces[0].setChannel(lwo::id4("LUMI"), 0.5f);
        o.surfaces[0].blocks.push_back(c.block);
        o.clips.push_back(still(1, "halves.png"));
        writeAll(dir + "/hull.lwo", lwo::writeObject(o));
        auto s = session(dir, sceneOf("hull.lwo"));
        const preview::Rgb8 img = render(*s);
        // Just above the middle: the checkerboard's cells there are odd left of the centre.
        const unsigned char *red = at(img, c.redX, 17), *other = at(img, c.notRedX, 17);
        EXPECT_GT(red[0], red[2] + 60) << "red where the layer lies";
        EXPECT_GT(other[1] + other[2], other[0] + 60) << "not red elsewhere";
    }
    // A clip's NEGA inverts its picture: the red cell shows cyan; the layer's own NEGA
    // inverts it back.
    for (bool layerNegative : {false, true}) {
        SCOPED_TRACE(layerNegative ? "clip and layer negative" : "clip negative");
        lwo::ObjectFile o = velmora_test::oneSurfaceObject("Hull", kQuad);
        o.surfaces[0].setChannel(lwo::id4("LUMI"), 0.5f);
        lwo::Block b = imageMap("COLR", 0, 2, 1);
        b.image.negative = layerNegative;
        o.surfaces[0].blocks.push_back(b);
        lwo::Clip c = still(1, "halves.png");
        c.data += std::string("NEGA\0\x02\0\x01", 8);
        o.clips.push_back(c);
        writeAll(dir + "/negative.lwo", lwo::writeObject(o));
        auto s = session(dir, sceneOf("negative.lwo"));
        const preview::Rgb8 img = render(*s);
        const unsigned char *left = at(img, 14, 17);
        if (layerNegative)
            EXPECT_GT(left[0], left[2] + 60);
        else
            EXPECT_GT(left[2], left[0] + 60);
    }
}

// What a block holds beyond the image map's basics comes back as it was written.
TEST(LightWaveTextures, TextureBlocksKeepTheirFieldsThroughWriteAndRead)
{
    lwo::ObjectFile o = velmora_test::oneSurfaceObject("Hull", kQuad);
    lwo::Block image = imageMap("DIFF", 2, 1, 1, 0);
    image.image.opacityType = hostsim::kBlendMultiply;
    image.image.negative = true;
    image.image.wrap[0] = hostsim::kWrapMirror;
    image.image.wrapCount[0] = 3, image.image.wrapCount[1] = 2;
    image.image.antialias = false;
    image.image.antialiasStrength = 0.5f;
    image.image.reference = "Null";
    image.image.falloffType = 1;
    image.image.falloff[0] = 0.25f;
    image.image.sticky = true;
    image.image.stickyTime = 1.5f;
    lwo::Block proc = textureBlock(lwo::kProceduralBlock, "BUMP", 1);
    proc.procedural.name = "Dots";
    proc.procedural.data = std::string("\x3f\x00\x00\x00\x3e\x80\x00\x00", 8);  // 0.5, 0.25
    proc.procedural.value[0] = 0.7f;
    proc.procedural.valueCount = 1;
    lwo::Block grad = textureBlock(lwo::kGradientBlock, "LUMI", 2);
    grad.gradient.input = "Slope";
    grad.gradient.keys = {{0, {0, 0, 0, 1}}, {90, {1, 1, 1, 0.5f}}};
    grad.gradient.spans = {0, 2};
    o.surfaces[0].blocks = {image, proc, grad};
    o.clips.push_back(still(1, "a.png"));
    const lwo::ObjectFile back = lwo::readObject(lwo::writeObject(o), "back.lwo");
    const std::vector<lwo::Block> &b = back.surfaces[0].blocks;
    ASSERT_EQ(b.size(), 3u);
    const lwo::ImageMap &m = b[0].image;
    EXPECT_EQ(m.opacityType, hostsim::kBlendMultiply);
    EXPECT_TRUE(m.negative);
    EXPECT_EQ(m.wrap[0], hostsim::kWrapMirror);
    EXPECT_EQ(m.wrapCount[0], 3.0f);
    EXPECT_EQ(m.wrapCount[1], 2.0f);
    EXPECT_FALSE(m.antialias);
    EXPECT_EQ(m.antialiasStrength, 0.5f);
    EXPECT_FALSE(m.pixelBlend);
    EXPECT_EQ(m.reference, "Null");
    EXPECT_EQ(m.falloffType, 1);
    EXPECT_EQ(m.falloff[0], 0.25f);
    EXPECT_TRUE(m.sticky);
    EXPECT_EQ(m.stickyTime, 1.5f);
    EXPECT_EQ(b[1].procedural.name, "Dots");
    EXPECT_EQ(b[1].procedural.valueCount, 1);
    EXPECT_EQ(b[1].procedural.value[0], 0.7f);
    double params[hostsim::kProceduralParams];
    lwo::proceduralParams(*hostsim::proceduralNamed("Dots"), b[1].procedural.data, params);
    EXPECT_EQ(params[0], 0.5);
    EXPECT_EQ(params[1], 0.25);
    EXPECT_EQ(b[2].gradient.input, "Slope");
    ASSERT_EQ(b[2].gradient.keys.size(), 2u);
    EXPECT_EQ(b[2].gradient.keys[1].input, 90.0f);
    EXPECT_EQ(b[2].gradient.keys[1].value[3], 0.5f);
    EXPECT_EQ(b[2].gradient.spans, (std::vector<std::uint16_t>{0, 2}));
}

// Each texture layer's line says whether it renders and, if not, why.
TEST(LightWaveTextures, DescribeSaysWhichLayersRenderAndWhy)
{
    lwo::ObjectFile o = velmora_test::oneSurfaceObject("Hull", kQuad);
    lwo::Block noise = textureBlock(lwo::kProceduralBlock, "COLR", 1);
    noise.procedural.name = "Fractal Noise";
    lwo::Block unknown = textureBlock(lwo::kProceduralBlock, "COLR", 2);
    unknown.procedural.name = "Sparkles";
    lwo::Block off = textureBlock(lwo::kGradientBlock, "DIFF", 3);
    off.gradient.input = "Slope";
    off.enabled = false;
    lwo::Block displace = imageMap("COLR", 5, 0, 1, 4);
    displace.image.opacityType = hostsim::kBlendDisplacement;
    lwo::Block noClip = imageMap("COLR", 0, 0, 0, 5);
    lwo::Block input = textureBlock(lwo::kGradientBlock, "SPEC", 6);
    input.gradient.input = "Phase of the Moon";
    o.surfaces[0].blocks = {
        imageMap("COLR", 1, 1, 1, 0), noise, unknown, off, displace, noClip, input};
    o.clips.push_back(still(1, "a.png"));
    const std::string text =
        preview::describeLightWaveObject(lwo::readObject(lwo::writeObject(o), "d.lwo"), "d.lwo");
    for (const char *line : {
             "image map on COLR: cylindrical along Y, clip 1 (a.png), wrap repeat/repeat 1x1, "
             "normal 100%; rendered\n",
             "procedural \"Fractal Noise\" on COLR, normal 100%; rendered (drawn by this host's "
             "approximation of \"Fractal Noise\")\n",
             "procedural \"Sparkles\" on COLR, normal 100%; not rendered: the procedural "
             "\"Sparkles\" is unknown to the host\n",
             "gradient on DIFF: input \"Slope\", 0 keys, normal 100%; not rendered: disabled\n",
             "; not rendered: texture displacement is not drawn\n",
             "; not rendered: it names no clip\n",
             "not rendered: the gradient input \"Phase of the Moon\" is unknown to the host\n",
         })
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
}

// A scene's surface takes layers on any channel under "textures", with the keys an
// object's own layers have: projection, axis, centre, size, rotation, wrap, blend.
TEST(SceneTextures, LayersOnEveryChannelWithTheObjectsKeys)
{
    const std::string text = R"({"camera": {},
  "images": {"Halves": "halves.png"},
  "objects": [{"mesh": {"type": "plane"}, "surface": "S"}],
  "surfaces": {"S": {"textures": {
    "color": [{"kind": "image", "image": "Halves", "projection": "spherical", "axis": "z",
               "center": [1, 2, 3], "size": [4, 5, 6], "rotation": [90, 0, 0],
               "wrap": ["mirror", "edge"], "wraps": [2, 3], "blend": "multiply",
               "negative": true, "pixel_blend": false}],
    "luminosity": [{"kind": "procedural", "name": "Dots", "value": 0.5, "params": [0.3]}],
    "bump": [{"kind": "ramp", "axis": "y"}]}}}})";
    const preview::SceneDef scene = preview::readSceneText(text, "inline.json");
    const preview::SurfaceDef *s = scene.surface("S");
    ASSERT_TRUE(s);
    ASSERT_EQ(s->textures[hostsim::kChannelColor].size(), 1u);
    const preview::TextureLayerDef &image = s->textures[hostsim::kChannelColor][0];
    EXPECT_EQ(image.projection, hostsim::kProjectSpherical);
    EXPECT_EQ(image.axis, 2);
    EXPECT_EQ(image.center, (std::array<double, 3>{1, 2, 3}));
    EXPECT_EQ(image.size, (std::array<double, 3>{4, 5, 6}));
    EXPECT_EQ(image.rotation, (std::array<double, 3>{90, 0, 0}));
    EXPECT_EQ(image.wrap, (std::array<int, 2>{hostsim::kWrapMirror, hostsim::kWrapEdge}));
    EXPECT_EQ(image.wraps, (std::array<double, 2>{2, 3}));
    EXPECT_EQ(image.blend, hostsim::kBlendMultiply);
    EXPECT_TRUE(image.negative);
    EXPECT_FALSE(image.pixelBlend);
    ASSERT_EQ(s->textures[hostsim::kChannelLuminosity].size(), 1u);
    const preview::TextureLayerDef &dots = s->textures[hostsim::kChannelLuminosity][0];
    EXPECT_EQ(dots.kind, hostsim::LayerKind::Procedural);
    EXPECT_EQ(dots.procedural, hostsim::Procedural::Dots);
    EXPECT_EQ(dots.params[0], 0.3);
    EXPECT_EQ(dots.params[1], 0.0) << "the rest keep their defaults";
    EXPECT_EQ(dots.b[0], 0.5);
    EXPECT_EQ(s->textures[hostsim::kChannelBump].size(), 1u);

    struct Bad {
        const char *name, *textures, *says;
    } bad[] = {
        {"a channel the host has not", R"({"colour": []})",
         "unknown texture channel \"colour\" (did you mean \"color\"?)"},
        {"a procedural the host has not",
         R"({"color": [{"kind": "procedural", "name": "Sparkles"}]})",
         "unknown procedural \"Sparkles\""},
        {"more parameters than the procedural takes",
         R"({"color": [{"kind": "procedural", "name": "Grid", "params": [0.1, 0.2]}]})",
         "\"Grid\" takes up to 1 numbers in \"params\""},
        {"wrap counts below zero",
         R"({"color": [{"kind": "image", "image": "Halves", "wraps": -1}]})", "\"wraps\""},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.name);
        const std::string scene = std::string(R"({"camera": {}, "images": {"Halves": "h.png"},
  "surfaces": {"S": {"textures": )") +
                                  b.textures + "}}}";
        try {
            preview::readSceneText(scene, "bad.json");
            ADD_FAILURE() << "read";
        } catch (const preview::SceneError &e) {
            EXPECT_NE(std::string(e.what()).find(b.says), std::string::npos) << e.what();
        }
    }
}

// The scene's layers render on the channel they name: a checkerboard on luminosity
// lights alternate cells of a surface that no light reaches.
TEST(SceneTextures, ASceneLayerRendersOnItsChannel)
{
    const std::string dir = testDir();
    const std::string text = R"({"image": {"width": 40, "height": 40, "samples": 1},
  "camera": {"position": [0, 0, -3], "target": [0, 0, 0], "fov": 40},
  "objects": [{"mesh": {"type": "plane", "size": [2, 2]}, "rotation": [0, -90, 0], "surface": "S"}],
  "surfaces": {"S": {"color": [1, 1, 1], "diffuse": 0, "textures": {
    "luminosity": [{"kind": "procedural", "name": "Checkerboard", "value": 1, "size": 1}]}}}})";
    auto s = session(dir, text);
    const preview::Rgb8 img = render(*s);
    // Cells of one unit from the centre: up-left and down-right are odd, lit.
    EXPECT_GT(at(img, 12, 12)[0], 200);
    EXPECT_LT(at(img, 28, 12)[0], 30);
    EXPECT_GT(at(img, 28, 28)[0], 200);
}

namespace {

// A square facing the camera with a UV map laid as a planar map along z over it would
// lie (u with x, v with y), its surface "Hull", the shader's settings as given.
std::string uvSquareScene(const std::string &dir, const std::string &shader)
{
    lwo::ObjectFile o = velmora_test::oneSurfaceObject("Hull", kQuad);
    lwo::VertexMap uv{lwo::id4("TXUV"), 2, "UV", false, {0, 1, 2, 3}, {}, {0, 0, 0, 1, 1, 1, 1, 0}};
    o.layers[0].maps.push_back(uv);
    o.surfaces[0].setChannel(lwo::id4("COLR"), 0.7f, 0.7f, 0.7f, 3);
    writeAll(dir + "/uv-square.lwo", lwo::writeObject(o));
    writeSwatches(dir + "/stripes.png", 8, 1, 8);
    return std::string(R"({"image": {"width": 48, "height": 36, "samples": 2},
  "camera": {"position": [0, 0, -3.2], "target": [0, 0, 0], "fov": 40},
  "lights": [{"name": "Key", "type": "distant", "rotation": [40, 0, 0], "intensity": 1.0}],
  "images": {"Stripes": "stripes.png"},
  "objects": [{"name": "Square", "mesh": {"type": "lwo", "file": "uv-square.lwo"}}],
  "surfaces": {"Hull": {"shader": )") +
           shader + "}}}";
}

}  // namespace

// The shader's bump texture and its mask bump take their slope from a UV-mapped image
// as from the same image planar-mapped: the picture changes, and alike both ways.
TEST(SceneTextures, AUvImageBumpsTheShadersBumpAndMaskBump)
{
    const std::string dir = testDir();
    auto layer = [](const char *projection) {
        return std::string(R"([{"kind": "image", "image": "Stripes", "projection": ")") +
               projection + R"(", "axis": "z", "size": 2}])";
    };
    auto picture = [&](const std::string &shader) {
        auto s = session(dir, uvSquareScene(dir, shader));
        return render(*s);
    };
    struct Case {
        const char *name;
        std::string with, without;
        const char *projection;
    };
    auto bump = [&](const char *p) {
        return std::string(
                   R"({"mode": "Mix", "mask": 1, "use_bump": true, "bump": {"value": 1, "texture": )") +
               layer(p) + "}}";
    };
    auto maskBump = [&](const char *p, bool on) {
        return std::string(R"({"mode": "Mix", "mask": {"value": 1, "texture": )") + layer(p) +
               R"(}, "mbump_f": )" + (on ? "true" : "false") + R"(, "mbump_amp": 1})";
    };
    const preview::Rgb8 flat =
        picture(R"({"mode": "Mix", "mask": 1, "use_bump": true, "bump": 1})");
    const preview::Rgb8 uvBump = picture(bump("uv")), planarBump = picture(bump("planar"));
    EXPECT_GT(velmora_test::difference(flat, uvBump, 8).pixelsOver, 100) << "the UV bump shows";
    EXPECT_EQ(velmora_test::difference(uvBump, planarBump, 8).pixelsOver, 0)
        << "as the planar bump does";
    const preview::Rgb8 uvMask = picture(maskBump("uv", true)),
                        uvNoMask = picture(maskBump("uv", false));
    const preview::Rgb8 planarMask = picture(maskBump("planar", true));
    EXPECT_GT(velmora_test::difference(uvNoMask, uvMask, 8).pixelsOver, 100)
        << "the UV mask bump shows";
    EXPECT_EQ(velmora_test::difference(uvMask, planarMask, 8).pixelsOver, 0)
        << "as the planar mask bump does";
}

namespace {

// The pictures side by side, rows of `columns`, into one sheet.
preview::Rgb8 sheetOf(const std::vector<preview::Rgb8> &pictures, int columns)
{
    preview::Rgb8 sheet;
    const int w = pictures[0].width, h = pictures[0].height;
    const int rows = (static_cast<int>(pictures.size()) + columns - 1) / columns;
    sheet.width = w * columns;
    sheet.height = h * rows;
    sheet.rgb.assign(static_cast<std::size_t>(sheet.width) * sheet.height * 3, 0);
    for (std::size_t i = 0; i < pictures.size(); ++i)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    sheet.rgb[(static_cast<std::size_t>((i / columns) * h + y) * sheet.width +
                               (i % columns) * w + x) *
                                  3 +
                              c] = at(pictures[i], x, y)[c];
    return sheet;
}

const std::string kGlobe = std::string(VELMORA_SCENES_DIR) + "/globe/globe.lwo";

}  // namespace

// The globe (scenes/globe, its UV map laid as a spherical map along Y lies) under a
// picture of coloured cells, by each of the six projections in the host's order:
// planar, cylindrical, spherical, cubic, front, UV.
TEST(GoldenImage, TheSixProjectionsOnOneObject)
{
    const std::string dir = testDir();
    writeSwatches(dir + "/cells.png", 8, 4, 8);
    const char *const layers[] = {
        R"("projection": "planar", "axis": "z", "size": 2)",
        R"("projection": "cylindrical", "axis": "y", "size": 2)",
        R"("projection": "spherical", "axis": "y")",
        R"("projection": "cubic", "size": 2)",
        R"("projection": "front")",
        R"("projection": "uv")",
    };
    std::vector<preview::Rgb8> pictures;
    for (const char *layer : layers) {
        SCOPED_TRACE(layer);
        const std::string scene = R"({"image": {"width": 80, "height": 80, "samples": 2},
  "camera": {"position": [0, 1.2, -3.4], "target": [0, 0, 0], "fov": 40},
  "ambient": {"color": [1, 1, 1], "intensity": 0.35},
  "lights": [{"name": "Key", "type": "distant", "rotation": [30, 25, 0], "intensity": 0.9}],
  "images": {"Cells": "cells.png"},
  "objects": [{"name": "Globe", "mesh": {"type": "lwo", "file": ")" +
                                  kGlobe + R"("}, "rotation": [30, 0, 0]}],
  "surfaces": {"Globe": {"specularity": 0, "textures": {"color": [
    {"kind": "image", "image": "Cells", "pixel_blend": false, )" +
                                  layer + "}]}}}}";
        auto s = session(dir, scene);
        pictures.push_back(render(*s));
    }
    velmora_test::expectGolden("projections", sheetOf(pictures, 3));
}

// The globe as it stands in scenes/globe: its own colour, shine and relief maps under
// the shader's rim of haze.
TEST(GoldenImage, ATexturedObjectUnderTheShader)
{
    const std::string file = std::string(VELMORA_SCENES_DIR) + "/globe/globe.json";
    preview::Session s(preview::readSceneFile(file), modulePath());
    hostsim::RenderOptions o = s.options();
    o.width = 160;
    o.height = 100;
    o.samples = 4;
    o.threads = 4;
    velmora_test::expectGolden("globe", preview::toRgb8(s.render(o.frame, o)));
}

// What --save-object writes of a surface's layers is what rendered: the scene's layers on
// a channel in place of the file's, none where the scene gave the channel a value of its
// own, and a pattern no block can hold named in a warning. The saved object renders as
// the scene did.
TEST(SceneTextures, SavedObjectHoldsTheLayersThatRendered)
{
    const std::string dir = testDir();
    writeSwatches(dir + "/halves.png", 2, 1, 1);
    lwo::ObjectFile o = velmora_test::oneSurfaceObject("Hull", kQuad);
    o.surfaces[0].blocks = {imageMap("COLR", 0, 2, 1, 0), imageMap("DIFF", 0, 0, 1, 1)};
    o.clips.push_back(still(1, "halves.png"));
    writeAll(dir + "/layered.lwo", lwo::writeObject(o));
    const std::string surfaces = R"("Hull": {"diffuse": 0.8, "textures": {
      "luminosity": [{"kind": "procedural", "name": "Dots", "value": 0.6, "params": [0.7, 0.1]},
                     {"kind": "image", "image": "Halves", "projection": "cubic", "blend": "multiply",
                      "opacity": 0.5}],
      "specularity": [{"kind": "ramp", "axis": "x"}]}})";
    const std::string scene = sceneOf("layered.lwo", surfaces);
    const std::string withImages =
        scene.substr(0, scene.size() - 1) + R"(, "images": {"Halves": "halves.png"}})";
    auto s = session(dir, withImages);
    const preview::Rgb8 rendered = render(*s);
    const std::size_t before = s->warnings().size();
    std::string error;
    ASSERT_TRUE(s->saveObject("Ball", dir + "/saved.lwo", &error)) << error;
    ASSERT_EQ(s->warnings().size(), before + 1);
    EXPECT_NE(
        s->warnings().back().find(
            "surface \"Hull\": a layer on SPEC is not saved: an object file has no ramp block"),
        std::string::npos)
        << s->warnings().back();

    s.reset();  // one host at a time
    const lwo::ObjectFile saved =
        lwo::readObject(velmora_test::readAll(dir + "/saved.lwo"), "saved.lwo");
    std::vector<std::string> kept;
    for (const lwo::Block &b : saved.surfaces[0].blocks)
        kept.push_back(lwo::idText(b.type) + " " + lwo::idText(b.channel));
    EXPECT_EQ(kept, (std::vector<std::string>{"IMAP COLR", "PROC LUMI", "IMAP LUMI"}))
        << "the file's COLR kept, its DIFF dropped for the scene's diffuse, the scene's LUMI";
    // The ramp the file could not hold is given again by the scene that reads it back.
    auto back = session(
        dir, sceneOf("saved.lwo",
                     R"("Hull": {"textures": {"specularity": [{"kind": "ramp", "axis": "x"}]}})"));
    EXPECT_EQ(velmora_test::difference(rendered, render(*back), 2).pixelsOver, 0);
}

// The shader's own image layers take the same projections through the same engine as a
// surface's: a spherical, cylindrical or front image as the shader's color (mixed in
// full) renders as the surface's own color layer does.
TEST(SceneTextures, TheShadersImageLayersProjectAsTheSurfacesDo)
{
    const std::string dir = testDir();
    writeSwatches(dir + "/cells.png", 8, 4, 8);
    for (const char *projection : {"cylindrical", "spherical", "front"}) {
        SCOPED_TRACE(projection);
        const std::string layer =
            std::string(R"([{"kind": "image", "image": "Cells", "projection": ")") + projection +
            R"(", "axis": "y", "size": 2}])";
        auto scene = [&](const std::string &surface) {
            return R"({"image": {"width": 40, "height": 40, "samples": 1},
  "camera": {"position": [0, 1.2, -3.4], "target": [0, 0, 0], "fov": 40},
  "lights": [{"name": "Key", "type": "distant", "rotation": [30, 25, 0], "intensity": 0.9}],
  "images": {"Cells": "cells.png"},
  "objects": [{"name": "Globe", "mesh": {"type": "lwo", "file": ")" +
                   kGlobe + R"("}}],
  "surfaces": {"Globe": {"specularity": 0, )" +
                   surface + "}}}";
        };
        auto own =
            session(dir, scene(R"("color": [0, 0, 0], "textures": {"color": )" + layer + "}"));
        const preview::Rgb8 surface = render(*own);
        own.reset();
        auto shaded = session(
            dir,
            scene(
                R"("color": [0, 0, 0], "shader": {"mode": "Mix", "mask": 1, "use_color": true, "color": {"value": [0, 0, 0], "texture": )" +
                layer + "}}"));
        const preview::Rgb8 shader = render(*shaded);
        EXPECT_EQ(velmora_test::difference(surface, shader, 2).pixelsOver, 0);
        EXPECT_GT(velmora_test::difference(
                      surface, preview::Rgb8{40, 40, std::vector<unsigned char>(4800, 0)}, 40)
                      .pixelsOver,
                  400)
            << "the image shows";
    }
}
