// Evaluate and the mask bump against an in-process parameter service that logs every
// call: the order of the host calls, the sample each parameter sees, and the exact
// arithmetic of the mask bump.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hostapi/services.h"
#include "layer/compose.h"
#include "layer/evaluate.h"
#include "layer/instance.h"
#include "layer/mask_bump.h"
#include "params/anim_param.h"

namespace velmora {
namespace {

// A host parameter: a constant plus a slope along the sample's object x.
struct FakeParam {
    std::string name;
    double value[3] = {0, 0, 0};
    // Added to all three components as slopeX * oPos[0], and only when a sample is passed. A read
    // without one gives the plain constant.
    double slopeX = 0.0;
    // Null until a test points it at something. The tests use the address of a local int, because
    // the fake texture service never looks behind the pointer.
    LWTextureID texture = nullptr;
};

// One logged host call. Without a sample both positions stay zero, so they mean something only
// when withSample is true.
struct Call {
    std::string name;
    bool withSample;
    double oPos[3], wPos[3];
};

class EvaluateUnit : public testing::Test {
protected:
    // The service tables hold plain function pointers, which cannot capture the fixture, so the
    // lambdas reach the running test's vectors through these statics. SetUp must point them at the
    // new fixture before the first service call.
    static inline std::vector<Call> *log = nullptr;
    static inline std::vector<FakeParam *> *params = nullptr;
    static inline double textureValue[3] = {0, 0, 0};

    std::vector<Call> calls;
    // Does not own the parameters: each is deleted through vparm.destroy, after which its pointer
    // here dangles.
    std::vector<FakeParam *> made;
    LWVParmFuncs vparm{};
    LWTextureFuncs texture{};
    LWSceneInfo scene{};
    LayerInstance *inst = nullptr;
    LWShaderAccess sa{};

    static FakeParam &P(LWVParmID id) { return *static_cast<FakeParam *>(id); }

    void SetUp() override
    {
        log = &calls;
        params = &made;
        vparm.create = [](int, int) -> LWVParmID {
            params->push_back(new FakeParam);
            return params->back();
        };
        vparm.destroy = [](LWVParmID id) { delete &P(id); };
        vparm.setup = [](LWVParmID id, const char *name, LWChanGroupID, LWTxtrContextID,
                         LWVParmEventFunc *, const char *, void *) { P(id).name = name; };
        vparm.setVal = [](LWVParmID id, double *v) {
            // Copies three doubles whatever the parameter's kind, so the caller's array must hold
            // three values even for a scalar.
            std::memcpy(P(id).value, v, sizeof P(id).value);
            return 1;
        };
        vparm.getVal = [](LWVParmID id, LWTime, LWMicropol *mp, double *out) {
            Call c{P(id).name, mp != nullptr, {}, {}};
            if (mp) {
                std::memcpy(c.oPos, mp->oPos, sizeof c.oPos);
                std::memcpy(c.wPos, mp->wPos, sizeof c.wPos);
            }
            log->push_back(c);
            // Fills three values for scalars too, so out must have room for three.
            for (int i = 0; i < 3; ++i)
                out[i] = P(id).value[i] + (mp ? P(id).slopeX * mp->oPos[0] : 0.0);
            return out[0];
        };
        vparm.getTex = [](LWVParmID id) { return P(id).texture; };
        vparm.initMP = [](LWMicropol *mp) { std::memset(mp, 0, sizeof *mp); };
        texture.evaluate = [](LWTextureID, LWMicropol *mp, double *v) {
            Call c{"texture", true, {}, {}};
            std::memcpy(c.oPos, mp->oPos, sizeof c.oPos);
            std::memcpy(c.wPos, mp->wPos, sizeof c.wPos);
            log->push_back(c);
            // The value stays at zero in these tests, so the texture read appears in the log
            // without tilting the normal.
            std::memcpy(v, textureValue, sizeof textureValue);
            return 0.0;
        };
        // Starts from an empty table so that nothing from an earlier test remains. Without scene
        // information the probe step is the spot size, and without item information the layer bump
        // starts from gNorm.
        services = Services{};
        services.vparm = &vparm;
        services.texture = &texture;
        inst = createInstance(nullptr);
        ASSERT_NE(inst, nullptr);
        inst->use_color = 0;

        // Indices 0, 4 and 8 are the diagonal, so both transforms are the identity and object and
        // world steps have equal length until a test scales them.
        for (int i = 0; i < 9; ++i) sa.oXfrm[i] = sa.wXfrm[i] = i % 4 == 0 ? 1.0 : 0.0;
        // Object x is 1 and world x is 5, so a sample that mixed up the two positions would fail
        // the comparisons.
        sa.oPos[0] = 1.0;
        sa.wPos[0] = 5.0;
        sa.gNorm[2] = sa.wNorm[2] = sa.wNorm0[2] = 1.0;
        sa.spotSize = 0.05;
        sa.roughness = 0.25;
        // Drops whatever creating the instance logged, so that index 0 is evaluate's first read.
        calls.clear();
    }
    void TearDown() override
    {
        // The instance is destroyed while the service table is still installed. The table is then
        // cleared because it points at members of this fixture, which end with the test.
        destroyInstance(inst);
        services = Services{};
    }

