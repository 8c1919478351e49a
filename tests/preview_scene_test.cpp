// Scene files: what the reader accepts, the errors it gives (file, line, what is wrong),
// settings applied through the shader's options panel, and the command's exit status.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "cli_numbers.h"
#include "golden_image.h"
#include "image_file.h"
#include "meshes.h"
#include "panel/xpanel.h"
#include "session.h"
#include "shader_flags.h"
#include "stored_files.h"

namespace {

// Tests what the scene reader, the shader's panel and the command-line programs accept and what
// they refuse. In-process tests turn a JSON text into a SceneDef and build a Session from it with
// the shader module, and a refusal in either step arrives as a SceneError with a file, a line and
// a message. Command tests write their scenes into the test output folder, run a built program
// through the shell, and judge it by exit status, printed text and the files it leaves. Those
// files outlive a run, so tests that check for a file's presence or absence clear old ones first.
// Scene texts are laid out by hand so that a fault falls on a known line; moving a line break
// changes the expected number.
std::string scenesDir() { return VELMORA_SCENES_DIR; }
std::string modulePath()
{
    // VELMORA_MODULE points the tests at another module without a rebuild. A variable that is set
    // but empty counts as unset, so the path compiled in is used and no empty path reaches the
    // loader.
    const char *env = std::getenv("VELMORA_MODULE");
    return env && *env ? env : VELMORA_MODULE_PATH;
}

// This scene has no light and no ambient, and the unlit warning test depends on that: adding a
// light here would silence the warning it looks for. The overwrite test also compares a scene file
// with this text character by character.
const char *kMinimal = R"({
  "camera": {"position": [0, 1, -4], "target": [0, 0, 0]},
  "objects": [{"mesh": {"type": "sphere"}, "surface": "S"}],
  "surfaces": {"S": {}}
})";

// A scene with the image "Wood" whose shader colours surface S with one texture layer,
// written on line 4.
// `n` surfaces by name, all on line 2.
std::string manySurfaces(int n)
{
    std::string text = "{\"camera\": {},\n\"surfaces\": {";
    // The separator goes before an entry and is left out for i = 0, since JSON takes no comma
    // after the last member.
    for (int i = 0; i < n; ++i) text += (i ? ", \"S" : "\"S") + std::to_string(i) + "\": {}";
    return text + "}}";
}

std::string imageLayerScene(const std::string &layer)
{
    return "{\"camera\": {},\n\"images\": {\"Wood\": \"wood.png\"},\n\"surfaces\": {\"S\": "
           "{\"shader\": {\"color\": {\"texture\": [\n" +
           layer + "]}}}}}";
}

// One refused text and the error it must give. The text is a std::string because some cases are
// built at run time, such as one with a million nested brackets.
struct BadScene {
    const char *name;
    std::string text;
    // Counted from 1. The text that is too large as a whole expects 0, as no single line is at
    // fault.
    int line;
    // A part of the message, looked up with find, so the file name and line in front of it need
    // not be repeated here.
    const char *says;
};

