// Evaluate through the loaded module: the host's own shading records from hostsim,
// settings made through the instance's options panel and the host's parameter service.
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "layer_scene.h"

using velmora_test::LayerScene;

namespace {

// Every field of the shading record, by name, so a difference names its field.
// clang-format off
#define SA_SCALARS(X) \
    X(sx) X(sy) X(spotSize) X(rayLength) X(cosine) X(objID) X(polNum) X(luminous) \
    X(diffuse) X(specular) X(mirror) X(transparency) X(eta) X(roughness) X(illuminate) \
    X(rayTrace) X(rayCast) X(rayShade) X(flags) X(bounces) X(sourceID) X(bumpHeight) \
    X(translucency) X(colorHL) X(colorFL) X(addTransparency) X(difSharpness) X(polygon)
#define SA_ARRAYS(X) \
    X(oPos) X(wPos) X(gNorm) X(raySource) X(oXfrm) X(wXfrm) X(wNorm) X(color) X(wNorm0) \
    X(verts) X(weights) X(vertsWPos)
// clang-format on

void expectSameRecord(const LWShaderAccess &a, const LWShaderAccess &b)
{
#define SAME_SCALAR(f) EXPECT_EQ(a.f, b.f) << #f;
#define SAME_ARRAY(f) EXPECT_EQ(std::memcmp(&a.f, &b.f, sizeof a.f), 0) << #f;
    SA_SCALARS(SAME_SCALAR)
    SA_ARRAYS(SAME_ARRAY)
#undef SAME_SCALAR
#undef SAME_ARRAY
}

// The fields evaluate may write, as the channel, capture and output tables name them.
struct Field {
    const char *name;
    double LWShaderAccess::*member;
};

// A fixture with one instance on the quad's surface, every toggle off, and the record
// of a ray onto the quad at (0.2, 0.3).
class Evaluate : public testing::Test {
protected:
    LayerScene scene;
    LayerScene::Shader *handle = nullptr;
    LWShaderAccess sa{};

