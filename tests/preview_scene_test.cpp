// Scene files: what the reader accepts, the errors it gives (file, line, what is wrong),
// settings applied through the shader's options panel, and the command's exit status.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include "golden_image.h"
#include "image_file.h"
#include "session.h"
#include "stored_files.h"
#include "xpanel.h"

namespace {

std::string scenesDir() { return VELMORA_SCENES_DIR; }
std::string modulePath()
{
    const char *env = std::getenv("VELMORA_MODULE");
    return env && *env ? env : VELMORA_MODULE_PATH;
}

const char *kMinimal = R"({
  "camera": {"position": [0, 1, -4], "target": [0, 0, 0]},
  "objects": [{"mesh": {"type": "sphere"}, "surface": "S"}],
  "surfaces": {"S": {}}
})";

// A scene with the image "Wood" whose shader colours surface S with one texture layer,
// written on line 4.
std::string imageLayerScene(const std::string &layer)
{
    return "{\"camera\": {},\n\"images\": {\"Wood\": \"wood.png\"},\n\"surfaces\": {\"S\": {\"shader\": {\"color\": {\"texture\": [\n" +
           layer + "]}}}}}";
}

struct BadScene {
    const char *name;
    std::string text;
    int line;
    const char *says;
};

// Each broken scene names the line that is wrong and says what is wrong with it.
TEST(SceneFile, MalformedScenesGiveTheirClearError)
{
    const BadScene cases[] = {
        {"syntax error", "{\n  \"camera\": {\"position\": [0, 1, -4]}\n  \"objects\": []\n}", 3, "not valid JSON"},
        {"unknown key", "{\n  \"camera\": {\"position\": [0, 1, -4]},\n  \"surfaces\": {\n    \"S\": {\"colr\": [1, 0, 0]}\n  }\n}",
         4, "unknown key \"colr\" in surface \"S\""},
        {"wrong type", "{\n  \"image\": {\n    \"width\": \"wide\"\n  },\n  \"camera\": {}\n}", 3,
         "the image width must be a whole number, not text"},
        {"missing mesh file",
         "{\n  \"camera\": {},\n  \"objects\": [\n    {\"mesh\": {\"type\": \"obj\",\n      \"file\": \"no-such.obj\"}}\n  ]\n}",
         5, "mesh file \"no-such.obj\" cannot be opened"},
        {"unknown mesh type", "{\"camera\": {},\n\"objects\": [{\"mesh\": {\"type\": \"cone\"}}]}", 2,
         "unknown mesh type \"cone\""},
        {"undefined surface", "{\"camera\": {},\n\"objects\": [{\"mesh\": {\"type\": \"box\"},\n \"surface\": \"Nope\"}]}", 3,
         "surface \"Nope\" is not defined"},
        {"missing camera", "{\n\"lights\": []\n}", 1, "needs a \"camera\""},
        {"bad key order", "{\"camera\": {},\n\"objects\": [{\"mesh\": {\"type\": \"box\"}, \"surface\": \"S\",\n"
                          " \"position\": {\"keys\": [[5, [0, 0, 0]],\n [2, [1, 0, 0]]]}}],\n\"surfaces\": {\"S\": {}}}",
         4, "keys must be in increasing frame order"},
        {"unknown light flag", "{\"camera\": {},\n\"lights\": [{\"flags\": [\n\"no_diffuse\", \"shiny\"]}]}", 3,
         "unknown light flag \"shiny\""},
        {"value out of range", "{\"camera\": {},\n\"surfaces\": {\"S\": {\n\"glossiness\": 2}}}", 3,
         "\"glossiness\" must lie between 0 and 1"},
        {"images not by name", "{\"camera\": {},\n\"images\": [\"wood.png\"]}", 2, "\"images\" must be an object"},
        {"image layer without image", imageLayerScene("{\"kind\": \"image\", \"size\": \"auto\"}"), 4,
         "an image layer needs \"image\""},
        {"image layer of an unknown image", imageLayerScene("{\"kind\": \"image\",\n\"image\": \"Oak\"}"), 5,
         "no image is named \"Oak\" under \"images\""},
        {"projection not drawn", imageLayerScene("{\"kind\": \"image\", \"image\": \"Wood\",\n\"projection\": \"spherical\"}"), 5,
         "projection must be \"planar\" or \"cubic\", not \"spherical\""},
        {"image layer with pattern values", imageLayerScene("{\"kind\": \"image\", \"image\": \"Wood\",\n\"a\": 1}"), 5,
         "unknown key \"a\" in an image layer"},
        {"pattern layer with an image", imageLayerScene("{\"kind\": \"ramp\",\n\"image\": \"Wood\"}"), 5,
         "unknown key \"image\" in a texture layer"},
        {"size neither numbers nor auto", imageLayerScene("{\"kind\": \"ramp\",\n\"size\": \"big\"}"), 5,
         "a layer's size must be a number, three numbers or \"auto\", not \"big\""},
        {"automatic size on the host's own texture",
         "{\"camera\": {},\n\"surfaces\": {\"S\": {\"bump_texture\": [{\"kind\": \"ramp\",\n\"size\": \"auto\"}]}}}", 3,
         "only a shader setting's texture can have it"},
    };
    for (const BadScene &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            preview::readSceneText(c.text, scenesDir() + "/bad.json");
            ADD_FAILURE() << "accepted";
        } catch (const preview::SceneError &e) {
            EXPECT_EQ(e.file(), scenesDir() + "/bad.json");
            EXPECT_EQ(e.line(), c.line) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

TEST(SceneFile, ObjMeshesKeepTheirGroupsAndReportTheirOwnLines)
{
    preview::SceneSpec s = preview::readSceneText(R"({"camera": {},
      "objects": [{"mesh": {"type": "obj", "file": "ring.obj"}, "surface": "Frame",
                   "surfaces": {"Glass": "Window"}}],
      "surfaces": {"Frame": {}, "Window": {}}})",
                                                  scenesDir() + "/tests/inline.json");
    const preview::ObjectSpec &o = s.objects.at(0);
    hostsim::Mesh m = preview::buildMesh(o.mesh, o.surface, o.groupSurfaces);
    ASSERT_EQ(m.points.size(), 8u);
    ASSERT_EQ(m.polygons.size(), 5u);
    EXPECT_EQ(m.polygons[0].surface, "Frame");
    EXPECT_EQ(m.polygons[4].surface, "Window");
    EXPECT_EQ(m.points[0].base[2], -0.0f);  // OBJ's z mirrored into the host's left-handed space

    std::string bad = velmora_test::outputDir() + "/bad-face.obj";
    std::ofstream(bad) << "v 0 0 0\nv 1 0 0\nv 0 1 0\n\nf 1 2 4\n";
    preview::MeshSpec desc;
    desc.type = "obj";
    desc.file = bad;
    try {
        preview::buildMesh(desc, "S", {});
        ADD_FAILURE() << "accepted";
    } catch (const preview::SceneError &e) {
        EXPECT_EQ(e.file(), bad);
        EXPECT_EQ(e.line(), 5);
        EXPECT_NE(std::string(e.what()).find("face vertex 4 refers to no vertex"), std::string::npos) << e.what();
    }
}