// Each broken scene names the line that is wrong and says what is wrong with it.
TEST(SceneFile, MalformedScenesGiveTheirClearError)
{
    const BadScene cases[] = {
        {"syntax error", "{\n  \"camera\": {\"position\": [0, 1, -4]}\n  \"objects\": []\n}", 3,
         "not valid JSON"},
        {"unknown key",
         "{\n  \"camera\": {\"position\": [0, 1, -4]},\n  \"surfaces\": {\n    \"S\": {\"colr\": "
         "[1, 0, 0]}\n  }\n}",
         4, "unknown key \"colr\" in surface \"S\""},
        {"wrong type", "{\n  \"image\": {\n    \"width\": \"wide\"\n  },\n  \"camera\": {}\n}", 3,
         "the image width must be a whole number, not text"},
        {"missing mesh file",
         "{\n  \"camera\": {},\n  \"objects\": [\n    {\"mesh\": {\"type\": \"obj\",\n      "
         "\"file\": \"no-such.obj\"}}\n  ]\n}",
         5, "mesh file \"no-such.obj\" cannot be opened"},
        {"unknown mesh type", "{\"camera\": {},\n\"objects\": [{\"mesh\": {\"type\": \"cone\"}}]}",
         2, "unknown mesh type \"cone\""},
        {"undefined surface",
         "{\"camera\": {},\n\"objects\": [{\"mesh\": {\"type\": \"box\"},\n \"surface\": "
         "\"Nope\"}]}",
         3, "surface \"Nope\" is not defined"},
        {"missing camera", "{\n\"lights\": []\n}", 1, "needs a \"camera\""},
        {"bad key order",
         "{\"camera\": {},\n\"objects\": [{\"mesh\": {\"type\": \"box\"}, \"surface\": \"S\",\n"
         " \"position\": {\"keys\": [[5, [0, 0, 0]],\n [2, [1, 0, 0]]]}}],\n\"surfaces\": {\"S\": "
         "{}}}",
         4, "keys must be in increasing frame order"},
        {"unknown light flag",
         "{\"camera\": {},\n\"lights\": [{\"flags\": [\n\"no_diffuse\", \"shiny\"]}]}", 3,
         "unknown light flag \"shiny\""},
        {"value out of range", "{\"camera\": {},\n\"surfaces\": {\"S\": {\n\"glossiness\": 2}}}", 3,
         "\"glossiness\" must lie between 0 and 1"},
        // Hostile texts: each refused at its line before it costs stack or memory.
        {"nested too deep",
         "{\"camera\": {},\n\"x\": " + std::string(40, '[') + std::string(40, ']') + "}", 2,
         "nested more than 32 deep"},
        {"nested deeper than any stack",
         "{\n" + std::string(1000000, '[') + std::string(1000000, ']') + "}", 2,
         "nested more than 32 deep"},
        {"key too long", "{\"camera\": {},\n\"" + std::string(300, 'k') + "\": 1}", 2,
         "a key longer than 256 bytes"},
        {"text too long",
         "{\"camera\": {},\n\"lights\": [{\"name\": \"" + std::string(5000, 'n') + "\"}]}", 2,
         "a text longer than 4096 bytes"},
        {"number beyond a double", "{\"camera\": {},\n\"fps\": 1e400}", 2,
         "the number 1e400 is too large"},
        {"negative number beyond a double", "{\"camera\": {\n\"fov\": -2e308}}", 2,
         "the number -2e308 is too large"},
        {"frame beyond 64 bits unsigned", "{\"camera\": {},\n\"frame\": 18446744073709551615}", 2,
         "the frame must lie between -1000000 and 1000000, not 18446744073709551615"},
        {"frame beyond 32 bits", "{\"camera\": {},\n\"frame\": 4294967299}", 2,
         "the frame must lie between -1000000 and 1000000, not 4294967299"},
        {"size beyond a float",
         "{\"camera\": {},\n\"objects\": [{\"mesh\": {\"type\": \"box\",\n\"size\": 1e300}}]}", 3,
         "a mesh's size must be at most 1e9"},
        {"fraction for a count", "{\"camera\": {},\n\"image\": {\"samples\": 2.5}}", 2,
         "samples per pixel must be a whole number, not 2.5"},
        {"more members than an object holds", manySurfaces(1025), 2,
         "an object with more than 1024 members"},
        {"a weight beyond a float",
         "{\"camera\": {},\n\"objects\": [{\"mesh\": {\"type\": \"box\"}, \"weight_maps\": {\"W\": "
         "{\"values\": [0,\n1e300]}}}]}",
         3, "a weight must lie between -3.40282e+38 and 3.40282e+38, not 1e+300"},
        {"larger than a scene", "{\"camera\": {}, \"x\": \"" + std::string(4u << 20, ' ') + "\"}",
         0, "the scene is larger than 4 MiB"},
        {"images not by name", "{\"camera\": {},\n\"images\": [\"wood.png\"]}", 2,
         "\"images\" must be an object"},
        {"unknown colour space",
         "{\"camera\": {},\n\"images\": {\"Wood\": {\"file\": \"wood.png\",\n\"colorspace\": "
         "\"srgbb\"}}}",
         3, "unknown colour space \"srgbb\" (did you mean \"srgb\"?)"},
        {"image without its file",
         "{\"camera\": {},\n\"images\": {\"Wood\": {\"colorspace\": \"raw\"}}}", 2,
         "image \"Wood\" needs a \"file\""},
        {"image layer without image", imageLayerScene("{\"kind\": \"image\", \"size\": \"auto\"}"),
         4, "an image layer needs \"image\""},
        {"image layer of an unknown image",
         imageLayerScene("{\"kind\": \"image\",\n\"image\": \"Oak\"}"), 5,
         "no image is named \"Oak\" under \"images\""},
        {"projection the host has not",
         imageLayerScene(
             "{\"kind\": \"image\", \"image\": \"Wood\",\n\"projection\": \"conical\"}"),
         5, "unknown projection \"conical\" (planar, cylindrical, spherical, cubic, front, uv)"},
        {"wrap mode the host has not",
         imageLayerScene("{\"kind\": \"image\", \"image\": \"Wood\",\n\"wrap\": \"clamp\"}"), 5,
         "unknown wrap mode \"clamp\""},
        {"texture displacement is no blend the host draws",
         imageLayerScene(
             "{\"kind\": \"image\", \"image\": \"Wood\",\n\"blend\": \"displacement\"}"),
         5, "unknown blend type \"displacement\""},
        {"image layer with pattern values",
         imageLayerScene("{\"kind\": \"image\", \"image\": \"Wood\",\n\"a\": 1}"), 5,
         "unknown key \"a\" in an image layer"},
        {"pattern layer with an image",
         imageLayerScene("{\"kind\": \"ramp\",\n\"image\": \"Wood\"}"), 5,
         "unknown key \"image\" in a texture layer"},
        {"size neither numbers nor auto",
         imageLayerScene("{\"kind\": \"ramp\",\n\"size\": \"big\"}"), 5,
         "a layer's size must be a number, three numbers or \"auto\", not \"big\""},
        // A slip is answered with the nearest key or word, and is said before what it causes.
        {"a slip in a key", "{\"camera\": {},\n\"surfaces\": {\"S\": {\n\"glosiness\": 0.5}}}", 3,
         "unknown key \"glosiness\" in surface \"S\" (did you mean \"glossiness\"?)"},
        {"every unread key",
         "{\"camera\": {},\n\"lights\": [{\"colour\": [1, 1, 1],\n\"shine\": 1}]}", 2,
         "unknown key \"colour\" in a light (did you mean \"color\"?), and \"shine\" on line 3 "
         "(known: name, type"},
        {"a slip in a word", "{\"camera\": {},\n\"lights\": [{\"type\": \"spott\"}]}", 2,
         "unknown light type \"spott\" (did you mean \"spot\"?)"},
        {"a slip in a needed key",
         "{\"camera\": {},\n\"objects\": [{\"mesh\": {\"tpye\": \"box\"}}]}", 2,
         "a mesh needs \"type\" (plane, box, sphere, torus, obj, lwo, gltf) (is it misspelt as "
         "\"tpye\"?)"},
        {"a slip in the scene's keys before the surfaces it hides",
         "{\"camera\": {},\n\"objects\": [{\"mesh\": {\"type\": \"box\"}, \"surface\": "
         "\"S\"}],\n\"surfacs\": {\"S\": {}}}",
         3, "unknown key \"surfacs\" in the scene (did you mean \"surfaces\"?)"},
        {"a slip in an object's keys before the default surface it leaves",
         "{\"camera\": {}, \"surfaces\": {\"S\": {}},\n\"objects\": [{\"mesh\": {\"type\": "
         "\"box\"},\n\"surfce\": \"S\"}]}",
         3, "unknown key \"surfce\" in an object (did you mean \"surface\"?)"},
        {"a key a mesh of its type does not take",
         "{\"camera\": {},\n\"objects\": [{\"mesh\": {\"type\": \"box\",\n\"radius\": 1}}]}", 3,
         "unknown key \"radius\" in a box mesh (known: type, size, segments)"},
        {"a key given twice",
         "{\"camera\": {},\n\"surfaces\": {\"S\": {\"diffuse\": 0.5,\n\"diffuse\": 0.7}}}", 3,
         "the key \"diffuse\" is given twice (first on line 2)"},
        {"automatic size on the host's own texture",
         "{\"camera\": {},\n\"surfaces\": {\"S\": {\"bump_texture\": [{\"kind\": "
         "\"ramp\",\n\"size\": \"auto\"}]}}}",
         3, "only a shader setting's texture can have it"},
    };
    // ADD_FAILURE and EXPECT do not end the test, so one run reports all the cases that fail, and
    // SCOPED_TRACE adds the case's name to each report. An exception of another type is not caught
    // here and ends the test as a failure.
    for (const BadScene &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // The path is the name the text goes by: it must come back from e.file(), although the
            // text itself is passed in memory.
            preview::readSceneText(c.text, scenesDir() + "/bad.json");
            ADD_FAILURE() << "accepted";
        } catch (const preview::SceneError &e) {
            EXPECT_EQ(e.file(), scenesDir() + "/bad.json");
            EXPECT_EQ(e.line(), c.line) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

// Files that are no scene: each refused with the system's reason, no line.
TEST(SceneFile, OnlyRegularFilesWithinTheLimitAreRead)
{
    std::string dir = velmora_test::outputDir();
    std::string big = dir + "/big.json";
    // Creates the file empty, or empties an old one, because resize_file needs a file that exists.
    // Growing it fills it with zero bytes, so no 4 MiB buffer has to be written, and the size ends
    // one byte past the limit.
    std::ofstream(big).close();
    std::filesystem::resize_file(big, preview::SceneLimits::kFileBytes + 1);
    // /dev/zero never reaches an end, so it has to be refused by its kind before anything is read.
    // A folder gets the same answer, a missing file gets the system's own reason, and the last
    // case is one byte too large.
    const std::pair<std::string, const char *> cases[] = {
        {"/dev/zero", "the scene file is not a regular file"},
        {dir, "the scene file is not a regular file"},
        {dir + "/no-such.json", "cannot open the scene file: No such file or directory"},
        {big, "the scene file is larger than 4 MiB"},
    };
    for (const auto &c : cases) {
        try {
            preview::readSceneFile(c.first);
            ADD_FAILURE() << c.first << " accepted";
        } catch (const preview::SceneError &e) {
            // The whole message is compared, not a part of it: the path, a colon and the reason. A
            // line number between the two, as in "scene.json:3: ...", would fail here.
            EXPECT_EQ(std::string(e.what()), c.first + ": " + c.second);
        }
    }
    std::filesystem::remove(big);
}

// Lines are found for deep and wide texts alike, with a map that grows with the text.
TEST(SceneFile, LineMapFindsKeysAndValuesOfLongPaths)
{
    std::string text = "{\"a\": {\n\"b\": [1,\n2, {\"c\":\n\"d\"}]},\n\"e\": 5}";
    preview::LineMap lines(text);
    EXPECT_EQ(lines.line("/a"), 1);
    EXPECT_EQ(lines.keyLine("/a/b"), 2);
    EXPECT_EQ(lines.line("/a/b/1"), 3);
    EXPECT_EQ(lines.keyLine("/a/b/2/c"), 3);
    EXPECT_EQ(lines.line("/a/b/2/c"), 4);
    EXPECT_EQ(lines.line("/a/b/2/missing"), 3) << "the closest enclosing value";
    EXPECT_EQ(lines.keyLine("/e"), 5);
}

// Surfaces come in the file's order, up to the limit of an object's members.
TEST(SceneFile, SurfacesKeepTheFilesOrderUpToTheLimit)
{
    // 1024 is the largest count accepted; the malformed scenes above include 1025, which is
    // refused. Both sides of the limit are thus held, and moving it means changing both tests.
    preview::SceneDef s = preview::readSceneText(manySurfaces(1024), "many.json");
    ASSERT_EQ(s.surfaces.size(), 1024u);
    // Indices 9, 10 and 1023 tell the file's order from a sorted one. Sorted as text the names run
    // S0, S1, S10, S100, S1000, S1001 and so on, which would put S1005 at index 9 instead of S9.
    for (int i : {0, 9, 10, 1023}) EXPECT_EQ(s.surfaces[i].name, "S" + std::to_string(i));
}

// The object's own surface goes to polygons without an entry of their own, while its "surfaces"
// table renames the mesh's "Glass" to the scene's "Window". The first and the fifth polygon show
// one of each.
TEST(SceneFile, ObjMeshesKeepTheirGroups)
{
    // The text is given a path in the tests folder so that "ring.obj", a relative name, is looked
    // up there.
    preview::SceneDef s = preview::readSceneText(R"({"camera": {},
      "objects": [{"mesh": {"type": "obj", "file": "ring.obj"}, "surface": "Frame",
                   "surfaces": {"Glass": "Window"}}],
      "surfaces": {"Frame": {}, "Window": {}}})",
                                                 scenesDir() + "/tests/inline.json");
    const preview::ObjectDef &o = s.objects.at(0);
    // Building the mesh needs neither the module nor a Session: the definition, the default
    // surface and the table of groups are enough.
    std::vector<hostsim::Mesh> layers = preview::buildMesh(o.mesh, o.surface, o.groupSurfaces);
    ASSERT_EQ(layers.size(), 1u);
    const hostsim::Mesh &m = layers[0];
    ASSERT_EQ(m.points.size(), 8u);
    ASSERT_EQ(m.polygons.size(), 5u);
    EXPECT_EQ(m.polygons[0].surface, "Frame");
    EXPECT_EQ(m.polygons[4].surface, "Window");
    EXPECT_EQ(m.points[m.polygons[0].vertices[3]].base[2],
              -0.0f);  // OBJ's z mirrored into the host's left-handed space
}

