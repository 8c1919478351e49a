// LightWave objects in the preview: an object saved with its shader block and rendered
// back the same, another shader's block kept, a block too large refused with nothing
// written, the description an artist reads, and a subpatch object beside its cage.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <assimp/scene.h>
#include <assimp/Importer.hpp>

#include "golden_image.h"
#include "image_file.h"
#include "io/block_io.h"
#include "io/lwo_file.h"
#include "lightwave_object.h"
#include "lwo_bytes.h"
#include "one_surface_object.h"
#include "session.h"
#include "test_files.h"

namespace lwo = hostsim::lwo;

// A square facing the camera, two units across.
const std::vector<std::array<float, 3>> kQuad = {{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0}};

using velmora_test::modulePath;
using velmora_test::readAll;
using velmora_test::writeAll;

namespace {

std::string testDir() { return velmora_test::caseDir("lwo"); }

// The JSON is parsed from memory and nothing is written as scene.json. The path gives the scene a
// name for its messages and a folder from which relative files such as "ball.lwo" are found. A
// refused scene leaves here as a SceneError, which some tests catch.
std::unique_ptr<preview::Session> session(const std::string &dir, const std::string &json)
{
    return std::make_unique<preview::Session>(preview::readSceneText(json, dir + "/scene.json"),
                                              modulePath());
}

// Works on a copy of the session's options, so the thread count set here does not stay with the
// session; the frame is the one the scene asks for.
hostsim::RenderImage render(preview::Session &s)
{
    hostsim::RenderOptions o = s.options();
    o.threads = 2;
    return s.render(o.frame, o);
}

// A fragment of a JSON object, not a whole one: it ends in a comma and must be followed by another
// member, as sceneOf does.
const char kView[] = R"("image": {"width": 48, "height": 36, "samples": 2},
  "camera": {"position": [0, 0.6, -3.2], "target": [0, 0, 0], "fov": 40},
  "lights": [{"name": "Key", "type": "distant", "rotation": [30, 35, 0], "intensity": 1.0}],)";

// Both arguments are pasted in as they are, as JSON members or elements with their own commas. An
// empty `surfaces` gives an empty object, so that the surfaces come from the mesh file alone.
std::string sceneOf(const std::string &objects, const std::string &surfaces)
{
    return std::string("{") + kView + "\n  \"objects\": [" + objects + "],\n  \"surfaces\": {" +
           surfaces + "}}";
}

// The object is named "Ball" whatever its file holds, which is the name the tests then pass to
// saveObject.
std::string lwoObject(const std::string &file)
{
    return R"({"name": "Ball", "mesh": {"type": "lwo", "file": ")" + file + R"("}})";
}

// Takes the first shader in use on the surface and has the driver save its live instance into
// memory in binary form. Two sessions hold the same settings when these bytes are equal. With no
// shader there the test fails, and the empty string only lets it run on.
std::string savedOf(preview::Session &s, const std::string &surface)
{
    for (const auto &use : s.shaders())
        if (use->surface == surface) {
            hostsim::SaveState state(hostsim::IoForm::Binary);
            std::string error;
            EXPECT_TRUE(s.driver().save(*use->instance, state.table(), &error)) << error;
            return state.data();
        }
    ADD_FAILURE() << "no shader on " << surface;
    return {};
}

}  // namespace

// Three sessions in a chain: the first saves a sphere as ball.lwo, the second loads that and saves
// again.lwo, the third loads again.lwo. Settings, file bytes and pixels are compared from one link
// to the next, so a loss on the way out or on the way in shows up at its own step.
TEST(LightWaveObjects, SavedObjectReadsBackToTheSameSettingsAndRender)
{
    std::string dir = testDir();
    auto first = session(
        dir,
        sceneOf(
            R"({"name": "Ball", "mesh": {"type": "sphere", "radius": 0.8, "segments": [24, 12]}, "surface": "Skin"})",
            R"("Skin": {"color": [0.7, 0.3, 0.2], "specularity": 0.4, "smoothing": true,
                                          "shader": {"use_color": true, "color": [0.1, 0.5, 0.9], "mask": 0.6}})"));
    std::string error;
    ASSERT_TRUE(first->saveObject("Ball", dir + "/ball.lwo", &error)) << error;
    // Settings and picture are taken before the session is reset, as nothing of it can be asked
    // afterwards.
    std::string settings = savedOf(*first, "Skin");
    hostsim::RenderImage original = render(*first);
    first.reset();  // one host at a time

    // Read back: the file's surface and its shader, no surface entry in the scene.
    auto second = session(dir, sceneOf(lwoObject("ball.lwo"), ""));
    EXPECT_EQ(savedOf(*second, "Skin"), settings);
    EXPECT_TRUE(second->warnings().empty());
    ASSERT_TRUE(second->saveObject("Ball", dir + "/again.lwo", &error)) << error;
    // Saving what was loaded must give the same bytes, so that repeated loading and saving does
    // not drift.
    EXPECT_EQ(readAll(dir + "/again.lwo"), readAll(dir + "/ball.lwo"));
    hostsim::RenderImage a = render(*second);
    second.reset();
    auto third = session(dir, sceneOf(lwoObject("again.lwo"), ""));
    // Exact equality is asked here, as both sessions read their geometry and normals from a file;
    // the looser comparison below is for the sphere built in memory.
    EXPECT_EQ(a.rgb, render(*third).rgb);
    third.reset();

    // The first render differs from the file's only by the float rounding of the
    // smoothed normals the file's angle gives.
    ASSERT_EQ(original.rgb.size(), a.rgb.size());
    // The largest difference in one colour value, allowed up to 0.001, about a quarter of one step
    // of an 8-bit picture (1/255 is about 0.0039). The sizes are asserted equal first, as the loop
    // indexes both images.
    float worst = 0;
    for (std::size_t k = 0; k < a.rgb.size(); ++k)
        worst = std::max(worst, std::fabs(a.rgb[k] - original.rgb[k]));
    EXPECT_LT(worst, 1e-3f);

    // Open Asset Import takes the file as a well-formed object too: its 24 x 12 sphere.
    std::string bytes = readAll(dir + "/ball.lwo");
    // A reader that shares no code with the writer, so an error made alike in both halves of the
    // object code is not hidden. The hint "lwo" takes the place of a file extension, and with
    // flags 0 no step after the import splits or joins faces.
    Assimp::Importer importer;
    const aiScene *imported = importer.ReadFileFromMemory(bytes.data(), bytes.size(), 0, "lwo");
    ASSERT_NE(imported, nullptr) << importer.GetErrorString();
    unsigned faces = 0;
    // Summed over the meshes, since the importer may divide an object into several. The sphere's
    // segments [24, 12] give 24 * 12 = 288 faces.
    for (unsigned m = 0; m < imported->mNumMeshes; ++m) faces += imported->mMeshes[m]->mNumFaces;
    EXPECT_EQ(faces, 24u * 12u);
}

