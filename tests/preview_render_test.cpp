// Rendering scenes with the shader loaded from its module file: golden images, answers
// known exactly, and images that must not depend on the thread count or the kernel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>

#include "golden_image.h"
#include "image_file.h"
#include "model/image_projection.h"
#include "services/services.h"
#include "session.h"
#include "test_files.h"

namespace {

using velmora_test::expectGolden;

std::string scenePath(const std::string &name)
{
    return std::string(VELMORA_SCENES_DIR) + "/" + name;
}

std::string modulePath()
{
    const char *env = std::getenv("VELMORA_MODULE");
    return env && *env ? env : VELMORA_MODULE_PATH;
}

hostsim::RenderImage renderFile(const std::string &name, int threads, bool fallback = false)
{
    preview::Session session(preview::readSceneFile(scenePath(name)), modulePath());
    hostsim::RenderOptions o = session.options();
    o.threads = threads;
    o.fallbackCaster = fallback;
    return session.render(o.frame, o);
}

TEST(GoldenImage, HostShading)
{
    expectGolden("host-shading", preview::toRgb8(renderFile("tests/host-shading.json", 4)));
}

TEST(GoldenImage, LayeredSurface)
{
    expectGolden("layer", preview::toRgb8(renderFile("tests/layer.json", 4)));
}

// Masks from gradient inputs: a weight map across the floor, the slope of the ball,
// the distance of the cube's points from the ball.
TEST(GoldenImage, GradientMasks)
{
    expectGolden("gradient-masks", preview::toRgb8(renderFile("tests/gradient.json", 4)));
}

// Occlusion in the creases: its rays follow the shared random state, so two renders
// differ by sampling noise. The tolerance is fitted to that noise: two renders of this
// scene in a row (4 and 16 threads) differed beyond 12/255 in 0.5 to 0.7 % of their
// pixels, by 28/255 at most. Leaving out the rim's light-incidence mask moves 2.5 % of
// them, leaving out the occlusion 39 %.
TEST(GoldenImage, OcclusionWithinItsSamplingNoise)
{
    velmora_test::Tolerance noise;
    noise.threshold = 12;
    noise.share = 0.015;
    expectGolden("occlusion", preview::toRgb8(renderFile("tests/occlusion.json", 4)), noise);
}

// An image layer sized automatically on a plank whose points sit off its own origin
// covers the plank once, edge to edge.
TEST(GoldenImage, AutomaticallySizedImage)
{
    expectGolden("image-auto", preview::toRgb8(renderFile("tests/image-auto.json", 4)));
}

// The same scene read exactly: the texture editor centred and sized the layer on the
// box the shader measured, so every pixel of the image lies on its own spot of the plank,
// its sRGB value in linear light.
TEST(ImageLayers, AnAutomaticallySizedImageLiesExactlyOnItsObject)
{
    preview::Session session(preview::readSceneFile(scenePath("tests/image-auto.json")),
                             modulePath());
    std::unique_ptr<preview::SettingsPanel> panel = session.panel("Plank");
    ASSERT_TRUE(panel);
    std::string error;
    LWVParmID color = panel->parameter("color", &error);
    ASSERT_NE(color, nullptr) << error;
    hostsim::Texture *tex = hostsim::Params::of(color)->texture;
    ASSERT_TRUE(tex && tex->layers.size() == 1);
    const hostsim::TextureLayer &layer = *tex->layers[0];
    const double center[3] = {2, 0, 0}, size[3] = {2, 0, 1};
    for (int a = 0; a < 3; ++a) {
        EXPECT_DOUBLE_EQ(layer.center[a], center[a]) << a;
        EXPECT_DOUBLE_EQ(layer.size[a], size[a]) << a;
    }

    preview::Rgb8 wood;
    ASSERT_TRUE(preview::readRgb8(scenePath("tests/wood.png"), wood, &error)) << error;
    LWVParmFuncs *vp = hostsim::services::parameters();
    for (int j = 0; j < wood.height; ++j)
        for (int i = 0; i < wood.width; ++i) {
            LWMicropol mp;
            std::memset(&mp, 0, sizeof mp);
            // Planar along y: x runs along the image's rows, z up its columns.
            mp.oPos[0] = 1.0 + 2.0 * (i + 0.5) / wood.width;
            mp.oPos[2] = -0.5 + 1.0 * (wood.height - j - 0.5) / wood.height;
            mp.oAxis = mp.wAxis = 1;
            double out[3];
            vp->getVal(color, 0.0, &mp, out);
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(
                    out[c],
                    hostsim::srgbToLinear(
                        wood.rgb[(static_cast<std::size_t>(j) * wood.width + i) * 3 + c] / 255.0),
                    1e-6)
                    << "pixel " << i << "," << j;
        }
}

// A texture shown at 100 % luminosity (no diffuse, no light) comes out as its own
// pixels: the sRGB file decoded into linear light on the way in, encoded again on the way
// out; taken as linear it is encoded a second time and comes out paler.
TEST(ImageLayers, ALuminousTextureShowsItsOwnPixels)
{
    const std::string dir = velmora_test::caseDir("images");
    preview::Rgb8 flat;
    flat.width = flat.height = 4;
    for (int i = 0; i < 16; ++i) flat.rgb.insert(flat.rgb.end(), {123, 67, 64});
    std::string error;
    ASSERT_TRUE(preview::writePng(dir + "/flat.png", flat, &error)) << error;
    struct Case {
        const char *image;  // the scene's entry
        unsigned char shown[3];
    } cases[] = {
        {R"("flat.png")", {123, 67, 64}},
        {R"({"file": "flat.png", "colorspace": "srgb"})", {123, 67, 64}},
        {R"({"file": "flat.png", "colorspace": "linear"})", {185, 140, 137}},
    };
    for (const Case &c : cases) {
        const std::string json = std::string(R"({
  "image": {"width": 8, "height": 6},
  "camera": {"position": [0, 3, 0], "target": [0, 0, 0], "fov": 20},
  "images": {"Flat": )") + c.image +
                                 R"(},
  "objects": [{"name": "Card", "mesh": {"type": "plane", "size": [4, 1, 4]}, "surface": "Card"}],
  "surfaces": {"Card": {"diffuse": 0, "luminosity": 1, "shader": {"mode": "Mix", "mask": 1,
    "color": {"value": [0, 0, 0], "texture": [{"kind": "image", "image": "Flat", "projection": "planar", "axis": "y", "size": [4, 1, 4]}]}}}}})";
        preview::Session session(preview::readSceneText(json, dir + "/scene.json"), modulePath());
        hostsim::RenderOptions o = session.options();
        o.threads = 2;
        preview::Rgb8 shown = preview::toRgb8(session.render(o.frame, o));
        for (std::size_t i = 0; i < shown.rgb.size(); ++i)
            ASSERT_NEAR(shown.rgb[i], c.shown[i % 3], 1) << c.image << ", value " << i;
    }
}

