// LightWave scene files as the host reads them: real envelope scenes in versions 2, 3
// and 5, and small scenes written here for what those do not hold.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "io/lws_file.h"

namespace {

using hostsim::lws::readSceneFile;
using hostsim::lws::SceneFile;

std::string sampleText(const std::string &file)
{
    std::string path = std::string(VELMORA_SHARED_DIR) + "/samples/lightwave-scenes/" + file;
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "missing sample " << path;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

SceneFile sample(const std::string &file) { return readSceneFile(sampleText(file), file); }

// The message a scene is refused with; empty when it is read.
std::string refusal(const std::string &text)
{
    try {
        readSceneFile(text, "t.lws");
    } catch (const hostsim::lws::SceneFileError &e) {
        return e.what();
    }
    return "";
}

const double kDeg = 3.14159265358979323846 / 180;

}  // namespace

// The cube's position at chosen frames of every envelope sample (30 frames a second),
// worked out from the keys in each file with the host's curve maths: Hermite basis
// h1..h4 at s, tangents OUT(k0) / IN(k1) by the keys' shapes.
TEST(SceneFile, SampleMotionFollowsEveryShapeAndBehaviour)
{
    struct Case {
        const char *file;
        int channel;  // 0 x, 1 y, 2 z
        double frame, value;
        double tolerance;
    } cases[] = {
        // TCB, keys (0 s, 0) (2/3 s, 2.0691125) (4/3 s, -2.3748658). Frame 10 is s = 1/2 of
        // the first span: OUT(k0) = v1 = 2.0691125; IN(k1) = (2/3)/(4/3) * (v2 - v0) =
        // -1.1874329; 0.5 v1 + 0.125 OUT - 0.125 IN = 1.4416244.
        {"move_x.lws", 0, 10, 1.4416244, 1e-6},
        {"move_x.lws", 0, 20, 2.0691125, 1e-6},   // on the key
        {"move_x.lws", 0, 60, -2.3748658, 1e-6},  // after the last key: constant
        {"move_x.lws", 1, 30, -0.04, 1e-6},       // one key
        // The same scene as version 3 and as version 2 (values rounded to 7 digits).
        {"move_x_oldformat_6.lws", 0, 10, 1.4416244, 1e-6},
        {"move_x_oldformat_56.lws", 0, 10, 1.4416244, 1e-5},
        {"move_x_oldformat_56.lws", 0, 20, 2.069113, 1e-6},
        // Linear keys at 2/3 s (1.9249185) and 2 s (-0.5230035): halfway values.
        {"move_xz_linear.lws", 0, 10, 1.9249185 / 2, 1e-6},
        {"move_xz_linear.lws", 0, 40, (1.9249185 - 0.5230035) / 2, 1e-6},
        {"move_xz_linear.lws", 2, 20, -2.6561167 / 2, 1e-6},  // z: (0, 0) to (4/3 s, -2.6561167)
        // Stepped keys hold the value before them up to their own time.
        {"move_xz_stepped.lws", 0, 19, 0, 1e-12},
        {"move_xz_stepped.lws", 0, 20, 1.9249185, 1e-6},
        {"move_xz_stepped.lws", 0, 59, 1.9249185, 1e-6},
        {"move_xz_stepped.lws", 0, 60, -0.5230035, 1e-6},
        // Hermite keys give their tangents: frame 10, s = 1/2: 0.5 v1 + 0.125 * 2.0144943
        // (k0 out) - 0.125 * -0.1743345 (k1 in) = 1.2360628; frame 40, s = 1/2 of the second
        // span: 0.5 (v1 + v2) + 0.125 * -0.3486690 (k1 out) - 0.125 * -2.4474121 (k2 in) =
        // 0.9633004. Their smooth join (-0.1743/(2/3 s) = -0.3487/(4/3 s)) shows the stored
        // tangents are already scaled to their spans.
        {"move_xz_hermite.lws", 0, 10, 1.2360628, 1e-6},
        {"move_xz_hermite.lws", 0, 40, 0.9633004, 1e-6},
        // TCB again with v1 = 2.0153337: IN(k1) = (1/3) * -0.5230035 = -0.1743345 (the file's
        // own p4); 0.625 v1 + 0.125 * 0.1743345 = 1.2813753.
        {"move_xz_spline.lws", 0, 10, 1.2813753, 1e-6},
        // 2D Bezier with handles a third of each span long: time runs evenly, so frame 10 is
        // u = 1/2 of the first span: (v0 + 3 (v0 + 0.6416331) + 3 (v1 + 0.0129135) + v1) / 8
        // = 1.2079142; frame 40, u = 1/2 of the second: (v1 + 3 (v1 - 0.1033083)
        // + 3 (v2 + 0.8159658) + v2) / 8 = 0.9682041.
        {"move_xz_bezier.lws", 0, 10, 1.2079142, 1e-5},
        {"move_xz_bezier.lws", 0, 40, 0.9682041, 1e-5},
        // Keys (0, 0) (2/3 s, 2.1381860) (1.3 s, -1.6381832); frame 45 is 0.2 s past the end.
        {"move_x_post_reset.lws", 0, 45, 0, 1e-12},
        {"move_x_post_constant.lws", 0, 45, -1.6381832, 1e-6},
        // Repeat: 1.5 s folds to 0.2 s, s = 0.3 of the first span: h2 = 0.216, h3 = 0.147,
        // h4 = -0.063; OUT(k0) = v1, IN(k1) = (2/3)/1.3 * v2 = -0.8400940;
        // 0.216 v1 + 0.147 v1 + 0.063 * 0.8400940 = 0.8290874.
        {"move_x_post_repeat.lws", 0, 45, 0.8290874, 1e-6},
        // Offset repeat: the same, one copy on: + (v2 - v0) = -0.8090958.
        {"move_x_post_offset_repeat.lws", 0, 45, -0.8090958, 1e-6},
        // Linear: on with IN(k2) = v2 - v1 = -3.7763692 over the last span (0.6333 s):
        // v2 - 3.7763692 * 0.2 / 0.6333 = -2.8307209.
        {"move_x_post_linear.lws", 0, 45, -2.8307209, 1e-6},
        // y: keys (0, 0) (1 s, 0) (1.7 s, 0.9890987), pre offset repeat, post oscillate.
        // At 1.4 s, s = 4/7 of the last span: OUT(k1) = 0.7/1.7 * 0.9890987 = 0.4072759,
        // IN(k2) = 0.9890987; h2 = 0.6064140, h3 = 0.1049563, h4 = -0.1399417: 0.5041333.
        // Oscillate: 2 s is 0.3 s into the second, backward copy: the value at 1.4 s.
        {"move_y_pre_ofrep_post_osc.lws", 1, 60, 0.5041333, 1e-6},
        // Offset repeat before: -0.3 s is the value at 1.4 s one copy back: 0.5041333 - v2.
        {"move_y_pre_ofrep_post_osc.lws", 1, -9, -0.4849654, 1e-6},
    };
    for (const Case &c : cases) {
        SceneFile scene = sample(c.file);
        ASSERT_EQ(scene.objects.size(), 1u) << c.file;
        const auto &motion = scene.objects[0].motion[static_cast<std::size_t>(c.channel)];
        EXPECT_NEAR(motion.at(c.frame / scene.fps), c.value, c.tolerance)
            << c.file << " channel " << c.channel << " frame " << c.frame;
    }
}

// What every sample holds beside the motion: version, frame range, items and their
// lights and cameras, in each version's own form.
TEST(SceneFile, SamplesReadInEveryVersion)
{
    struct Case {
        const char *file;
        int version, first, last;
    } cases[] = {
        {"move_x.lws", 5, 1, 60},
        {"move_x_oldformat_6.lws", 3, 1, 60},
        {"move_x_oldformat_56.lws", 2, 1, 60},
        {"move_y_pre_ofrep_post_osc.lws", 5, -240, 240},
    };
    for (const Case &c : cases) {
        SceneFile s = sample(c.file);
        EXPECT_EQ(s.version, c.version) << c.file;
        EXPECT_EQ(s.firstFrame, c.first) << c.file;
        EXPECT_EQ(s.lastFrame, c.last) << c.file;
        EXPECT_EQ(s.fps, 30) << c.file;
        ASSERT_EQ(s.objects.size(), 1u) << c.file;
        EXPECT_EQ(s.objects[0].path, "simple_cube.lwo") << c.file;
        ASSERT_EQ(s.lights.size(), 1u) << c.file;
        const auto &light = s.lights[0];
        EXPECT_EQ(light.type, 0) << c.file;  // distant
        // Heading 45 and pitch 35 degrees, stored in radians from version 3, degrees before.
        EXPECT_NEAR(light.motion[3].at(0), 45 * kDeg, 1e-6) << c.file;
        EXPECT_NEAR(light.motion[4].at(0), 35 * kDeg, 1e-6) << c.file;
        EXPECT_NEAR(light.color[0], 1.0, 1e-9) << c.file;  // 255 in version 2
        EXPECT_NEAR(s.ambientIntensity.at(0), 0.05, 1e-9) << c.file;
        const auto *camera = s.renderCamera();
        ASSERT_NE(camera, nullptr) << c.file;
        EXPECT_NEAR(camera->motion[2].at(0), -6.384, 1e-5) << c.file;
        EXPECT_EQ(hostsim::lws::frameSize(s, *camera), (std::array<int, 2>{640, 480})) << c.file;
        // The light and camera plug-ins are the kinds the host has; none is left over.
        EXPECT_TRUE(s.plugins.empty()) << c.file << ": " << s.plugins.front();
    }
}

// Items by layer and ID, nulls, parents named before or after the child, pivots, and
// a parent chain that loops cut with a note.
TEST(SceneFile, ItemsParentsAndPivots)
{
    const char *text = R"(LWSC
5

LoadObjectLayer 2 10000000 Objects/Two Layers.lwo
ParentItem 10000002
PivotPosition 0 1.5 -2
PivotRotation 90 0 0
LoadObject 10000001 C:parts/arm.lwo
ParentItem 10000000
AddNullObject 10000002 Rig == MASTER
ObjectDissolve (envelope)
{ Envelope
  2
  Key 0 0 0 0 0 0 0 0 0
  Key 1 1 3 0 0 0 0 0 0
  Behaviors 1 1
}
AddNullObject 10000003 Loop A
ParentItem 10000004
AddNullObject 10000004 Loop B
ParentItem 10000003
AddLight 20000000
LightName Key Light
ParentItem 10000002
)";
    SceneFile s = readSceneFile(text, "t.lws");
    ASSERT_EQ(s.objects.size(), 5u);
    EXPECT_EQ(s.objects[0].layer, 2);
    EXPECT_EQ(s.objects[0].path, "Objects/Two Layers.lwo");
    EXPECT_EQ(s.objects[1].layer, 0);
    EXPECT_EQ(s.objects[1].path, "C:parts/arm.lwo");
    EXPECT_TRUE(s.objects[2].null);
    EXPECT_EQ(s.objects[2].name, "Rig == MASTER");
    EXPECT_EQ(s.objects[0].parent, 2);  // a forward reference
    EXPECT_EQ(s.objects[1].parent, 0);
    EXPECT_EQ(s.objects[2].parent, -1);
    EXPECT_EQ(s.lights[0].name, "Key Light");
    EXPECT_EQ(s.lights[0].parent, 2);
    EXPECT_EQ(s.objects[0].pivot, (std::array<double, 3>{0, 1.5, -2}));
    EXPECT_NEAR(s.objects[0].pivotRotation[0], 90 * kDeg, 1e-12);
    EXPECT_NEAR(s.objects[2].dissolve.at(0.5), 0.5, 1e-12);
    // One of the loop's two links is cut, the other kept.
    EXPECT_EQ((s.objects[3].parent < 0) + (s.objects[4].parent < 0), 1);
    bool said = false;
    for (const auto &n : s.leftOut) said = said || n.text.find("loop") != std::string::npos;
    EXPECT_TRUE(said);
}