TEST(LightWaveObjects, AnotherShadersBlockIsKeptAndNotRun)
{
    std::string dir = testDir();
    lwo::ObjectFile o = velmora_test::oneSurfaceObject("Hull", kQuad);
    lwo::Surface &hull = o.surfaces[0];
    hull.setChannel(lwo::id4("COLR"), 0.2f, 0.6f, 0.3f, 3);
    lwo::Block other;
    other.type = lwo::kShaderBlock;
    other.ordinal = "\x80";
    other.function = "Glimmer";
    // The length is passed because the text holds zero bytes, at which a plain C string would end:
    // 4 letters, 2 bytes, 5 letters and the last zero make 12.
    other.data = std::string("GLIM\0\5hello\0", 12);
    hull.blocks.push_back(other);
    std::string bytes = lwo::writeObject(o);
    writeAll(dir + "/hull.lwo", bytes);
    lwo::ObjectFile read = lwo::readObject(bytes, "hull.lwo");
    // The block as it stands in the file: its name, a two-byte length with the high byte first,
    // then its contents. The high byte is written as zero, so this holds for contents under 256
    // bytes, as these are.
    const std::string blok = "BLOK" + std::string(1, '\0') +
                             static_cast<char>(read.surfaces[0].blocks[0].raw.size()) +
                             read.surfaces[0].blocks[0].raw;

    auto s = session(dir, sceneOf(lwoObject("hull.lwo"), ""));
    ASSERT_EQ(s->warnings().size(), 1u);
    EXPECT_NE(
        s->warnings()[0].find(
            "hull.lwo: warning: surface Hull: shader Glimmer is not available here; kept, not run"),
        std::string::npos)
        << s->warnings()[0];
    // A shader that is not available makes no entry in shaders(), so nothing of it can be called
    // in a render.
    EXPECT_TRUE(s->shaders().empty());
    s.reset();
    // The scene's shader goes after it, and both are written.
    auto with =
        session(dir, sceneOf(lwoObject("hull.lwo"),
                             R"("Hull": {"color": [0.2, 0.6, 0.3], "shader": {"mask": 0.5}})"));
    ASSERT_EQ(with->shaders().size(), 1u);
    std::string error;
    ASSERT_TRUE(with->saveObject("Ball", dir + "/out.lwo", &error)) << error;
    std::string out = readAll(dir + "/out.lwo");
    // Compares with the bytes taken from the first file, not with parsed fields, so a block that
    // was read and built anew with other padding or order would fail.
    EXPECT_NE(out.find(blok), std::string::npos) << "the other shader's block, byte for byte";
    lwo::ObjectFile back = lwo::readObject(out, "out.lwo");
    ASSERT_EQ(back.surfaces[0].blocks.size(), 2u);
    // The order counts: the file's own block stays first and the scene's shader is appended.
    EXPECT_EQ(back.surfaces[0].blocks[1].function, "Orvik_Velmora");
    std::string stored = savedOf(*with, "Hull");
    if (stored.size() % 2) stored.push_back('\0');  // an odd save's pad, inside FUNC
    // The data in the file is even in length. A save of, say, 101 bytes is stored as 102, the last
    // one zero, and the direct save is padded likewise before they are compared.
    EXPECT_EQ(back.surfaces[0].blocks[1].data, stored);
    EXPECT_FLOAT_EQ(back.surfaces[0].channel(lwo::id4("COLR"))->value[1], 0.6f);
}

TEST(LightWaveObjects, WeightMapsOfTheFileAreFoundByName)
{
    std::string dir = testDir();
    lwo::ObjectFile o = velmora_test::oneSurfaceObject("Hull", kQuad);
    // One value for each of the quad's four corners: points 0 and 1 have weight 0, points 2 and 3
    // have weight 1.
    o.layers[0].maps.push_back(
        {lwo::id4("WGHT"), 1, "Weight0", false, {0, 1, 2, 3}, {}, {0, 0, 1, 1}});
    writeAll(dir + "/hull.lwo", lwo::writeObject(o));
    for (const char *name : {"Weight0", "Weight9"}) {
        SCOPED_TRACE(name);
        std::string surfaces =
            std::string(
                R"("Hull": {"shader": {"mask": {"value": 1, "texture": [{"kind": "gradient", "input": "Weight Map", "item": ")") +
            name + R"(", "keys": [[0, 0], [1, 1]]}]}}})";
        // The same code path serves both names. Reaching the line after the session is right only
        // for "Weight0", landing in the handler only for "Weight9", so a wrong acceptance and a
        // wrong refusal both fail. The missing map is reported when the session is made, before
        // any render.
        try {
            auto s = session(dir, sceneOf(lwoObject("hull.lwo"), surfaces));
            EXPECT_EQ(std::string(name), "Weight0");
        } catch (const preview::SceneError &e) {
            EXPECT_EQ(std::string(name), "Weight9");
            EXPECT_NE(std::string(e.what()).find("no weight map is named \"Weight9\""),
                      std::string::npos)
                << e.what();
        }
    }
}