// The exact caster stands in where Embree is not built; both see the same scene.
// A box made by the test whose six faces each take one cell of a 3 x 2 texture atlas
// through its UVs (OBJ "vt", with seams where faces meet), rendered beside the same box
// with the atlas projected cubically: cubic lays the whole atlas on every face, UV one
// cell on each. Both are golden images; the atlas is a PNG the test writes.
TEST(GoldenImage, UvMappedModelBesideItsCubicProjection)
{
    const std::string dir = velmora_test::outputDir();
    // The atlas: six cells of distinct colours, each with a darker frame inset.
    const int cell = 16, W = 3 * cell, H = 2 * cell;
    const unsigned char colours[6][3] = {{220, 40, 40},  {40, 200, 60},  {50, 80, 230},
                                         {230, 210, 40}, {200, 60, 200}, {40, 210, 210}};
    preview::Rgb8 atlas;
    atlas.width = W;
    atlas.height = H;
    atlas.rgb.resize(static_cast<std::size_t>(W) * H * 3);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int c = (y / cell) * 3 + x / cell, cx = x % cell, cy = y % cell;
            const bool frame = cx == 2 || cy == 2 || cx == cell - 3 || cy == cell - 3;
            for (int k = 0; k < 3; ++k)
                atlas.rgb[(static_cast<std::size_t>(y) * W + x) * 3 + k] =
                    static_cast<unsigned char>(frame ? colours[c][k] / 3 : colours[c][k]);
        }
    std::string error;
    ASSERT_TRUE(preview::writePng(dir + "/uv-atlas.png", atlas, &error)) << error;
    // The box: 8 points, 6 faces; each face's corners take its cell's corners (v up).
    std::string obj =
        "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n";
    const int faces[6][4] = {{1, 2, 3, 4}, {6, 5, 8, 7}, {5, 1, 4, 8},
                             {2, 6, 7, 3}, {4, 3, 7, 8}, {5, 6, 2, 1}};
    for (int f = 0; f < 6; ++f) {
        const double u0 = (f % 3) / 3.0,
                     v0 = f < 3 ? 0.5 : 0.0;  // the top row of the atlas is v 0.5 to 1
        const double v1 = v0 + 0.5, u1 = u0 + 1 / 3.0;
        const double top = 1.0 - v0, bottom = 1.0 - v1;  // the atlas's rows from the top
        obj += "vt " + std::to_string(u0) + " " + std::to_string(bottom) + "\nvt " +
               std::to_string(u1) + " " + std::to_string(bottom) + "\nvt " + std::to_string(u1) +
               " " + std::to_string(top) + "\nvt " + std::to_string(u0) + " " +
               std::to_string(top) + "\n";
    }
    for (int f = 0; f < 6; ++f) {
        obj += "f";
        for (int k = 0; k < 4; ++k)
            obj += " " + std::to_string(faces[f][k]) + "/" + std::to_string(4 * f + k + 1);
        obj += "\n";
    }
    std::ofstream(dir + "/uv-box.obj") << obj;
    const std::string scene = R"({"image": {"width": 64, "height": 48, "samples": 4},
      "background": [0.05, 0.05, 0.07],
      "ambient": {"color": [1, 1, 1], "intensity": 0.25},
      "camera": {"position": [3.2, 2.6, -4.2], "target": [0, 0, 0], "fov": 40},
      "lights": [{"name": "Key", "type": "distant", "rotation": [30, 40, 0], "intensity": 1.0}],
      "images": {"Atlas": ")" +
                              dir + R"(/uv-atlas.png"},
      "objects": [{"name": "Box", "mesh": {"type": "obj", "file": ")" +
                              dir + R"(/uv-box.obj"}, "surface": "Box"}],
      "surfaces": {"Box": {"color": [0.5, 0.5, 0.5], "diffuse": 0.9,
        "shader": {"mode": "Mix", "mask": 1.0,
          "color": {"value": [0, 0, 0], "texture": [{"kind": "image", "image": "Atlas", "projection": "cubic",
                                                     "size": [2, 2, 2]}]}}}}})";
    preview::Session session(preview::readSceneText(scene, dir + "/uv-box.json"), modulePath());
    hostsim::RenderOptions o = session.options();
    o.threads = 4;
    preview::Rgb8 cubic = preview::toRgb8(session.render(o.frame, o));
    expectGolden("uv-cubic", cubic);

    // The same layer through the box's UV map (its first: the scene key is not read yet).
    std::unique_ptr<preview::SettingsPanel> panel = session.panel("Box");
    ASSERT_TRUE(panel);
    LWVParmID color = panel->parameter("color", &error);
    ASSERT_NE(color, nullptr) << error;
    hostsim::Texture *tex = hostsim::Params::of(color)->texture;
    ASSERT_TRUE(tex && tex->layers.size() == 1);
    tex->layers[0]->projection = hostsim::kProjectUV;
    preview::Rgb8 uv = preview::toRgb8(session.render(o.frame, o));
    expectGolden("uv-mapped", uv);
    EXPECT_GT(velmora_test::difference(cubic, uv, 16).pixelsOver, 100)
        << "UV lays the atlas otherwise than cubic";
}

