// LightWave scenes in the preview: every real sample renders with its cube where its
// envelopes put it, parents and pivots place items as Layout does, the camera's zoom
// and the lights reach the host's services, a missing object names the paths tried,
// and the command takes the scene's frames.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bounded_file.h"
#include "lightwave_scene.h"
#include "session.h"
#include "test_files.h"

using velmora_test::modulePath;
using velmora_test::readAll;
using velmora_test::writeAll;

namespace {

const std::string kSamples = std::string(VELMORA_SHARED_DIR) + "/samples/lightwave-scenes";
const double kDeg = 3.14159265358979323846 / 180;

std::unique_ptr<preview::Session> sessionOf(const std::string &path,
                                            const std::string &content = "")
{
    return std::make_unique<preview::Session>(preview::readLightWaveScene(path, content),
                                              modulePath());
}

// The frame rendered small; and the horizontal middle of what the camera met (-1 for
// nothing), in pixels from the left.
double middleOf(preview::Session &s, double frame)
{
    hostsim::RenderOptions o = s.options();
    o.width = 64;
    o.height = 48;
    o.threads = 2;
    hostsim::RenderImage image = s.render(frame, o);
    double sum = 0, weight = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            double a = image.alpha[static_cast<std::size_t>(y * image.width + x)];
            sum += a * (x + 0.5);
            weight += a;
        }
    return weight > 0 ? sum / weight : -1;
}

LWItemInfo &itemInfo(preview::Session &s)
{
    return *static_cast<LWItemInfo *>(s.host().lookup(LWITEMINFO_GLOBAL, 0));
}

std::string withCube(const std::string &dir, const std::string &scene)
{
    std::filesystem::copy_file(kSamples + "/simple_cube.lwo", dir + "/simple_cube.lwo",
                               std::filesystem::copy_options::overwrite_existing);
    writeAll(dir + "/scene.lws", scene);
    return dir + "/scene.lws";
}

