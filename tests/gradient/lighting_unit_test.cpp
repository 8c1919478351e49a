// The lighting gradient inputs, worked out from the directions of lights and viewer,
// against the core library with the host's services and illuminate as plain tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

#include "fake_scene.h"
#include "gradient/catalogue.h"
#include "gradient/context.h"
#include "gradient/item_cache.h"
#include "hostapi/render_time.h"
#include "hostapi/services.h"

using namespace velmora;

namespace {

const std::uintptr_t kFloor = 0x10000001, kKey = 0x20000001, kFill = 0x20000002, kSun = 0x20000003;

// What illuminate reports per light: reached or not, travel direction, color.
struct Lit {
    int reaches;
    double dir[3], color[3];
};
std::map<std::uintptr_t, Lit> lit;
int radiosityCalls = 0;

int illuminate(LWItemID light, const LWDVector, LWDVector dir, LWDVector color)
{
    if (light == LWITEM_RADIOSITY) ++radiosityCalls;
    auto it = lit.find(fake::idValue(light));
    if (it == lit.end() || !it->second.reaches) return 0;
    std::memcpy(dir, it->second.dir, sizeof it->second.dir);
    std::memcpy(color, it->second.color, sizeof it->second.color);
    return 1;
}

// A floor at the origin facing up, seen from straight above; a key light at (0, 10, 0),
// a fill light at (10, 0, 0) and a distant sun shining straight down.
struct Lighting : testing::Test {
    fake::Scene scene;
    LWMicropol mp{};
    GradientTimeData *record = nullptr;