// A smooth sphere of 16 by 8 segments lit from the side: its terminator follows the
// smooth shading, with no facet-shaped steps where shadow rays would start inside the
// neighbouring facets.
TEST(GoldenImage, SmoothLowPolygonSphereHasNoSteppedTerminator)
{
    // The steps cover about half a percent of the picture; a tenth of that is allowed.
    expectGolden("terminator", preview::toRgb8(renderFile("tests/terminator.json", 4)),
                 {10, 0.001});
}

// The same sphere bumped and reflective: reflections about the smoothed, bumped normal
// stay out of the facets they leave, so no facet shows a dark notch at the rim.
TEST(GoldenImage, BumpedReflectiveSphereHasNoFacetNotches)
{
    expectGolden("notches", preview::toRgb8(renderFile("tests/notches.json", 4)), {10, 0.001});
}

TEST(RenderKernels, FallbackCasterAgreesWithEmbree)
{
    preview::Rgb8 a = preview::toRgb8(renderFile("tests/host-shading.json", 4, false));
    preview::Rgb8 b = preview::toRgb8(renderFile("tests/host-shading.json", 4, true));
    velmora_test::Difference d = velmora_test::difference(a, b, 10);
    EXPECT_LE(d.share, 0.01) << d.pixelsOver << " pixels differ, by up to " << d.maxDelta;
}