// A quad facing -z (its corners clockwise seen from there, as LightWave winds them), its
// surface with SIDE as given, seen from in front and from behind: the file's SIDE
// decides unless the scene's "double_sided" says otherwise; a built-in mesh is seen
// from both sides.
TEST(LightWaveObjects, SidednessFollowsTheFileAndTheScene)
{
    std::string dir = testDir();
    struct Case {
        const char *name;
        // Unset means that the object's surface has no SIDE value, which must behave like SIDE 1.
        std::optional<std::uint16_t> side;
        const char *surface;  // the scene's entry for "Hull"
        bool front, back;
    } cases[] = {
        {"no SIDE", std::nullopt, "", true, false},
        {"SIDE 1", 1, "", true, false},
        {"SIDE 3", 3, "", true, true},
        {"no SIDE, the scene's double_sided", std::nullopt, R"("Hull": {"double_sided": true})",
         true, true},
        {"SIDE 3, the scene's one side", 3, R"("Hull": {"double_sided": false})", true, false},
    };
    // Tells whether the object is seen at all from a camera on the z axis: the alpha of the pixels
    // is summed, and a face turned away adds nothing. Alpha is used so that the shading does not
    // matter. The session is a temporary that ends with its statement, so the next call can make
    // its own.
    auto covered = [&](const std::string &object, const std::string &surfaces, double z) {
        std::string json = R"({"image": {"width": 16, "height": 12},
  "camera": {"position": [0, 0, )" +
                           std::to_string(z) +
                           R"(], "target": [0, 0, 0], "fov": 40},
  "ambient": {"intensity": 1},
  "objects": [)" + object + R"(], "surfaces": {)" +
                           surfaces + "}}";
        hostsim::RenderImage img = render(*session(dir, json));
        float sum = 0;
        for (float a : img.alpha) sum += a;
        return sum > 0;
    };
    for (const Case &c : cases) {
        lwo::ObjectFile o = velmora_test::oneSurfaceObject("Hull", kQuad);
        o.surfaces[0].sides = c.side;
        writeAll(dir + "/quad.lwo", lwo::writeObject(o));
        const std::string object = lwoObject("quad.lwo");
        // The quad faces -z, so z = -3 looks at its front and z = 3 at its back. An empty entry
        // for the surface leaves the decision to the file.
        EXPECT_EQ(covered(object, c.surface, -3), c.front) << c.name << ", from in front";
        EXPECT_EQ(covered(object, c.surface, 3), c.back) << c.name << ", from behind";
    }
    const std::string plane =
        R"({"name": "Plane", "mesh": {"type": "plane", "size": [2, 2, 2]}, "rotation": [0, 90, 0], "surface": "Hull"})";
    // The entry is empty, so neither a file nor the scene gives a number of sides, and the
    // built-in plane must still be covered from both directions.
    EXPECT_TRUE(covered(plane, R"("Hull": {})", -3));
    EXPECT_TRUE(covered(plane, R"("Hull": {})", 3));
}

// A clip as another machine wrote it (a drive path) is found by the content-folder rule
// beside the object, said in a warning, and read once; one found nowhere says what was
// tried. --describe says the same, and what the found image is taken as.
TEST(LightWaveObjects, ClipsFoundWhereTheObjectMovedTo)
{
    std::string dir = testDir();
    std::filesystem::create_directories(dir + "/Objects/Images");
    preview::Rgb8 earth;
    earth.width = earth.height = 2;
    // 2 x 2 pixels of three bytes each make 12.
    earth.rgb.assign(12, 200);
    std::string error;
    ASSERT_TRUE(preview::writePng(dir + "/Objects/Images/earth.png", earth, &error)) << error;
    lwo::ObjectFile o =
        velmora_test::oneSurfaceObject("Hull", {{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}});
    // The clips are numbered from 1 in the messages: earth.png is clip 1 and exists under
    // Objects/Images, mars.png is clip 2 and exists nowhere.
    ASSERT_TRUE(o.addStill("Q:ASSIMP/models/earth.png"));
    ASSERT_TRUE(o.addStill("Q:ASSIMP/models/mars.png"));
    writeAll(dir + "/Objects/globe.lwo", lwo::writeObject(o));

    auto s = session(dir, sceneOf(lwoObject("Objects/globe.lwo"), ""));
    std::string why;
    LWImageID found = s->clipImage(0, o.clips[0], &why);
    ASSERT_NE(found, nullptr) << why;
    // Asking again must give the same image. The count of warnings below would also reveal a
    // second search, as it stays at one after two requests.
    EXPECT_EQ(s->clipImage(0, o.clips[0], &why), found) << "read once";
    const std::string used = dir + "/Objects/Images/earth.png";
    EXPECT_EQ(s->host().scene().image(found)->filename, used);
    ASSERT_EQ(s->warnings().size(), 1u);
    EXPECT_NE(s->warnings()[0].find("clip 1 \"Q:ASSIMP/models/earth.png\" is not where it was "
                                    "written; using " +
                                    used),
              std::string::npos)
        << s->warnings()[0];
    // Failure is a null image with the reason in `why`. The reason lists the places tried, and the
    // folder where earth.png was found has to be among them.
    EXPECT_EQ(s->clipImage(0, o.clips[1], &why), nullptr);
    EXPECT_NE(why.find("clip 2: \"Q:ASSIMP/models/mars.png\" not found (tried "), std::string::npos)
        << why;
    EXPECT_NE(why.find(dir + "/Objects/Images/mars.png"), std::string::npos) << why;
    s.reset();

    // Works from the parsed object and its path, with no session open. The path is needed to look
    // for the pictures beside the object.
    const std::string text = preview::describeLightWaveObject(
        lwo::readObject(readAll(dir + "/Objects/globe.lwo"), "globe.lwo"),
        dir + "/Objects/globe.lwo");
    EXPECT_NE(text.find(used + " (not where it was written): 2 x 2, 8-bit, taken as srgb"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"Q:ASSIMP/models/mars.png\" not found (tried"), std::string::npos)
        << text;
}

// A scene's surface keys lay over an object's own surface as over any other, its
// smoothing too, and the object it saves renders as the scene did.
TEST(LightWaveObjects, SceneKeysOverTheFilesSurfaceAreWhatIsSaved)
{
    std::string dir = testDir();
    auto made = session(
        dir,
        sceneOf(
            R"({"name": "Ball", "mesh": {"type": "sphere", "radius": 0.8, "segments": [16, 8]}, "surface": "Skin"})",
            R"("Skin": {"color": [0.7, 0.3, 0.2], "specularity": 0.4, "smoothing": 80})"));
    std::string error;
    ASSERT_TRUE(made->saveObject("Ball", dir + "/ball.lwo", &error)) << error;
    made.reset();
    ASSERT_TRUE(lwo::readObject(readAll(dir + "/ball.lwo"), "ball.lwo").surface("Skin")->smoothing);
    // The reference for the table below: the object rendered with its own surface and no entry in
    // the scene.
    const hostsim::RenderImage own = render(*session(dir, sceneOf(lwoObject("ball.lwo"), "")));
    // The sphere has 16 segments around and 8 from pole to pole, so neighbouring faces meet at
    // about 22.5 degrees at its equator. The file's angle of 80 smooths them; an angle of 10
    // leaves them flat, so that picture must differ. Making a closed sphere double-sided changes
    // nothing, as its back faces are hidden.
    struct Case {
        const char *name, *keys;
        bool likeOwn;  // renders as the file's own surface does
    } cases[] = {
        {"no keys", R"("Skin": {})", true},
        {"flat", R"("Skin": {"smoothing": false})", false},
        {"a smaller angle", R"("Skin": {"smoothing": 10})", false},
        {"a colour", R"("Skin": {"color": [0.1, 0.6, 0.2]})", false},
        {"double-sided", R"("Skin": {"double_sided": true})", true},
    };
    auto worst = [](const hostsim::RenderImage &a, const hostsim::RenderImage &b) {
        float w = 0;
        for (std::size_t k = 0; k < a.rgb.size() && k < b.rgb.size(); ++k)
            w = std::max(w, std::fabs(a.rgb[k] - b.rgb[k]));
        return w;
    };
    for (const Case &c : cases) {
        auto keyed = session(dir, sceneOf(lwoObject("ball.lwo"), c.keys));
        const hostsim::RenderImage rendered = render(*keyed);
        // Checks both directions: a row marked false must differ by at least 0.0001 somewhere, so
        // a key that was ignored fails too.
        EXPECT_EQ(worst(rendered, own) < 1e-4f, c.likeOwn) << c.name;
        ASSERT_TRUE(keyed->saveObject("Ball", dir + "/saved.lwo", &error)) << error;
        keyed.reset();
        // The entry for the surface is now empty, so the keys can reach this picture only through
        // the saved file.
        const hostsim::RenderImage back =
            render(*session(dir, sceneOf(lwoObject("saved.lwo"), R"("Skin": {})")));
        EXPECT_LT(worst(back, rendered), 1e-4f) << c.name << ": the saved object renders the same";
    }
    // The object's surface mapped to another of the scene's: saved on that surface.
    {
        // The file's surface "Skin" is drawn as the scene's "Hide". The saved object must take the
        // new name throughout: "Skin" is gone, "Hide" is there, and the first polygon points to
        // it.
        const std::string mapped =
            R"({"name": "Ball", "mesh": {"type": "lwo", "file": "ball.lwo"},
                "surfaces": {"Skin": "Hide"}})";
        auto keyed = session(dir, sceneOf(mapped, R"("Hide": {"color": [0.2, 0.3, 0.9]})"));
        const hostsim::RenderImage rendered = render(*keyed);
        ASSERT_TRUE(keyed->saveObject("Ball", dir + "/saved.lwo", &error)) << error;
        keyed.reset();
        const lwo::ObjectFile saved = lwo::readObject(readAll(dir + "/saved.lwo"), "saved.lwo");
        EXPECT_EQ(saved.surface("Skin"), nullptr);
        ASSERT_NE(saved.surface("Hide"), nullptr);
        EXPECT_EQ(saved.surfaceOf(saved.layers[0].polygons[0]), "Hide");
        const hostsim::RenderImage back =
            render(*session(dir, sceneOf(lwoObject("saved.lwo"), R"("Hide": {})")));
        EXPECT_LT(worst(back, rendered), 1e-4f) << "renamed: the saved object renders the same";
    }
    // A map from a surface the object lacks: an error naming the object's surfaces.
    try {
        // The session is a temporary made for its exception; reaching the next line means that the
        // wrong name was accepted.
        session(dir, sceneOf(R"({"name": "Ball", "mesh": {"type": "lwo", "file": "ball.lwo"},
                              "surfaces": {"Skn": "Skin"}})",
                             R"("Skin": {})"));
        ADD_FAILURE() << "a map from a surface the object lacks was taken";
    } catch (const preview::SceneError &e) {
        EXPECT_NE(std::string(e.what()).find("the object's \"surfaces\" maps \"Skn\", which the "
                                             "object does not have; its surfaces: \"Skin\""),
                  std::string::npos)
            << e.what();
    }
}

