// The geometric gradient inputs, worked out from the geometry of small scenes served
// through plain tables, against the core library.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "fake_scene.h"
#include "gradient/catalogue.h"
#include "gradient/context.h"
#include "gradient/item_cache.h"
#include "hostapi/services.h"

using namespace velmora;

namespace {

// Made-up non-null ids, compared by value only. The case tables below use 0 for no object or no
// pick.
const std::uintptr_t kBall = 0x10000001, kBox = 0x10000002, kLight = 0x20000001;
// A vertex map is picked through the same field as an item, so its id is cast to an item id too.
const std::uintptr_t kWeights = 0x77;

// Ball at (1, 2, 3), turned so that its up axis is world +X; Box at the origin,
// unrotated; one light at (0, 10, 0).
struct Geometric : testing::Test {
    // The service pointers set by install refer to tables inside this scene, so it has to live
    // until TearDown clears them.
    fake::Scene scene;
    LWMicropol mp{};
    GradientTimeData *record = nullptr;

    void SetUp() override
    {
        // add returns a reference into a vector, which the next add may reallocate. Everything
        // written through ball, up and right therefore has to come before the Box is added.
        fake::Item &ball = scene.add(LWI_OBJECT, kBall);
        scene.setPosition(ball, 1, 2, 3);
        double *up = ball.param[LWIP_UP - 1], *right = ball.param[LWIP_RIGHT - 1];
        up[0] = 2, up[1] = 0;  // scaled by two: the inputs normalise it
        right[0] = 0, right[1] = -1;
        scene.add(LWI_OBJECT, kBox);
        scene.setPosition(scene.add(LWI_LIGHT, kLight), 0, 10, 0);
        fake::install(scene);
        // The record is a snapshot of the scene, so it is taken after the items are placed and the
        // services installed. It is made with the first input's descriptor, yet eval hands the
        // same record to every input.
        LWTxtrParamDesc any = gradientInputs[0];
        record = static_cast<GradientTimeData *>(paramTime(nullptr, &any, 1, 0.0, 0));
        // Tests start with the Box as the shaded object, so an input without a pick measures from
        // the origin along the world's axes.
        mp.objID = fake::itemId(kBox);
    }
    void TearDown() override
    {
        paramCleanup(nullptr, 0, record);
        services = Services{};
    }

    // Inputs are numbered from 1 while the table starts at 0. The pick goes into a copy of the
    // descriptor, so it does not carry over to the next call.
    double eval(int number, LWItemID pick = nullptr)
    {
        LWTxtrParamDesc desc = gradientInputs[number - 1];
        desc.itemID = pick;
        return paramEvaluate(&desc, number, &mp, record);
    }
    // Stored as given, without normalising, so the cases can pass normals of any length, zero
    // included.
    void normal(double x, double y, double z) { mp.wNorm[0] = x, mp.wNorm[1] = y, mp.wNorm[2] = z; }
    void at(double x, double y, double z) { mp.wPos[0] = x, mp.wPos[1] = y, mp.wPos[2] = z; }
};

TEST_F(Geometric, SampleFieldsPassThrough)
{
    mp.bumpHeight = -0.25;
    mp.rayLength = 12.5;
    EXPECT_EQ(eval(InBump), -0.25);
    EXPECT_EQ(eval(InDistanceToCamera), 12.5);
    // A picked camera changes nothing.
    EXPECT_EQ(eval(InDistanceToCamera, fake::itemId(0x30000001)), 12.5);

    struct Case {
        double cosine, expected;
    };
    // The expected angle is linear in the cosine, cosine times pi/2: -0.5 gives -pi/4, where an
    // arc sine would give -pi/6.
    for (Case c : {Case{1.0, kHalfPi}, Case{0.0, 0.0}, Case{-0.5, -kHalfPi / 2}}) {
        mp.cosine = c.cosine;
        EXPECT_DOUBLE_EQ(eval(InIncidenceAngle), c.expected) << c.cosine;
    }
}

TEST_F(Geometric, SlopeAgainstTheShadedObjectsUpAxis)
{
    struct Case {
        const char *name;
        std::uintptr_t object;
        double n[3];
        double expected;
    };
    // Slope is 1 minus the dot product of the unit normal and the unit up axis: 1 - 1 = 0 facing
    // up, 1 - (-1) = 2 facing down. A zero normal or a zero up axis leaves 1.
    const Case cases[] = {
        {"facing up", kBox, {0, 1, 0}, 0.0},
        {"a wall", kBox, {0, 0, 3}, 1.0},
        {"facing down, unclamped", kBox, {0, -1, 0}, 2.0},
        {"zero normal", kBox, {0, 0, 0}, 1.0},
        {"along a turned object's up", kBall, {5, 0, 0}, 0.0},
        {"world up for what is not an object", kLight, {0, -1, 0}, 2.0},
        {"no object", 0, {0, 1, 0}, 0.0},
        // Made after the snapshot: its up is the zero preset.
        {"object missing from the cache", 0x10000003, {0, 1, 0}, 1.0},
    };
    // The live scene now knows this object but the record does not. Reading its up axis live would
    // give 0 instead of the expected 1.
    scene.add(LWI_OBJECT, 0x10000003);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        mp.objID = fake::itemId(c.object);
        normal(c.n[0], c.n[1], c.n[2]);
        EXPECT_DOUBLE_EQ(eval(InSlope), c.expected);
    }
}