// Nothing in this scene draws on the shader's shared random state, so the thread
// count must not show in the picture.
TEST(RenderThreads, OneAndSixteenThreadsGiveTheSameImage)
{
    hostsim::RenderImage one = renderFile("tests/layer.json", 1);
    hostsim::RenderImage many = renderFile("tests/layer.json", 16);
    ASSERT_EQ(one.rgb.size(), many.rgb.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < one.rgb.size(); ++i)
        if (one.rgb[i] != many.rgb[i]) ++differing;
    EXPECT_EQ(differing, 0u);
}

// Every one of the thirty-six gradient inputs on one mask, with radiosity on, from
// sixteen render threads at once: under the thread sanitizer this shows that only the
// occlusion inputs' random word is shared, and it is drawn atomically. The occlusion
// inputs make the picture differ from run to run, so only its shape is checked here.
TEST(RenderThreads, EveryGradientInputOnSixteenThreads)
{
    preview::Session session(preview::readSceneFile(scenePath("tests/gradient-all.json")),
                             modulePath());
    hostsim::RenderOptions o = session.options();
    o.threads = 16;
    hostsim::RenderStats stats;
    hostsim::RenderImage image = session.render(o.frame, o, &stats);
    EXPECT_EQ(image.width, 48);
    EXPECT_GT(stats.evaluations, 100);
    EXPECT_EQ(stats.invalidRays, 0);
}

// An object keyed over frames is where its keys put it at the frame rendered.
TEST(RenderFrames, KeyedObjectsMoveWithTheFrame)
{
    preview::Session session(preview::readSceneText(R"({
      "image": {"width": 40, "height": 20},
      "camera": {"position": [0, 0, -6], "fov": 40},
      "lights": [{"type": "distant", "rotation": [0, 0, 0]}],
      "objects": [{"mesh": {"type": "sphere", "radius": 0.6}, "surface": "S",
                   "position": {"keys": [[1, [-1.5, 0, 0]], [11, [1.5, 0, 0]]]}}],
      "surfaces": {"S": {"color": [1, 1, 1]}}})",
                                                    scenePath("tests/inline.json")),
                             modulePath());
    hostsim::RenderOptions o = session.options();
    auto litColumns = [&](int frame) {
        hostsim::RenderImage img = session.render(frame, o);
        double left = 0, right = 0;
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x)
                (x < img.width / 2 ? left : right) += img.at(x, y)[0];
        return std::make_pair(left, right);
    };
    auto first = litColumns(1), middle = litColumns(6), last = litColumns(11);
    EXPECT_GT(first.first, 0);
    EXPECT_EQ(first.second, 0);
    EXPECT_EQ(last.first, 0);
    EXPECT_GT(last.second, 0);
    EXPECT_NEAR(middle.first, middle.second, 0.15 * middle.first)
        << "centred halfway between the keys";
}

