// The lighting and occlusion inputs through the loaded module, the host's gradient
// layers, and the host's own illuminate and rayCast on a real scene. Expected values
// come from the geometry: where the lights stand, what the rays can meet.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gradient_scene.h"

using velmora_test::GradientScene;
using velmora_test::GradientSceneOptions;

namespace {

const double kHalfPi = 1.5707963267948966;
const double kThird = 0.3333333333333333;
const char *const kAmbient[5] = {"Ambient Occlusion (Preview)", "Ambient Occlusion (Low)",
                                 "Ambient Occlusion (Medium)", "Ambient Occlusion (High)",
                                 "Ambient Occlusion (Very High)"};
const char *const kHalf[5] = {"Half Occlusion (Preview)", "Half Occlusion (Low)",
                              "Half Occlusion (Medium)", "Half Occlusion (High)",
                              "Half Occlusion (Very High)"};
const int kRings[5] = {3, 6, 8, 10, 12};
const int kRays[5] = {27, 108, 192, 300, 432};

void moveBallAway(GradientScene &s)
{
    s.host.scene().object(s.ball)->transform.position.value[0] = 1000;
    s.host.scene().object(s.ball)->transform.position.value[1] = 1000;
    s.resample();
}

// Seen from straight above at the floor's origin. Key: a point light 10 above; Sun: a
// distant light shining straight down; Spot: at (10, 0, 0) aimed along -x at the
// sample, level with the floor. All white at intensity 1, no shadows.
struct Lights : testing::Test {
    GradientScene s;
    LWMicropol mp{};
    void SetUp() override
    {
        ASSERT_TRUE(s.start()) << s.error;
        ASSERT_TRUE(s.floorAt(0, 0, mp));
    }
    double in(const char *name, LWItemID pick = nullptr) { return s.input(name, mp, pick); }
    hostsim::Light &light(LWItemID id) { return *s.host.scene().light(id); }
};

TEST_F(Lights, LightIncidenceTowardThePickedLight)
{
    EXPECT_NEAR(in("Light Incidence", s.key), kHalfPi, 1e-9);  // squarely facing
    EXPECT_NEAR(in("Light Incidence", s.spot), 0.0, 1e-9);     // at the horizon
    EXPECT_EQ(in("Light Incidence"), 0.0);                     // no light picked
    light(s.key).transform.position.value[1] = -10;            // behind the floor
    EXPECT_EQ(in("Light Incidence", s.key), 0.0);

    // A distant light counts by its axis alone.
    EXPECT_NEAR(in("Light Incidence", s.sun), kHalfPi, 1e-9);
    double *p = light(s.sun).transform.position.value;
    p[0] = 100, p[1] = -50, p[2] = 3;
    EXPECT_NEAR(in("Light Incidence", s.sun), kHalfPi, 1e-9);
    light(s.sun).transform.rotation.value[1] = kHalfPi / 2;  // tilted to 45 degrees
    EXPECT_NEAR(in("Light Incidence", s.sun), std::sqrt(0.5) * kHalfPi, 1e-9);
}

TEST_F(Lights, SpecularAndPhongIncidence)
{
    // Viewer and Key straight above: the half vector is the normal.
    EXPECT_NEAR(in("Light Specular Incidence", s.key), 1.0, 1e-9);
    // Viewer and Key both 60 degrees off the normal on one side: cosine one half.
    const double s60 = std::sqrt(3.0) / 2;
    mp.ray[0] = -s60, mp.ray[1] = -0.5;
    double *k = light(s.key).transform.position.value;
    k[0] = 10 * s60, k[1] = 5;
    EXPECT_NEAR(in("Light Specular Incidence", s.key), 1.0 / 16, 1e-9);
    // The mirror direction of that ray leaves toward (-s60, 0.5, 0): the Key at 120
    // degrees from it gives nothing; moved there, the full 1, without exponent at 45.
    EXPECT_EQ(in("Light Phong Incidence", s.key), 0.0);
    k[0] = -10 * s60;
    EXPECT_NEAR(in("Light Phong Incidence", s.key), 1.0, 1e-9);
    mp.ray[0] = 0, mp.ray[1] = -1;
    k[0] = 10, k[1] = 10;
    EXPECT_NEAR(in("Light Phong Incidence", s.key), std::sqrt(0.5), 1e-9);
}

// Key and Sun each give Lambert 1, half vector 1 and mirror 1; the Spot, level with the
// floor, gives Lambert 0, mirror 0 and a half vector 45 degrees off: cos^4 = 1/4.
TEST(LightSums, OverTheScenesLightsWithFlagsAndExclusion)
{
    struct Case {
        const char *name;
        void (*change)(GradientScene &);
        double diffuse, specular, phong;
    };
    const Case cases[] = {
        {"every light", [](GradientScene &) {}, 2.0, 2.25, 2.0},
        {"Key adds no diffuse",
         [](GradientScene &g) { g.host.scene().light(g.key)->flags = LWLFL_NO_DIFFUSE; }, 1.0, 2.25,
         2.0},
        {"Key adds no specular",
         [](GradientScene &g) { g.host.scene().light(g.key)->flags = LWLFL_NO_SPECULAR; }, 2.0,
         1.25, 1.0},
        {"Key excluded from the floor",
         [](GradientScene &g) { g.host.scene().object(g.floor)->excluded = {g.key}; }, 1.0, 1.25,
         1.0},
        {"Spot excluded from the floor",
         [](GradientScene &g) { g.host.scene().object(g.floor)->excluded = {g.spot}; }, 2.0, 2.0,
         2.0},
        {"Spot turned away",
         [](GradientScene &g) {
             g.host.scene().light(g.spot)->transform.rotation.value[0] = kHalfPi;
         },
         2.0, 2.0, 2.0},
        {"Key twice as bright",
         [](GradientScene &g) { g.host.scene().light(g.key)->intensity = 2; }, 3.0, 3.25, 3.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GradientScene g;
        ASSERT_TRUE(g.start()) << g.error;
        c.change(g);
        LWMicropol m{};
        ASSERT_TRUE(g.floorAt(0, 0, m));
        EXPECT_NEAR(g.input("Gradient Diffuse", m), c.diffuse, 1e-9);
        EXPECT_NEAR(g.input("Gradient Specular", m), c.specular, 1e-9);
        EXPECT_NEAR(g.input("Gradient Phong", m), c.phong, 1e-9);
    }
}

TEST_F(Lights, WithoutIlluminateTheSumsAreZeroAndAmbientIsTheScenes)
{
    mp.illuminate = nullptr;
    for (const char *n : {"Gradient Diffuse", "Gradient Specular", "Gradient Phong"})
        EXPECT_EQ(in(n), 0.0) << n;
    EXPECT_NEAR(in("Gradient Ambient"), ((0.1 + 0.2) + 0.3) * kThird, 1e-12);
}

TEST(LightsWithout, TheLightServiceEveryLightingInputIsZero)
{
    GradientScene s;
    ASSERT_TRUE(s.start(velmora_test::without("LW Light Info 3"))) << s.error;
    LWMicropol mp{};
    ASSERT_TRUE(s.floorAt(0, 0, mp));
    for (const char *n :
         {"Light Incidence", "Light Specular Incidence", "Light Phong Incidence",
          "Gradient Ambient", "Gradient Diffuse", "Gradient Specular", "Gradient Phong"})
        EXPECT_EQ(s.input(n, mp, s.key), 0.0) << n;
}

TEST(GradientAmbient, TheScenesAmbientOrTheHostsIndirectLight)
{
    // The ambient color (0.2, 0.4, 0.6) at intensity 0.5.
    const double ambient = ((0.1 + 0.2) + 0.3) * kThird;
    struct Case {
        const char *name;
        bool radiosity, excluded, ballAway, wall;
        double expected;  // < 0: some light, more than none
    };
    const Case cases[] = {
        {"radiosity off", false, false, false, true, ambient},
        {"radiosity excluded from the floor", true, true, false, true, ambient},
        // The sky is black: the indirect light is none, and it is taken as it is.
        {"radiosity in open black surroundings", true, false, true, false, 0.0},
        // The wall beside the sample, lit by the Key, hides a quarter of the sky.
        {"radiosity beside a lit wall", true, false, true, true, -1.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GradientScene s;
        GradientSceneOptions o;
        o.radiosity = c.radiosity;
        o.wall = c.wall;
        ASSERT_TRUE(s.start(o)) << s.error;
        if (c.excluded) s.host.scene().object(s.floor)->excluded = {LWITEM_RADIOSITY};
        if (c.ballAway) moveBallAway(s);
        LWMicropol mp{};
        ASSERT_TRUE(s.floorAt(0, 0, mp));
        double v = s.input("Gradient Ambient", mp);
        if (c.expected >= 0) {
            EXPECT_NEAR(v, c.expected, 1e-12);
        } else {
            EXPECT_GT(v, 0.0);
            EXPECT_NE(v, ambient);
        }
        // Not one of the scene's objects: nothing, ambient light or not.
        mp.objID = s.key;
        EXPECT_EQ(s.input("Gradient Ambient", mp), 0.0);
    }
}

TEST(OcclusionInputs, OpenSurroundingsAndAClosedBoxAtEveryQuality)
{
    {
        GradientScene open;
        ASSERT_TRUE(open.start()) << open.error;
        moveBallAway(open);
        LWMicropol floor{};
        ASSERT_TRUE(open.floorAt(8, 8, floor));
        for (int q = 0; q < 5; ++q) {
            SCOPED_TRACE(kAmbient[q]);
            EXPECT_EQ(open.input(kAmbient[q], floor), 0.0);
            EXPECT_EQ(open.input(kHalf[q], floor), 0.0);  // facing up, nothing below counts
        }
    }
    GradientSceneOptions o;
    o.closedBox = true;
    GradientScene closed;
    ASSERT_TRUE(closed.start(o)) << closed.error;
    LWMicropol inside{};
    const double from[3] = {0, 5, 0}, down[3] = {0, -1, 0};
    ASSERT_TRUE(closed.sample(from, down, inside));  // the Crate's floor, from within
    for (int q = 0; q < 5; ++q) {
        SCOPED_TRACE(kAmbient[q]);
        EXPECT_NEAR(closed.input(kAmbient[q], inside), 1.0, 1e-9);
        EXPECT_NEAR(closed.input(kHalf[q], inside), 1.0, 1e-9);
    }
}

TEST(OcclusionInputs, HalfOcclusionCountsTheLowerHalfOfTheWorldAsSolid)
{
    GradientScene s;
    ASSERT_TRUE(s.start()) << s.error;
    LWMicropol bottom{}, side{};
    const double below[3] = {4, 1, 0}, up[3] = {0, 1, 0};
    ASSERT_TRUE(s.sample(below, up, bottom));  // the Ball's bottom, facing down
    const double beside[3] = {8, 3, 0}, left[3] = {-1, 0, 0};
    ASSERT_TRUE(s.sample(beside, left, side));  // the Ball's side, a vertical wall
    for (int q = 0; q < 5; ++q) {
        SCOPED_TRACE(kHalf[q]);
        EXPECT_NEAR(s.input(kHalf[q], bottom), 1.0, 1e-9);
        // Half of each ring lies below; only the two sectors across the horizontal
        // plane may go either way.
        EXPECT_NEAR(s.input(kHalf[q], side), 0.5, 1.5 / (3 * kRings[q]));
    }
}

// At the foot of a wall as high (1) as it is far (1), endless along z: with the sky
// sampled by solid angle the wall hides directions with cos(phi) < 0 and
// tan(theta) |cos(phi)| > 1, which integrates to (1 / pi) asin(1 / sqrt(2)) = 1/4.
TEST(OcclusionInputs, AtTheFootOfAWallAQuarterOfTheSkyIsHidden)
{
    GradientSceneOptions o;
    o.wall = true;
    GradientScene s;
    ASSERT_TRUE(s.start(o)) << s.error;
    moveBallAway(s);
    LWMicropol mp{};
    ASSERT_TRUE(s.floorAt(0, 0, mp));
    hostsim::Texture *t[5];
    for (int q = 0; q < 5; ++q) {
        t[q] = s.inputTexture(kAmbient[q]);
        s.host.textures().newTime(t[q], 0.0, 0);
    }
    const int draws = 40;
    for (int q = 0; q < 5; ++q) {
        SCOPED_TRACE(kAmbient[q]);
        double sum = 0;
        for (int i = 0; i < draws; ++i) {
            double f = s.evaluate(t[q], mp);
            double count = f * kRays[q];
            EXPECT_NEAR(count, std::round(count), 1e-6);  // a whole number of rays
            sum += f;
        }
        // Three standard errors of the mean; one estimate's is at most sqrt(pq / n).
        EXPECT_NEAR(sum / draws, 0.25, 3 * std::sqrt(0.25 * 0.75 / kRays[q] / draws));
        s.host.textures().destroy(t[q]);
    }
}

// The module's random word starts at 1: the first ray after load lies in the first
// ring (e = 0 of 3) at the angles the first two draws give. For a floor facing up the
// frame is u = n x X = (0, 0, -1), v = n x u = (-1, 0, 0).
std::vector<std::array<double, 3>> cast;
double recordingCast(const LWDVector, const LWDVector dir)
{
    cast.push_back({dir[0], dir[1], dir[2]});
    return -1.0;
}

TEST(OcclusionInputs, TheFirstRayAfterLoadFollowsTheFirstTwoDraws)
{
    GradientScene s;
    ASSERT_TRUE(s.start()) << s.error;
    LWMicropol mp{};
    ASSERT_TRUE(s.floorAt(0, 0, mp));
    mp.rayCast = recordingCast;  // the host's sample functions as a host would hand them
    EXPECT_EQ(s.input(kAmbient[0], mp), 0.0);
    ASSERT_EQ(cast.size(), 27u);
    const double r1 = (0x5D588B65u + 1u) / 4294967296.0;
    const double r2 = static_cast<std::uint32_t>(0x5D588B66u * 0x5D588B65u + 1u) / 4294967296.0;
    const double theta1 = std::acos(1.0 - 1.0 / 3), theta = theta1 - r1 * theta1;
    const double phi = r2 * (6.283185307179586 / 9);
    const double expected[3] = {-std::sin(theta) * std::sin(phi), std::cos(theta),
                                -std::sin(theta) * std::cos(phi)};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(cast[0][i], expected[i], 1e-12) << i;
}

TEST(OcclusionInputs, NothingToCastWithOrNoSceneObjectGivesZero)
{
    GradientSceneOptions o;
    o.closedBox = true;
    GradientScene s;
    ASSERT_TRUE(s.start(o)) << s.error;
    LWMicropol mp{};
    const double from[3] = {0, 5, 0}, down[3] = {0, -1, 0};
    ASSERT_TRUE(s.sample(from, down, mp));
    mp.rayCast = nullptr;  // the host's surface preview offers none
    EXPECT_EQ(s.input(kAmbient[4], mp), 0.0);
    ASSERT_TRUE(s.sample(from, down, mp));
    mp.objID = s.key;
    EXPECT_EQ(s.input(kHalf[0], mp), 0.0);
}

}  // namespace