// The camera's zoom gives the vertical view 2 atan(1 / zoom); its frame and antialiasing
// the image; lights keep colour, intensity (and its envelope), cone, edge and shadows;
// what the host does not render is noted, each plug-in named.
TEST(SceneFile, CameraLightsAndWhatIsLeftOut)
{
    const char *text =
        "LWSC\r\n3\r\n\r\n"
        "AddLight\r\nLightName Spot\r\nLightColor 1 0.5 0\r\n"
        "LightIntensity (envelope)\r\n{ Envelope\r\n  1\r\n"
        "  Key 0.5 0 0 0 0 0 0 0 0\r\n  Key 2 1 3 0 0 0 0 0 0\r\n"
        "  Behaviors 1 1\r\n}\r\n"
        "LightType 2\r\nLightConeAngle 68\r\nLightEdgeAngle 44\r\nShadowType 2\r\n"
        "AddLight\r\nLightName Panel\r\nLightType 4\r\n"
        "AddCamera\r\nCameraName Wide\r\nZoomFactor 1.732051\r\n"
        "FrameSize 1920 1080\r\nResolutionMultiplier 0.5\r\nPixelAspect 1\r\n"
        "AASamples 9\r\n"
        "Plugin CameraHandler 1 Perspective\r\nEndPlugin\r\n"
        "Plugin MasterHandler 1 Fancy Master\r\n{ Odd\r\nEndPlugin\r\n"
        "TargetItem 10000000\r\nEnableRadiosity 1\r\nMotionBlur 0\r\n";
    SceneFile s = readSceneFile(text, "t.lws");
    ASSERT_EQ(s.lights.size(), 2u);
    const auto &spot = s.lights[0];
    EXPECT_EQ(spot.type, 2);
    EXPECT_EQ(spot.color, (std::array<double, 3>{1, 0.5, 0}));
    EXPECT_NEAR(spot.intensity.at(0.5), 1.25, 1e-12);
    EXPECT_NEAR(spot.cone.at(0), 68 * kDeg, 1e-12);
    EXPECT_NEAR(spot.edge.at(0), 44 * kDeg, 1e-12);
    const auto *cam = s.renderCamera();
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->name, "Wide");
    // 1.732051 = 1 / tan 30 degrees: a 60 degree view.
    EXPECT_NEAR(hostsim::lws::verticalFov(cam->zoom.at(0)), 60 * kDeg, 1e-6);
    EXPECT_NEAR(hostsim::lws::verticalFov(3.2), 34.708 * kDeg, 1e-4);
    EXPECT_EQ(hostsim::lws::frameSize(s, *cam), (std::array<int, 2>{960, 540}));
    EXPECT_EQ(hostsim::lws::samples(s, *cam), 9);
    EXPECT_EQ(s.plugins, (std::vector<std::string>{"MasterHandler Fancy Master"}));
    std::string notes;
    for (const auto &n : s.leftOut) notes += n.text + "\n";
    EXPECT_NE(notes.find("light \"Panel\": area lights are not rendered here"), std::string::npos)
        << notes;
    EXPECT_NE(notes.find("light \"Spot\": shadow map"), std::string::npos) << notes;
    EXPECT_NE(notes.find("radiosity is not rendered here"), std::string::npos) << notes;
    EXPECT_NE(notes.find("targeting (the item keeps its own rotation) is not rendered here"),
              std::string::npos)
        << notes;
    EXPECT_EQ(notes.find("motion blur"), std::string::npos) << notes;  // off
}