// A plane facing the camera, lit head-on by one distant light of color (0.9, 0.8, 0.5).
std::string headOnScene(const std::string &shader)
{
    return R"({
      "image": {"width": 12, "height": 10, "samples": 2},
      "camera": {"position": [0, 3, 0], "rotation": [0, 90, 0], "fov": 30},
      "lights": [{"type": "distant", "rotation": [0, 90, 0], "color": [0.9, 0.8, 0.5], "intensity": 1.0}],
      "objects": [{"mesh": {"type": "plane", "size": [20, 20]}, "surface": "Plate"}],
      "surfaces": {"Plate": {"color": [0.3, 0.6, 0.45], "diffuse": 1.0, "specularity": 0.0)" +
           (shader.empty() ? std::string() : ", \"shader\": " + shader) + "}}}";
}

hostsim::RenderImage renderText(const std::string &text)
{
    preview::Session session(preview::readSceneText(text, scenePath("tests/inline.json")),
                             modulePath());
    hostsim::RenderOptions o = session.options();
    o.threads = 2;
    return session.render(o.frame, o);
}

TEST(ExactAnswers, FullMaskMixGivesLayerColorTimesLight)
{
    hostsim::RenderImage img =
        renderText(headOnScene(R"({"mode": "Mix", "mask": 1.0, "color": [0.2, 0.5, 0.8]})"));
    const double expected[3] = {0.2 * 0.9, 0.5 * 0.8, 0.8 * 0.5};
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(img.at(x, y)[c], expected[c], 1e-6) << "pixel " << x << "," << y;
}

TEST(ExactAnswers, ZeroMaskGivesTheHostsOwnShadingPixelForPixel)
{
    hostsim::RenderImage host = renderText(headOnScene(""));
    hostsim::RenderImage layered = renderText(headOnScene(
        R"({"mode": "Multiply", "mask": 0.0, "color": [0.2, 0.5, 0.8], "use_Kd": true, "Kd": 0.1,
            "use_gloss": true, "gloss": 0.9, "use_bump": true,
            "bump": {"value": 1.0, "texture": [{"kind": "checker", "a": 0, "b": 0.5, "size": 0.3}]}})"));
    ASSERT_EQ(host.rgb.size(), layered.rgb.size());
    for (std::size_t i = 0; i < host.rgb.size(); ++i)
        ASSERT_EQ(host.rgb[i], layered.rgb[i]) << "value " << i;
    // And the host's own shading is its color times the light.
    EXPECT_NEAR(host.at(3, 3)[0], 0.3 * 0.9, 1e-6);
}

// An .exr keeps the render's linear light and its coverage, as a compositor takes it:
// half floats by default, 32-bit floats on request; colour premultiplied by alpha, so
// the background is out of it (0 where alpha is 0, its share taken from the sphere's
// edge). With the background kept in, every pixel is opaque and shows it.
TEST(ExrOutput, LinearLightPremultipliedByCoverage)
{
    preview::Session session(
        preview::readSceneText(
            R"({"camera": {"position": [0, 0, -4], "target": [0, 0, 0], "fov": 30},
        "background": [0.25, 0.5, 2.0],
        "lights": [{"type": "distant", "intensity": 3}],
        "objects": [{"mesh": {"type": "sphere", "radius": 0.5}, "surface": "S"}], "surfaces": {"S": {}}})",
            scenePath("exr.json")),
        modulePath());
    hostsim::RenderOptions o = session.options();
    o.width = o.height = 16;
    o.samples = 16;
    hostsim::RenderImage img = session.render(o.frame, o);
    const float background[3] = {0.25f, 0.5f, 2.0f};
    struct Case {
        const char *name;
        bool full, backgroundAlpha;
    } cases[] = {
        {"half", false, false}, {"float", true, false}, {"float, background kept", true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = velmora_test::outputDir() + "/coverage.exr";
        std::string error;
        ASSERT_TRUE(preview::writeImage(path, img, c.full, &error, c.backgroundAlpha)) << error;
        Imf::InputFile in(path.c_str());
        const Imf::ChannelList &channels = in.header().channels();
        for (const char *ch : {"R", "G", "B", "A"}) {
            ASSERT_NE(channels.findChannel(ch), nullptr) << ch;
            EXPECT_EQ(channels.findChannel(ch)->type, c.full ? Imf::FLOAT : Imf::HALF) << ch;
        }
        std::vector<float> rgba(16 * 16 * 4);
        Imf::FrameBuffer fb;
        const char *names[] = {"R", "G", "B", "A"};
        for (int ch = 0; ch < 4; ++ch)
            fb.insert(names[ch], Imf::Slice(Imf::FLOAT, reinterpret_cast<char *>(&rgba[ch]),
                                            4 * sizeof(float), 16 * 4 * sizeof(float)));
        in.setFrameBuffer(fb);
        in.readPixels(0, 15);
        int edges = 0;
        for (int i = 0; i < 16 * 16; ++i) {
            const float *p = &rgba[4 * i];
            const float a = img.alpha[i];
            for (int ch = 0; ch < 3; ++ch) {
                const float want = c.backgroundAlpha ? img.rgb[3 * i + ch]
                                   : a == 0          ? 0.0f
                                            : img.rgb[3 * i + ch] - (1 - a) * background[ch];
                ASSERT_NEAR(p[ch], want, c.full ? 1e-6 : 2e-3 * std::max(1.0f, std::fabs(want)))
                    << "pixel " << i << " channel " << ch;
            }
            ASSERT_EQ(p[3], c.backgroundAlpha ? 1.0f : a) << "pixel " << i;
            if (a > 0 && a < 1) ++edges;
        }
        EXPECT_GT(edges, 0) << "the sphere's edge covers pixels in part";
        EXPECT_EQ(rgba[2], c.backgroundAlpha ? 2.0f : 0.0f)
            << "a corner: the background, linear, above 1";
    }
}