// A command run from `dir`: its exit status.
int run(const std::string &dir, const std::string &command)
{
    int status = std::system(("cd '" + dir + "' && " + command + " > out.txt 2> err.txt").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// Each sample renders; the host places the cube where the scene's own envelopes put it
// (its world position, through the item service, against the reader's curves), and the
// picture shows it moving that way: +X is to the right of a camera looking along +Z.
TEST(LightWaveScene, EverySampleRendersItsCubeWhereItsMotionPutsIt)
{
    int rendered = 0;
    for (const auto &entry : std::filesystem::directory_iterator(kSamples)) {
        if (entry.path().extension() != ".lws") continue;
        const std::string path = entry.path().string();
        SCOPED_TRACE(path);
        hostsim::lws::SceneFile file = preview::readLightWaveSceneFile(path);
        auto session = sessionOf(path);
        LWItemID cube = itemInfo(*session).first(LWI_OBJECT, nullptr);
        ASSERT_NE(cube, nullptr);
        // Within its keys the cube is in view (beyond them some behaviours take it far off).
        double lowX = 1e9, highX = -1e9, lowMiddle = 0, highMiddle = 0;
        for (int frame : {file.firstFrame, 10, 20, 40, file.lastFrame}) {
            double t = frame / file.fps, at[3];
            itemInfo(*session).param(cube, LWIP_W_POSITION, t, at);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(at[c], file.objects[0].motion[static_cast<std::size_t>(c)].at(t), 1e-9)
                    << "frame " << frame << " axis " << c;
            if (frame != 10 && frame != 20) continue;
            double middle = middleOf(*session, frame);
            EXPECT_GE(middle, 0) << "frame " << frame << ": the cube is out of view";
            if (at[0] < lowX) lowX = at[0], lowMiddle = middle;
            if (at[0] > highX) highX = at[0], highMiddle = middle;
        }
        if (highX - lowX > 0.5) {
            EXPECT_GT(highMiddle, lowMiddle);
        }
        ++rendered;
    }
    EXPECT_GT(rendered, 0) << "no sample scene in " << kSamples;
}

// A child placed before its parent in the file; the parent turned a quarter about Y; the
// child's pivot one unit along its Z. The pivot sits at parent + Ry(90) (0, 0, 2) =
// (3, 0, 0); the mesh's origin one unit back along the turned Z, at (2, 0, 0).
TEST(LightWaveScene, ParentsAndPivotsPlaceItemsAsLayoutDoes)
{
    std::string dir = velmora_test::caseDir("lws");
    std::string path = withCube(dir, R"(LWSC
3

LoadObjectLayer 1 simple_cube.lwo
ObjectMotion
NumChannels 3
Channel 2
{ Envelope
  1
  Key 2 0 0 0 0 0 0 0 0
  Behaviors 1 1
}
ParentItem 10000001
PivotPosition 0 0 1
AddNullObject Rig
ObjectMotion
NumChannels 4
Channel 0
{ Envelope
  1
  Key 1 0 0 0 0 0 0 0 0
  Behaviors 1 1
}
Channel 3
{ Envelope
  1
  Key 1.5707963267948966 0 0 0 0 0 0 0 0
  Behaviors 1 1
}
AddLight
LightName Sun
ParentItem 10000001
AddCamera
)");
    auto session = sessionOf(path);
    LWItemInfo &items = itemInfo(*session);
    LWItemID cube = items.first(LWI_OBJECT, nullptr);
    LWItemID rig = items.next(cube);
    EXPECT_EQ(items.parent(cube), rig);
    EXPECT_EQ(items.parent(items.first(LWI_LIGHT, nullptr)), rig);
    double at[3], pivot[3], m[9], origin[3];
    items.param(cube, LWIP_W_POSITION, 0, at);
    items.param(cube, LWIP_PIVOT, 0, pivot);
    session->host().scene().objectMatrix(cube, 0, m, origin);
    const double wantAt[3] = {3, 0, 0}, wantPivot[3] = {0, 0, 1}, wantOrigin[3] = {2, 0, 0};
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(at[c], wantAt[c], 1e-9) << c;
        EXPECT_NEAR(pivot[c], wantPivot[c], 1e-12) << c;
        EXPECT_NEAR(origin[c], wantOrigin[c], 1e-9) << c;
    }
}

// The zoom factor (and its envelope) is the camera's view, 2 atan(1 / zoom) high; the
// frame size, pixel aspect and antialiasing come with it; a spot light keeps its cone,
// edge and animated intensity for the light service; the area light is left out and
// said; a dissolved object is not drawn.
TEST(LightWaveScene, CameraLightsAndDissolveReachTheHost)
{
    std::string dir = velmora_test::caseDir("lws");
    std::string path = withCube(dir, R"(LWSC
3

FramesPerSecond 10
LoadObjectLayer 1 simple_cube.lwo
ObjectDissolve (envelope)
{ Envelope
  2
  Key 0 0 0 0 0 0 0 0 0
  Key 1 1 3 0 0 0 0 0 0
  Behaviors 1 1
}
AddLight
LightName Spot
LightType 2
LightIntensity (envelope)
{ Envelope
  2
  Key 0 0 0 0 0 0 0 0 0
  Key 2 1 3 0 0 0 0 0 0
  Behaviors 1 1
}
LightConeAngle 30
LightEdgeAngle 10
AddLight
LightName Panel
LightType 4
AddCamera
CameraMotion
NumChannels 1
Channel 2
{ Envelope
  1
  Key -5 0 0 0 0 0 0 0 0
  Behaviors 1 1
}
ZoomFactor (envelope)
{ Envelope
  2
  Key 1 0 0 0 0 0 0 0 0
  Key 2 1 3 0 0 0 0 0 0
  Behaviors 1 1
}
FrameSize 320 200
ResolutionMultiplier 0.25
PixelAspect 1.2
Antialiasing 2
)");
    auto session = sessionOf(path);
    hostsim::Scene &scene = session->host().scene();
    ASSERT_EQ(scene.cameras().size(), 1u);
    EXPECT_NEAR(scene.cameras()[0]->fovAt(0), 90 * kDeg, 1e-9);  // zoom 1
    EXPECT_NEAR(scene.cameras()[0]->fovAt(1), 2 * std::atan(0.5), 1e-9);
    hostsim::RenderOptions o = session->options();
    EXPECT_EQ(o.width, 80);
    EXPECT_EQ(o.height, 50);
    EXPECT_EQ(o.pixelAspect, 1.2);
    EXPECT_EQ(o.samples, 9);               // medium
    ASSERT_EQ(scene.lights().size(), 1u);  // the area light is left out
    auto &lights = *static_cast<LWLightInfo *>(session->host().lookup(LWLIGHTINFO_GLOBAL, 0));
    LWItemID spot = hostsim::itemId(hostsim::kLightTag, 0);
    EXPECT_EQ(lights.type(spot), LWLIGHT_SPOT);
    EXPECT_NEAR(lights.intensity(spot, 0.5), 1.0, 1e-12);  // halfway from 0 to 2
    double cone = 0, edge = 0;
    lights.coneAngles(spot, 0, &cone, &edge);
    EXPECT_NEAR(cone, 30 * kDeg, 1e-12);
    EXPECT_NEAR(edge, 10 * kDeg, 1e-12);
    bool said = false;
    for (const auto &w : session->warnings())
        said = said ||
               w.find("light \"Panel\": area lights are not rendered here") != std::string::npos;
    EXPECT_TRUE(said);
    // Half dissolved it still draws; wholly dissolved (from 1 s on) it is gone.
    EXPECT_GE(middleOf(*session, 5), 0);
    EXPECT_LT(middleOf(*session, 10), 0);
}

// An object that is not in the content folder stops the scene, naming every path tried.
TEST(LightWaveScene, AMissingObjectNamesThePathsTried)
{
    std::string dir = velmora_test::caseDir("lws");
    struct Case {
        const char *name, *line, *tried;
    } cases[] = {
        {"relative", "LoadObjectLayer 1 Objects/gone.lwo", "/Objects/gone.lwo"},
        {"another machine's drive", "LoadObject E:LightWave/gone.lwo", "/LightWave/gone.lwo"},
    };
    for (const Case &c : cases) {
        std::string path = dir + "/scene.lws";
        writeAll(path, std::string("LWSC\n3\n\n") + c.line + "\n");
        try {
            preview::readLightWaveScene(path, "");
            ADD_FAILURE() << c.name << ": read";
        } catch (const preview::SceneError &e) {
            std::string what = e.what();
            EXPECT_EQ(e.line(), 4) << c.name;
            EXPECT_NE(what.find("not found (tried " + dir + c.tried), std::string::npos)
                << c.name << ": " << what;
            EXPECT_NE(what.find("--content"), std::string::npos) << c.name << ": " << what;
        }
    }
}

// The command renders the scene's first frame by default; --frames alone its range;
// --content finds objects elsewhere; --describe lists items and what is left out.
TEST(LightWaveScene, CommandTakesTheScenesFramesAndContentFolder)
{
    std::string dir = velmora_test::caseDir("lws");
    writeAll(dir + "/scene.lws", R"(LWSC
3

FirstFrame 3
LastFrame 7
FrameStep 2
LoadObjectLayer 1 simple_cube.lwo
AddLight
AddCamera
CameraMotion
NumChannels 3
Channel 2
{ Envelope
  1
  Key -6 0 0 0 0 0 0 0 0
  Behaviors 1 1
}
FrameSize 32 24
Plugin MasterHandler 1 SomeMaster
EndPlugin
)");
    const std::string preview = std::string(VELMORA_PREVIEW_PATH) + " --quiet";
    const std::string content = " --content '" + kSamples + "'";
    ASSERT_EQ(run(dir, preview + " scene.lws -o first.png" + content), 0)
        << readAll(dir + "/err.txt");
    EXPECT_NE(
        readAll(dir + "/err.txt").find("scene plug-ins not run here: MasterHandler SomeMaster"),
        std::string::npos);
    ASSERT_EQ(run(dir, preview + " scene.lws --frame 3 -o three.png" + content), 0);
    EXPECT_EQ(readAll(dir + "/first.png"), readAll(dir + "/three.png"));
    ASSERT_EQ(run(dir, preview + " scene.lws -o seq.png" + content + " --frames"), 0)
        << readAll(dir + "/err.txt");
    EXPECT_EQ(readAll(dir + "/out.txt"),
              "wrote seq.0003.png\nwrote seq.0005.png\nwrote seq.0007.png\n");
    // Without the content folder the cube is not beside the scene.
    EXPECT_EQ(run(dir, preview + " scene.lws -o none.png"), 2);
    EXPECT_NE(readAll(dir + "/err.txt").find("object \"simple_cube.lwo\" not found"),
              std::string::npos);
    ASSERT_EQ(run(dir, std::string(VELMORA_PREVIEW_PATH) + " --describe scene.lws" + content), 0);
    std::string described = readAll(dir + "/out.txt");
    for (const char *line : {"frames 3 to 7 every 2 at 30 per second",
                             "\"simple_cube.lwo\" from simple_cube.lwo, layer 1 (",
                             "scene plug-ins not run here: MasterHandler SomeMaster;"})
        EXPECT_NE(described.find(line), std::string::npos) << line << " in\n" << described;
}

// A JSON scene takes a LightWave scene as its base and lays its image, frame and surfaces
// over it; anything else beside a base is refused. --set changes a surface's shader
// setting from the command line, over both.
TEST(LightWaveScene, AJsonSceneLaysItsKeysOverALightWaveBase)
{
    std::string dir = velmora_test::caseDir("lws");
    withCube(dir, R"(LWSC
3

FirstFrame 2
LoadObjectLayer 1 simple_cube.lwo
AddLight
AddCamera
ZoomFactor 2
)");
    writeAll(dir + "/base.json", R"({"base": "scene.lws",
  "image": {"width": 20, "height": 10, "samples": 3},
  "frame": 5,
  "surfaces": {"Default": {"color": [1, 0, 0], "shader": {"mode": "Add"}}}})");
    preview::SceneDef s = preview::readSceneFile(dir + "/base.json");
    EXPECT_EQ(s.width, 20);
    EXPECT_EQ(s.height, 10);
    EXPECT_EQ(s.samples, 3);
    EXPECT_EQ(s.frame, 5);
    EXPECT_EQ(s.firstFrame, 2);  // the base's range stays
    ASSERT_EQ(s.objects.size(), 1u);
    EXPECT_EQ(s.objects[0].mesh.file, dir + "/simple_cube.lwo");
    EXPECT_EQ(s.lights.size(), 1u);
    EXPECT_NEAR(s.fov, 2 * std::atan(0.5) / kDeg, 1e-9);
    ASSERT_NE(s.surface("Default"), nullptr);
    EXPECT_TRUE(s.surface("Default")->hasShader);

    writeAll(dir + "/camera.json", R"({"base": "scene.lws",
  "camera": {"position": [0, 0, -3]}})");
    try {
        preview::readSceneFile(dir + "/camera.json");
        ADD_FAILURE() << "a camera beside a base was taken";
    } catch (const preview::SceneError &e) {
        EXPECT_NE(std::string(e.what()).find("unknown key \"camera\" in a scene with a \"base\""),
                  std::string::npos)
            << e.what();
    }

    const std::string preview = VELMORA_PREVIEW_PATH;
    ASSERT_EQ(run(dir, preview + " base.json --list-settings --surface Default"), 0)
        << readAll(dir + "/err.txt");
    EXPECT_NE(readAll(dir + "/out.txt").find("| Add |"), std::string::npos)
        << readAll(dir + "/out.txt");
    ASSERT_EQ(
        run(dir,
            preview + " base.json --set Default:mode=Screen --list-settings --surface Default"),
        0)
        << readAll(dir + "/err.txt");
    EXPECT_NE(readAll(dir + "/out.txt").find("| Screen |"), std::string::npos)
        << readAll(dir + "/out.txt");
    EXPECT_EQ(run(dir, preview + " base.json --set Nope:mode=Add -o x.png"), 2);
    EXPECT_NE(
        readAll(dir + "/err.txt").find("--set Nope:mode=Add: surface \"Nope\" carries no shader"),
        std::string::npos)
        << readAll(dir + "/err.txt");
}