    // The tests edit the record's settings directly; the panel would remake the
    // toggles' word after each edit, and the host's newTime fetch the values of the
    // time, so evaluate does both here first.
    void evaluate()
    {
        updateToggles(inst);
        fetchTimeValues(inst);
        calls.clear();
        evaluateLayer(inst, &sa);
    }
    FakeParam &param(AnimParam *p) { return P(p->handle); }
    void set(AnimParam *p, double v)
    {
        param(p).value[0] = param(p).value[1] = param(p).value[2] = v;
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const Call &c : calls) out.push_back(c.name + (c.withSample ? "@mp" : ""));
        return out;
    }
};

TEST_F(EvaluateUnit, CallsTheHostInTheOrderOfItsSteps)
{
    inst->mbump_f = 1;
    inst->use_bump = 1;
    inst->use_color = inst->use_Kd = inst->use_Ks = inst->use_gloss = inst->use_Kl = 1;
    inst->use_Kr = inst->use_Kt = inst->use_eta = inst->use_Ktl = 1;
    inst->use_c_spec = inst->use_c_tran = 1;
    int tex = 0;
    param(inst->bump).texture = &tex;
    updateToggles(inst);
    // The values without a sample, once for the time.
    fetchTimeValues(inst);
    EXPECT_EQ(names(), (std::vector<std::string>{"LowClip", "HighClip", "MaskBumpAmp",
                                                 "MaskBumpLowClip", "MaskBumpHighClip", "Bump"}));
    calls.clear();
    evaluateLayer(inst, &sa);

    const std::vector<std::string> expected = {
        "Mask@mp", "Mask@mp", "Mask@mp", "Mask@mp", "texture@mp",
        // Channels in table order; color's channel name carries a unique suffix.
        names()[5], "Diffuse@mp", "Specular@mp", "Glossiness@mp", "Luminosity@mp",
        "Reflectivity@mp", "Transparency@mp", "RefractionIndex@mp", "Translucency@mp",
        "ColorHighlights@mp", "ColorFilter@mp"};
    EXPECT_EQ(names(), expected);
    EXPECT_EQ(names()[5].rfind("Color_", 0), 0u);
    EXPECT_EQ(names()[5].substr(names()[5].size() - 3), "@mp");
}

// Every compose mode reaches every channel, each with its own host value: the result
// equals composeScalar of that channel's field and value bit for bit (gloss through
// roughness, which has its own tests below).
TEST_F(EvaluateUnit, EveryModeComposesEveryChannelExactly)
{
    inst->use_color = inst->use_Kd = inst->use_Ks = inst->use_Kl = inst->use_Kr = inst->use_Kt = 1;
    inst->use_eta = inst->use_Ktl = inst->use_c_spec = inst->use_c_tran = 1;
    set(inst->mask, 0.6);
    struct Channel {
        AnimParam *LayerInstance::*param;
        double *field;
        double host, layer;
    };
    const Channel channels[] = {
        {&LayerInstance::color, &sa.color[0], 0.31, 0.77},
        {&LayerInstance::Kd, &sa.diffuse, 0.42, 0.13},
        {&LayerInstance::Ks, &sa.specular, 0.05, 0.66},
        {&LayerInstance::Kl, &sa.luminous, 0.9, 0.45},
        {&LayerInstance::Kr, &sa.mirror, 0.2, 0.58},
        {&LayerInstance::Kt, &sa.transparency, 0.7, 0.21},
        {&LayerInstance::eta, &sa.eta, 1.33, 0.52},
        {&LayerInstance::Ktl, &sa.translucency, 0.12, 0.93},
        {&LayerInstance::c_spec, &sa.colorHL, 0.64, 0.36},
        {&LayerInstance::c_tran, &sa.colorFL, 0.47, 0.82},
    };
    for (int mode = 0; mode <= kComposeModeCount; ++mode) {  // one past the list: Mix
        inst->mode = mode;
        for (const Channel &c : channels) {
            set(inst->*c.param, c.layer);
            *c.field = c.host;
        }
        sa.color[1] = 0.5;
        sa.color[2] = 0.05;
        evaluate();
        const int as = mode == kComposeModeCount ? ModeMix : mode;
        for (const Channel &c : channels)
            EXPECT_EQ(*c.field, composeScalar(c.host, c.layer, 0.6, as))
                << "mode " << mode << " host " << c.host;
        EXPECT_EQ(sa.color[1], composeScalar(0.5, 0.77, 0.6, as)) << "mode " << mode;
        EXPECT_EQ(sa.color[2], composeScalar(0.05, 0.77, 0.6, as)) << "mode " << mode;
    }
}

TEST_F(EvaluateUnit, CaptureSkipsTheMaskAndTheMaskBump)
{
    inst->cap_ch_f = 1;
    inst->cap_ch = CapDiffuse;
    inst->mbump_f = 1;
    evaluate();
    const std::vector<std::string> expected = {"RelpacementValue@mp"};
    EXPECT_EQ(names(), expected);
    EXPECT_EQ(sa.wNorm[2], 1.0);
}

TEST_F(EvaluateUnit, MaskBumpProbesOneStepAlongEachAxis)
{
    // A mask of 0.5 at the point rising 0.2 per probe step along object x.
    inst->mbump_f = 1;
    param(inst->mask).value[0] = 0.5 - 4.0 * sa.oPos[0];
    param(inst->mask).slopeX = 4.0;
    evaluate();

    ASSERT_EQ(calls.size(), 4u);
    const double h = 0.05;
    for (int k = 0; k < 3; ++k) {
        const Call &probe = calls[1 + k];
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(probe.wPos[i], sa.wPos[i] + (i == k ? h : 0.0), 1e-15) << k << i;
            EXPECT_NEAR(probe.oPos[i], sa.oPos[i] + (i == k ? h : 0.0), 1e-15) << k << i;
        }
    }
    // d = (4, 0, 0), G = (0.1, 0, 0): the normal leans along (-0.1, 0, 1).
    const double len = std::sqrt(1.01);
    EXPECT_NEAR(sa.wNorm[0], -0.1 / len, 1e-12);
    EXPECT_NEAR(sa.wNorm[1], 0.0, 1e-12);
    EXPECT_NEAR(sa.wNorm[2], 1.0 / len, 1e-12);
}