// The layer's mask reaches the picture only as the host sees it: where the artist sends
// it to a host channel, that channel of the record after the shader ran is the mask
// (inverted here, so not the typed value), kept per pixel and weighted by coverage; an
// .exr carries it as "mask". With no output, or bypassed, the host has no mask to keep.
TEST(ExrOutput, TheMaskSentToAHostChannelIsAChannelOfItsOwn)
{
    auto scene = [](const std::string &out) {
        return R"({"camera": {"position": [0, 0, -4], "target": [0, 0, 0], "fov": 30},
        "lights": [{"type": "distant", "intensity": 1}],
        "objects": [{"mesh": {"type": "sphere", "radius": 0.5}, "surface": "S"}],
        "surfaces": {"S": {"shader": {"mask": 0.35, "inv_f": true, "mask_out_ch": ")" +
               out + R"("}}}})";
    };
    struct Case {
        const char *output;
        bool bypass;
        bool kept;
    };
    const Case cases[] = {
        {"None", false, false},
        {"Diffuse", false, true},
        {"Gradient bump input", false, true},
        {"Translucency", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.output) + (c.bypass ? ", bypassed" : ""));
        preview::Session session(preview::readSceneText(scene(c.output), scenePath("mask.json")),
                                 modulePath());
        hostsim::RenderOptions o = session.options();
        o.width = o.height = 16;
        o.samples = 4;
        o.threads = 2;
        hostsim::RenderImage img = session.render(o.frame, o, nullptr, c.bypass);
        std::string path = velmora_test::outputDir() + "/mask.exr";
        std::string error;
        ASSERT_TRUE(preview::writeImage(path, img, true, &error)) << error;
        Imf::InputFile in(path.c_str());
        const Imf::Channel *mask = in.header().channels().findChannel("mask");
        ASSERT_EQ(mask != nullptr, c.kept);
        ASSERT_EQ(img.buffer.empty(), !c.kept);
        if (!c.kept) continue;
        std::vector<float> read(16 * 16);
        Imf::FrameBuffer fb;
        fb.insert("mask", Imf::Slice(Imf::FLOAT, reinterpret_cast<char *>(read.data()),
                                     sizeof(float), 16 * sizeof(float)));
        in.setFrameBuffer(fb);
        in.readPixels(0, 15);
        bool partial = false;
        for (std::size_t i = 0; i < read.size(); ++i) {
            ASSERT_NEAR(read[i], 0.65f * img.alpha[i], 1e-6) << "pixel " << i;
            partial = partial || (img.alpha[i] > 0 && img.alpha[i] < 1);
        }
        EXPECT_EQ(read[0], 0.0f) << "background";
        EXPECT_NEAR(read[8 * 16 + 8], 0.65f, 1e-6) << "the sphere";
        EXPECT_TRUE(partial) << "the sphere's rim covers pixels in part";
    }
}