    void SetUp() override
    {
        lit.clear();
        radiosityCalls = 0;
        scene.add(LWI_OBJECT, kFloor);
        scene.setPosition(scene.add(LWI_LIGHT, kKey), 0, 10, 0);
        scene.setPosition(scene.add(LWI_LIGHT, kFill), 10, 0, 0);
        fake::Item &sun = scene.add(LWI_LIGHT, kSun);
        sun.lightType = LWLIGHT_DISTANT;
        sun.param[LWIP_FORWARD - 1][1] = -1, sun.param[LWIP_FORWARD - 1][2] = 0;
        scene.setPosition(sun, 50, 50, 50);
        fake::install(scene);
        snapshot();
        mp.objID = fake::itemId(kFloor);
        mp.wNorm[1] = 1;
        mp.ray[1] = -1;
        mp.illuminate = illuminate;
    }
    void TearDown() override
    {
        paramCleanup(nullptr, 0, record);
        services = Services{};
    }
    void snapshot()
    {
        paramCleanup(nullptr, 0, record);
        LWTxtrParamDesc any = gradientInputs[0];
        record = static_cast<GradientTimeData *>(paramTime(nullptr, &any, 1, 0.0, 0));
    }
    double eval(int number, std::uintptr_t light = 0)
    {
        LWTxtrParamDesc desc = gradientInputs[number - 1];
        desc.itemID = light ? fake::itemId(light) : nullptr;
        return paramEvaluate(&desc, number, &mp, record);
    }
};

TEST_F(Lighting, LightIncidenceTowardThePickedLight)
{
    struct Case {
        const char *name;
        std::uintptr_t light;
        double n[3];
        double expected;
    };
    const double c45 = std::sqrt(0.5);
    const Case cases[] = {
        {"facing the light squarely", kKey, {0, 2, 0}, kHalfPi},
        {"light behind the surface", kKey, {0, -1, 0}, 0.0},
        {"at 45 degrees", kKey, {1, 1, 0}, c45 * kHalfPi},
        {"light at the horizon", kFill, {0, 1, 0}, 0.0},
        {"no light picked", 0, {0, 1, 0}, 0.0},
        {"distant: against its forward axis", kSun, {0, 1, 0}, kHalfPi},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::memcpy(mp.wNorm, c.n, sizeof c.n);
        EXPECT_NEAR(eval(InLightIncidence, c.light), c.expected, 1e-15);
    }
    // A distant light counts by its axis only: moving it changes nothing.
    mp.wNorm[0] = 0, mp.wNorm[1] = 1;
    scene.setPosition(*scene.find(fake::itemId(kSun)), -500, -3, 7);
    snapshot();
    EXPECT_DOUBLE_EQ(eval(InLightIncidence, kSun), kHalfPi);
    // A point light made after the snapshot: toward the origin, here straight below.
    mp.wPos[1] = 1.0;
    fake::Item &late = scene.add(LWI_LIGHT, 0x20000009);
    scene.setPosition(late, 0, 100, 0);
    EXPECT_EQ(eval(InLightIncidence, 0x20000009), 0.0);
    mp.wNorm[1] = -1;
    EXPECT_DOUBLE_EQ(eval(InLightIncidence, 0x20000009), kHalfPi);
    services.lightInfo = nullptr;
    EXPECT_EQ(eval(InLightIncidence, kKey), 0.0);
}

TEST_F(Lighting, SpecularIncidenceIsTheHalfVectorsCosineToTheFourth)
{
    // Viewer and key light straight above: the half vector is the normal.
    EXPECT_DOUBLE_EQ(eval(InLightSpecularIncidence, kKey), 1.0);
    // Viewer and light both 60 degrees from the normal, on one side: the half vector
    // is 60 degrees off, cosine one half.
    const double s60 = std::sqrt(3.0) / 2;
    mp.ray[0] = -s60, mp.ray[1] = -0.5;
    scene.setPosition(*scene.find(fake::itemId(kKey)), 10 * s60, 5, 0);
    snapshot();
    EXPECT_NEAR(eval(InLightSpecularIncidence, kKey), 1.0 / 16, 1e-15);
    // Light straight below, viewer straight above: no half vector at all.
    mp.ray[0] = 0, mp.ray[1] = -1;
    scene.setPosition(*scene.find(fake::itemId(kKey)), 0, -10, 0);
    snapshot();
    EXPECT_EQ(eval(InLightSpecularIncidence, kKey), 0.0);
}

TEST_F(Lighting, PhongIncidenceIsTheMirrorDirectionsCosineWithoutExponent)
{
    // The ray comes in at 45 degrees; the mirror direction leaves at 45 degrees the
    // other way, toward (1, 1, 0).
    mp.ray[0] = 1, mp.ray[1] = -1;
    scene.setPosition(*scene.find(fake::itemId(kKey)), 10, 10, 0);
    snapshot();
    EXPECT_NEAR(eval(InLightPhongIncidence, kKey), 1.0, 1e-15);
    // The key light straight above is 45 degrees off the mirror direction.
    scene.setPosition(*scene.find(fake::itemId(kKey)), 0, 10, 0);
    snapshot();
    EXPECT_NEAR(eval(InLightPhongIncidence, kKey), std::sqrt(0.5), 1e-15);
    // A light on the incoming side, at right angles to the mirror direction.
    scene.setPosition(*scene.find(fake::itemId(kFill)), -10, 10, 0);
    snapshot();
    EXPECT_EQ(eval(InLightPhongIncidence, kFill), 0.0);
}

// Key light straight above, white, brightness 1; fill light at 60 degrees, color
// (0.3, 0.6, 0.9), brightness 0.6. Viewer straight above.
TEST_F(Lighting, SumsOverLightsHonourFlagsAndExclusion)
{
    const double s60 = std::sqrt(3.0) / 2;
    lit[kKey] = {1, {0, -1, 0}, {1, 1, 1}};
    lit[kFill] = {1, {-s60, -0.5, 0}, {0.3, 0.6, 0.9}};
    lit[kSun] = {0, {0, -1, 0}, {5, 5, 5}};  // does not reach the sample
    const double fillI = (0.3 + 0.6 + 0.9) * 0.3333333333333333;
    // The fill light's half vector with the viewer is 30 degrees off the normal.
    const double c30 = s60;
    const double keyDiff = 1, fillDiff = 0.5 * fillI;
    const double keyDef = 1, fillDef = std::pow(c30, 4) * fillI;
    const double keyPhong = 1, fillPhong = 0.5 * fillI;  // mirror direction straight up

    struct Case {
        const char *name;
        unsigned keyFlags;
        bool keyExcluded;
        double diffuse, specular, phong;
    };
    const Case cases[] = {
        {"both lights", 0, false, keyDiff + fillDiff, keyDef + fillDef, keyPhong + fillPhong},
        {"key adds no diffuse", LWLFL_NO_DIFFUSE, false, fillDiff, keyDef + fillDef,
         keyPhong + fillPhong},
        {"key adds no specular", LWLFL_NO_SPECULAR, false, keyDiff + fillDiff, fillDef, fillPhong},
        {"key excluded from the floor", 0, true, fillDiff, fillDef, fillPhong},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        scene.find(fake::itemId(kKey))->lightFlags = c.keyFlags;
        scene.excluded[{kFloor, kKey}] = c.keyExcluded;
        EXPECT_NEAR(eval(InGradientDiffuse), c.diffuse, 1e-15);
        EXPECT_NEAR(eval(InGradientSpecular), c.specular, 1e-15);
        EXPECT_NEAR(eval(InGradientPhong), c.phong, 1e-15);
    }
    // Unclamped: a bright light sums above 1.
    lit[kKey].color[0] = lit[kKey].color[1] = lit[kKey].color[2] = 3;
    scene.excluded.clear();
    scene.find(fake::itemId(kKey))->lightFlags = 0;
    EXPECT_NEAR(eval(InGradientDiffuse), 3 + fillDiff, 1e-15);
}

TEST_F(Lighting, SumsWithoutWhatTheyNeedAreZero)
{
    lit[kKey] = {1, {0, -1, 0}, {1, 1, 1}};
    struct Case {
        const char *name;
        void (*take)(LWMicropol &);
    };
    const Case cases[] = {
        {"no item service", [](LWMicropol &) { services.itemInfo = nullptr; }},
        {"no light service", [](LWMicropol &) { services.lightInfo = nullptr; }},
        {"no illuminate", [](LWMicropol &m) { m.illuminate = nullptr; }},
        {"no lights", [](LWMicropol &) { fake::current->items.resize(1); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake::install(scene);
        LWMicropol saved = mp;
        fake::Scene kept = scene;
        c.take(mp);
        for (int n : {InGradientDiffuse, InGradientSpecular, InGradientPhong})
            EXPECT_EQ(eval(n), 0.0) << n;
        mp = saved;
        scene.items = kept.items;
    }
}

TEST_F(Lighting, AmbientIsTheIndirectLightOrTheScenesAmbientColor)
{
    scene.ambient[0] = 0.3, scene.ambient[1] = 0.6, scene.ambient[2] = 0.0;
    const double ambientI = (0.3 + 0.6 + 0.0) * 0.3333333333333333;
    struct Case {
        const char *name;
        int radiosityReaches;
        bool excluded, noObjectService, noIlluminate;
        double expected;
    };
    const Case cases[] = {
        {"indirect light", 1, false, false, false, (0.2 + 0.2 + 0.5) * 0.3333333333333333},
        {"no indirect light", 0, false, false, false, ambientI},
        {"radiosity excluded", 1, true, false, false, ambientI},
        {"no object service", 1, false, true, false, ambientI},
        {"no illuminate", 1, false, false, true, ambientI},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lit[fake::idValue(LWITEM_RADIOSITY)] = {c.radiosityReaches, {0, 0, 0}, {0.2, 0.2, 0.5}};
        scene.excluded[{kFloor, fake::idValue(LWITEM_RADIOSITY)}] = c.excluded;
        services.objectInfo = c.noObjectService ? nullptr : &scene.objectInfo;
        mp.illuminate = c.noIlluminate ? nullptr : illuminate;
        EXPECT_DOUBLE_EQ(eval(InGradientAmbient), c.expected);
    }
    // Not one of the scene's objects: nothing, ambient light or not.
    mp.objID = fake::itemId(kKey);
    EXPECT_EQ(eval(InGradientAmbient), 0.0);
    mp.objID = fake::itemId(kFloor);
    services.lightInfo = nullptr;
    EXPECT_EQ(eval(InGradientAmbient), 0.0);
}

TEST_F(Lighting, AmbientWithoutRecordIsTakenAtTheRenderedTime)
{
    static double askedAt;
    scene.lightInfo.ambient = [](LWTime t, LWDVector c) {
        askedAt = t;
        c[0] = c[1] = c[2] = 0.5;
    };
    mp.illuminate = nullptr;
    renderTime = 2.5;
    EXPECT_DOUBLE_EQ(paramEvaluate(nullptr, InGradientAmbient, &mp, nullptr), 0.5);
    EXPECT_EQ(askedAt, 2.5);
    record->time = 1.25;
    EXPECT_DOUBLE_EQ(eval(InGradientAmbient), 0.5);
    EXPECT_EQ(askedAt, 1.25);
}

}  // namespace