// The oldest scenes: one implicit camera, keys in frames with both lines per key,
// degrees, 0-255 colours, 1-based ParentObject, EndBehavior.
TEST(SceneFile, VersionOneMotionAndParents)
{
    const char *text = R"(LWSC
1

FramesPerSecond 30.000000
LoadObject D:\vrac\Planet.lwo
ObjectMotion (unnamed)
  9
  2
  0 0 0 0 0 0 1 1 1
  0 0 0 0 0
  3 0 0 90 0 0 1 1 1
  30 1 0 0 0
EndBehavior 2
LoadObject D:\vrac\Moon.lwo
ParentObject 1
ObjDissolve (envelope)
  1
  2
  0
  0 0 0 0 0
  1
  30 1 0 0 0
EndBehavior 2
CameraMotion (unnamed)
  6
  1
  0 1 -5 0 0 0
  0 0 0 0 0
ZoomFactor 3.2
)";
    SceneFile s = readSceneFile(text, "t.lws");
    ASSERT_EQ(s.objects.size(), 2u);
    EXPECT_EQ(s.objects[0].name, "Planet.lwo");
    const auto &m = s.objects[0].motion;
    EXPECT_NEAR(m[0].at(0.5), 1.5, 1e-12);        // linear over 30 frames = 1 s
    EXPECT_NEAR(m[3].at(0.5), 45 * kDeg, 1e-12);  // degrees
    EXPECT_NEAR(m[0].at(1.25), 0.75, 1e-12);      // repeats
    EXPECT_EQ(s.objects[1].parent, 0);
    // An envelope's EndBehavior on the line after it (a scalar's, not the motion's).
    EXPECT_NEAR(s.objects[1].dissolve.at(1.25), 0.25, 1e-12);
    ASSERT_EQ(s.cameras.size(), 1u);
    EXPECT_EQ(s.cameras[0].zoom.value, 3.2);
    // The implicit camera's motion is its own, not the object's before it.
    EXPECT_EQ(s.cameras[0].motion[2].at(0), -5);
    EXPECT_EQ(s.cameras[0].motion[6].at(0), 1);
    EXPECT_EQ(s.objects[1].motion[2].at(0), 0);
}