// Bypassed, a surface renders as the host shades it without the shader, which is not
// called; the next render with it is the shader's again.
TEST(Bypass, RendersTheBaseSurfaceWithoutCallingTheShader)
{
    hostsim::RenderImage host = renderText(headOnScene(""));
    preview::Session session(
        preview::readSceneText(
            headOnScene(R"({"mode": "Mix", "mask": 1.0, "color": [0.2, 0.5, 0.8]})"),
            scenePath("tests/inline.json")),
        modulePath());
    hostsim::RenderOptions o = session.options();
    o.threads = 2;
    std::size_t before = session.calls().size();
    hostsim::RenderImage bypassed = session.render(o.frame, o, nullptr, true);
    EXPECT_EQ(session.calls().size(), before) << "no call reaches the shader";
    ASSERT_EQ(bypassed.rgb.size(), host.rgb.size());
    for (std::size_t i = 0; i < host.rgb.size(); ++i)
        ASSERT_EQ(bypassed.rgb[i], host.rgb[i]) << "value " << i;
    hostsim::RenderImage layered = session.render(o.frame, o);
    EXPECT_NEAR(layered.at(3, 3)[0], 0.2 * 0.9, 1e-6);
}

// A frame between frames is a time between them: the keyed object lies between its
// places, and the shader's newTime gets the frame the time lies in.
TEST(RenderFrames, FractionalFramesAreTimesBetweenFrames)
{
    preview::Session session(preview::readSceneText(R"({
      "image": {"width": 40, "height": 20}, "fps": 10,
      "camera": {"position": [0, 0, -6], "fov": 40},
      "lights": [{"type": "distant", "rotation": [0, 0, 0]}],
      "objects": [{"mesh": {"type": "sphere", "radius": 0.6}, "surface": "S",
                   "position": {"keys": [[1, [-1.5, 0, 0]], [2, [1.5, 0, 0]]]}}],
      "surfaces": {"S": {"color": [1, 1, 1], "shader": {"mode": "Mix"}}}})",
                                                    scenePath("tests/inline.json")),
                             modulePath());
    hostsim::RenderOptions o = session.options();
    hostsim::RenderImage img = session.render(1.5, o);
    double left = 0, right = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) (x < img.width / 2 ? left : right) += img.at(x, y)[0];
    EXPECT_NEAR(left, right, 0.15 * left) << "centred halfway between the keys";
    EXPECT_EQ(session.host().scene().info().frameStart, 1);
}

}  // namespace

// OpenImageIO and the libraries it brings are loaded only for a format that needs them:
// a scene without textures rendered and written as PNG, and read back, never loads it;
// writing an EXR then does.
TEST(ImageLibrary, LoadedOnlyForAFormatThatNeedsIt)
{
    auto loaded = [] {
        std::ifstream maps("/proc/self/maps");
        std::string text((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("libpng"), std::string::npos) << "the maps list the libraries";
        return text.find("libOpenImageIO") != std::string::npos;
    };
    ASSERT_FALSE(loaded()) << "loaded at start";
    hostsim::RenderImage img = renderFile("basic.json", 2);
    const std::string png = velmora_test::outputDir() + "/no-image-library.png";
    std::string error;
    ASSERT_TRUE(preview::writeImage(png, img, false, &error)) << error;
    preview::Rgb8 back;
    ASSERT_TRUE(preview::readRgb8(png, back, &error)) << error;
    EXPECT_EQ(back.rgb, preview::toRgb8(img).rgb);
    EXPECT_FALSE(loaded()) << "loaded for a PNG";
    ASSERT_TRUE(
        preview::writeImage(velmora_test::outputDir() + "/image-library.exr", img, false, &error))
        << error;
    EXPECT_TRUE(loaded()) << "not loaded for an EXR";
}