// A surface's VCOL colours it by its map, found by name whatever type VCOL says (an RGB
// VCOL naming an RGBA map, as real files have it); --describe lists the map and says it.
TEST(LightWaveObjects, VertexColoursOfTheFileColourTheirSurface)
{
    std::string dir = testDir();
    struct Case {
        const char *name;
        lwo::Id mapType;
        std::vector<float> values;  // per point
        // How far the map acts. With a white surface, intensity 0.5 and the map colour (0, 0, 1),
        // red and green come out as 0.5 and blue stays 1, half way between no colouring and the
        // full product.
        float intensity;
        float shown[3];  // a luminous white surface's pixels
        const char *described;
    } cases[] = {
        {"RGB map",
         lwo::id4("RGB "),
         {1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0},
         1,
         {1, 0, 0},
         "VCOL \"Paint\" at 100%: its RGB map multiplies the colour"},
        {"RGBA map, half opaque, at half intensity",
         lwo::id4("RGBA"),
         {0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1},
         0.5f,
         {0.5f, 0.5f, 1},
         "VCOL \"Paint\" at 50%: its RGBA map multiplies the colour"},
        {"no map of the name",
         lwo::id4("WGHT"),
         {1, 1, 1, 1},
         1,
         {1, 1, 1},
         "VCOL \"Paint\" at 100%: no RGB or RGBA map of that name, not rendered"},
    };
    for (const Case &c : cases) {
        lwo::ObjectFile o = velmora_test::oneSurfaceObject("Hull", kQuad);
        // The number of values for each of the quad's four points: 12 / 4 = 3 for RGB, 16 / 4 = 4
        // for RGBA and 4 / 4 = 1 for the weight map.
        const int dim = static_cast<int>(c.values.size() / 4);
        o.layers[0].maps.push_back({c.mapType, dim, "Paint", false, {0, 1, 2, 3}, {}, c.values});
        lwo::Surface &hull = o.surfaces[0];
        hull.setChannel(lwo::id4("COLR"), 1, 1, 1, 3);
        // Full luminosity and no diffuse share make a pixel equal the surface's colour, so the
        // expected values need no lighting sum. The scene below has no light for the same reason.
        hull.setChannel(lwo::id4("LUMI"), 1);
        hull.setChannel(lwo::id4("DIFF"), 0);
        // VCOL: intensity, no envelope, the type 'RGB ' whatever the map is, the name.
        std::string vcol;
        std::uint32_t bits;
        std::memcpy(&bits, &c.intensity, 4);
        // Writes the bits of the float with the highest byte first, the order of numbers in an IFF
        // file, whatever the order of this machine.
        for (int k = 3; k >= 0; --k) vcol += static_cast<char>(bits >> (8 * k));
        // Two zero bytes, the four letters of the type with its space, five of the name and its
        // closing zero: 12 bytes, given as a length because of the zeros inside.
        vcol += std::string("\0\0RGB Paint\0", 12);
        // Added as raw bytes rather than through a field, so that the reader has to parse it; the
        // checks after the file is read back show that it found the map's name.
        hull.other.push_back({lwo::id4("VCOL"), vcol});
        writeAll(dir + "/paint.lwo", lwo::writeObject(o));

        const lwo::ObjectFile read = lwo::readObject(readAll(dir + "/paint.lwo"), "paint.lwo");
        ASSERT_TRUE(read.surface("Hull")->vertexColor) << c.name;
        EXPECT_EQ(read.surface("Hull")->vertexColor->map, "Paint") << c.name;
        // Parsing the entry must not change how it is written: the object saved again equals the
        // file, with the type still RGB where the map is RGBA.
        EXPECT_EQ(lwo::writeObject(read), readAll(dir + "/paint.lwo")) << c.name << ": kept";
        const std::string text = preview::describeLightWaveObject(read, "paint.lwo");
        EXPECT_NE(text.find(c.described), std::string::npos) << c.name << "\n" << text;

        const std::string json = R"({"image": {"width": 12, "height": 12},
  "camera": {"position": [0, 0, -3], "target": [0, 0, 0], "fov": 20},
  "objects": [)" + lwoObject("paint.lwo") +
                                 "]}";
        // The name hides the helper session() in this loop. The object ends with each pass, so the
        // next pass can start its own host.
        preview::Session session(preview::readSceneText(json, dir + "/scene.json"), modulePath());
        hostsim::RenderOptions opt = session.options();
        opt.threads = 2;
        const hostsim::RenderImage img = session.render(opt.frame, opt);
        int covered = 0;
        for (std::size_t i = 0; i < img.alpha.size(); ++i) {
            // Pixels that are only partly covered are mixed with the background, so only full ones
            // are compared.
            if (img.alpha[i] < 1) continue;
            ++covered;
            for (int k = 0; k < 3; ++k)
                ASSERT_NEAR(img.rgb[3 * i + k], c.shown[k], 1e-4) << c.name << ", pixel " << i;
        }
        // Without this, a picture in which nothing is covered would pass, as the loop would have
        // compared no pixel.
        EXPECT_GT(covered, 0) << c.name;
    }
}

TEST(LightWaveObjects, DisabledBlockIsLoadedAndNotRun)
{
    std::string dir = testDir();
    auto made = session(
        dir, sceneOf(R"({"name": "Ball", "mesh": {"type": "box", "size": 1}, "surface": "Box"})",
                     R"("Box": {"shader": {"use_color": true, "color": [1, 0, 0], "mask": 1}})"));
    std::string error;
    ASSERT_TRUE(made->saveObject("Ball", dir + "/box.lwo", &error)) << error;
    made.reset();
    lwo::ObjectFile o = lwo::readObject(readAll(dir + "/box.lwo"), "box.lwo");
    // The saved file is altered through the parsed object, so that it differs from box.lwo in this
    // one block's state, not in its settings.
    o.surfaces[0].blocks[0].enabled = false;
    o.surfaces[0].blocks[0].rewrite = true;
    writeAll(dir + "/off.lwo", lwo::writeObject(o));
    auto off = session(dir, sceneOf(lwoObject("off.lwo"), ""));
    ASSERT_EQ(off->shaders().size(), 1u);  // loaded, its panel there
    hostsim::RenderImage withOff = render(*off);
    hostsim::RenderOptions opt = off->options();
    opt.threads = 2;
    EXPECT_EQ(withOff.rgb, off->render(opt.frame, opt, nullptr, true).rgb);
    const auto &calls = off->calls();
    // The session's record of calls tells the two halves apart: the block's settings were loaded
    // for "Box", and neither of the two renders above evaluated the shader.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "evaluate"), 0);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "load Box"), calls.end());
}