// Damaged scenes are refused with the line and what is wrong.
TEST(SceneFile, DamagedScenesAreRefusedWithTheirLine)
{
    struct Case {
        const char *name, *text, *message;
    } cases[] = {
        {"not a scene", "{\"image\": 1}", "t.lws:1: not a LightWave scene (no LWSC header)"},
        {"no version", "LWSC\n", "t.lws:1: no scene version after LWSC"},
        {"a word for a number", "LWSC\n3\nFirstFrame one\n",
         "t.lws:3: FirstFrame: \"one\" is not a number"},
        {"an unknown span type",
         "LWSC\n3\nAddNullObject N\nObjectMotion\nNumChannels 1\nChannel 0\n"
         "{ Envelope\n1\nKey 0 0 9 0 0 0 0 0 0\n}\n",
         "t.lws:9: Key: span type 9 (0 to 5)"},
        {"an unknown behaviour",
         "LWSC\n3\nAmbientIntensity (envelope)\n{ Envelope\n1\n"
         "Key 0 0 0\nBehaviors 1 7\n}\n",
         "t.lws:7: Behaviors: 1 7 (each 0 to 5)"},
        {"an envelope not closed", "LWSC\n3\nZoomFactor (envelope)\n{ Envelope\n1\nKey 1 0 0\n",
         "t.lws:3: an envelope is not closed"},
        {"a plug-in without its end", "LWSC\n3\nPlugin MasterHandler 1 X\n1 2 3\n",
         "t.lws:3: Plugin X: no EndPlugin"},
        {"an old motion cut short",
         "LWSC\n2\nLoadObject a.lwo\nObjectMotion (unnamed)\n9\n1\n0 0 2 0 0 0\n",
         "t.lws:4: the motion is cut short"},
        {"a count beyond the file", "LWSC\n2\nLoadObject a.lwo\nObjectMotion (unnamed)\n9\n99999\n",
         "t.lws:6: a count of 99999 beyond the file's lines"},
        {"a layer 0", "LWSC\n3\nLoadObjectLayer 0 a.lwo\n",
         "t.lws:3: LoadObjectLayer: layer 0 (from 1)"},
        {"an object without a file", "LWSC\n3\nLoadObject\n",
         "t.lws:3: LoadObject: a file expected"},
    };
    for (const Case &c : cases) EXPECT_EQ(refusal(c.text), c.message) << c.name;
}