// Settings the shader's panel cannot take: each names its line in the scene file.
TEST(SceneSettings, ThePanelRefusesWhatAnArtistCouldNotSet)
{
    // One shader block with two settings, where the first is one the panel takes and the second is
    // the one it must refuse.
    struct Case {
        const char *name;
        const char *shader;
        const char *says;
    };
    // The first setting often prepares the second. "cap_ch" is disabled while "cap_ch_f" is off,
    // so the case that gives it a number turns "cap_ch_f" on first and gets the answer about the
    // type; the case that leaves it off gets "is disabled".
    const Case cases[] = {
        {"no control for the key", "{\n\"mode\": \"Mix\",\n\"use_colour\": true}",
         "unknown setting \"use_colour\""},
        {"a slip is answered with the nearest key", "{\n\"mode\": \"Mix\",\n\"moed\": \"Add\"}",
         "unknown setting \"moed\" (did you mean \"mode\"?); the panel's settings: mask, cap_ch_f"},
        {"a slip in a label", "{\n\"mode\": \"Mix\",\n\"Compose mood\": \"Add\"}",
         "(did you mean \"mode\"?)"},
        {"choice not in the list", "{\n\"cap_ch_f\": false,\n\"mode\": \"Blend\"}",
         "\"Blend\" is not an entry of \"mode\""},
        {"toggle given a number", "{\n\"mode\": \"Add\",\n\"use_Kd\": 1}",
         "\"use_Kd\" is a toggle"},
        {"choice given a number", "{\n\"cap_ch_f\": true,\n\"cap_ch\": 3}",
         "\"cap_ch\" is a choice"},
        {"disabled control", "{\n\"mode\": \"Add\",\n\"cap_ch\": \"Diffuse\"}", "is disabled"},
        {"value given a toggle", "{\n\"mode\": \"Add\",\n\"mask\": true}", "\"mask\" is a value"},
        {"color for a percent", "{\n\"mode\": \"Add\",\n\"Kd\": [1, 0, 0]}",
         "takes one number, not a color"},
        {"texture on no-texture value",
         "{\n\"mode\": \"Add\",\n\"low_clip\": {\"texture\": [{\"kind\": \"ramp\"}]}}",
         "takes no texture"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string text =
            "{\"camera\": {},\n\"objects\": [{\"mesh\": {\"type\": \"box\"}, \"surface\": "
            "\"S\"}],\n"
            "\"surfaces\": {\"S\": {\"shader\": " +
            std::string(c.shader) + "}}}";
        // Read outside the try on purpose: the reader accepts these texts, as it does not know the
        // shader's settings. The refusal has to come from the Session, which loads the module and
        // applies the settings through its panel.
        preview::SceneDef desc = preview::readSceneText(text, "inline.json");
        try {
            preview::Session session(desc, modulePath());
            ADD_FAILURE() << "accepted";
        } catch (const preview::SceneError &e) {
            EXPECT_EQ(e.line(), 5) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

// Settings by the panel's labels as well as by keys, choices in any case; the panel
// shows the value typed for a textured parameter, with its texture marked.
TEST(SceneSettings, LabelsAndChoicesAsAnArtistWritesThem)
{
    // The label is written here with its colon and the choice in lower case, while "mask" goes by
    // its key, so both ways of naming a setting meet in one block.
    std::string text = R"({"camera": {}, "objects": [{"mesh": {"type": "box"}, "surface": "S"}],
      "surfaces": {"S": {"shader": {"Compose mode:": "multiply", "Invert mask": true,
        "mask": {"value": 0.3, "texture": [{"kind": "constant", "a": 1, "b": 1}]}}}}})";
    preview::Session session(preview::readSceneText(text, "labels.json"), modulePath());
    auto panel = session.panel("S");
    ASSERT_NE(panel, nullptr);
    // Neither a choice's index nor a toggle's value is -1, so a value that was never filled in
    // cannot pass for a real one.
    int mode = -1, invert = -1;
    ASSERT_TRUE(panel->integer("mode", &mode));
    ASSERT_TRUE(panel->integer("inv_f", &invert));
    // The index is turned back into text through the panel's own list, so this check does not
    // depend on the place "Multiply" has in it.
    EXPECT_EQ(panel->choices("mode").at(mode), "Multiply");
    EXPECT_EQ(invert, 1);
    std::string listing = panel->listing();
    // The typed 0.3 is shown as 30.0 %, not the 1 that the constant texture gives, and the T marks
    // that a texture is present. The spaces belong to the listing's columns, so a change of column
    // width fails here.
    EXPECT_NE(listing.find("Effect Mask:                 30.0 % T"), std::string::npos) << listing;
}

// Gradient layers name their input and item; the host's list and the scene decide
// whether the names exist, and a wrong one names its own line.
TEST(SceneGradients, UnknownInputsItemsAndWeightsNameTheirLine)
{
    // A gradient layer and the object's weight maps are the two parts that vary; the rest of the
    // scene is the same for all the cases.
    struct Case {
        const char *name;
        const char *layer;
        const char *weights;
        int line;
        const char *says;
    };
    const Case cases[] = {
        {"unknown input", "{\"kind\": \"gradient\",\n\"input\": \"Slant\", \"keys\": [[0, 0]]}",
         "{}", 5, "no gradient input is named \"Slant\""},
        {"unknown item",
         "{\"kind\": \"gradient\", \"input\": \"Distance to Object\",\n\"item\": \"Moon\", "
         "\"keys\": [[0, 0]]}",
         "{}", 5, "no object, light, camera or bone is named \"Moon\""},
        {"unknown weight map",
         "{\"kind\": \"gradient\", \"input\": \"Weight Map\",\n\"item\": \"Ball\", \"keys\": [[0, "
         "0]]}",
         "{}", 5, "no weight map is named \"Ball\""},
        {"keys out of order",
         "{\"kind\": \"gradient\", \"input\": \"Slope\", \"keys\": [[1, 0],\n[0, 1]]}", "{}", 5,
         "gradient keys go by increasing position"},
        {"too few weights", "{\"kind\": \"gradient\", \"input\": \"Slope\", \"keys\": [[0, 0]]}",
         "{\n\"W\": {\"values\": [1, 0]}}", 3,
         "weight map \"W\" gives 2 values for the mesh's 24 points"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string text =
            "{\"camera\": {},\n\"objects\": [{\"name\": \"Ball\", \"mesh\": {\"type\": \"box\"}, "
            "\"surface\": \"S\", "
            "\"weight_maps\": " +
            std::string(c.weights) +
            "}],\n"
            "\"surfaces\": {\"S\": {\"shader\": {\n\"mask\": {\"texture\": [" +
            c.layer + "]}}}}}";
        try {
            // Reading and building the session both stand inside the try, so a case passes
            // whichever of the two steps refuses the scene, as long as line and message agree.
            preview::SceneDef desc = preview::readSceneText(text, "inline.json");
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
    std::string text =
        "{\"camera\": {},\n\"images\": {\"Wood\": \"wood.png\",\n\"Oak\": \"no-such.png\"}}";
    // The reader accepts a name whose file is missing, so it stays outside the try. Image files
    // are opened when the session is built.
    preview::SceneDef desc = preview::readSceneText(text, scenesDir() + "/tests/inline.json");
    try {
        preview::Session session(desc, modulePath());
        ADD_FAILURE() << "accepted";
    } catch (const preview::SceneError &e) {
        EXPECT_EQ(e.line(), 3) << e.what();
        // The message shows the path after "no-such.png" was joined to the folder of the scene,
        // which tells the user where the file was looked for.
        EXPECT_NE(std::string(e.what()).find("image \"Oak\": cannot read " + scenesDir() +
                                             "/tests/no-such.png"),
                  std::string::npos)
            << e.what();
    }
}

// Follows settings from the scene through the panel into the shader instance, then checks the
// order of the calls the host made. The controls are read by their numeric ids, so this also
// notices when a scene key reaches the wrong control.
TEST(SceneSettings, AppliedThroughThePanelAndDrivenInTheHostsOrder)
{
    preview::SceneDef desc = preview::readSceneText(R"({"camera": {},
      "objects": [{"mesh": {"type": "box"}, "surface": "S"}],
      "surfaces": {"S": {"shader": {"mode": "Color burn", "use_Kt": true, "cap_ch_f": true,
                                     "cap_ch": "Gradient bump input", "Kt": 0.25,
                                     "color": {"keys": [[1, [1, 0, 0]], [31, [0, 0, 1]]]},
                                     "mask": {"texture": [{"kind": "checker"}]}}}}})",
                                                    "inline.json");
    // Declared outside the block so that the list can be checked after the session and its panel
    // are gone.
    std::vector<std::string> calls;
    {
        preview::Session session(desc, modulePath());
        auto panel = session.panel("S");
        ASSERT_TRUE(panel);
        // Asked for right after session.panel("S") opened a panel, so that the ids below are read
        // from this surface's panel.
        hostsim::XPanel *xp = session.host().xpanel().lastPanel();
        ASSERT_NE(xp, nullptr);
        // Uses EXPECT because ASSERT returns without a value and does not compile in a lambda that
        // returns one. A failed read is still reported with the test.
        auto integer = [&](unsigned int id) {
            hostsim::XpValue v;
            EXPECT_TRUE(xp->read(id, v));
            return v.integer;
        };
        // A choice reads as its index in the list and a toggle as 0 or 1, so the texts of the
        // scene appear here as numbers.
        EXPECT_EQ(integer(0x8005), 9);  // "Color burn"
        EXPECT_EQ(integer(0x801a), 1);
        EXPECT_EQ(integer(0x8002), 1);
        EXPECT_EQ(integer(0x8003), 6);
        // The flags are asked of the shader instance and not of the panel, which shows that the
        // settings arrived in the instance too.
        EXPECT_EQ(session.driver().flags(*session.shaders().at(0)->instance),
                  velmora_test::kFlagsTransparent);
        hostsim::XpValue kt;
        ASSERT_TRUE(xp->read(0x8010, kt));
        EXPECT_DOUBLE_EQ(kt.v[0], 0.25);
        hostsim::XpValue color;
        ASSERT_TRUE(xp->read(0x800a, color));
        // The state bits tell how a value is driven: the colour was given keys, so its envelope
        // bit is set, and the mask was given a texture, so its texture bit is set.
        EXPECT_NE(color.state & LWVPSF_ENV, 0);
        hostsim::XpValue mask;
        ASSERT_TRUE(xp->read(0x8001, mask));
        EXPECT_NE(mask.state & LWVPSF_TEX, 0);

        hostsim::RenderOptions o = session.options();
        o.width = o.height = 4;
        session.render(1, o);
        // Copied while the session still lives. The "cleanup S" expected below therefore comes
        // from the end of the render and not from the session being destroyed.
        calls = session.calls();
    }
    // "panel S" stands twice: once for the session applying the scene's settings, once for the
    // panel this test opened. The 4 by 4 render leaves a single "evaluate" entry, so the list does
    // not depend on how many points were shaded.
    const std::vector<std::string> expected = {"load",      "activate ShaderHandler",
                                               "create S",  "panel S",
                                               "panel S",   "init S",
                                               "newTime S", "evaluate",
                                               "cleanup S"};
    EXPECT_EQ(calls, expected);
}

// The preview run with `args`, from the folder `from` when one is given.
const std::string kPreview = VELMORA_PREVIEW_PATH, kGallery = VELMORA_GALLERY_PATH;

// Runs through the shell, so callers may add redirections such as "> file" to `args`, but a path
// with a space in it would be split. With `from`, the shell changes folder before it starts the
// program and opens the error file, while the file is read back from the test's own folder; the
// program and the output folder must then have absolute paths.
int runProgram(const std::string &program, const std::string &args, std::string *err,
               const std::string &from = "")
{
    // Tests run in parallel processes: each keeps its own stderr file.
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Named after the running test. Several runs within one test reuse the file, which works
    // because it is read into `err` before the function returns.
    std::string errFile = velmora_test::outputDir() + "/" + test->name() + "-stderr.txt";
    std::string cmd =
        (from.empty() ? "" : "cd '" + from + "' && ") + program + " " + args + " 2> " + errFile;
    int status = std::system(cmd.c_str());
    std::ifstream in(errFile);
    err->assign(std::istreambuf_iterator<char>(in), {});
    // system() returns a packed wait status, in which exit code 2 appears as 512 on Linux, so the
    // code has to be extracted. A run that did not exit normally gives -1, which equals none of
    // the statuses the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int runPreview(const std::string &args, std::string *err, const std::string &from = "")
{
    return runProgram(VELMORA_PREVIEW_PATH, args, err, from);
}

// Each picture format by its extension, read back as written (JPEG near enough); the
// stats line names its parts; a scene that no light reaches says so, one that a light
// reaches does not.
TEST(PreviewCommand, PicturesByExtensionStatsAndAnUnlitWarning)
{
    std::string dir = velmora_test::outputDir();
    std::string unlit = dir + "/unlit.json", lit = dir + "/lit.json";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file. A named stream still open at the run below could leave the program with a partial
    // scene.
    std::ofstream(unlit) << kMinimal;
    std::ofstream(lit) << R"({"camera": {"position": [0, 1, -4], "target": [0, 0, 0]},
      "lights": [{"type": "distant", "intensity": 1}],
      "objects": [{"mesh": {"type": "sphere"}, "surface": "S"}], "surfaces": {"S": {}}})";
    std::string err;
    preview::Rgb8 reference;
    // PNG has to stay first: the first picture read back becomes the reference the later ones are
    // compared with.
    for (const char *ext : {"png", "tif", "jpg", "exr"}) {
        SCOPED_TRACE(ext);
        std::string out = dir + "/formats." + ext;
        // A picture left by an earlier run would otherwise be read back as if this run had written
        // it.
        std::filesystem::remove(out);
        ASSERT_EQ(
            runPreview(lit + " -o " + out + " --size 24x16 --threads 2 --quiet --stats", &err), 0)
            << err;
        // The counterpart of the unlit scene at the end: one light is enough to keep the warning
        // away.
        EXPECT_EQ(err.find("met no light"), std::string::npos) << err;
        for (const char *part : {"load ", "import ", "build ", "frame ", " camera, ", " shadow, ",
                                 " shader, ", " a second;", " drawn as fans;", "peak memory "})
            EXPECT_NE(err.find(part), std::string::npos) << part << " in " << err;
        if (std::string(ext) == "exr") continue;  // linear, read in its own test
        preview::Rgb8 img;
        ASSERT_TRUE(preview::readRgb8(out, img, &err)) << err;
        ASSERT_EQ(img.width, 24);
        ASSERT_EQ(img.height, 16);
        if (reference.rgb.empty()) {
            reference = img;
            continue;
        }
        int worst = 0;
        for (std::size_t i = 0; i < img.rgb.size(); ++i)
            worst = std::max(worst, std::abs(img.rgb[i] - reference.rgb[i]));
        // JPEG is lossy, so a channel may be off by up to 40 of 255. TIFF may differ from the PNG
        // by at most 1, which allows for rounding and nothing more.
        EXPECT_LE(worst, std::string(ext) == "jpg" ? 40 : 1) << "as the PNG shows it";
    }
    // An unlit scene is a warning and not an error: the status stays 0, and --quiet does not
    // suppress the message.
    ASSERT_EQ(runPreview(unlit + " -o " + dir + "/unlit.png --size 24x16 --quiet", &err), 0) << err;
    EXPECT_NE(err.find("the render met no light and no ambient"), std::string::npos) << err;
}

TEST(PreviewCommand, ABrokenSceneExitsWithStatusTwoAndRendersNothing)
{
    std::string dir = velmora_test::outputDir();
    std::string scene = dir + "/broken.json", png = dir + "/broken.png";
    std::ofstream(scene) << "{\n  \"camera\": {},\n  \"objects\": [{\"mesh\": {\"type\": "
                            "\"sphere\", \"radius\": -1}}]\n}\n";
    // Without this, a picture from an earlier run would make the check for its absence fail.
    std::filesystem::remove(png);
    std::string err;
    EXPECT_EQ(runPreview(scene + " -o " + png, &err), 2);
    EXPECT_NE(err.find(scene + ":3: a radius must lie between"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(png));
}

// The shortest full path through the command: scene in, PNG out. The scene gives no image size, so
// the 20 by 10 read back can come from --size alone.
TEST(PreviewCommand, RendersASceneToAPng)
{
    std::string dir = velmora_test::outputDir();
    std::string scene = dir + "/small.json", png = dir + "/small.png";
    std::ofstream(scene) << kMinimal;
    std::filesystem::remove(png);
    std::string err;
    ASSERT_EQ(runPreview(scene + " -o " + png + " --size 20x10 --threads 2 --quiet", &err), 0)
        << err;
    preview::Rgb8 img;
    std::string error;
    ASSERT_TRUE(preview::readRgb8(png, img, &error)) << error;
    EXPECT_EQ(img.width, 20);
    EXPECT_EQ(img.height, 10);
}

// With --panel the listing goes to standard output and one picture per tab goes to files named
// from the stem, such as panel-of-S-Mask.png.
TEST(PreviewCommand, PanelPrintsAndDrawsASurfacesOptions)
{
    std::string dir = velmora_test::outputDir();
    std::string scene = dir + "/panel.json", stem = dir + "/panel-of-S",
                out = dir + "/panel-stdout.txt";
    std::ofstream(scene)
        << R"({"camera": {}, "objects": [{"mesh": {"type": "box"}, "surface": "S"}],
                                "surfaces": {"S": {"shader": {"use_Kd": true, "mode": "Lighten"}}}})";
    std::string err;
    // The shell redirection inside the arguments catches the listing; runProgram adds its own for
    // standard error behind it, so the two streams stay apart.
    ASSERT_EQ(runPreview(scene + " --panel S --panel-out " + stem + " > " + out, &err), 0) << err;
    std::ifstream in(out);
    std::string listing((std::istreambuf_iterator<char>(in)), {});
    // VELMORA_VERSION is a string literal that the compiler joins with its neighbours, so the
    // title has to carry the version this test was built with.
    EXPECT_NE(listing.find("Orvik's Velmora Shader version " VELMORA_VERSION " Options"),
              std::string::npos)
        << listing;
    EXPECT_NE(listing.find("Lighten"), std::string::npos) << listing;
    for (const char *tab : {"Surface", "Affect", "Mask"})
        EXPECT_TRUE(std::filesystem::exists(stem + "-" + tab + ".png")) << tab;
    EXPECT_EQ(runPreview(scene + " --panel Nope > " + out, &err), 2);
    EXPECT_NE(err.find("\"Nope\" has no shader"), std::string::npos) << err;
}

// The layer test scene with the shader block of "Layered" replaced.
std::string layerSceneWith(const nlohmann::json &shader, const std::string &path)
{
    // The shader block is replaced as a whole, not merged, so nothing of the original settings is
    // left unless the caller gives it again. operator[] adds a key that is not there: if "Layered"
    // were renamed in layer.json, this would quietly add a second surface instead of failing. The
    // path is returned for use in a command line.
    std::ifstream in(scenesDir() + "/tests/layer.json");
    nlohmann::json scene = nlohmann::json::parse(in);
    scene["surfaces"]["Layered"]["shader"] = shader;
    std::ofstream(path) << scene.dump(1);
    return path;
}

std::string readFile(const std::string &path)
{
    // Opened as binary so that pictures and settings come back byte for byte. A file that cannot
    // be opened gives an empty string, which is why callers that compare renders assert the exit
    // status first.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Renders the scene, saves its shader settings, loads them into a copy of the scene whose block
// holds nothing but "stored", and renders again. The two PNG files must be identical, so a setting
// that is lost or rounded visibly on the way shows up.
TEST(PreviewCommand, SavedSettingsLoadedBackRenderTheSameInEitherForm)
{
    std::string dir = velmora_test::outputDir(), err;
    std::string original = scenesDir() + "/tests/layer.json";
    // Shared by both renders, since their files can be equal only at the same size.
    const std::string size = " --size 32x24 --threads 2 --quiet";
    ASSERT_EQ(runPreview(original + " -o " + dir + "/layer-original.png" + size, &err), 0) << err;
    std::string expected = readFile(dir + "/layer-original.png");
    // The leading space belongs to the option, as the text is appended straight to the command
    // line; without an option the settings are saved in binary form.
    for (const char *form : {"", " --text"}) {
        SCOPED_TRACE(*form ? "text" : "binary");
        std::string stored = dir + "/layered" + (*form ? ".txt" : ".bin");
        ASSERT_EQ(runPreview(original + " --save-settings Layered " + stored + form, &err), 0)
            << err;
        // nlohmann/json reads a list of key and value pairs in braces as an object, so this is
        // {"stored": "<path>"}.
        std::string scene = layerSceneWith({{"stored", stored}}, dir + "/layer-stored.json");
        std::string png = dir + "/layer-stored.png";
        ASSERT_EQ(runPreview(scene + " -o " + png + size, &err), 0) << err;
        // Comparing bytes works because this scene renders the same on every run: nothing in it
        // draws on the shader's shared random state.
        EXPECT_EQ(readFile(png), expected);
    }
}

// Stored settings act as a base whatever place "stored" has in the block. nlohmann/json writes
// keys in sorted order, so "mode" stands before "stored" in the file, and yet "Multiply" must win
// over the stored mode.
TEST(PreviewCommand, StoredSettingsComeFirstAndTheBlocksOtherKeysApplyOverThem)
{
    std::string dir = velmora_test::outputDir(), err;
    std::string stored = dir + "/layered-first.txt", again = dir + "/layered-again.txt";
    ASSERT_EQ(
        runPreview(scenesDir() + "/tests/layer.json --save-settings Layered " + stored + " --text",
                   &err),
        0)
        << err;
    std::string scene =
        layerSceneWith({{"mode", "Multiply"}, {"stored", stored}}, dir + "/layer-over.json");
    // Saving the result again makes it readable: the second file holds the settings as the shader
    // has them after both steps.
    ASSERT_EQ(runPreview(scene + " --save-settings Layered " + again + " --text", &err), 0) << err;
    std::map<std::string, int> got;
    for (const auto &item : velmora_test::storedItems(hostsim::IoForm::Text, readFile(again)))
        got[item.key] = item.value;
    // 3 is the number "Multiply" is saved as. A key that is not in the file reads as 0 through
    // operator[], so a setting that was lost fails these checks too.
    EXPECT_EQ(got["mode"], 3) << "set after the stored settings";
    EXPECT_EQ(got["use_gloss"], 1) << "from the stored settings";
    EXPECT_EQ(got["use_color"], 1);

    std::string missing =
        layerSceneWith({{"stored", dir + "/no-such-file.txt"}}, dir + "/layer-missing.json");
    EXPECT_EQ(runPreview(missing + " --save-settings Layered " + again, &err), 2);
    // The file at fault is the settings file, but the error names the scene that refers to it,
    // since that is where the name has to be corrected.
    EXPECT_NE(err.find("layer-missing.json:"), std::string::npos) << err;
    EXPECT_NE(err.find("cannot open the stored settings"), std::string::npos) << err;
    EXPECT_EQ(runPreview(scenesDir() + "/tests/layer.json --save-settings Floor " + again, &err),
              2);
    EXPECT_NE(err.find("\"Floor\" carries no shader"), std::string::npos) << err;
}

// Stored settings name their images relative to their own folder: a look saved beside
// its picture renders the same from a scene in another folder, run from a third; and
// that picture is an input of the render, which no output may replace.
TEST(PreviewCommand, StoredSettingsFindTheirImagesBesideThemAndNeverOverwriteThem)
{
    namespace fs = std::filesystem;
    std::string dir = velmora_test::outputDir() + "/stored-images", err;
    // Removes the pictures and settings of an earlier run, which would otherwise be found where
    // this run should have written its own.
    fs::remove_all(dir);
    fs::create_directories(dir + "/look");
    fs::create_directories(dir + "/scene");
    fs::copy_file(scenesDir() + "/tests/wood.png", dir + "/look/wood.png");
    // Both scenes share camera, light and object, so a difference between their pictures can come
    // from the surface alone.
    const std::string frame = R"("camera": {"position": [0, 3, -0.5], "target": [0, 0, 0]},
        "lights": [{"type": "distant", "rotation": [20, 70, 0]}],
        "objects": [{"mesh": {"type": "plane", "size": [2, 2]}, "surface": "S"}],)";
    std::ofstream(dir + "/look/look.json") << "{" << frame << R"(
        "images": {"Wood": "wood.png"},
        "surfaces": {"S": {"shader": {"mode": "Mix", "mask": 1.0, "color": {"value": [0, 0, 0],
            "texture": [{"kind": "image", "image": "Wood", "projection": "planar", "axis": "y", "size": [2, 2, 2]}]}}}}})";
    // This scene has no "images" of its own. The picture can be found only through the settings
    // file, whose path is relative to the scene's folder.
    std::ofstream(dir + "/scene/scene.json") << "{" << frame << R"(
        "surfaces": {"S": {"shader": {"stored": "../look/look.settings"}}}})";
    const std::string size = " --size 16x12 --threads 2 --quiet";
    // Both forms are saved under the same name, look.settings, and the scene says nothing about
    // the form, so the loader has to recognise it from the file itself.
    for (const char *form : {"", " --text"}) {
        SCOPED_TRACE(*form ? "text" : "binary");
        // Saved and rendered from the look's parent, so the scene names its image "look/wood.png".
        ASSERT_EQ(
            runPreview("look/look.json --save-settings S look/look.settings" + std::string(form),
                       &err, dir),
            0)
            << err;
        ASSERT_EQ(runPreview("look/look.json -o look.png" + size, &err, dir), 0) << err;
        // Run from the folder above, so the working folder is neither the scene's nor the look's.
        // A path taken relative to the working folder would miss the image here.
        ASSERT_EQ(runPreview("stored-images/scene/scene.json -o stored-images/stored.png" + size,
                             &err, dir + "/.."),
                  0)
            << err;
        // Compared inside EXPECT_TRUE, so that a mismatch prints the sentence below and not the
        // bytes of two PNG files.
        EXPECT_TRUE(readFile(dir + "/stored.png") == readFile(dir + "/look.png"))
            << "the stored look renders the same";

        // The scene does not mention wood.png, so the check for overwritten inputs must also cover
        // images that come in through stored settings.
        EXPECT_EQ(runPreview("scene/scene.json -o look/wood.png" + size, &err, dir), 2);
        EXPECT_NE(err.find("would overwrite an input of the render"), std::string::npos) << err;
        EXPECT_TRUE(readFile(dir + "/look/wood.png") == readFile(scenesDir() + "/tests/wood.png"))
            << "the image keeps its pixels";
    }
    // The picture shows in the render: without it the same scene renders otherwise.
    fs::rename(dir + "/look/wood.png", dir + "/wood-away.png");
    // A missing image behind stored settings does not stop the render: the status stays 0. An
    // image the scene names itself does stop it, as the test of unreadable images shows.
    ASSERT_EQ(runPreview("scene/scene.json -o without.png" + size, &err, dir), 0) << err;
    EXPECT_FALSE(readFile(dir + "/without.png") == readFile(dir + "/look.png"))
        << "the picture shows in the render";
}

