// The gradient inputs through the loaded module and the host's gradient layers: the
// host lists the module's inputs after its own "Previous Layer", prepares each layer
// once per time with paramTime, evaluates it per sample through paramEvaluate and
// releases the record at cleanup. Values are worked out from the scene's geometry.
#include <gtest/gtest.h>

#include <cmath>

#include "gradient_scene.h"

using velmora_test::GradientScene;
using velmora_test::GradientSceneOptions;

namespace {

const double kHalfPi = 1.5707963267948966;

struct Row {
    const char *name;
    double start, end;
    int type, flags, itemType;
};

// The inputs as an artist meets them in the host's list, numbered from 1.
const Row kCatalogue[36] = {
    {"Bump", 0, 1, 2, 4, -1},
    {"Slope", 0, 1, 2, 12, -1},
    {"Incidence Angle", 0, kHalfPi, 5, 12, -1},
    {"Light Incidence", 0, kHalfPi, 5, 12, 1},
    {"Distance to Camera", 0, 10, 3, 4, 2},
    {"Distance to Object", 0, 10, 3, 4, 0},
    {"X Distance to Object", 0, 10, 3, 4, 0},
    {"Y Distance to Object", 0, 10, 3, 4, 0},
    {"Z Distance to Object", 0, 10, 3, 4, 0},
    {"Weight Map", -1, 1, 4, 4, 4},
    {"Surface Thickness", 0, 1, 3, 4, -1},
    {"Object X Axis", -kHalfPi, kHalfPi, 5, 12, 0},
    {"Object Y Axis", -kHalfPi, kHalfPi, 5, 12, 0},
    {"Object Z Axis", -kHalfPi, kHalfPi, 5, 12, 0},
    {"World X Axis", -kHalfPi, kHalfPi, 5, 12, -1},
    {"World Y Axis", -kHalfPi, kHalfPi, 5, 12, -1},
    {"World Z Axis", -kHalfPi, kHalfPi, 5, 12, -1},
    {"XY Distance to Object", 0, 10, 3, 4, 0},
    {"YZ Distance to Object", 0, 10, 3, 4, 0},
    {"ZX Distance to Object", 0, 10, 3, 4, 0},
    {"Light Specular Incidence", 0, 1, 2, 12, 1},
    {"Light Phong Incidence", 0, 1, 2, 12, 1},
    {"Gradient Ambient", 0, 1, 2, 4, -1},
    {"Gradient Diffuse", 0, 1, 2, 4, -1},
    {"Gradient Specular", 0, 1, 2, 4, -1},
    {"Gradient Phong", 0, 1, 2, 4, -1},
    {"Ambient Occlusion (Preview)", 0, 1, 2, 12, -1},
    {"Ambient Occlusion (Low)", 0, 1, 2, 12, -1},
    {"Ambient Occlusion (Medium)", 0, 1, 2, 12, -1},
    {"Ambient Occlusion (High)", 0, 1, 2, 12, -1},
    {"Ambient Occlusion (Very High)", 0, 1, 2, 12, -1},
    {"Half Occlusion (Preview)", 0, 1, 2, 12, -1},
    {"Half Occlusion (Low)", 0, 1, 2, 12, -1},
    {"Half Occlusion (Medium)", 0, 1, 2, 12, -1},
    {"Half Occlusion (High)", 0, 1, 2, 12, -1},
    {"Half Occlusion (Very High)", 0, 1, 2, 12, -1},
};

TEST(GradientContext, TheHostListsTheInputsAfterItsOwnInTableOrder)
{
    GradientScene s;
    ASSERT_TRUE(s.start()) << s.error;
    const hostsim::TextureContext *ctx = s.context();
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(ctx->inputs.size(), 36u);
    for (int i = 0; i < 36; ++i) {
        const LWTxtrParamDesc &d = ctx->inputs[i];
        const Row &r = kCatalogue[i];
        SCOPED_TRACE(r.name);
        EXPECT_STREQ(d.name, r.name);
        EXPECT_EQ(d.start, r.start);
        EXPECT_EQ(d.end, r.end);
        EXPECT_EQ(d.type, r.type);
        EXPECT_EQ(d.flags, r.flags);
        EXPECT_EQ(d.itemType, r.itemType);
        EXPECT_EQ(d.itemID, nullptr);
        EXPECT_EQ(d.itemName, nullptr);
    }
    std::vector<std::string> names = hostsim::gradientInputNames(ctx);
    EXPECT_EQ(names[0], "Previous Layer");
    EXPECT_EQ(hostsim::gradientInputNumber(ctx, "Bump"), 1);
    EXPECT_EQ(hostsim::gradientInputNumber(ctx, "Half Occlusion (Very High)"), 36);
}

TEST(GradientContext, EveryTexturedParameterOfEveryInstanceGetsTheOneContext)
{
    GradientScene s;
    ASSERT_TRUE(s.start()) << s.error;
    ASSERT_NE(s.driver->create(s.surfaces[1], "Ball", &s.error), nullptr) << s.error;
    ASSERT_EQ(s.host.textures().contexts().size(), 1u);
    EXPECT_EQ(s.context()->inputs.size(), 36u);  // registered once
    int textured = 0;
    for (hostsim::Param *p : s.host.params().all()) {
        if (p->texType == -1) {
            EXPECT_EQ(p->context, nullptr) << p->channelName;
        } else {
            EXPECT_EQ(p->context, s.context()) << p->channelName;
            ++textured;
        }
    }
    EXPECT_EQ(textured, 2 * 13);
}

TEST(GradientContext, MadeAtTheFirstRequestThatFindsTheTextureService)
{
    GradientScene s;
    ASSERT_TRUE(s.start(velmora_test::without("Texture Functions 3"))) << s.error;
    EXPECT_TRUE(s.host.textures().contexts().empty());
    for (hostsim::Param *p : s.host.params().all()) EXPECT_EQ(p->context, nullptr);
    std::size_t before = s.host.params().all().size();
    s.host.restore("Texture Functions 3");
    ASSERT_NE(s.driver->create(s.surfaces[1], "Ball", &s.error), nullptr) << s.error;
    ASSERT_NE(s.context(), nullptr);
    EXPECT_EQ(s.context()->inputs.size(), 36u);
    auto all = s.host.params().all();
    for (std::size_t i = before; i < all.size(); ++i)
        if (all[i]->texType != -1) {
            EXPECT_EQ(all[i]->context, s.context());
        }
}

TEST(GradientContext, GoesWithTheModuleAfterTheInstances)
{
    GradientScene s;
    ASSERT_TRUE(s.start()) << s.error;
    EXPECT_EQ(s.host.textures().liveContexts(), 1);
    s.driver->unload();
    EXPECT_EQ(s.host.textures().liveContexts(), 0);
}

// The geometric inputs on a floor facing up at the origin, the Ball a box of side 1
// at (4, 3, 0) and the weight map "Ridge" on the floor.
struct GeometricInputs : testing::Test {
    GradientScene s;
    LWMicropol mp{};
    void SetUp() override { ASSERT_TRUE(s.start()) << s.error; }
    double in(const char *name, LWItemID pick = nullptr) { return s.input(name, mp, pick); }
    void onFloor(double x, double z) { ASSERT_TRUE(s.floorAt(x, z, mp)); }
    // The Ball's face hit along a ray.
    void onBall(std::array<double, 3> from, std::array<double, 3> dir)
    {
        ASSERT_TRUE(s.sample(from.data(), dir.data(), mp));
        ASSERT_EQ(mp.objID, s.ball);
    }
};

TEST_F(GeometricInputs, SlopeAgainstTheShadedObjectsUpAxis)
{
    onFloor(1, 1);
    EXPECT_NEAR(in("Slope"), 0.0, 1e-9);
    onBall({4, 1, 0}, {0, 1, 0});  // its bottom face, facing straight down
    EXPECT_NEAR(in("Slope"), 2.0, 1e-9);
    onBall({8, 3, 0}, {-1, 0, 0});  // a side
    EXPECT_NEAR(in("Slope"), 1.0, 1e-9);
    // Tipped over on its side (bank 90): the up axis is now world -X, scaled by two.
    hostsim::Object *ball = s.host.scene().object(s.ball);
    ball->transform.rotation.value[2] = kHalfPi;
    ball->transform.scale.value[0] = ball->transform.scale.value[1] =
        ball->transform.scale.value[2] = 2;
    s.resample();
    onBall({0, 3, 0}, {1, 0, 0});  // the face toward -X
    EXPECT_NEAR(in("Slope"), 0.0, 1e-9);
    onFloor(1, 1);
    mp.wNorm[0] = mp.wNorm[1] = mp.wNorm[2] = 0;
    EXPECT_NEAR(in("Slope"), 1.0, 1e-9);
}

TEST_F(GeometricInputs, SampleFieldsGoThroughUnchanged)
{
    onFloor(0, 0);
    EXPECT_NEAR(in("Distance to Camera"), 5.0, 1e-9);  // the ray came from height 5
    EXPECT_NEAR(in("Distance to Camera", s.camera), 5.0, 1e-9);
    struct Case {
        double cosine, expected;
    };
    for (Case c : {Case{1, kHalfPi}, Case{0, 0}, Case{-0.5, -kHalfPi / 2}}) {
        mp.cosine = c.cosine;
        EXPECT_NEAR(in("Incidence Angle"), c.expected, 1e-9) << c.cosine;
    }
    mp.bumpHeight = 0.375;
    EXPECT_NEAR(in("Bump"), 0.375, 1e-9);
}

TEST_F(GeometricInputs, DistancesToThePickedObjectOrTheShadedOne)
{
    onFloor(3, 4);  // the floor's own position is the origin; the Ball's (4, 3, 0)
    struct Case {
        const char *input;
        bool pickBall;
        double expected;
    };
    const Case cases[] = {
        {"Distance to Object", false, 5.0},
        {"X Distance to Object", false, 3.0},
        {"Distance to Object", true, std::sqrt(26.0)},
        {"X Distance to Object", true, 1.0},
        {"Y Distance to Object", true, 3.0},
        {"Z Distance to Object", true, 4.0},
        {"XY Distance to Object", true, std::sqrt(10.0)},
        {"YZ Distance to Object", true, 5.0},
        {"ZX Distance to Object", true, std::sqrt(17.0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.input << (c.pickBall ? " to Ball" : ""));
        EXPECT_NEAR(in(c.input, c.pickBall ? s.ball : nullptr), c.expected, 1e-9);
    }
    // A light is no scene object: measured from the world origin.
    EXPECT_NEAR(in("Distance to Object", s.key), 5.0, 1e-9);
}

TEST_F(GeometricInputs, AxisInputsAgainstTheNormal)
{
    onFloor(1, 1);
    EXPECT_NEAR(in("World Y Axis"), -kHalfPi, 1e-9);
    EXPECT_NEAR(in("World X Axis"), 0.0, 1e-9);
    EXPECT_NEAR(in("Object Y Axis"), -kHalfPi, 1e-9);
    // The Ball turned by heading 90: its X axis is world -Z, its Z axis world +X.
    s.host.scene().object(s.ball)->transform.rotation.value[0] = kHalfPi;
    mp.wNorm[0] = 0, mp.wNorm[1] = 0, mp.wNorm[2] = -3;
    EXPECT_NEAR(in("Object X Axis", s.ball), -kHalfPi, 1e-9);
    EXPECT_NEAR(in("Object Z Axis", s.ball), 0.0, 1e-9);
    EXPECT_NEAR(in("World Z Axis"), kHalfPi, 1e-9);
    // A picked light is no object: the world axes.
    EXPECT_NEAR(in("Object Z Axis", s.key), kHalfPi, 1e-9);
    mp.wNorm[2] = 0;
    for (const char *axis : {"Object X Axis", "Object Y Axis", "World Y Axis"})
        EXPECT_EQ(in(axis), 0.0) << axis;
}

TEST_F(GeometricInputs, WeightMapOverTheShadedTrianglesPoints)
{
    void *ridge = s.host.scene().vertexMapId(LWVMAP_WGHT, "Ridge");
    ASSERT_NE(ridge, nullptr);
    LWItemID pick = static_cast<LWItemID>(ridge);
    onFloor(-5, 5);  // in the triangle of points 0, 1, 2: the map falls from 1 to 0 along x
    EXPECT_NEAR(in("Weight Map", pick), 0.75, 1e-6);
    // In the triangle of points 0, 2, 3 the weights are 1/4, 1/4, 1/2 and point 3 has
    // no value: only point 0's 1 x 1/4 counts.
    onFloor(5, -5);
    EXPECT_NEAR(in("Weight Map", pick), 0.25, 1e-6);
    EXPECT_EQ(in("Weight Map"), 0.0);  // no map picked
    onBall({4, 5, 0}, {0, -1, 0});     // a mesh without the map
    EXPECT_EQ(in("Weight Map", pick), 0.0);
    EXPECT_EQ(s.host.scene().liveMeshHandles(), 0);
}

TEST_F(GeometricInputs, SurfaceThicknessAlongTheIncomingRay)
{
    onBall({4, 6, 0}, {0, -1, 0});  // into the Ball's top: out through its bottom, 1 below
    EXPECT_NEAR(in("Surface Thickness"), 1.0, 1e-6);
    onBall({4, 6, 0}, {0, -5, 0});  // a long incoming ray still reads the distance
    EXPECT_NEAR(in("Surface Thickness"), 1.0, 1e-6);
    onFloor(0, 0);  // nothing below the floor
    EXPECT_EQ(in("Surface Thickness"), 0.0);
    mp.rayCast = nullptr;  // as in the host's surface preview
    onBall({4, 6, 0}, {0, -1, 0});
    mp.rayCast = nullptr;
    EXPECT_EQ(in("Surface Thickness"), 0.0);
}

TEST(GeometricWithout, TheItemServiceDistancesAreZeroAndSlopeTakesWorldUp)
{
    LWMicropol mp{};
    GradientScene bare;
    ASSERT_TRUE(bare.start(velmora_test::without("LW Item Info 3"))) << bare.error;
    ASSERT_TRUE(bare.floorAt(3, 4, mp));
    EXPECT_EQ(bare.input("Distance to Object", mp, bare.ball), 0.0);
    EXPECT_EQ(bare.input("Object Y Axis", mp), 0.0);
    EXPECT_NEAR(bare.input("Slope", mp), 0.0, 1e-9);
    mp.wNorm[1] = -1;
    EXPECT_NEAR(bare.input("Slope", mp), 2.0, 1e-9);
    EXPECT_NEAR(bare.input("World Y Axis", mp), kHalfPi, 1e-9);
}

// The per-time protocol: one record per layer and time, taken at that time.
TEST(GradientTime, ValuesStayAsTheSceneWasWhenTheLayerWasPrepared)
{
    GradientScene s;
    ASSERT_TRUE(s.start()) << s.error;
    LWMicropol mp{};
    ASSERT_TRUE(s.floorAt(0, 0, mp));
    hostsim::Object *ball = s.host.scene().object(s.ball);
    // Keyed: from (4, 3, 0) at time 0 to (8, 3, 0) at time 1.
    ball->transform.position.keys = {{0.0, {4, 3, 0}}, {1.0, {8, 3, 0}}};
    hostsim::Texture *t = s.inputTexture("X Distance to Object", s.ball);
    hostsim::TextureLayer *layer = t->layers.front().get();
    EXPECT_FALSE(layer->keyed.prepared);
    s.host.textures().newTime(t, 0.5, 15);
    EXPECT_TRUE(layer->keyed.prepared);
    EXPECT_NE(layer->keyed.record, nullptr);
    EXPECT_EQ(layer->keyed.desc.itemID, s.ball);  // the pick goes to the callbacks
    EXPECT_NEAR(s.evaluate(t, mp), 6.0, 1e-9);

    // Moved after the record was made: it keeps what was.
    ball->transform.position.keys.clear();
    ball->transform.position.value[0] = -2;
    EXPECT_NEAR(s.evaluate(t, mp), 6.0, 1e-9);
    // A new time, a new record.
    s.host.textures().newTime(t, 1.0, 30);
    EXPECT_NEAR(s.evaluate(t, mp), 2.0, 1e-9);

    // An object made after the record is not in it: measured from the origin.
    LWItemID late = s.host.scene().addObject("Late", "Late.lwo");
    s.host.scene().object(late)->transform.position.value[0] = 7;
    layer->keyed.item = late;
    layer->keyed.desc.itemID = late;
    mp.wPos[0] = 1;
    EXPECT_NEAR(s.evaluate(t, mp), 1.0, 1e-9);

    s.host.textures().cleanup(t);
    EXPECT_FALSE(layer->keyed.prepared);
    EXPECT_EQ(layer->keyed.record, nullptr);
    // Unprepared, the callbacks get no record: item positions keep their zero presets.
    layer->keyed.item = s.ball;
    EXPECT_NEAR(s.evaluate(t, mp), 1.0, 1e-9);
    s.host.textures().destroy(t);
}

TEST(GradientTime, OnlyLayersOnTheContextsInputsArePrepared)
{
    GradientScene s;
    ASSERT_TRUE(s.start()) << s.error;
    hostsim::Texture *t = s.inputTexture("Slope");
    hostsim::TextureLayer *previous = s.host.textures().addLayer(t, TLT_GRAD);
    previous->keyed.input = 0;  // "Previous Layer": the host's own
    previous->keyed.keys = {{0, {0, 0, 0}}, {2, {1, 1, 1}}};
    s.host.textures().newTime(t, 0.0, 0);
    EXPECT_TRUE(t->layers[0]->keyed.prepared);
    EXPECT_FALSE(previous->keyed.prepared);
    LWMicropol mp{};
    ASSERT_TRUE(s.floorAt(0, 0, mp));
    mp.wNorm[1] = -1;  // Slope 2 below, mapped to 1 by the layer above
    EXPECT_NEAR(s.evaluate(t, mp), 1.0, 1e-9);
    s.host.textures().destroy(t);  // releases the record still held
}

// Through the shader's own evaluate: the mask's texture is a gradient on "World Y
// Axis" from -pi/2 (mask 0) to pi/2 (mask 1), written out to luminosity.
TEST(GradientMask, DrivesTheLayerThroughTheShadersEvaluate)
{
    GradientScene s;
    ASSERT_TRUE(s.start()) << s.error;
    ASSERT_NE(s.driver->openPanel(*s.instance, &s.error), nullptr) << s.error;
    auto panel = hostsim::PanelSettings::open(s.host.xpanel(), s.instance->panel());
    ASSERT_TRUE(panel);
    ASSERT_TRUE(panel->choose("mask_out_ch", "Luminosity", &s.error)) << s.error;
    LWVParmID mask = panel->parameter("mask", &s.error);
    ASSERT_NE(mask, nullptr) << s.error;
    hostsim::Texture *t = s.host.params().attachTexture(mask);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->context, s.context());
    hostsim::TextureLayer *layer = s.host.textures().addLayer(t, TLT_GRAD);
    layer->keyed.input = hostsim::gradientInputNumber(t->context, "World Y Axis");
    layer->keyed.keys = {{-kHalfPi, {0, 0, 0}}, {kHalfPi, {1, 1, 1}}};
    ASSERT_TRUE(panel->parameterEdited("mask", mask, &s.error)) << s.error;

    ASSERT_TRUE(s.driver->beginFrame(0, 0.0, &s.error)) << s.error;
    struct Case {
        const char *name;
        std::array<double, 3> from, dir;
        double mask;
    };
    const Case cases[] = {
        {"floor facing up", {1, 5, 1}, {0, -1, 0}, 0.0},
        {"Ball's side", {8, 3, 0}, {-1, 0, 0}, 0.5},
        {"Ball's bottom", {4, 1, 0}, {0, 1, 0}, 1.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LWShaderAccess sa{};
        ASSERT_TRUE(s.shading->shade(c.from.data(), c.dir.data(), &sa));
        ASSERT_TRUE(s.driver->evaluate(*s.instance, &sa));
        EXPECT_NEAR(sa.luminous, c.mask, 1e-9);
    }
    s.driver->endFrame();
}

}  // namespace