TEST_F(Geometric, DistancesToThePickedObject)
{
    at(4, 6, 15);  // from the Ball at (1, 2, 3): (-3, -4, -12)
    struct Case {
        int number;
        double expected;
    };
    // The offsets are all negative, so the single-axis results show that distances are absolute.
    // The full distance is sqrt(9 + 16 + 144) = 13, and the XY one drops Z: sqrt(9 + 16) = 5.
    const Case toBall[] = {
        {InDistanceToObject, 13.0},
        {InXDistanceToObject, 3.0},
        {InYDistanceToObject, 4.0},
        {InZDistanceToObject, 12.0},
        {InXYDistanceToObject, 5.0},
        {InYZDistanceToObject, std::sqrt(160.0)},
        {InZXDistanceToObject, std::sqrt(153.0)},
    };
    for (const Case &c : toBall) {
        SCOPED_TRACE(gradientInputs[c.number - 1].name);
        EXPECT_DOUBLE_EQ(eval(c.number, fake::itemId(kBall)), c.expected);
        // No pick: the shaded object's own position.
        mp.objID = fake::itemId(kBall);
        EXPECT_DOUBLE_EQ(eval(c.number), c.expected);
        // Back to the Box, so that the next pass has a pick that differs from the shaded object
        // and the checks after the loop measure from the origin.
        mp.objID = fake::itemId(kBox);
    }
    // A light is not a scene object: measured from the world origin, as from the Box.
    EXPECT_DOUBLE_EQ(eval(InDistanceToObject, fake::itemId(kLight)), std::sqrt(16.0 + 36 + 225));
    EXPECT_DOUBLE_EQ(eval(InYDistanceToObject), 6.0);
    // The record still holds the Ball, yet the result must be 0. It is not the origin fallback
    // either, which would give sqrt(277) here.
    services.itemInfo = nullptr;
    EXPECT_EQ(eval(InDistanceToObject, fake::itemId(kBall)), 0.0);
    EXPECT_EQ(eval(InXYDistanceToObject, fake::itemId(kBall)), 0.0);
}

TEST_F(Geometric, AxisInputsFromMinusHalfPiAlongToHalfPiAgainst)
{
    struct Case {
        const char *name;
        int number;
        std::uintptr_t pick;
        double n[3];
        double expected;
    };
    // The sign is opposite to the dot product: a normal along the axis gives -pi/2, one across it
    // 0, one against it +pi/2. The Ball's X axis is (0, -1, 0), so a normal of (0, 1, 0) runs
    // against it.
    const Case cases[] = {
        {"world Y facing up", InWorldYAxis, 0, {0, 1, 0}, -kHalfPi},
        {"world X facing -X", InWorldXAxis, 0, {-2, 0, 0}, kHalfPi},
        {"world Z on a wall of X", InWorldZAxis, 0, {1, 0, 0}, 0.0},
        {"world Y zero normal", InWorldYAxis, 0, {0, 0, 0}, 0.0},
        {"Box Y facing up", InObjectYAxis, 0, {0, 1, 0}, -kHalfPi},
        {"Ball Y is world X", InObjectYAxis, kBall, {1, 0, 0}, -kHalfPi},
        {"Ball X is world -Y", InObjectXAxis, kBall, {0, 1, 0}, kHalfPi},
        {"Ball Z unturned", InObjectZAxis, kBall, {0, 0, 1}, -kHalfPi},
        {"a light picked: world axes", InObjectYAxis, kLight, {0, 1, 0}, -kHalfPi},
        {"object axis zero normal", InObjectXAxis, kBall, {0, 0, 0}, 0.0},
        {"object missing from the cache", InObjectYAxis, 0x10000003, {0, 1, 0}, 0.0},
    };
    scene.add(LWI_OBJECT, 0x10000003);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        normal(c.n[0], c.n[1], c.n[2]);
        EXPECT_DOUBLE_EQ(eval(c.number, c.pick ? fake::itemId(c.pick) : nullptr), c.expected);
    }
    // The Box's Y axis gave -pi/2 for this same normal in the table above; without the service it
    // reads 0.
    services.itemInfo = nullptr;
    normal(0, 1, 0);
    EXPECT_EQ(eval(InObjectYAxis), 0.0);
    EXPECT_EQ(eval(InWorldYAxis), -kHalfPi);  // needs no service
}