// Command lines the preview refuses: each on standard error with status 2, nothing
// rendered; help and version on standard output with status 0.
TEST(PreviewCommand, CommandLinesAreCheckedWhole)
{
    std::string dir = velmora_test::outputDir();
    std::string scene = dir + "/cli.json", png = dir + "/cli.png";
    std::ofstream(scene) << kMinimal;
    // The arguments are std::string because they contain the path of the scene, which is known at
    // run time.
    struct Case {
        const char *name;
        std::string args;
        int status;
        std::string says;  // on standard error
    };
    // Numbers are chosen to catch silent narrowing: 4294967297 is 2^32 + 1 and would become 1
    // sample if it were cut to 32 bits. "10x10junk", "3x" and "0x10" start with a valid number, so
    // a parser that stops at the first foreign character would accept them.
    const Case cases[] = {
        {"no scene", "", 2, "scene is required"},
        {"trailing junk in a size", scene + " --size 10x10junk", 2, "\"10x10junk\" is not WxH"},
        {"size without height", scene + " --size 10x", 2, "\"10x\" is not WxH"},
        {"size beyond the limit", scene + " --size 16385x2", 2, "\"16385x2\" is not WxH"},
        {"frame beyond 64 bits", scene + " --frame 18446744073709551615", 2,
         "\"18446744073709551615\" is not a frame from -1000000 to 1000000"},
        {"frame with junk", scene + " --frame=3x", 2, "\"3x\" is not a frame"},
        {"hexadecimal frame", scene + " --frame 0x10", 2, "\"0x10\" is not a frame"},
        {"frame not a number", scene + " --frame nan", 2, "\"nan\" is not a frame"},
        {"no threads", scene + " --threads 0", 2, "\"0\" is not a whole number from 1 to 1024"},
        {"samples beyond 32 bits", scene + " --samples 4294967297", 2,
         "\"4294967297\" is not a whole number"},
        {"unknown option", scene + " --colour", 2, "--colour"},
        {"two scenes", scene + " " + scene, 2, ""},
        {"unknown picture format", scene + " -o " + dir + "/cli.bmp", 2, "unknown picture format"},
        {"a folder that is not there",
         scene + " --size 4x4 --quiet -o " + dir + "/no-such-dir/cli.png", 2,
         "cannot write " + std::string(dir) + "/no-such-dir/cli.png: its folder " +
             std::string(dir) + "/no-such-dir does not exist"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Removed before each case, so that its absence afterwards speaks for that case and not
        // for an earlier one.
        std::filesystem::remove(png);
        std::string err;
        EXPECT_EQ(runPreview(c.args + " > " + dir + "/cli-stdout.txt", &err), c.status) << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_FALSE(std::filesystem::exists(png));
    }
    for (const char *flag : {"--help", "--version"}) {
        std::string err, out = dir + "/cli-stdout.txt";
        EXPECT_EQ(runPreview(std::string(flag) + " > " + out, &err), 0) << flag;
        std::ifstream in(out);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(text.find("velmora-preview"), std::string::npos) << flag << ": " << text;
        // Help and version are results and not errors, so their text belongs on standard output
        // and nothing may appear on standard error.
        EXPECT_TRUE(err.empty()) << flag << ": " << err;
    }
    std::string err;
    // The same options written as --name=value must work too; the width of 6 read back shows that
    // the value was taken.
    EXPECT_EQ(runPreview(scene + " --size=6x4 --samples=1 --quiet --output=" + png, &err), 0)
        << err;
    preview::Rgb8 img;
    std::string error;
    ASSERT_TRUE(preview::readRgb8(png, img, &error)) << error;
    EXPECT_EQ(img.width, 6);
}

// No render overwrites what it reads: a scene named like a picture keeps its text, an
// output that is an input (by name or by a link) is refused, and no temporary is left.
TEST(PreviewCommand, NothingReadIsOverwritten)
{
    namespace fs = std::filesystem;
    std::string dir = velmora_test::outputDir() + "/overwrite";
    fs::remove_all(dir);
    fs::create_directories(dir);
    // A scene whose name ends in .png: an output name made by changing the extension to .png would
    // be the scene itself.
    std::string scene = dir + "/scene.png";
    std::ofstream(scene) << kMinimal;
    std::string err;
    // No -o is given, so the program chooses the output name. It must avoid the scene and write
    // scene.render.png.
    ASSERT_EQ(runPreview(scene + " --size 4x4 --quiet", &err), 0) << err;
    std::ifstream in(scene);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), kMinimal)
        << "the scene keeps its text";
    EXPECT_TRUE(fs::exists(dir + "/scene.render.png"));

    std::ofstream(dir + "/ring.obj") << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    std::string withMesh = dir + "/mesh.json";
    std::ofstream(withMesh)
        << R"({"camera": {}, "objects": [{"mesh": {"type": "obj", "file": "ring.obj"}, "surface": "S"}],
                                   "surfaces": {"S": {}}})";
    // The links end in .png so that the output passes as a picture, and the refusal has to come
    // from finding out which file the link leads to.
    fs::create_symlink(dir + "/ring.obj", dir + "/link-to-mesh.png");
    fs::create_symlink(modulePath(), dir + "/link-to-module.png");
    // A scene that reads an image and a file of stored settings.
    fs::copy_file(scenesDir() + "/tests/wood.png", dir + "/wood.png");
    std::string err0;
    // The settings file has to exist before files.json is used, since that scene loads it.
    ASSERT_EQ(
        runPreview(scenesDir() + "/tests/layer.json --save-settings Layered " + dir + "/stored.bin",
                   &err0),
        0)
        << err0;
    std::string withFiles = dir + "/files.json";
    std::ofstream(withFiles) << R"({"camera": {}, "images": {"Wood": "wood.png"},
                                    "objects": [{"mesh": {"type": "obj", "file": "ring.obj"}, "surface": "S"}],
                                    "surfaces": {"S": {"shader": {"stored": "stored.bin"}}}})";
    // Meshes with side files: an OBJ's material library, a glTF's buffer.
    const std::string mtl = "newmtl Paint\nKd 0.5 0.5 0.5\n";
    std::ofstream(dir + "/lib.mtl") << mtl;
    std::ofstream(dir + "/tri.obj")
        << "mtllib lib.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl Paint\nf 1 2 3\n";
    // Nine floats of 4 bytes make the 36 bytes that the glTF's byteLength declares: three points
    // of three coordinates. They are copied as they lie in memory, which matches the little-endian
    // order glTF requires on little-endian machines.
    std::string triBin;
    for (float f : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f})
        triBin.append(reinterpret_cast<const char *>(&f), sizeof f);
    std::ofstream(dir + "/tri.bin", std::ios::binary) << triBin;
    std::ofstream(dir + "/tri.gltf")
        << R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}],
        "nodes": [{"mesh": 0}], "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}],
        "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                       "min": [0, 0, 0], "max": [1, 1, 0]}],
        "bufferViews": [{"buffer": 0, "byteLength": 36}],
        "buffers": [{"uri": "tri.bin", "byteLength": 36}]})";
    // Reads files at second hand: the material library through tri.obj and the buffer through
    // tri.gltf. The scene itself names neither, yet both count as inputs.
    std::string sides = dir + "/sides.json";
    std::ofstream(sides) << R"({"camera": {"position": [0, 0, -3]}, "images": {"Wood": "wood.png"},
        "objects": [{"name": "Obj", "mesh": {"type": "obj", "file": "tri.obj"}, "surface": "S"},
                    {"name": "Gl", "mesh": {"type": "gltf", "file": "tri.gltf"}, "surface": "S"}],
        "surfaces": {"S": {"shader": {"mode": "Add"}}}})";
    struct Case {
        const char *name;
        std::string args;
        // A reference and not a copy, because the loop recognises the gallery by the address of
        // this string. Cases that name no program run the preview.
        const std::string &program = kPreview;
    };
    // Inputs are reached by their own name, by a path with "..", by links and through other files,
    // and the outputs are pictures, saved settings and a saved object, so the check has to cover
    // each kind of output and compare files rather than spellings.
    const Case cases[] = {
        {"the scene by its own name", scene + " -o " + scene},
        {"the scene by another spelling", scene + " -o " + dir + "/../overwrite/scene.png"},
        {"a mesh through a link", withMesh + " -o " + dir + "/link-to-mesh.png"},
        {"the module through a link", withMesh + " -o " + dir + "/link-to-module.png"},
        {"an image of the scene", withFiles + " -o " + dir + "/wood.png"},
        {"the stored settings the scene loads",
         withFiles + " --save-settings S " + dir + "/stored.bin"},
        {"an OBJ's material library by stored settings",
         sides + " --save-settings S " + dir + "/lib.mtl"},
        {"a glTF's buffer by a saved object", sides + " --save-object Obj " + dir + "/tri.bin"},
        {"the gallery onto its scene", sides + " -o " + sides + ".png", kGallery},
        {"the gallery onto the scene's image", sides + " -o " + dir + "/wood.png", kGallery},
        {"the gallery onto a mesh's side file", sides + " -o " + dir + "/lib-link.png", kGallery},
    };
    // These two links must exist before the loop runs. Without them the gallery's output would be
    // a new file, which overwrites nothing and would be accepted.
    fs::create_symlink(sides, sides + ".png");
    fs::create_symlink(dir + "/lib.mtl", dir + "/lib-link.png");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const bool gallery = &c.program == &kGallery;
        // The size and quiet options are added for the preview alone; the gallery is run with just
        // its scene and output.
        EXPECT_EQ(runProgram(c.program, c.args + (gallery ? "" : " --size 4x4 --quiet"), &err), 2);
        EXPECT_NE(err.find("would overwrite an input of the render"), std::string::npos) << err;
    }
    // Status and message are not enough: the files are read again to show that nothing was written
    // before the refusal.
    EXPECT_EQ(readFile(dir + "/lib.mtl"), mtl);
    EXPECT_EQ(readFile(dir + "/tri.bin"), triBin);
    {
        std::ifstream a(dir + "/wood.png", std::ios::binary),
            b(scenesDir() + "/tests/wood.png", std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(a)), {}),
                  std::string((std::istreambuf_iterator<char>(b)), {}))
            << "the image keeps its pixels";
    }
    std::ifstream mesh(dir + "/ring.obj");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(mesh)), {}),
              "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    // A temporary file carries ".partial-" in its name. None may stay behind in the folder,
    // neither from the render that succeeded nor from the ones that were refused.
    for (const auto &entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().string().find(".partial-"), std::string::npos) << entry.path();
}