TEST(LightWaveObjects, ShaderSettingsOver64KBAreRefusedAndNothingWritten)
{
    std::string dir = testDir();
    // Two textures of many layers: together more than the 64 KB a shader block may
    // hold, each less. The module's own outer block says so first (the writer's own
    // refusal of a BLOK over 65535 bytes is shown in the object-file tests).
    std::string layers;
    // Joins 150 equal layers with commas, none before the first. The same list is used for two
    // textures, so the shader has 300 layers to save.
    for (int k = 0; k < 150; ++k)
        layers += std::string(k ? ", " : "") + R"({"kind": "constant", "a": 0.5})";
    auto s = session(
        dir, sceneOf(R"({"name": "Ball", "mesh": {"type": "box", "size": 1}, "surface": "Box"})",
                     R"("Box": {"shader": {"mask": {"value": 1, "texture": [)" + layers +
                         R"(]}, "Kd": {"value": 1, "texture": [)" + layers + "]}}}"));
    std::string path = dir + "/big.lwo", error;
    // A file left by an earlier run would make the check below for nothing written fail.
    std::filesystem::remove(path);
    EXPECT_FALSE(s->saveObject("Ball", path, &error));
    // rfind with start 0 can match only at the beginning, so this asks that the message starts
    // with these words.
    EXPECT_EQ(error.rfind(
                  "surface Box: the shader's save was refused: block \"PluginDataLib\" holds ", 0),
              0u)
        << error;
    EXPECT_NE(error.find("bytes, more than its length field can say"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(path));
    // Neither the object nor a half-written file under the .part name may remain after a refusal.
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
    EXPECT_FALSE(s->saveObject("Nobody", path, &error));
    // Compared as a whole, so the text of the earlier refusal must have been replaced and not
    // added to.
    EXPECT_EQ(error, "the scene has no object \"Nobody\"");
}

TEST(LightWaveObjects, DescribeNamesLayersSurfacesMapsAndShaders)
{
    std::string dir = testDir();
    lwo::ObjectFile o = velmora_test::oneSurfaceObject();
    lwo::Layer &l = o.layers[0];
    l.name = "Body";
    // The weight map covers one point with one value, listed as "1 entries of 1". The UV map after
    // it covers two points with two values each, listed as "2 entries of 2".
    l.maps.push_back({lwo::id4("WGHT"), 1, "Weight0", false, {0}, {}, {1}});
    l.maps.push_back({lwo::id4("TXUV"), 2, "Deck UV", false, {0, 1}, {}, {0, 0, 1, 0}});
    lwo::Surface &hull = o.surfaces[0];
    hull.setChannel(lwo::id4("DIFF"), 0.75f);
    // The angle is held in radians: half of pi is listed as 90 degrees.
    hull.smoothing = 3.14159265f / 2;
    lwo::Block b;
    b.type = lwo::kShaderBlock;
    b.ordinal = "\x80";
    b.function = "Glimmer";
    b.data = "abcd";
    b.enabled = false;
    hull.blocks.push_back(b);
    writeAll(dir + "/hull.lwo", lwo::writeObject(o));
    std::string cmd = std::string(VELMORA_PREVIEW_PATH) + " --describe " + dir + "/hull.lwo";
    // A pipe from popen carries standard output only, so the text checked here is what the tool
    // prints as its result, without warnings.
    std::FILE *pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char buf[256];
    while (std::fgets(buf, sizeof buf, pipe)) text += buf;
    EXPECT_EQ(pclose(pipe), 0);
    // Some of these hold line breaks, so they also fix which line follows which: the layer comes
    // right after its heading, the channel right after the surface's name.
    for (const char *expected :
         {"layers:\n  0 \"Body\": 3 points, 1 faces, 0 subpatches",
          "VMAP WGHT \"Weight0\": 1 entries of 1", "VMAP TXUV \"Deck UV\": 2 entries of 2",
          "surfaces:\n  \"Hull\"\n    DIFF 0.75\n", "SMAN 90 degrees",
          "shader \"Glimmer\": 4 bytes, disabled"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    // A file that is not an object: exit status 2 and the offset.
    writeAll(dir + "/bad.lwo", "FORM");
    // The refusal goes to standard error, which has to be joined to standard output to come
    // through the pipe. The file is four bytes long, too short for an IFF header, so the fault is
    // said at offset 0.
    std::string bad = std::string(VELMORA_PREVIEW_PATH) + " --describe " + dir + "/bad.lwo 2>&1";
    pipe = popen(bad.c_str(), "r");
    text.clear();
    while (std::fgets(buf, sizeof buf, pipe)) text += buf;
    // pclose returns a wait status, from which the exit code has to be taken; a plain comparison
    // works only for 0.
    EXPECT_EQ(WEXITSTATUS(pclose(pipe)), 2);
    EXPECT_NE(text.find("bad.lwo: offset 0x0: not an IFF file"), std::string::npos) << text;
}

namespace {

// For files the tool is expected to accept: an exit status other than 0 fails the test. When the
// pipe cannot be opened the text is empty, and the caller's searches then fail.
std::string describe(const std::string &path)
{
    std::string cmd = std::string(VELMORA_PREVIEW_PATH) + " --describe " + path;
    std::FILE *pipe = popen(cmd.c_str(), "r");
    std::string text;
    char buf[256];
    while (pipe && std::fgets(buf, sizeof buf, pipe)) text += buf;
    if (pipe) {
        EXPECT_EQ(pclose(pipe), 0);
    }
    return text;
}

}  // namespace

TEST(LightWaveObjects, NodeNetworksAreSaidAndNewerObjectsSavedAsLwo2)
{
    using namespace lwo_bytes;
    std::string dir = testDir();
    // The part that the objects of this test have in common: tag list, layer, four points, one
    // polygon and its surface tag. They differ in the surface that follows. The bytes are put
    // together here by hand, so the reader is tested on input that the project's own writer did
    // not make.
    std::string quad = c4("TAGS", s0("Hull")) + c4("LAYR", std::string(16, '\0') + s0("")) +
                       c4("PNTS", f4(-1) + f4(-1) + f4(0) + f4(-1) + f4(1) + f4(0) + f4(1) + f4(1) +
                                      f4(0) + f4(1) + f4(-1) + f4(0)) +
                       c4("POLS", "FACE" + be2(4) + be2(0) + be2(1) + be2(2) + be2(3)) +
                       c4("PTAG", "SURF" + be2(0) + be2(0));
    // An LWO2 surface whose node network links a Standard node to the Surface node.
    std::string nodes =
        c2("NNDS", c2("NSRV", s0("Surface")) + c2("NTAG", c2("NNME", s0("Surface"))) +
                       c2("NSRV", s0("Standard")) + c2("NTAG", c2("NNME", s0("Standard (1)")))) +
        c2("NCON", c2("INME", s0("Surface")) + c2("IINM", s0("Material")) +
                       c2("IINN", s0("Standard (1)")) + c2("IONM", s0("Material")));
    // The surface has a node network and a classic diffuse channel of 0.75 as well, the kind of
    // channel that the warning says is still rendered.
    writeAll(dir + "/nodes.lwo",
             file("LWO2", quad + c4("SURF", s0("Hull") + s0("") + c2("DIFF", f4(0.75f) + be2(0)) +
                                                c2("NODS", nodes))));
    // One text for two places: the warning when a scene loads the object and the line in its
    // description must say the same.
    const std::string said =
        "surface \"Hull\": node network not evaluated here; its classic "
        "channels render";
    auto s = session(dir, sceneOf(lwoObject("nodes.lwo"), ""));
    ASSERT_EQ(s->warnings().size(), 1u);
    EXPECT_NE(s->warnings()[0].find("nodes.lwo: warning: " + said), std::string::npos)
        << s->warnings()[0];
    s.reset();
    std::string text = describe(dir + "/nodes.lwo");
    // The counts follow from the bytes above: the Surface and Standard nodes are two, and the one
    // connection runs from Standard's Material to Surface's.
    for (const std::string &expected : {std::string("LightWave object (LWO2)"),
                                        std::string("node network: 2 nodes, 1 links"), said})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;

    // An object tag and a surface's own vertex normals are kept, and said where they are
    // not used: a render warning and a --describe line each.
    writeAll(dir + "/tagged.lwo",
             file("LWO2", quad + c4("OTAG", "TXUV" + s0("Texture")) +
                              c4("SURF", s0("Hull") + s0("") + c2("NORM", s0("Normals")))));
    // In the order in which the warnings are expected, as the loop below pairs them by index.
    const std::string tagged[] = {
        "object: left out: its object tag TXUV \"Texture\" (OTAG; its use is not known here)",
        "surface \"Hull\": left out: its vertex normal map \"Normals\" (NORM; normals are "
        "smoothed by the surface's angle here)"};
    auto t = session(dir, sceneOf(lwoObject("tagged.lwo"), ""));
    // A copy, because the session is gone before the texts are compared.
    const std::vector<std::string> warned = t->warnings();
    t.reset();
    ASSERT_EQ(warned.size(), 2u);
    text = describe(dir + "/tagged.lwo");
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_NE(warned[k].find("tagged.lwo: warning: " + tagged[k]), std::string::npos)
            << warned[k];
        EXPECT_NE(text.find(tagged[k] + "\n"), std::string::npos) << tagged[k] << "\n" << text;
    }

    // An LWO3 object: its Standard node's colour renders as the surface's, another
    // shader's block is kept, and saving writes LWO2 with both.
    std::string colour = be4(3) + f8(0.2) + f8(0.6) + f8(0.3);
    std::string standard =
        bare("NDTA", bare("ENTR", c4("NAME", s0("Color")) +
                                      form("VALU", s0("vparam3"), form("VALU", colour, ""))));
    // The same two nodes and the same link as in the LWO2 object above, in the nested form of
    // LWO3, with the colour stored as a value of the Standard node.
    std::string network = bare(
        "NODS", bare("NNDS", c4("NSRV", s0("Surface")) + bare("NTAG", c4("NNME", s0("Surface"))) +
                                 c4("NSRV", s0("Standard")) +
                                 bare("NTAG", c4("NNME", s0("Standard (1)")) + standard)) +
                    bare("NCON", c4("INME", s0("Surface")) + c4("IINM", s0("Material")) +
                                     c4("IINN", s0("Standard (1)")) + c4("IONM", s0("Material"))));
    // Again 12 bytes with zeros inside, so that a reader which stopped at a zero would lose the
    // end of the block.
    const std::string glimmer = std::string("GLIM\0\5hello\0", 12);
    std::string block = bare("BLOK", form("SHDR", s0("\x80"), c4("ENAB", be2(1))) +
                                         form("FUNC", s0("Glimmer") + glimmer, ""));
    writeAll(dir + "/new.lwo",
             file("LWO3", quad + form("SURF", s0("Hull") + s0(""), network + block)));
    auto n = session(dir, sceneOf(lwoObject("new.lwo"), ""));
    // The single warning is about the other shader. The node network gives none here, unlike the
    // one in the LWO2 object, as its Standard node is read.
    ASSERT_EQ(n->warnings().size(), 1u);
    EXPECT_NE(n->warnings()[0].find("shader Glimmer is not available here"), std::string::npos);
    std::string error;
    ASSERT_TRUE(n->saveObject("Ball", dir + "/saved.lwo", &error)) << error;
    lwo::ObjectFile back = lwo::readObject(readAll(dir + "/saved.lwo"), "saved.lwo");
    // Saving turns the newer object into LWO2. The node's colour has become the surface's COLR
    // channel, and the block of the other shader keeps its data unchanged.
    EXPECT_EQ(back.format, lwo::id4("LWO2"));
    ASSERT_EQ(back.surfaces.size(), 1u);
    const lwo::Channel *c = back.surfaces[0].channel(lwo::id4("COLR"));
    ASSERT_TRUE(c);
    EXPECT_FLOAT_EQ(c->value[1], 0.6f);
    ASSERT_EQ(back.surfaces[0].blocks.size(), 1u);
    EXPECT_EQ(back.surfaces[0].blocks[0].function, "Glimmer");
    EXPECT_EQ(back.surfaces[0].blocks[0].data, glimmer);
    EXPECT_NE(describe(dir + "/new.lwo").find("LightWave object (LWO3)"), std::string::npos);
}

// An LWO3 surface whose Standard node takes an Image node on its Color renders as its
// LWO2 twin with the same colour and an image layer on COLR: pixel for pixel.
TEST(LightWaveObjects, Lwo3ImageNodeRendersAsItsLwo2Twin)
{
    using namespace lwo_bytes;
    std::string dir = testDir();
    preview::Rgb8 halves;  // red | green
    halves.width = 2;
    halves.height = 1;
    halves.rgb = {255, 0, 0, 0, 255, 0};
    std::string error;
    ASSERT_TRUE(preview::writePng(dir + "/halves.png", halves, &error)) << error;
    std::string uv = "TXUV" + be2(2) + s0("UVMap");
    const float corners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    // The corners are in the order of the points below, so u grows with x and v with y: the point
    // (-1, -1) gets (0, 0) and the point (1, 1) gets (1, 1). The left half of the quad takes the
    // red pixel's side of the picture.
    for (unsigned k = 0; k < 4; ++k) uv += be2(k) + f4(corners[k][0]) + f4(corners[k][1]);
    std::string quad = c4("TAGS", s0("Hull")) + c4("LAYR", std::string(16, '\0') + s0("")) +
                       c4("PNTS", f4(-1) + f4(-1) + f4(0) + f4(-1) + f4(1) + f4(0) + f4(1) + f4(1) +
                                      f4(0) + f4(1) + f4(-1) + f4(0)) +
                       c4("VMAP", uv) +
                       c4("POLS", "FACE" + be2(4) + be2(0) + be2(1) + be2(2) + be2(3)) +
                       c4("PTAG", "SURF" + be2(0) + be2(0));
    // The older form of the same surface: a blue colour with an opaque image layer over it. If the
    // layer were lost the quad would be blue, so neither red nor green could come from the base
    // colour.
    std::string twin =
        quad + c4("CLIP", be4(1) + c2("STIL", s0("halves.png"))) +
        c4("SURF",
           s0("Hull") + s0("") + c2("COLR", f4(0) + f4(0) + f4(1) + be2(0)) +
               c2("LUMI", f4(0.5f) + be2(0)) + c2("SIDE", be2(3)) +
               c2("BLOK", c2("IMAP", s0("\x80") + c2("CHAN", "COLR") +
                                         c2("OPAC", be2(0) + f4(1) + be2(0)) + c2("ENAB", be2(1))) +
                              c2("PROJ", be2(5)) + c2("IMAG", be2(1)) + c2("VMAP", s0("UVMap"))));
    // Wraps one named input of a node with its values; the caller passes the count and the numbers
    // already as bytes.
    auto entry = [](const std::string &name, const std::string &doubles) {
        return bare("ENTR",
                    c4("NAME", s0(name)) + form("VALU", s0("vparam"), form("VALU", doubles, "")));
    };
    std::string standard = bare("NDTA", entry("Color", be4(3) + f8(0) + f8(0) + f8(1)) +
                                            entry("Luminosity", be4(1) + f8(0.5)));
    std::string image =
        bare("NDTA", bare("IIMG", bare("CLIP", form("STIL", s0("halves.png"), ""))));
    auto node = [](const std::string &server, const std::string &name, const std::string &data) {
        return c4("NSRV", s0(server)) + bare("NTAG", c4("NNME", s0(name)) + data);
    };
    // Written from the receiving side: first the node and input that take the value, then the node
    // and output that give it.
    auto link = [](const char *to, const char *input, const char *from, const char *output) {
        return c4("INME", s0(to)) + c4("IINM", s0(input)) + c4("IINN", s0(from)) +
               c4("IONM", s0(output));
    };
    // Image feeds the Color of Standard, and Standard feeds the Material of Surface. The blue
    // stored in Standard's own Color is replaced by the link, as the twin's blue lies under its
    // image layer.
    std::string network =
        bare("NODS", bare("NNDS", node("Surface", "Surface", "") +
                                      node("Standard", "Standard (1)", standard) +
                                      node("Image", "Image (1)", image)) +
                         bare("NCON", link("Surface", "Material", "Standard (1)", "Material") +
                                          link("Standard (1)", "Color", "Image (1)", "Color")));
    writeAll(dir + "/twin.lwo", file("LWO2", twin));
    writeAll(dir + "/new.lwo",
             file("LWO3", quad + form("SURF", s0("Hull") + s0(""), network + c4("SIDE", be2(3)))));
    auto a = session(dir, sceneOf(lwoObject("twin.lwo"), ""));
    // Compared after conversion to 8 bits, so the two need not agree in the last bits of their
    // floats.
    const preview::Rgb8 x = preview::toRgb8(render(*a));
    a.reset();  // one host at a time
    auto b = session(dir, sceneOf(lwoObject("new.lwo"), ""));
    // The message is built only on failure, when there is at least one warning, so the index is
    // valid.
    EXPECT_TRUE(b->warnings().empty()) << b->warnings()[0];
    const preview::Rgb8 y = preview::toRgb8(render(*b));
    EXPECT_EQ(x.rgb, y.rgb);
    // The image is in the picture: red on one side of the middle, green on the other.
    const unsigned char *left = &x.rgb[3 * (18 * x.width + 16)];
    // Row 18 of 36 is the middle one; columns 16 and 32 lie 8 pixels to either side of the middle
    // of 48. The left pixel starts at byte 3 * (18 * 48 + 16) = 2640.
    const unsigned char *right = &x.rgb[3 * (18 * x.width + 32)];
    // Exactly one of the two may be more red than green. Two equal but blank pictures would pass
    // the comparison above and fail here.
    EXPECT_NE(left[0] > left[1], right[0] > right[1]);
}

TEST(GoldenImage, SubpatchObjectBesideItsCage)
{
    std::string dir = testDir();
    // One object, two layers: a cube of faces on the left, the same cube as a subpatch
    // cage on the right; smoothing up to 89 degrees keeps the cage's corners sharp.
    lwo::ObjectFile o;
    o.tags = {"Cage", "Patch"};
    for (int side = 0; side < 2; ++side) {
        lwo::Layer l;
        l.number = side;
        // The cubes stand at x = -0.7 and 0.7 with half a side of 0.5, so they reach from -1.2 to
        // -0.2 and from 0.2 to 1.2, with a gap of 0.4 between them.
        float x = side ? 0.7f : -0.7f, h = 0.5f;
        l.points = {{x - h, -h, -h}, {x + h, -h, -h}, {x + h, -h, h}, {x - h, -h, h},
                    {x - h, h, -h},  {x + h, h, -h},  {x + h, h, h},  {x - h, h, h}};
        const std::vector<std::vector<std::uint32_t>> faces = {
            {0, 1, 2, 3}, {0, 4, 5, 1}, {1, 5, 6, 2}, {3, 2, 6, 7}, {0, 3, 7, 4}, {4, 7, 6, 5}};
        for (const auto &f : faces) {
            lwo::Polygon p;
            p.type = side ? lwo::kPatch : lwo::kFace;
            p.vertices = f;
            // An index into the object's tags, which name the surface: 0 is "Cage", 1 is "Patch".
            // The order of the tags and the value of `side` must stay in step.
            p.surface = side;
            l.polygons.push_back(p);
        }
        o.layers.push_back(l);
    }
    for (const char *name : {"Cage", "Patch"}) {
        lwo::Surface s;
        s.name = name;
        // The two names differ in their first letter, which picks the green: 0.5 for the cage and
        // 0.8 for the patch, so the halves can be told apart in the picture.
        s.setChannel(lwo::id4("COLR"), 0.8f, name[0] == 'C' ? 0.5f : 0.8f, 0.3f, 3);
        s.setChannel(lwo::id4("SPEC"), 0.3f);
        // The cage's faces meet at 90 degrees, just over this limit, so its edges are not
        // smoothed.
        s.smoothing = 89.0f * 3.14159265f / 180;
        o.surfaces.push_back(s);
    }
    writeAll(dir + "/pair.lwo", lwo::writeObject(o));
    // The scene has no "surfaces", so the colours come from the object file.
    std::string scene = R"({"image": {"width": 160, "height": 80, "samples": 4},
      "camera": {"position": [0, 1.4, -3.2], "target": [0, 0, 0], "fov": 34},
      "lights": [{"name": "Key", "type": "distant", "rotation": [30, 40, 0], "intensity": 1.0}],
      "objects": [{"name": "Pair", "mesh": {"type": "lwo", "file": "pair.lwo"}, "rotation": [25, 0, 0]}]})";
    auto s = session(dir, scene);
    hostsim::RenderOptions opt = s->options();
    opt.threads = 4;
    // Reduced to 8 bits before it is held against the stored picture.
    velmora_test::expectGolden("subpatch", preview::toRgb8(s->render(opt.frame, opt)));
}