    void start(const std::vector<std::string> &withheld = {})
    {
        ASSERT_TRUE(scene.start(withheld)) << scene.error;
        handle = scene.create();
        ASSERT_NE(handle, nullptr);
        setInteger("use_color", 0);
        scene.newTime(handle, 0, 0.0);
        ASSERT_TRUE(scene.shadeQuad(0.2, 0.3, &sa));
        sa.luminous = 0.11;
        sa.diffuse = 0.8;
        sa.specular = 0.33;
        sa.mirror = 0.44;
        sa.transparency = 0.55;
        sa.translucency = 0.66;
        sa.bumpHeight = 0.7;
        sa.colorHL = 0.15;
        sa.colorFL = 0.25;
        sa.roughness = 0.3;
        sa.eta = 1.2;
    }
    void SetUp() override { start(); }
    void TearDown() override
    {
        if (handle) scene.destroy(handle);
        EXPECT_EQ(scene.host.scene().liveMeshHandles(), 0);
    }
    // A frame begun after the settings were made, as the host begins one (newTime)
    // after an artist's edits, then the record evaluated.
    void evaluate()
    {
        scene.newTime(handle, 0, 0.0);
        scene.evaluate(handle, &sa);
    }
    // A toggle or choice as the artist sets it in the panel.
    void setInteger(const char *key, int v)
    {
        EXPECT_TRUE(scene.setInteger(handle, key, v)) << key << ": " << scene.error;
    }
    void choose(const char *key, const char *entry)
    {
        EXPECT_TRUE(scene.choose(handle, key, entry)) << key << ": " << scene.error;
    }
    // A value the panel's controls do not offer (out of range, or while the control is
    // disabled), handed to the panel's set callback as a host may hand it.
    void store(const char *key, int v)
    {
        EXPECT_TRUE(scene.store(handle, key, v)) << key << ": " << scene.error;
    }
    void set(const char *key, double v)
    {
        EXPECT_TRUE(scene.set(handle, key, v)) << key << ": " << scene.error;
    }
    LWVParmID parameter(const char *key) { return scene.parameter(handle, key); }
};

TEST_F(Evaluate, EverythingOffLeavesTheRecordUnchanged)
{
    LWShaderAccess before;
    std::memcpy(&before, &sa, sizeof sa);
    evaluate();
    expectSameRecord(sa, before);
    EXPECT_EQ(std::memcmp(&sa, &before, sizeof sa), 0);
}

struct ChannelCase {
    const char *name;
    const char *toggle;
    const char *param;
    double LWShaderAccess::*field;
    double layerValue;
};
void PrintTo(const ChannelCase &c, std::ostream *os) { *os << c.name; }

const ChannelCase kChannels[] = {
    {"Diffuse", "use_Kd", "Kd", &LWShaderAccess::diffuse, 0.3},
    {"Specular", "use_Ks", "Ks", &LWShaderAccess::specular, 0.9},
    {"Luminosity", "use_Kl", "Kl", &LWShaderAccess::luminous, 0.7},
    {"Reflection", "use_Kr", "Kr", &LWShaderAccess::mirror, 0.1},
    {"Transparency", "use_Kt", "Kt", &LWShaderAccess::transparency, 0.2},
    {"RefractionIndex", "use_eta", "eta", &LWShaderAccess::eta, 1.5},
    {"Translucency", "use_Ktl", "Ktl", &LWShaderAccess::translucency, 0.35},
    {"ColorHighlights", "use_c_spec", "c_spec", &LWShaderAccess::colorHL, 0.45},
    {"ColorFilter", "use_c_tran", "c_tran", &LWShaderAccess::colorFL, 0.65},
};

class EvaluateChannel : public Evaluate, public testing::WithParamInterface<ChannelCase> {};

TEST_P(EvaluateChannel, MixTakesLayerAtMaskOneAndKeepsHostAtMaskZero)
{
    const ChannelCase &c = GetParam();
    setInteger(c.toggle, 1);
    set(c.param, c.layerValue);
    const double host = sa.*c.field;
    LWShaderAccess before = sa;

    evaluate();
    EXPECT_DOUBLE_EQ(sa.*c.field, c.layerValue);
    // No other field moves.
    sa.*c.field = host;
    expectSameRecord(sa, before);

    set("mask", 0.0);
    evaluate();
    EXPECT_DOUBLE_EQ(sa.*c.field, host);

    // Half the mask, "Multiply": the mix of host and host times layer.
    choose("mode", "Multiply");
    set("mask", 0.5);
    evaluate();
    EXPECT_NEAR(sa.*c.field, 0.5 * host + 0.5 * host * c.layerValue, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Channels, EvaluateChannel, testing::ValuesIn(kChannels),
                         [](const testing::TestParamInfo<ChannelCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(Evaluate, ColorComposesEachComponent)
{
    setInteger("use_color", 1);
    choose("mode", "Overlay");
    EXPECT_TRUE(scene.set(handle, "color", 0.8, 0.8, 0.8)) << scene.error;
    sa.color[0] = 0.3;
    sa.color[1] = 0.7;
    sa.color[2] = 0.5;
    evaluate();
    EXPECT_NEAR(sa.color[0], 0.48, 1e-12);
    EXPECT_NEAR(sa.color[1], 0.88, 1e-12);
    EXPECT_NEAR(sa.color[2], 0.8, 1e-12);
}

TEST_F(Evaluate, ColorTextureIsReadAtTheShadingPoint)
{
    // A color ramp along object x from black at x = -1 to (1, 0.5, 0) at x = 1.
    setInteger("use_color", 1);
    hostsim::Texture *tex = scene.host.params().attachTexture(parameter("color"));
    ASSERT_NE(tex, nullptr);
    hostsim::TextureLayer *ramp = scene.host.textures().addLayer(tex, TLT_PROC);
    ramp->kind = hostsim::LayerKind::Ramp;
    ramp->size[0] = 2.0;
    const double b[3] = {1.0, 0.5, 0.0};
    std::memcpy(ramp->valueB, b, sizeof b);
    std::memset(ramp->valueA, 0, sizeof ramp->valueA);
    evaluate();
    EXPECT_NEAR(sa.color[0], 0.6, 1e-12);  // x = 0.2 lies at 60 % of the ramp
    EXPECT_NEAR(sa.color[1], 0.3, 1e-12);
    EXPECT_NEAR(sa.color[2], 0.0, 1e-12);
}

struct GlossCase {
    const char *name;
    double roughness, mask, expected;
};
void PrintTo(const GlossCase &c, std::ostream *os) { *os << c.name; }

class EvaluateGloss : public Evaluate, public testing::WithParamInterface<GlossCase> {};

TEST_P(EvaluateGloss, MapsRoughnessThroughGlossiness)
{
    const GlossCase &c = GetParam();
    setInteger("use_gloss", 1);
    set("gloss", 0.4);
    set("mask", c.mask);
    sa.roughness = c.roughness;
    evaluate();
    EXPECT_TRUE(std::isfinite(sa.roughness));
    EXPECT_NEAR(sa.roughness, c.expected, c.expected * 1e-12);
}

const GlossCase kGlossCases[] = {
    {"FullMaskTakesLayerGlossiness", 0.3, 1.0, 1.0 / 64},
    {"FullMaskFromRoughestHost", 1.0, 1.0, 1.0 / 64},
    {"ZeroMaskKeepsHostRoughness", 0.3, 0.0, 0.3},
    {"HalfMaskMeetsHalfwayInGlossiness", 0.25, 0.5, 1.0 / 16},  // g 0 and 0.4 give 0.2
    {"ZeroHostRoughnessStaysFinite", 0.0, 1.0, 1.0 / 64},
    {"NegativeHostRoughnessStaysFinite", -1.0, 0.5, 0x1p-514},  // g 102 and 0.4 give 51.2
    {"NaNHostRoughnessStaysFinite", std::nan(""), 0.5, 0x1p-514},
    {"OverflowingQuotientStaysFinite", 0x1p-1074, 0.5, 0x1p-514},  // 0.25 / r overflows
    // Subnormal, but 0.25 / r = 2^1022 is finite: g 102.2 and 0.4 give 51.3.
    {"TinyPositiveRoughnessIsTakenAsItIs", 0x1p-1024, 0.5, 0x1p-515},
    // Taken as the largest finite roughness: g -102.6 and 0.4 give -51.1.
    {"InfiniteHostRoughnessStaysFinite", HUGE_VAL, 0.5, 0x1p509},
};

INSTANTIATE_TEST_SUITE_P(Cases, EvaluateGloss, testing::ValuesIn(kGlossCases),
                         [](const testing::TestParamInfo<GlossCase> &info) {
                             return std::string(info.param.name);
                         });

struct ClipCase {
    const char *name;
    double raw, low, high;
    int invert;
    double expected;
};
void PrintTo(const ClipCase &c, std::ostream *os) { *os << c.name; }

class EvaluateClip : public Evaluate, public testing::WithParamInterface<ClipCase> {};

TEST_P(EvaluateClip, WindowsThenInvertsTheMask)
{
    // The mask output makes the mask visible in the luminosity field.
    const ClipCase &c = GetParam();
    set("mask", c.raw);
    set("low_clip", c.low);
    set("high_clip", c.high);
    setInteger("inv_f", c.invert);
    choose("mask_out_ch", "Luminosity");
    evaluate();
    EXPECT_NEAR(sa.luminous, c.expected, 1e-12);
}

const ClipCase kClipCases[] = {
    {"Inside", 0.4, 0.2, 0.6, 0, 0.5},
    {"Below", 0.1, 0.2, 0.6, 0, 0.0},
    {"Above", 0.9, 0.2, 0.6, 0, 1.0},
    {"InsideInverted", 0.4, 0.2, 0.6, 1, 0.5},
    {"BelowInverted", 0.1, 0.2, 0.6, 1, 1.0},
    {"AboveInverted", 0.9, 0.2, 0.6, 1, 0.0},
    {"ReversedWindow", 0.4, 0.6, 0.2, 0, 0.5},
    {"ReversedWindowBelow", 0.1, 0.6, 0.2, 0, 0.0},
    {"ZeroWidth", 0.4, 0.3, 0.3, 0, 0.0},
    {"ZeroWidthInverted", 0.4, 0.3, 0.3, 1, 1.0},
    {"RawAboveOneClamped", 1.7, 0.0, 1.0, 0, 1.0},
    {"RawBelowZeroClamped", -0.5, 0.0, 1.0, 0, 0.0},
};

INSTANTIATE_TEST_SUITE_P(Cases, EvaluateClip, testing::ValuesIn(kClipCases),
                         [](const testing::TestParamInfo<ClipCase> &info) {
                             return std::string(info.param.name);
                         });

struct CaptureCase {
    const char *name;
    int channel;
    double LWShaderAccess::*captured;  // null: nothing is replaced
    double expectedMask;
};
void PrintTo(const CaptureCase &c, std::ostream *os) { *os << c.name; }

class EvaluateCapture : public Evaluate, public testing::WithParamInterface<CaptureCase> {};

TEST_P(EvaluateCapture, MaskComesFromTheChannelWhichTakesTheReplacement)
{
    const CaptureCase &c = GetParam();
    setInteger("cap_ch_f", 1);
    store("cap_ch", c.channel);
    store("mbump_f", 1);  // never runs while a channel is captured
    set("ch_rep", 0.3);
    set("mask", 0.0);  // not used
    // The mask shows in colorHL, which no capture touches.
    setInteger("mask_out_ch", 0);
    setInteger("use_c_spec", 1);
    set("c_spec", 1.0);
    sa.colorHL = 0.0;
    LWShaderAccess before = sa;

    evaluate();
    EXPECT_NEAR(sa.colorHL, c.expectedMask, 1e-12);  // Mix of 0 and 1 by the mask
    if (c.captured) {
        EXPECT_DOUBLE_EQ(sa.*c.captured, 0.3);
        sa.*c.captured = before.*c.captured;
    }
    sa.colorHL = before.colorHL;
    expectSameRecord(sa, before);  // wNorm included: no mask bump
}

const CaptureCase kCaptureCases[] = {
    {"Luminosity", 0, &LWShaderAccess::luminous, 0.11},
    {"Diffuse", 1, &LWShaderAccess::diffuse, 0.8},
    {"Specularity", 2, &LWShaderAccess::specular, 0.33},
    {"Reflection", 3, &LWShaderAccess::mirror, 0.44},
    {"Transparency", 4, &LWShaderAccess::transparency, 0.55},
    {"Translucency", 5, &LWShaderAccess::translucency, 0.66},
    {"BumpInputNotReplaced", 6, nullptr, 0.7},
    {"OutOfRangeNine", 9, nullptr, 1.0},
    {"OutOfRangeNegative", -1, nullptr, 1.0},
};

INSTANTIATE_TEST_SUITE_P(Cases, EvaluateCapture, testing::ValuesIn(kCaptureCases),
                         [](const testing::TestParamInfo<CaptureCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(Evaluate, CapturedChannelIsComposedOverTheReplacement)
{
    setInteger("cap_ch_f", 1);
    choose("cap_ch", "Diffuse");
    set("ch_rep", 0.3);
    setInteger("use_Kd", 1);
    choose("mode", "Add");
    set("Kd", 0.1);
    evaluate();
    // Mask 0.8 from the host's diffuse; 0.3 * 0.2 + (0.3 + 0.1) * 0.8.
    EXPECT_NEAR(sa.diffuse, 0.06 + 0.32, 1e-12);
}

TEST_F(Evaluate, CapturedBumpInputIsClampedBeforeTheWindow)
{
    setInteger("cap_ch_f", 1);
    choose("cap_ch", "Gradient bump input");
    choose("mask_out_ch", "Luminosity");
    sa.bumpHeight = 2.5;
    evaluate();
    EXPECT_EQ(sa.luminous, 1.0);
    EXPECT_EQ(sa.bumpHeight, 2.5);
}

struct OutputCase {
    const char *name;
    int output;
    const char *toggle;  // the channel also writing that field, or null
    double LWShaderAccess::*field;
};
void PrintTo(const OutputCase &c, std::ostream *os) { *os << c.name; }

class EvaluateOutput : public Evaluate, public testing::WithParamInterface<OutputCase> {};

TEST_P(EvaluateOutput, MaskIsTheLastWrite)
{
    const OutputCase &c = GetParam();
    set("mask", 0.6);
    setInteger("mask_out_ch", c.output);
    if (c.toggle) setInteger(c.toggle, 1);
    LWShaderAccess before = sa;
    evaluate();
    EXPECT_DOUBLE_EQ(sa.*c.field, 0.6);
    sa.*c.field = before.*c.field;
    if (c.toggle && std::strcmp(c.toggle, "use_bump") == 0)
        std::memcpy(sa.wNorm, before.wNorm, sizeof sa.wNorm);
    expectSameRecord(sa, before);
}

const OutputCase kOutputCases[] = {
    {"Luminosity", 1, "use_Kl", &LWShaderAccess::luminous},
    {"Diffuse", 2, "use_Kd", &LWShaderAccess::diffuse},
    {"Specularity", 3, "use_Ks", &LWShaderAccess::specular},
    {"Reflection", 4, "use_Kr", &LWShaderAccess::mirror},
    {"TransparencyOverChannel", 5, "use_Kt", &LWShaderAccess::transparency},
    {"Translucency", 6, "use_Ktl", &LWShaderAccess::translucency},
    {"BumpInputOverLayerBump", 7, "use_bump", &LWShaderAccess::bumpHeight},
    {"BumpInputAlone", 7, nullptr, &LWShaderAccess::bumpHeight},
};

INSTANTIATE_TEST_SUITE_P(Cases, EvaluateOutput, testing::ValuesIn(kOutputCases),
                         [](const testing::TestParamInfo<OutputCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(Evaluate, MaskOutputOutOfRangeWritesNothing)
{
    set("mask", 0.6);
    LWShaderAccess before = sa;
    for (int out : {0, 8, -1, 100}) {
        store("mask_out_ch", out);
        evaluate();
        expectSameRecord(sa, before);
    }
}

TEST_F(Evaluate, ModeOutOfRangeActsAsMix)
{
    setInteger("use_Kd", 1);
    set("Kd", 0.3);
    set("mask", 0.25);
    store("mode", 14);
    evaluate();
    EXPECT_NEAR(sa.diffuse, 0.8 * 0.75 + 0.3 * 0.25, 1e-12);
}

// The layer bump's base normal: the host's wNorm0 (set here apart from gNorm, as after
// the host's own bump) for an object of the scene, else gNorm.
class EvaluateLayerBump : public Evaluate {
protected:
    void prepare()
    {
        setInteger("use_bump", 1);
        set("bump", 0.0);
        const double n0[3] = {0.0, 0.6, 0.8}, wn[3] = {0.6, 0.0, 0.8};
        std::memcpy(sa.wNorm0, n0, sizeof n0);
        std::memcpy(sa.wNorm, wn, sizeof wn);
    }
    void expectNormal(double x, double y, double z)
    {
        EXPECT_NEAR(sa.wNorm[0], x, 1e-12);
        EXPECT_NEAR(sa.wNorm[1], y, 1e-12);
        EXPECT_NEAR(sa.wNorm[2], z, 1e-12);
    }
    void SetUp() override {}
};

TEST_F(EvaluateLayerBump, ObjectOfTheSceneUsesWNorm0)
{
    start();
    prepare();
    evaluate();
    expectNormal(0.0, 0.6, 0.8);
    EXPECT_EQ(sa.bumpHeight, 0.0);
}

TEST_F(EvaluateLayerBump, WithoutItemInfoUsesGNorm)
{
    start({LWITEMINFO_GLOBAL});
    prepare();
    evaluate();
    expectNormal(0.0, 0.0, 1.0);
}

TEST_F(EvaluateLayerBump, ItemInfoLackingAnOperationIsNotUsed)
{
    // A table without the walk the module needs is held as no table at all.
    static LWItemInfo partial;
    partial = *static_cast<LWItemInfo *>(scene.host.lookup(LWITEMINFO_GLOBAL, 0));
    partial.next = nullptr;
    scene.host.provide(LWITEMINFO_GLOBAL, &partial);
    start();
    prepare();
    evaluate();
    expectNormal(0.0, 0.0, 1.0);
}

TEST_F(EvaluateLayerBump, ObjectNotInTheSceneUsesGNorm)
{
    start();
    prepare();
    sa.objID = hostsim::itemId(hostsim::kObjectTag, 7);
    sa.polygon = nullptr;
    evaluate();
    expectNormal(0.0, 0.0, 1.0);
}

TEST_F(EvaluateLayerBump, HalfMaskAveragesTheNormalsAndHeight)
{
    start();
    prepare();
    set("mask", 0.5);
    evaluate();
    expectNormal(0.3, 0.3, 0.8);
    EXPECT_LT(std::sqrt(sa.wNorm[0] * sa.wNorm[0] + sa.wNorm[1] * sa.wNorm[1] +
                        sa.wNorm[2] * sa.wNorm[2]),
              0.99);
    EXPECT_NEAR(sa.bumpHeight, 0.35, 1e-12);
}

TEST_F(EvaluateLayerBump, TextureTiltsTheNormalByAmplitude)
{
    // A vector texture: a ramp along object x over 0.25 units gives a gradient (4, 0, 0).
    start();
    prepare();
    set("bump", 0.1);
    hostsim::Texture *tex = scene.host.params().attachTexture(parameter("bump"));
    ASSERT_NE(tex, nullptr);
    hostsim::TextureLayer *ramp = scene.host.textures().addLayer(tex, TLT_PROC);
    ramp->kind = hostsim::LayerKind::Ramp;
    ramp->center[0] = 0.2;
    ramp->size[0] = 0.25;
    evaluate();
    const double len = std::sqrt(0.16 + 0.36 + 0.64);
    expectNormal(-0.4 / len, 0.6 / len, 0.8 / len);
}

TEST_F(EvaluateLayerBump, ZeroLengthBaseLeavesTheFadedHostNormal)
{
    start();
    prepare();
    sa.wNorm0[0] = sa.wNorm0[1] = sa.wNorm0[2] = 0.0;
    set("mask", 0.25);
    evaluate();
    expectNormal(0.45, 0.0, 0.6);
}

// The mask as a ramp along object x through the shading point (x = 0.2): 0.5 there,
// rising by `perUnit` per object unit, clamped to [0, 1].
class EvaluateMaskBump : public Evaluate {
protected:
    void SetUp() override {}
    void rampMask(double perUnit)
    {
        setInteger("mbump_f", 1);
        hostsim::Texture *tex = scene.host.params().attachTexture(parameter("mask"));
        ASSERT_NE(tex, nullptr);
        hostsim::TextureLayer *ramp = scene.host.textures().addLayer(tex, TLT_PROC);
        ramp->kind = hostsim::LayerKind::Ramp;
        ramp->center[0] = 0.2;
        ramp->size[0] = 1.0 / perUnit;
        sa.spotSize = 0.05;
    }
    void expectLeaning(double gx)
    {
        const double len = std::sqrt(gx * gx + 1.0);
        EXPECT_NEAR(sa.wNorm[0], -gx / len, 1e-9);
        EXPECT_NEAR(sa.wNorm[1], 0.0, 1e-9);
        EXPECT_NEAR(sa.wNorm[2], 1.0 / len, 1e-9);
    }
};

TEST_F(EvaluateMaskBump, RisingMaskTiltsTheNormalAgainstIt)
{
    // No scene information: the probe step is the spot size, 0.05; d = (4, 0, 0).
    start({LWSCENEINFO_GLOBAL});
    rampMask(4.0);
    evaluate();
    expectLeaning(0.1);
}

TEST_F(EvaluateMaskBump, FourSamplesPerPixelDoubleTheProbeStep)
{
    // A steeper ramp saturates within one doubled step: (1 - 0.5) / 0.1 = 5, G = 0.125;
    // a step of 0.05 would give 0.8333 / 0.05 and G = 0.1667.
    start();
    scene.host.scene().info().maxSamplesPerPixel = 4;
    rampMask(1.0 / 0.15);
    evaluate();
    expectLeaning(0.125);
}

TEST_F(EvaluateMaskBump, InversionDoesNotChangeTheTilt)
{
    start({LWSCENEINFO_GLOBAL});
    rampMask(4.0);
    setInteger("inv_f", 1);
    evaluate();
    expectLeaning(0.1);
}

TEST_F(EvaluateMaskBump, LayerBumpSubtractsGOnceMore)
{
    // With the layer's mask at 1 (window up to 0.5), the layer's own normal is
    // normalise(gNorm - G): the same lean, now from the layer bump.
    start({LWSCENEINFO_GLOBAL});
    rampMask(4.0);
    setInteger("use_bump", 1);
    set("bump", 0.0);
    set("high_clip", 0.5);
    sa.wNorm[0] = 1.0;  // the host's own normal plays no part at mask 1
    sa.wNorm[2] = 0.0;
    evaluate();
    expectLeaning(0.1);
}

TEST_F(EvaluateMaskBump, ConstantMaskOnlyNormalises)
{
    start();
    setInteger("mbump_f", 1);
    sa.wNorm[2] = 3.0;
    evaluate();
    expectLeaning(0.0);
}

TEST_F(EvaluateMaskBump, ZeroSpotSizeLeavesTheNormal)
{
    start();
    rampMask(4.0);
    sa.spotSize = 0.0;
    sa.wNorm[2] = 3.0;  // not even normalised
    evaluate();
    EXPECT_EQ(sa.wNorm[0], 0.0);
    EXPECT_EQ(sa.wNorm[2], 3.0);
}

TEST_F(Evaluate, NewTimeOfOneInstanceMovesTheTimeOfAnother)
{
    setInteger("use_Kd", 1);
    scene.host.params().setKeys(parameter("Kd"), 0, {{0.0, 0.0}, {1.0, 1.0}});
    LayerScene::Shader *other = scene.create();
    ASSERT_NE(other, nullptr);

    scene.newTime(other, 30, 1.0);
    scene.evaluate(handle, &sa);
    EXPECT_DOUBLE_EQ(sa.diffuse, 1.0);

    scene.newTime(other, 15, 0.25);
    scene.evaluate(handle, &sa);
    EXPECT_DOUBLE_EQ(sa.diffuse, 0.25);
    scene.destroy(other);
}

// The texture sample as the host's parameter service receives it: a spy in front of
// getVal keeps the last sample, and one in front of meshInfo counts the handles.
class TextureSampleSpy : public Evaluate {
protected:
    static inline LWMicropol last{};
    static inline int samples = 0;
    static inline int meshes = 0;
    static inline LWVParmFuncs *realVparm = nullptr;
    static inline LWObjectInfo *realObjects = nullptr;
    LWVParmFuncs vparm{};
    LWObjectInfo objects{};

    void SetUp() override
    {
        samples = meshes = 0;
        realVparm = static_cast<LWVParmFuncs *>(scene.host.lookup(LWVPARMFUNCS_GLOBAL, 0));
        realObjects = static_cast<LWObjectInfo *>(scene.host.lookup(LWOBJECTINFO_GLOBAL, 0));
        vparm = *realVparm;
        objects = *realObjects;
        vparm.getVal = [](LWVParmID p, LWTime t, LWMicropol *mp, double *out) {
            if (mp) {
                last = *mp;
                ++samples;
            }
            return realVparm->getVal(p, t, mp, out);
        };
        objects.meshInfo = [](LWItemID obj, int frozen) {
            ++meshes;
            return realObjects->meshInfo(obj, frozen);
        };
        scene.host.provide(LWVPARMFUNCS_GLOBAL, &vparm);
        scene.host.provide(LWOBJECTINFO_GLOBAL, &objects);
        start();
    }
};

TEST_F(TextureSampleSpy, QuadAndTriangleGiveTheirOwnAxes)
{
    evaluate();
    ASSERT_EQ(samples, 1);  // the mask
    EXPECT_EQ(meshes, 1);   // one build
    EXPECT_EQ(last.wAxis, 2);
    EXPECT_EQ(last.oAxis, 2);
    EXPECT_EQ(last.polygon, sa.polygon);
    EXPECT_EQ(last.srfID, scene.surface);
    EXPECT_NEAR(last.ray[2], -5.0, 1e-12);  // unnormalised, from the ray's source

    ASSERT_TRUE(scene.shadeTriangle(-0.5, -0.5, &sa));
    evaluate();
    EXPECT_EQ(last.wAxis, 0);
    EXPECT_EQ(last.oAxis, 0);
}

TEST_F(TextureSampleSpy, PolygonNormalWinsOverTheGeometricNormal)
{
    // The record names the triangle (normal along x) while gNorm is the quad's (z).
    sa.polygon = hostsim::polygonId(LayerScene::kTriangle);
    evaluate();
    EXPECT_EQ(last.wAxis, 2);
    EXPECT_EQ(last.oAxis, 0);
}

TEST_F(TextureSampleSpy, TwoVertexPolygonFallsBackAndReleasesItsHandle)
{
    sa.polygon = hostsim::polygonId(LayerScene::kLine);
    sa.gNorm[0] = 0.6;
    sa.gNorm[1] = 0.8;
    sa.gNorm[2] = 0.0;
    evaluate();
    EXPECT_EQ(meshes, 1);
    EXPECT_EQ(scene.host.scene().liveMeshHandles(), 0);
    // Identity wXfrm: the object axis is the world axis of gNorm.
    EXPECT_EQ(last.wAxis, 1);
    EXPECT_EQ(last.oAxis, 1);
}

TEST_F(TextureSampleSpy, RotatedObjectFallsBackToItsAxes)
{
    // An object turned by 90 degrees of heading: its z axis points along world x. A
    // record without a polygon finds gNorm (1, 0, 0) along the object's z.
    double g[3] = {1, 0, 0};
    std::memcpy(sa.gNorm, g, sizeof g);
    const double w[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
    std::memcpy(sa.wXfrm, w, sizeof w);
    sa.polygon = nullptr;
    evaluate();
    EXPECT_EQ(meshes, 0);
    EXPECT_EQ(last.wAxis, 0);
    EXPECT_EQ(last.oAxis, 2);
}

}  // namespace

namespace {

TEST_F(Evaluate, RenderThreadsAtOnceGetTheSameResults)
{
    for (const char *toggle : {"use_color", "use_Kd", "use_gloss", "use_bump"})
        setInteger(toggle, 1);
    setInteger("mbump_f", 1);
    choose("mode", "Overlay");
    hostsim::Texture *tex = scene.host.params().attachTexture(parameter("mask"));
    hostsim::TextureLayer *rings = scene.host.textures().addLayer(tex, TLT_PROC);
    rings->kind = hostsim::LayerKind::Rings;
    rings->size[0] = 0.3;

    LWShaderAccess records[8], expected[8];
    for (int k = 0; k < 8; ++k) {
        ASSERT_TRUE(scene.shadeQuad(-0.8 + 0.2 * k, 0.1 * k - 0.3, &records[k]));
        expected[k] = records[k];
        scene.evaluate(handle, &expected[k]);
    }
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int n = 0; n < 400; ++n) {
                int k = (n + t) % 8;
                LWShaderAccess sa = records[k];
                scene.evaluate(handle, &sa);
                if (std::memcmp(sa.wNorm, expected[k].wNorm, sizeof sa.wNorm) != 0 ||
                    std::memcmp(sa.color, expected[k].color, sizeof sa.color) != 0 ||
                    sa.roughness != expected[k].roughness || sa.diffuse != expected[k].diffuse)
                    ++mismatches;
            }
        });
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