// Settings the shader's panel cannot take: each names its line in the scene file.
TEST(SceneSettings, ThePanelRefusesWhatAnArtistCouldNotSet)
{
    struct Case {
        const char *name;
        const char *shader;
        const char *says;
    };
    const Case cases[] = {
        {"no control for the key", "{\n\"mode\": \"Mix\",\n\"use_colour\": true}", "has no control for \"use_colour\""},
        {"choice not in the list", "{\n\"cap_ch_f\": false,\n\"mode\": \"Blend\"}", "\"Blend\" is not an entry of \"mode\""},
        {"toggle given a number", "{\n\"mode\": \"Add\",\n\"use_Kd\": 1}", "\"use_Kd\" is a toggle"},
        {"choice given a number", "{\n\"cap_ch_f\": true,\n\"cap_ch\": 3}", "\"cap_ch\" is a choice"},
        {"disabled control", "{\n\"mode\": \"Add\",\n\"cap_ch\": \"Diffuse\"}", "is disabled"},
        {"value given a toggle", "{\n\"mode\": \"Add\",\n\"mask\": true}", "\"mask\" is a value"},
        {"color for a percent", "{\n\"mode\": \"Add\",\n\"Kd\": [1, 0, 0]}", "takes one number, not a color"},
        {"texture on no-texture value", "{\n\"mode\": \"Add\",\n\"low_clip\": {\"texture\": [{\"kind\": \"ramp\"}]}}",
         "takes no texture"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = "{\"camera\": {},\n\"objects\": [{\"mesh\": {\"type\": \"box\"}, \"surface\": \"S\"}],\n"
                           "\"surfaces\": {\"S\": {\"shader\": " +
                           std::string(c.shader) + "}}}";
        preview::SceneSpec desc = preview::readSceneText(text, "inline.json");
        try {
            preview::Session session(desc, modulePath());
            ADD_FAILURE() << "accepted";
        } catch (const preview::SceneError &e) {
            EXPECT_EQ(e.line(), 5) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

// Gradient layers name their input and item; the host's list and the scene decide
// whether the names exist, and a wrong one names its own line.
TEST(SceneGradients, UnknownInputsItemsAndWeightsNameTheirLine)
{
    struct Case {
        const char *name;
        const char *layer;
        const char *weights;
        int line;
        const char *says;
    };
    const Case cases[] = {
        {"unknown input", "{\"kind\": \"gradient\",\n\"input\": \"Slant\", \"keys\": [[0, 0]]}", "{}", 5,
         "no gradient input is named \"Slant\""},
        {"unknown item", "{\"kind\": \"gradient\", \"input\": \"Distance to Object\",\n\"item\": \"Moon\", \"keys\": [[0, 0]]}",
         "{}", 5, "no object, light, camera or bone is named \"Moon\""},
        {"unknown weight map", "{\"kind\": \"gradient\", \"input\": \"Weight Map\",\n\"item\": \"Ball\", \"keys\": [[0, 0]]}",
         "{}", 5, "no weight map is named \"Ball\""},
        {"keys out of order", "{\"kind\": \"gradient\", \"input\": \"Slope\", \"keys\": [[1, 0],\n[0, 1]]}", "{}", 5,
         "gradient keys go by increasing position"},
        {"too few weights", "{\"kind\": \"gradient\", \"input\": \"Slope\", \"keys\": [[0, 0]]}",
         "{\n\"W\": {\"values\": [1, 0]}}", 3, "weight map \"W\" gives 2 values for the mesh's 24 points"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = "{\"camera\": {},\n\"objects\": [{\"name\": \"Ball\", \"mesh\": {\"type\": \"box\"}, \"surface\": \"S\", "
                           "\"weight_maps\": " + std::string(c.weights) + "}],\n"
                           "\"surfaces\": {\"S\": {\"shader\": {\n\"mask\": {\"texture\": [" + c.layer + "]}}}}}";
        try {
            preview::SceneSpec desc = preview::readSceneText(text, "inline.json");
            preview::Session session(desc, modulePath());
            ADD_FAILURE() << "accepted";
        } catch (const preview::SceneError &e) {
            EXPECT_EQ(e.line(), c.line) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

// An image file the host cannot read stops the scene at the line that names it.
TEST(SceneFile, AnUnreadableImageNamesItsLine)
{
    std::string text = "{\"camera\": {},\n\"images\": {\"Wood\": \"wood.png\",\n\"Oak\": \"no-such.png\"}}";
    preview::SceneSpec desc = preview::readSceneText(text, scenesDir() + "/tests/inline.json");
    try {
        preview::Session session(desc, modulePath());
        ADD_FAILURE() << "accepted";
    } catch (const preview::SceneError &e) {
        EXPECT_EQ(e.line(), 3) << e.what();
        EXPECT_NE(std::string(e.what()).find("image \"Oak\": cannot read " + scenesDir() + "/tests/no-such.png"),
                  std::string::npos)
            << e.what();
    }
}

TEST(SceneSettings, AppliedThroughThePanelAndDrivenInTheHostsOrder)
{
    preview::SceneSpec desc = preview::readSceneText(R"({"camera": {},
      "objects": [{"mesh": {"type": "box"}, "surface": "S"}],
      "surfaces": {"S": {"shader": {"mode": "Color burn", "use_Kt": true, "cap_ch_f": true,
                                     "cap_ch": "Gradient bump input", "Kt": 0.25,
                                     "color": {"keys": [[1, [1, 0, 0]], [31, [0, 0, 1]]]},
                                     "mask": {"texture": [{"kind": "checker"}]}}}}})",
                                                     "inline.json");
    std::vector<std::string> calls;
    {
        preview::Session session(desc, modulePath());
        auto panel = session.panel("S");
        ASSERT_TRUE(panel);
        hostsim::XPanel *xp = session.host().xpanel().lastPanel();
        ASSERT_NE(xp, nullptr);
        auto integer = [&](unsigned int id) {
            hostsim::XpValue v;
            EXPECT_TRUE(xp->read(id, v));
            return v.integer;
        };
        EXPECT_EQ(integer(0x8005), 9);  // "Color burn"
        EXPECT_EQ(integer(0x801a), 1);
        EXPECT_EQ(integer(0x8002), 1);
        EXPECT_EQ(integer(0x8003), 6);
        EXPECT_EQ(session.driver().flags(*session.shaders().at(0)->instance), 0x3ffu);
        hostsim::XpValue kt;
        ASSERT_TRUE(xp->read(0x8010, kt));
        EXPECT_DOUBLE_EQ(kt.v[0], 0.25);
        hostsim::XpValue color;
        ASSERT_TRUE(xp->read(0x800a, color));
        EXPECT_NE(color.state & LWVPSF_ENV, 0);
        hostsim::XpValue mask;
        ASSERT_TRUE(xp->read(0x8001, mask));
        EXPECT_NE(mask.state & LWVPSF_TEX, 0);

        hostsim::RenderOptions o = session.options();
        o.width = o.height = 4;
        session.render(1, o);
        calls = session.calls();
    }
    const std::vector<std::string> expected = {"load",         "activate ShaderHandler", "create S", "panel S",
                                               "panel S",      "init S",                 "newTime S", "evaluate",
                                               "cleanup S"};
    EXPECT_EQ(calls, expected);
}

int runPreview(const std::string &args, std::string *err)
{
    // Tests run in parallel processes: each keeps its own stderr file.
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string errFile = velmora_test::outputDir() + "/" + test->name() + "-stderr.txt";
    std::string cmd = std::string(VELMORA_PREVIEW_PATH) + " " + args + " 2> " + errFile;
    int status = std::system(cmd.c_str());
    std::ifstream in(errFile);
    err->assign(std::istreambuf_iterator<char>(in), {});
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PreviewCommand, ABrokenSceneExitsWithStatusTwoAndRendersNothing)
{
    std::string dir = velmora_test::outputDir();
    std::string scene = dir + "/broken.json", png = dir + "/broken.png";
    std::ofstream(scene) << "{\n  \"camera\": {},\n  \"objects\": [{\"mesh\": {\"type\": \"sphere\", \"radius\": -1}}]\n}\n";
    std::filesystem::remove(png);
    std::string err;
    EXPECT_EQ(runPreview(scene + " -o " + png, &err), 2);
    EXPECT_NE(err.find(scene + ":3: a radius must lie between"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(png));
}

TEST(PreviewCommand, RendersASceneToAPng)
{
    std::string dir = velmora_test::outputDir();
    std::string scene = dir + "/small.json", png = dir + "/small.png";
    std::ofstream(scene) << kMinimal;
    std::filesystem::remove(png);
    std::string err;
    ASSERT_EQ(runPreview(scene + " -o " + png + " --size 20x10 --threads 2 --quiet", &err), 0) << err;
    preview::Rgb8 img;
    std::string error;
    ASSERT_TRUE(preview::readPng(png, img, &error)) << error;
    EXPECT_EQ(img.width, 20);
    EXPECT_EQ(img.height, 10);
}

TEST(PreviewCommand, PanelPrintsAndDrawsASurfacesOptions)
{
    std::string dir = velmora_test::outputDir();
    std::string scene = dir + "/panel.json", stem = dir + "/panel-of-S", out = dir + "/panel-stdout.txt";
    std::ofstream(scene) << R"({"camera": {}, "objects": [{"mesh": {"type": "box"}, "surface": "S"}],
                                "surfaces": {"S": {"shader": {"use_Kd": true, "mode": "Lighten"}}}})";
    std::string err;
    ASSERT_EQ(runPreview(scene + " --panel S --panel-out " + stem + " > " + out, &err), 0) << err;
    std::ifstream in(out);
    std::string listing((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(listing.find("Orvik's Velmora Shader version 0.39 Options"), std::string::npos) << listing;
    EXPECT_NE(listing.find("Lighten"), std::string::npos) << listing;
    for (const char *tab : {"Surface", "Affect", "Mask"}) EXPECT_TRUE(std::filesystem::exists(stem + "-" + tab + ".png")) << tab;
    EXPECT_EQ(runPreview(scene + " --panel Nope > " + out, &err), 2);
    EXPECT_NE(err.find("\"Nope\" has no shader"), std::string::npos) << err;
}

// The layer test scene with the shader block of "Layered" replaced.
std::string layerSceneWith(const nlohmann::json &shader, const std::string &path)
{
    std::ifstream in(scenesDir() + "/tests/layer.json");
    nlohmann::json scene = nlohmann::json::parse(in);
    scene["surfaces"]["Layered"]["shader"] = shader;
    std::ofstream(path) << scene.dump(1);
    return path;
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(PreviewCommand, SavedSettingsLoadedBackRenderTheSameInEitherForm)
{
    std::string dir = velmora_test::outputDir(), err;
    std::string original = scenesDir() + "/tests/layer.json";
    const std::string size = " --size 32x24 --threads 2 --quiet";
    ASSERT_EQ(runPreview(original + " -o " + dir + "/layer-original.png" + size, &err), 0) << err;
    std::string expected = readFile(dir + "/layer-original.png");
    for (const char *form : {"", " --text"}) {
        SCOPED_TRACE(*form ? "text" : "binary");
        std::string stored = dir + "/layered" + (*form ? ".txt" : ".bin");
        ASSERT_EQ(runPreview(original + " --save-settings Layered " + stored + form, &err), 0) << err;
        std::string scene = layerSceneWith({{"stored", stored}}, dir + "/layer-stored.json");
        std::string png = dir + "/layer-stored.png";
        ASSERT_EQ(runPreview(scene + " -o " + png + size, &err), 0) << err;
        EXPECT_EQ(readFile(png), expected);
    }
}

TEST(PreviewCommand, StoredSettingsComeFirstAndTheBlocksOtherKeysApplyOverThem)
{
    std::string dir = velmora_test::outputDir(), err;
    std::string stored = dir + "/layered-first.txt", again = dir + "/layered-again.txt";
    ASSERT_EQ(runPreview(scenesDir() + "/tests/layer.json --save-settings Layered " + stored + " --text", &err), 0) << err;
    std::string scene = layerSceneWith({{"mode", "Multiply"}, {"stored", stored}}, dir + "/layer-over.json");
    ASSERT_EQ(runPreview(scene + " --save-settings Layered " + again + " --text", &err), 0) << err;
    std::map<std::string, int> got;
    for (const auto &item : velmora_test::storedItems(hostsim::IoForm::Text, readFile(again))) got[item.key] = item.value;
    EXPECT_EQ(got["mode"], 3) << "set after the stored settings";
    EXPECT_EQ(got["use_gloss"], 1) << "from the stored settings";
    EXPECT_EQ(got["use_color"], 1);

    std::string missing = layerSceneWith({{"stored", dir + "/no-such-file.txt"}}, dir + "/layer-missing.json");
    EXPECT_EQ(runPreview(missing + " --save-settings Layered " + again, &err), 2);
    EXPECT_NE(err.find("layer-missing.json:"), std::string::npos) << err;
    EXPECT_NE(err.find("cannot read stored settings"), std::string::npos) << err;
    EXPECT_EQ(runPreview(scenesDir() + "/tests/layer.json --save-settings Floor " + again, &err), 2);
    EXPECT_NE(err.find("\"Floor\" carries no shader"), std::string::npos) << err;
}

}  // namespace