TEST_F(EvaluateUnit, MaskBumpStepFollowsSamplesPerPixelAndScaledAxes)
{
    // Four samples per pixel double the step; a world transform stretched along x still
    // probes one step in world units, and the object step follows oXfrm's scale.
    scene.maxSamplesPerPixel = 4;
    services.sceneInfo = &scene;
    sa.wXfrm[0] = 3.0;
    sa.oXfrm[0] = sa.oXfrm[4] = sa.oXfrm[8] = 2.0;
    inst->mbump_f = 1;
    evaluate();
    ASSERT_EQ(calls.size(), 4u);
    const double h = 0.1, A = 2.0 * h;
    EXPECT_NEAR(calls[1].wPos[0] - sa.wPos[0], h, 1e-15);
    EXPECT_NEAR(calls[1].oPos[0] - sa.oPos[0], A, 1e-15);
    EXPECT_NEAR(calls[3].oPos[2] - sa.oPos[2], A, 1e-15);
    EXPECT_NEAR(calls[3].wPos[2] - sa.wPos[2], h, 1e-15);
}

TEST_F(EvaluateUnit, MaskBumpGIsSubtractedAgainByTheLayerBump)
{
    inst->mbump_f = 1;
    inst->use_bump = 1;
    set(inst->bump, 0.0);
    param(inst->mask).value[0] = 0.5 - 4.0 * sa.oPos[0];
    param(inst->mask).slopeX = 4.0;
    // The clip window makes the layer mask 1 so that wNorm is the layer's normal alone.
    set(inst->high_clip, 0.5);
    evaluate();
    // The lean is 0.1 and not about 0.2, because the layer bump subtracts G from the base normal
    // and not from the wNorm that the mask bump has already tilted.
    const double len = std::sqrt(1.01);
    EXPECT_NEAR(sa.wNorm[0], -0.1 / len, 1e-12);
    EXPECT_NEAR(sa.wNorm[2], 1.0 / len, 1e-12);
}

TEST_F(EvaluateUnit, LayerBumpTextureSeesTheShadingPointAfterTheMaskBump)
{
    inst->mbump_f = 1;
    inst->use_bump = 1;
    int tex = 0;
    param(inst->bump).texture = &tex;
    evaluate();
    ASSERT_EQ(calls[4].name, "texture");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(calls[4].oPos[i], sa.oPos[i]);
        EXPECT_EQ(calls[4].wPos[i], sa.wPos[i]);
    }
}