// The scene sets the subpatch level: a cube cage of six quads refines into 6 x 4^level
// faces (level 0: the cage itself); a level past the host's, or not whole, or on a mesh
// without subpatches, is refused at its line.
TEST(LightWaveObjects, SubpatchLevelComesFromTheScene)
{
    std::string dir = testDir();
    lwo::ObjectFile o;
    o.tags = {"Patch"};
    lwo::Layer l;
    l.points = {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1},
                {-1, 1, -1},  {1, 1, -1},  {1, 1, 1},  {-1, 1, 1}};
    for (const std::vector<std::uint32_t> &f : std::vector<std::vector<std::uint32_t>>{
             {0, 1, 2, 3}, {0, 4, 5, 1}, {1, 5, 6, 2}, {3, 2, 6, 7}, {0, 3, 7, 4}, {4, 7, 6, 5}}) {
        lwo::Polygon p;
        p.type = lwo::kPatch;
        p.vertices = f;
        l.polygons.push_back(p);
    }
    o.layers.push_back(l);
    o.surfaces.push_back(lwo::Surface{});
    o.surfaces.back().name = "Patch";
    writeAll(dir + "/cube.lwo", lwo::writeObject(o));
    // The mesh stands on the second line of the text, which is why the refusals below are expected
    // at "scene.json:2:".
    auto sceneWith = [&](const std::string &mesh) {
        return R"({"camera": {"position": [0, 0, -3]},
  "objects": [{"name": "Cube", "mesh": )" +
               mesh + "}]}";
    };
    // Without the key, 6 * 64 faces are expected. As 64 is 4 * 4 * 4, that is level 3, the
    // default. Levels 0, 1 and 2 give 6, 6 * 4 = 24 and 6 * 16 = 96.
    const std::pair<const char *, std::size_t> levels[] = {{"", 6 * 64},
                                                           {", \"subpatch_level\": 0", 6},
                                                           {", \"subpatch_level\": 1", 24},
                                                           {", \"subpatch_level\": 2", 96}};
    for (const auto &[key, faces] : levels) {
        preview::SceneDef scene = preview::readSceneText(
            sceneWith(std::string(R"({"type": "lwo", "file": "cube.lwo")") + key + "}"),
            dir + "/scene.json");
        // Builds the meshes without a session, so the faces are counted with no host or module
        // loaded.
        std::vector<preview::MeshFile> meshes = preview::buildMeshes(scene);
        ASSERT_EQ(meshes.size(), 1u);
        ASSERT_EQ(meshes[0].layers.size(), 1u);
        EXPECT_EQ(meshes[0].layers[0].polygons.size(), faces) << key;
    }
    writeAll(dir + "/tri.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    // The levels 9 and -1 lie just outside the range from 0 to 8 at either end, and 2.5 lies
    // inside it but is not whole. The last entry has a level that would be valid, on a mesh that
    // has no subpatches.
    const std::pair<const char *, const char *> refused[] = {
        {R"({"type": "lwo", "file": "cube.lwo", "subpatch_level": 9})",
         "\"subpatch_level\" must lie between 0 and 8"},
        {R"({"type": "lwo", "file": "cube.lwo", "subpatch_level": 2.5})",
         "\"subpatch_level\" must be a whole number"},
        {R"({"type": "lwo", "file": "cube.lwo", "subpatch_level": -1})",
         "\"subpatch_level\" must lie between 0 and 8"},
        {R"({"type": "obj", "file": "tri.obj", "subpatch_level": 2})", "subpatch_level"},
    };
    for (const auto &[mesh, why] : refused) {
        try {
            // Reading alone must refuse the level; no mesh is built here.
            preview::readSceneText(sceneWith(mesh), dir + "/scene.json");
            ADD_FAILURE() << mesh << " accepted";
        } catch (const preview::SceneError &e) {
            EXPECT_NE(std::string(e.what()).find(why), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("scene.json:2:"), std::string::npos) << e.what();
        }
    }
}

// An object of another format saves its image maps as clips and image blocks, and every
// picture it names (its clips', its shader's) relative to the saved file: moved with its
// pictures to another folder, it renders as it did, and as the scene that saved it. A
// picture made from one channel of another, or taken otherwise than its file says (the
// bump map's sRGB file as data), is written beside the object as its values.
TEST(LightWaveObjects, SavedObjectsKeepTheirPicturesWhereverTheyMove)
{
    namespace fs = std::filesystem;
    std::string dir = testDir(), error;
    // Files left by an earlier run would hide a picture that was not written this time, and the
    // folder for the move has to start empty.
    fs::remove_all(dir + "/src");
    fs::remove_all(dir + "/moved");
    fs::create_directories(dir + "/src");
    preview::Rgb8 picture;
    picture.width = picture.height = 2;
    // The pixels differ in each channel, and the green values 40, 230, 40, 230 make a pattern of
    // their own, so taking the wrong channel changes the picture.
    picture.rgb = {230, 40, 40, 40, 230, 40, 40, 40, 230, 230, 230, 40};
    ASSERT_TRUE(preview::writePng(dir + "/src/t.png", picture, &error)) << error;
    writeAll(dir + "/src/poster.obj",
             "mtllib poster.mtl\nv -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\n"
             "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl Poster\nf 1/1 2/2 3/3 4/4\n");
    writeAll(dir + "/src/poster.mtl",
             std::string("newmtl Poster\nKd 1 1 1\nKs 0.5 0.5 0.5\n") +
                 "map_Kd -s 2 1 1 t.png\nmap_Ks -imfchan g t.png\nbump -bm 0.5 t.png\n");
    const std::string shader =
        R"("Poster": {"shader": {"mode": "Mix", "mask": 0.5, "color": {"value": [0, 0, 0],
            "texture": [{"kind": "image", "image": "Pic", "projection": "planar", "axis": "z", "size": [2, 2, 2]}]}}})";
    // Puts the "images" entry right after the opening brace, at position 1. Only the scene that
    // saves the object has it; the later scenes leave it out, so the shader's picture must be
    // found through the saved file.
    auto sceneWith = [&](const std::string &object, const std::string &surfaces) {
        std::string s = sceneOf(object, surfaces);
        return s.insert(1, R"("images": {"Pic": "src/t.png"}, )");
    };
    auto original = session(
        dir, sceneWith(R"({"name": "Ball", "mesh": {"type": "obj", "file": "src/poster.obj"}})",
                       shader));
    const hostsim::RenderImage made = render(*original);
    ASSERT_TRUE(original->saveObject("Ball", dir + "/src/saved.lwo", &error)) << error;
    original.reset();

    const lwo::ObjectFile saved = lwo::readObject(readAll(dir + "/src/saved.lwo"), "saved.lwo");
    std::vector<std::string> stills;
    for (const lwo::Clip &c : saved.clips) stills.push_back(c.still);
    // The colour map uses t.png as it is, so the file is named directly. The specular map takes
    // one channel and the bump map takes the sRGB file as data, so each gets a new picture with
    // its values.
    EXPECT_EQ(stills, (std::vector<std::string>{"t.png", "saved-image1.exr", "saved-image2.exr"}));
    ASSERT_NE(saved.surface("Poster"), nullptr);
    std::vector<std::string> images;
    for (const lwo::Block &b : saved.surface("Poster")->blocks)
        if (b.type == lwo::kImageBlock)
            images.push_back(lwo::idText(b.channel) + " clip " + std::to_string(b.image.image) +
                             " " + b.image.uvMap + " amplitude " +
                             std::to_string(b.image.amplitude));
    // The material's scale of 2 applies to the colour map alone, which therefore gets its own
    // transformed UV map, while the other two share "UV". The bump factor 0.5 becomes the
    // amplitude. The zeros come from to_string, which prints six decimals.
    EXPECT_EQ(images, (std::vector<std::string>{"COLR clip 1 UV (transform 1) amplitude 1.000000",
                                                "SPEC clip 2 UV amplitude 1.000000",
                                                "BUMP clip 3 UV amplitude 0.500000"}));

    // Images of different sizes count as 1e9 apart, so a picture of the wrong size cannot pass as
    // equal.
    auto worst = [](const hostsim::RenderImage &a, const hostsim::RenderImage &b) {
        float w = a.rgb.size() == b.rgb.size() ? 0.0f : 1e9f;
        for (std::size_t k = 0; k < a.rgb.size() && k < b.rgb.size(); ++k)
            w = std::max(w, std::fabs(a.rgb[k] - b.rgb[k]));
        return w;
    };
    auto there = session(dir, sceneOf(lwoObject("src/saved.lwo"), R"("Poster": {})"));
    EXPECT_TRUE(there->warnings().empty()) << there->warnings().front();
    const hostsim::RenderImage back = render(*there);
    there.reset();
    EXPECT_LT(worst(back, made), 1e-4f) << "the saved object renders as the scene did";

    fs::create_directories(dir + "/moved/deeper");
    // The files are moved and not copied, so a path still pointing to the old folder finds
    // nothing.
    for (const char *f : {"saved.lwo", "t.png", "saved-image1.exr", "saved-image2.exr"})
        fs::rename(dir + "/src/" + f, dir + "/moved/deeper/" + f);
    auto moved = session(dir, sceneOf(lwoObject("moved/deeper/saved.lwo"), R"("Poster": {})"));
    EXPECT_TRUE(moved->warnings().empty()) << moved->warnings().front();
    // No rounding is allowed for: both renders read the same bytes, just from another place.
    EXPECT_EQ(worst(render(*moved), back), 0.0f) << "moved with its pictures, it renders the same";
    moved.reset();

    // A picture it names that is not where it says is a warning naming the place tried.
    fs::remove(dir + "/moved/deeper/t.png");
    // t.png is named twice in the object, by the shader's settings and by clip 1, and each of the
    // two must report it.
    auto lost = session(dir, sceneOf(lwoObject("moved/deeper/saved.lwo"), R"("Poster": {})"));
    std::string said;
    // Joined into one text, so that the checks do not depend on the order or the number of
    // warnings.
    for (const std::string &w : lost->warnings()) said += w + "\n";
    EXPECT_NE(said.find("its settings name image \"t.png\", which cannot be read"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("clip 1: \"t.png\" not found (tried"), std::string::npos) << said;
    EXPECT_NE(said.find(dir + "/moved/deeper/t.png"), std::string::npos) << said;
}