// Frame ranges and the names of a sequence's pictures.
TEST(PreviewCommand, SequencesAreNamedByFrame)
{
    struct Range {
        const char *text;
        bool ok;
        // Compared only when `ok` is true; for refused texts the zeros merely fill the row.
        int first, last, step;
    };
    // A minus sign can be a sign or the separator: "-4--2" runs from -4 to -2. A range that runs
    // backwards, a step of 0, an open end and a frame past the limit of 1000000 passed below are
    // refused.
    const Range ranges[] = {
        {"1-5", true, 1, 5, 1},        {"1-10:3", true, 1, 10, 3}, {"-4--2", true, -4, -2, 1},
        {"3-3", true, 3, 3, 1},        {"5-1", false, 0, 0, 0},    {"1-5:0", false, 0, 0, 0},
        {"1-", false, 0, 0, 0},        {"1-5:2x", false, 0, 0, 0}, {"1.5-3", false, 0, 0, 0},
        {"1-2000000", false, 0, 0, 0},
    };
    for (const Range &r : ranges) {
        preview::FrameRange f;
        ASSERT_EQ(preview::parseFrameRange(r.text, 1000000, f), r.ok) << r.text;
        if (r.ok) {
            EXPECT_TRUE(f.first == r.first && f.last == r.last && f.step == r.step) << r.text;
        }
    }
    struct Name {
        const char *pattern;
        int frame;
        const char *name;  // null: refused
    };
    // Without a placeholder the frame goes before the extension with four digits, and the dot in
    // the folder name "dir.v2" does not count as one. The digits are padded apart from the sign:
    // -5 with %03d gives -005, where printf would give -05. Exactly one %d form is allowed, "%%"
    // stands for a percent sign, and %s or %n is refused.
    const Name names[] = {
        {"out.png", 7, "out.0007.png"}, {"out.%04d.png", 7, "out.0007.png"},
        {"f%d.exr", 12, "f12.exr"},     {"dir.v2/out", 3, "dir.v2/out.0003"},
        {"a%03d.png", -5, "a-005.png"}, {"50%%-%02d.png", 1, "50%-01.png"},
        {"%d-%d.png", 1, nullptr},      {"%s.png", 1, nullptr},
        {"%n.png", 1, nullptr},
    };
    for (const Name &n : names) {
        std::string out;
        ASSERT_EQ(preview::frameFileName(n.pattern, n.frame, out), n.name != nullptr) << n.pattern;
        if (n.name) {
            EXPECT_EQ(out, n.name) << n.pattern;
        }
    }

    std::string dir = velmora_test::outputDir();
    std::string scene = dir + "/seq.json";
    std::ofstream(scene) << kMinimal;
    // Removes the two pictures of an earlier run, so that finding them afterwards proves that this
    // run wrote them.
    for (int f : {2, 4}) std::filesystem::remove(dir + "/seq." + std::to_string(f) + ".png");
    std::string err;
    // From 2 to 5 in steps of 2 gives the frames 2 and 4; the next one, 6, lies past the end.
    ASSERT_EQ(runPreview(scene + " --frames 2-5:2 --size 4x4 --quiet -o " + dir +
                             "/seq.%d.png > /dev/null",
                         &err),
              0)
        << err;
    EXPECT_TRUE(std::filesystem::exists(dir + "/seq.2.png"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/seq.4.png"));
    // A range and a single frame contradict each other, so giving both is refused and neither
    // silently wins.
    EXPECT_EQ(runPreview(scene + " --frames 2-5 --frame 3", &err), 2);
}

// The README's table of settings is the module's own, as --list-settings prints it.
TEST(PreviewCommand, ListedSettingsAreTheReadmesTable)
{
    std::string dir = velmora_test::outputDir(), out = dir + "/settings.md", err;
    ASSERT_EQ(runPreview("--list-settings > " + out, &err), 0) << err;
    std::ifstream listed(out), readme(std::string(VELMORA_SOURCE_DIR) + "/README.md");
    std::string table((std::istreambuf_iterator<char>(listed)), {}),
        text((std::istreambuf_iterator<char>(readme)), {});
    // One row is checked word for word, so an empty listing cannot pass by matching an empty table
    // in the README.
    EXPECT_NE(table.find("| `mode` | Compose mode | (above the tabs) | choice | Mix |"),
              std::string::npos)
        << table;
    const std::string start = "<!-- settings: velmora-preview --list-settings -->\n";
    auto a = text.find(start), b = text.find("<!-- end of settings -->");
    // Both markers must be found before the next line computes with their positions; npos in that
    // arithmetic would give a meaningless range.
    ASSERT_TRUE(a != std::string::npos && b != std::string::npos);
    // Takes the text from just behind the start marker, including its line break, up to the end
    // marker. It must equal the listing exactly, so a changed setting fails here until the README
    // is updated with the script.
    EXPECT_EQ(text.substr(a + start.size(), b - a - start.size()), table)
        << "run scripts/update-readme-settings.sh";
}

// velmora-panel takes the scene files' keys; an edit it cannot take exits with status 2
// and writes nothing.
TEST(PanelCommand, EditsByKeyAndNothingWrittenOnABadOne)
{
    namespace fs = std::filesystem;
    std::string dir = velmora_test::outputDir() + "/panel-tool";
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Both streams go to files beside the folder and not into it, since the cases below require
    // the folder to stay empty. The two texts are joined, so a message is found on whichever
    // stream it was printed.
    auto run = [&](const std::string &args, std::string *out) {
        std::string outFile = dir + "/../panel-tool-stdout.txt",
                    errFile = dir + "/../panel-tool-stderr.txt";
        int status = std::system(
            (std::string(VELMORA_PANEL_PATH) + " " + args + " > " + outFile + " 2> " + errFile)
                .c_str());
        std::ifstream o(outFile), e(errFile);
        *out = std::string((std::istreambuf_iterator<char>(o)), {}) +
               std::string((std::istreambuf_iterator<char>(e)), {});
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    struct Case {
        const char *name;
        std::string args;
        const char *says;
    };
    // The numbers and values follow the scene tests: 4294967299 is 2^32 + 3, so a cut to 32 bits
    // would still not make it a toggle, and 1e400 has no finite double.
    const Case cases[] = {
        {"unknown key", "--set moed=Add", "unknown setting \"moed\" (did you mean \"mode\"?)"},
        {"a toggle given a number", "--set use_Kd=4294967299",
         "\"use_Kd\" is a toggle: give true or false"},
        {"a choice not listed", "--set mode=Blend", "\"Blend\" is not an entry of \"mode\""},
        {"a value with junk", "--set Kd=0.5x",
         "\"Kd\" is a value: give a number or a color, not \"0.5x\""},
        {"a value beyond a double", "--set Kd=1e400", "not \"1e400\""},
        {"two components", "--set color=1,0", "\"color\" is a value: give a number or a color"},
        {"a disabled control", "--set cap_ch=Diffuse", "is disabled"},
        {"not KEY=VALUE", "--set mode", "is not KEY=VALUE"},
        {"unknown option", "--colour", "--colour"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        // A valid edit comes before the bad one, so this also shows that the edits are taken
        // together: the good one is not written when a later one fails.
        EXPECT_EQ(run("--out " + dir + " --set use_Kd=true " + c.args, &out), 2);
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        EXPECT_TRUE(fs::is_empty(dir)) << "nothing is written";
    }
    std::string out;
    // The quotes keep the label with its space together as one argument in the shell. The label is
    // given without its colon and the choice in lower case.
    ASSERT_EQ(run("--out=" + dir + " --set \"Compose mode=screen\" --set use_Kd=true --set Kd=0.25",
                  &out),
              0)
        << out;
    EXPECT_NE(out.find("Compose mode:                Screen"), std::string::npos) << out;
    // 0.25 is listed as 25.0 %, and the row reads "enabled" with use_Kd switched on.
    EXPECT_NE(out.find("Diffuse:                     25.0 %                   enabled"),
              std::string::npos)
        << out;
    EXPECT_TRUE(fs::exists(dir + "/panel.txt"));
    EXPECT_EQ(run("--help", &out), 0);
    EXPECT_NE(out.find("Usage: velmora-panel"), std::string::npos) << out;
}

// The gallery's own settings (a full mask for the layer alone, each mode) take the place
// of the scene's whether the scene names them by key or by label: a mask given a
// texture by its label does not stay on the layer's tile. The sheet is the same either way.
TEST(GalleryCommand, ASettingNamedByItsLabelIsReplacedAsByItsKey)
{
    std::string dir = velmora_test::outputDir();
    // Writes a scene, runs the gallery on it and reads the sheet back. The picture is returned
    // through a parameter because ASSERT needs a function without a return value. A failed ASSERT
    // leaves just this lambda, so the test goes on to the size comparison.
    auto sheetOf = [&](const std::string &name, const std::string &shader, preview::Rgb8 &img) {
        std::string scene = dir + "/gallery-" + name + ".json",
                    sheet = dir + "/gallery-" + name + ".png";
        std::ofstream(scene)
            << R"({"image": {"width": 8, "height": 6}, "camera": {"position": [0, 0, -3]},
          "lights": [{"type": "distant"}],
          "objects": [{"mesh": {"type": "sphere"}, "surface": "S"}],
          "surfaces": {"S": {"color": [0, 0, 1], "shader": )"
            << shader << "}}}";
        std::string cmd = std::string(VELMORA_GALLERY_PATH) + " " + scene + " -o " + sheet +
                          " --columns 4 > /dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << name;
        std::string error;
        ASSERT_TRUE(preview::readRgb8(sheet, img, &error)) << error;
    };
    // Begins in the middle of a key: the callers put {"mask or {"effect MASK in front, and the
    // quote here closes it. The checker is 0 in both fields, so if this mask stayed on the layer's
    // tile, the yellow layer would vanish and the blue base would show.
    const std::string settings =
        R"(": {"value": 0, "texture": [{"kind": "checker", "a": 0, "b": 0}]},
          "color": [1, 1, 0], "Compose mode": "Add"})";
    preview::Rgb8 byKey, byLabel;
    sheetOf("by-key", R"({"mask)" + settings, byKey);
    sheetOf("by-label", R"({"effect MASK)" + settings, byLabel);
    ASSERT_EQ(byKey.rgb.size(), byLabel.rgb.size());
    EXPECT_TRUE(byKey.rgb == byLabel.rgb) << "the same sheet by key and by label";
    // The layer's tile (the second) is the layer alone, not the base's blue.
    const std::size_t centre = 3 * ((22 + 3) * static_cast<std::size_t>(byLabel.width) + 8 + 4);
    // The sheet is 32 pixels wide, with 22 rows of label above a tile. Row 22 + 3 = 25 and column
    // 8 + 4 = 12 are the middle of the second tile, and 3 * (25 * 32 + 12) = 2436 is the index of
    // its red value. The base is pure blue, so a high red can come only from the layer.
    EXPECT_GT(byLabel.rgb[centre], 100) << "red of the yellow layer at the layer tile's centre";
}

// The gallery writes its sheet where it is told: a tile for the base alone, one for the
// layer alone and one for each compose mode.
TEST(GalleryCommand, WritesTheSheetWhereItIsTold)
{
    std::string dir = velmora_test::outputDir(), scene = dir + "/gallery.json",
                sheet = dir + "/gallery-sheet.png";
    std::ofstream(scene)
        << R"({"image": {"width": 8, "height": 6}, "camera": {"position": [0, 0, -3]},
      "objects": [{"mesh": {"type": "sphere"}, "surface": "S"}], "surfaces": {"S": {"shader": {"mode": "Add"}}}})";
    std::filesystem::remove(sheet);
    std::string cmd = std::string(VELMORA_GALLERY_PATH) + " " + scene + " -o " + sheet +
                      " --columns 4 > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    preview::Rgb8 img;
    std::string error;
    ASSERT_TRUE(preview::readRgb8(sheet, img, &error)) << error;
    // Four columns of 8 pixels give 32, and 16 tiles in rows of four give 4 * (6 + 22) = 112 rows.
    // A new compose mode adds a tile and with it a fifth row, so the height changes here.
    EXPECT_EQ(img.width, 4 * 8);
    EXPECT_EQ(img.height, 4 * (6 + 22)) << "16 tiles: base, layer and 14 modes, with their labels";
    // The gallery refuses a .tif name with status 2, although the preview command writes that
    // format.
    std::string bad =
        std::string(VELMORA_GALLERY_PATH) + " " + scene + " -o " + dir + "/sheet.tif 2> /dev/null";
    int status = std::system(bad.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
}

}  // namespace