TEST_F(Geometric, WeightMapInterpolatesOverThePolygonsPoints)
{
    const LWItemID map = fake::itemId(kWeights);
    for (std::uintptr_t p = 1; p <= 3; ++p) {
        // Only three entries are filled; the fourth stays null from the zeroed sample, which marks
        // a triangle.
        mp.verts[p - 1] = fake::itemId(p);
        scene.vmap[{kWeights, p}] = static_cast<float>(p);  // point 1 weighs 1, ...
    }
    // Reading the wrong map would show at once, as point 1 would then add 0.5 x 100.
    scene.vmap[{0x78, 1}] = 100.0f;  // another map
    mp.weights[0] = 0.5f, mp.weights[1] = 0.25f, mp.weights[2] = 0.25f, mp.weights[3] = 7.0f;

    // A triangle: the null fourth entry adds nothing whatever its weight.
    EXPECT_DOUBLE_EQ(eval(InWeightMap, map), 0.5 + 0.5 + 0.75);
    // A point the map has no value for adds nothing.
    scene.vmap.erase({kWeights, 2});
    // The remaining weights are not scaled up to make good the missing point: the sum is 1.25, not
    // 1.25 / 0.75.
    EXPECT_DOUBLE_EQ(eval(InWeightMap, map), 0.5 + 0.75);
    // Two evaluations so far, and each has fetched a mesh of its own.
    EXPECT_EQ(scene.meshesMade, 2);
    EXPECT_EQ(scene.meshesOut, 0);  // released every time

    struct Case {
        const char *name;
        bool noMesh, noService;
        LWItemID pick;
    };
    // The missing service comes last because the loop does not put the pointer back.
    for (Case c : {Case{"no map picked", false, false, nullptr}, Case{"no mesh", true, false, map},
                   Case{"no object service", false, true, map}}) {
        SCOPED_TRACE(c.name);
        scene.noMesh = c.noMesh;
        if (c.noService) services.objectInfo = nullptr;
        EXPECT_EQ(eval(InWeightMap, c.pick), 0.0);
    }
    // A release without a mesh would leave the count at -1, so this also covers the failing cases.
    EXPECT_EQ(scene.meshesOut, 0);
}

// Outside the test because rayCast is a plain function pointer: its lambda cannot capture, so it
// reports the direction here.
double lastRay[3];

TEST_F(Geometric, SurfaceThicknessAlongTheIncomingRay)
{
    at(1, 2, 3);
    mp.ray[0] = 0, mp.ray[1] = 0, mp.ray[2] = -4;  // not unit length: cast along its unit
    EXPECT_EQ(eval(InSurfaceThickness), 0.0);      // no rayCast
    struct Case {
        const char *name;
        double hit, expected;
    };
    // Static for the same reason, letting each case set what the cast returns.
    static double hit;
    mp.rayCast = [](const LWDVector pos, const LWDVector dir) {
        EXPECT_EQ(pos[2], 3.0);
        std::memcpy(lastRay, dir, sizeof lastRay);
        return hit;
    };
    // A cast result of zero or below counts as no thickness, so -1 reads 0 and not a negative
    // depth.
    for (Case c : {Case{"exit hits", 0.75, 0.75}, Case{"leaves the object", -1.0, 0.0},
                   Case{"at zero", 0.0, 0.0}}) {
        SCOPED_TRACE(c.name);
        hit = c.hit;
        EXPECT_EQ(eval(InSurfaceThickness), c.expected);
        EXPECT_EQ(lastRay[0], 0.0);
        EXPECT_EQ(lastRay[1], 0.0);
        EXPECT_EQ(lastRay[2], -1.0);
    }
    hit = 0.75;
    // A marker no unit direction can contain. If a cast did happen, it would overwrite the 7 and
    // the input would read 0.75.
    lastRay[2] = 7.0;
    mp.ray[2] = 0.0;  // no direction at all: nothing is cast
    EXPECT_EQ(eval(InSurfaceThickness), 0.0);
    EXPECT_EQ(lastRay[2], 7.0);
}

}  // namespace