// --describe of a scene says what each of its images is taken as: an 8-bit file as sRGB,
// a float one as linear light, unless the scene says otherwise.
TEST(SceneImages, DescribeSaysWhatEachIsTakenAs)
{
    std::string dir = testDir();
    preview::Rgb8 grey;
    grey.width = 4;
    grey.height = 2;
    grey.rgb.assign(24, 128);
    std::string error;
    ASSERT_TRUE(preview::writePng(dir + "/grey.png", grey, &error)) << error;
    hostsim::RenderImage light;
    light.width = 2;
    light.height = 2;
    // A value of 2 lies beyond what an 8-bit picture can hold. 2 x 2 pixels need 12 colour values
    // and 4 of alpha.
    light.rgb.assign(12, 2.0f);
    light.alpha.assign(4, 1.0f);
    ASSERT_TRUE(preview::writeImage(dir + "/light.exr", light, false, &error)) << error;
    // The same file is named twice, once plainly and once with a colour space, so the difference
    // in the description can come only from the scene. Neither objects nor surfaces are needed for
    // it.
    writeAll(dir + "/scene.json", R"({"camera": {}, "images": {
  "Grey": "grey.png", "Mask": {"file": "grey.png", "colorspace": "raw"}, "Light": "light.exr"}})");
    const std::string text = describe(dir + "/scene.json");
    // Each line is matched up to its line break, so "taken as srgb" with further words after it
    // would not pass.
    for (const std::string &line :
         {"\"Grey\": " + dir + "/grey.png: 4 x 2, 8-bit, taken as srgb\n",
          "\"Mask\": " + dir + "/grey.png: 4 x 2, 8-bit, taken as raw (the scene's word)\n",
          "\"Light\": " + dir + "/light.exr: 2 x 2, float, taken as linear\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
}