TEST_F(EvaluateUnit, ProbeStepZeroLeavesTheNormalAndG)
{
    // A normal that is not unit length shows that not even the normalisation ran.
    sa.spotSize = 0.0;
    sa.wNorm[0] = 0.3;
    sa.wNorm[2] = 2.0;
    inst->mbump_f = 1;
    // With this slope any nonzero step would find a gradient, so an untouched normal can only come
    // from the zero step.
    param(inst->mask).slopeX = 4.0;
    evaluate();
    EXPECT_EQ(sa.wNorm[0], 0.3);
    EXPECT_EQ(sa.wNorm[1], 0.0);
    EXPECT_EQ(sa.wNorm[2], 2.0);

    LWMicropol mp{};
    Vec3 G = maskBump(inst, &sa, &mp, 0.5);
    EXPECT_EQ(G.x, 0.0);
    EXPECT_EQ(G.y, 0.0);
    EXPECT_EQ(G.z, 0.0);

    // Without G the layer bump's normal is the plain base normal.
    inst->use_bump = 1;
    set(inst->bump, 0.0);
    // This run starts from the wNorm of (0.3, 0, 2) left by the first one. At full mask the
    // layer's normal replaces it, giving exactly (0, 0, 1).
    evaluate();
    EXPECT_EQ(sa.wNorm[0], 0.0);
    EXPECT_EQ(sa.wNorm[2], 1.0);
}

struct RoughnessCase {
    const char *name;
    double roughness, mask, expected;
};
// GoogleTest picks this up by argument-dependent lookup and prints the case name in place of the
// struct's raw bytes.
void PrintTo(const RoughnessCase &c, std::ostream *os) { *os << c.name; }

class GlossinessRoughness : public EvaluateUnit,
                            public testing::WithParamInterface<RoughnessCase> {};

TEST_P(GlossinessRoughness, StaysFinite)
{
    const RoughnessCase &c = GetParam();
    // The expected values follow roughness = 2^(-10 g - 2) for glossiness g, mixed by the mask in
    // g. The layer's 0.4 gives 2^-6 = 1/64, and a host roughness of 0.25 is g = 0.
    inst->use_gloss = 1;
    set(inst->gloss, 0.4);
    set(inst->mask, c.mask);
    sa.roughness = c.roughness;
    evaluate();
    EXPECT_TRUE(std::isfinite(sa.roughness));
    // The tolerance is relative because the expected values reach down to DBL_MIN, where a fixed
    // 1e-12 would accept zero as well.
    EXPECT_NEAR(sa.roughness, c.expected, c.expected * 1e-12);
}

// Stands in for a host roughness that has no usable glossiness: zero, negative, NaN, or so small
// that 0.25 / r overflows, as with 1e-320. DBL_MIN is 2^-1022, so g is 102 and the mix stays
// finite.
const double kTinyRoughness = DBL_MIN;
const RoughnessCase kRoughnessCases[] = {
    {"ZeroAtFullMaskTakesLayer", 0.0, 1.0, 1.0 / 64},
    {"NegativeAtFullMaskTakesLayer", -0.5, 1.0, 1.0 / 64},
    {"NaNAtFullMaskTakesLayer", std::nan(""), 1.0, 1.0 / 64},
    {"ZeroAtZeroMaskStaysSmallest", 0.0, 0.0, kTinyRoughness},
    {"SubnormalAtZeroMaskStaysSmallest", 1e-320, 0.0, kTinyRoughness},
    {"SubnormalAtFullMaskTakesLayer", 1e-320, 1.0, 1.0 / 64},
    {"PositiveAtZeroMaskKept", 0.3, 0.0, 0.3},
    {"PositiveAtFullMaskTakesLayer", 0.3, 1.0, 1.0 / 64},
};

INSTANTIATE_TEST_SUITE_P(Cases, GlossinessRoughness, testing::ValuesIn(kRoughnessCases),
                         [](const testing::TestParamInfo<RoughnessCase> &info) {
                             // The names become part of the test names, so they must be unique and
                             // free of spaces and punctuation.
                             return std::string(info.param.name);
                         });

TEST_F(EvaluateUnit, GlossinessFarBelowZeroWritesNoInfinity)
{
    inst->use_gloss = 1;
    set(inst->gloss, -500.0);
    // Unlimited, the exponent would be 10 * 500 - 2 = 4998, far beyond the 1023 a double can hold.
    // The result has to be a very large but finite roughness.
    evaluate();
    EXPECT_TRUE(std::isfinite(sa.roughness));
    EXPECT_GT(sa.roughness, 1e300);
}

}  // namespace
}  // namespace velmora
