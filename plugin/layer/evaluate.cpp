// The shader's evaluate: lays the overlay layer over one shading sample in place.
// Called for every shading sample, possibly from several render threads at once; it
// reads the instance and renderTime only, allocates nothing and takes no lock.
#include "layer/evaluate.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <utility>

#include "common/vecops.h"
#include "gradient/item_cache.h"
#include "hostapi/render_time.h"
#include "layer/compose.h"
#include "layer/instance.h"
#include "layer/mask_bump.h"
#include "layer/param_value.h"
#include "layer/texture_sample.h"

namespace velmora {

namespace {

// One scalar channel of the layer: its toggle's bit, its parameter, the field it
// changes.
struct ScalarChannel {
    unsigned bit;
    AnimParam *LayerInstance::*param;
    double LWShaderAccess::*field;
};

// The scalar channels in evaluation order, split where glossiness (which maps through
// roughness) sits between specularity and luminosity. Constant tables, so that the
// unrolled loops below test each bit as an immediate.
constexpr ScalarChannel kBeforeGloss[] = {
    {TogKd, &LayerInstance::Kd, &LWShaderAccess::diffuse},
    {TogKs, &LayerInstance::Ks, &LWShaderAccess::specular},
};
constexpr ScalarChannel kAfterGloss[] = {
    {TogKl, &LayerInstance::Kl, &LWShaderAccess::luminous},
    {TogKr, &LayerInstance::Kr, &LWShaderAccess::mirror},
    {TogKt, &LayerInstance::Kt, &LWShaderAccess::transparency},
    {TogEta, &LayerInstance::eta, &LWShaderAccess::eta},
    {TogKtl, &LayerInstance::Ktl, &LWShaderAccess::translucency},
    {TogCSpec, &LayerInstance::c_spec, &LWShaderAccess::colorHL},
    {TogCTran, &LayerInstance::c_tran, &LWShaderAccess::colorFL},
};

template <std::size_t N>
constexpr unsigned bitsOf(const ScalarChannel (&channels)[N])
{
    unsigned bits = 0;
    for (const ScalarChannel &ch : channels) bits |= ch.bit;
    return bits;
}

// The host's values of the enabled channels, asked in channel order before any is
// composed, so that one choice of the compose mode serves every channel. Each value
// has room for the three the host may write; only the first of a scalar is read.
struct ChannelValues {
    double color[3];
    double before[sizeof kBeforeGloss / sizeof kBeforeGloss[0]][3];
    double gloss[3];
    double after[sizeof kAfterGloss / sizeof kAfterGloss[0]][3];
};

template <std::size_t N>
inline void askChannels(const LayerInstance *inst, LWMicropol *mp, unsigned toggles,
                        const ScalarChannel (&channels)[N], double (&values)[N][3])
{
    // A group with none on costs one test.
    if (!(toggles & bitsOf(channels))) return;
    LWVParmFuncs *const vparm = services.vparm;
#pragma GCC unroll 8
    for (std::size_t i = 0; i < N; ++i) {
        if (!(toggles & channels[i].bit)) continue;
        values[i][0] = 0.0;  // should the host write none
        vparm->getVal((inst->*channels[i].param)->handle, renderTime, mp, values[i]);
    }
}

template <int Mode, std::size_t N>
inline void composeGroup(LWShaderAccess *sa, unsigned toggles, const ScalarChannel (&channels)[N],
                         const double (&values)[N][3], double mask)
{
    if (!(toggles & bitsOf(channels))) return;
#pragma GCC unroll 8
    for (std::size_t i = 0; i < N; ++i) {
        if (!(toggles & channels[i].bit)) continue;
        sa->*channels[i].field = composeScalar<Mode>(sa->*channels[i].field, values[i][0], mask);
    }
}

double glossinessOf(double roughness);
double roughnessOf(double glossiness);

// Every enabled channel composed in one mode, known when compiled, so that no channel
// switches on the mode itself. Each channel reads and writes its own field only.
// Inlined where evaluate composes Mix in place (a call would cost more than Mix).
template <int Mode>
__attribute__((always_inline)) inline void composeChannels(LWShaderAccess *sa,
                                                           const ChannelValues &v, unsigned toggles,
                                                           double mask)
{
    if (toggles & TogColor) {
        for (int k = 0; k < 3; ++k)
            sa->color[k] = composeScalar<Mode>(sa->color[k], v.color[k], mask);
    }
    composeGroup<Mode>(sa, toggles, kBeforeGloss, v.before, mask);
    if (toggles & TogGloss)
        sa->roughness =
            roughnessOf(composeScalar<Mode>(glossinessOf(sa->roughness), v.gloss[0], mask));
    composeGroup<Mode>(sa, toggles, kAfterGloss, v.after, mask);
}

using ComposeChannels = void (*)(LWShaderAccess *, const ChannelValues &, unsigned, double);

// One composer per row of kComposeModes, at the row's number.
template <std::size_t... Mode>
constexpr std::array<ComposeChannels, sizeof...(Mode)> composersOf(std::index_sequence<Mode...>)
{
    return {composeChannels<static_cast<int>(Mode)>...};
}
constexpr auto kComposeChannels = composersOf(std::make_index_sequence<kComposeModeCount>{});

// The host's glossiness curve: a glossiness g is the roughness 1 / (4 * 2^(10 g)), so
// glossiness 0 is a roughness of a quarter and each tenth of glossiness halves it (the
// host's Phong exponent 4 * 2^(10 g) doubles).
constexpr double kRoughnessAtGlossinessZero = 0.25;
constexpr double kHalvingsPerGlossiness = 10.0;

// The host's roughness as a glossiness. Only a roughness whose glossiness would not be
// finite is replaced: 0 or below, a NaN, or one so small that 0.25 / roughness overflows
// is taken as the smallest normal double (at mask 0 the channel then writes that
// smallest roughness, and with Mix at mask 1 the layer's glossiness exactly); an
// infinite one as the largest finite double. Any other roughness, a tiny positive one
// included, maps as it is.
double glossinessOf(double roughness)
{
    if (roughness == HUGE_VAL)
        roughness = DBL_MAX;
    else if (!(roughness > 0.0) || !std::isfinite(kRoughnessAtGlossinessZero / roughness))
        roughness = DBL_MIN;
    return (1.0 / kHalvingsPerGlossiness) *
           (std::log(kRoughnessAtGlossinessZero / roughness) / std::log(2.0));
}

double roughnessOf(double glossiness)
{
    double r = 1.0 / ((1.0 / kRoughnessAtGlossinessZero) *
                      std::pow(2.0, kHalvingsPerGlossiness * glossiness));
    // A layer glossiness far below 0 would otherwise write an infinite roughness.
    return r > DBL_MAX ? DBL_MAX : r;
}

}  // namespace

void fetchTimeValues(LayerInstance *inst)
{
    acquireLazyServices();
    TimeValues &now = inst->now;
    now.lowClip = paramValue(inst->low_clip, nullptr);
    now.highClip = paramValue(inst->high_clip, nullptr);
    now.maskBumpAmp = paramValue(inst->mbump_amp, nullptr);
    now.maskBumpLow = paramValue(inst->mb_low_clip, nullptr);
    now.maskBumpHigh = paramValue(inst->mb_high_clip, nullptr);
    now.bumpAmp = paramValue(inst->bump, nullptr);
    now.bumpTexture = services.texture ? services.vparm->getTex(inst->bump->handle) : nullptr;
    const LWSceneInfo *scene = services.sceneInfo;
    now.probeScale = scene ? std::sqrt(static_cast<double>(scene->maxSamplesPerPixel)) : 1.0;
}

void evaluateLayer(const LayerInstance *inst, LWShaderAccess *sa)
{
    TextureSample sample;
    LWMicropol &mp = sample.mp;
    const unsigned toggles = inst->toggles;
    buildTextureSample(sa, inst->surface, &sample);
    Vec3 G{0.0, 0.0, 0.0};

    double mask;
    if (toggles & TogCapture) {
        double R = paramValue(inst->ch_rep, &mp);
        // The channels before the bump input are fields of the shading record.
        if (inst->cap_ch >= 0 && inst->cap_ch < CapBumpInput) {
            double LWShaderAccess::*field = kHostChannels[inst->cap_ch].field;
            mask = sa->*field;
            sa->*field = R;
        } else if (inst->cap_ch == CapBumpInput) {
            mask = sa->bumpHeight;
        } else {
            mask = 1.0;
        }
    } else {
        mask = paramValue(inst->mask, &mp);
        if (toggles & TogMaskBump) G = maskBump(inst, sa, &mp, mask);
    }

    mask = clipRemap(mask, inst->now.lowClip, inst->now.highClip);
    if (toggles & TogInvert) mask = 1.0 - mask;

    if (toggles & TogBump) {
        const double amp = inst->now.bumpAmp;
        Vec3 T{0.0, 0.0, 0.0};
        if (LWTextureID tex = inst->now.bumpTexture) {
            // The bump texture is read at the shading point, not at the mask bump's
            // last probe, so turning the mask bump on does not shift the layer bump.
            vecStore(vecFrom(sa->oPos), mp.oPos);
            vecStore(vecFrom(sa->wPos), mp.wPos);
            double t[3] = {0.0, 0.0, 0.0};
            services.texture->evaluate(tex, &mp, t);
            T = vecFrom(t);
        }
        Vec3 N0 = vecFrom(sa->wNorm);
        Vec3 B = isSceneObject(sa->objID) ? vecFrom(sa->wNorm0) : vecFrom(sa->gNorm);
        Vec3 d = B - amp * T - G, Nb;
        vecNormalize(d, Nb);
        vecStore(mask * Nb + (1.0 - mask) * N0, sa->wNorm);
        sa->bumpHeight = mask * 0.0 + (1.0 - mask) * sa->bumpHeight;
    }

    // The bump and the mask bump change a few of the sample's fields; nothing else
    // between the builds does.
    if (toggles & (TogBump | TogMaskBump)) refreshBumpedSample(sa, &mp);

    ChannelValues values;
    if (toggles & TogColor) {
        values.color[0] = values.color[1] = values.color[2] = 0.0;
        services.vparm->getVal(inst->color->handle, renderTime, &mp, values.color);
    }
    askChannels(inst, &mp, toggles, kBeforeGloss, values.before);
    if (toggles & TogGloss) {
        values.gloss[0] = 0.0;
        services.vparm->getVal(inst->gloss->handle, renderTime, &mp, values.gloss);
    }
    askChannels(inst, &mp, toggles, kAfterGloss, values.after);
    // Mix, the default, is composed in place; a mode outside the list composes as Mix.
    const unsigned mode = static_cast<unsigned>(inst->mode);
    if (mode == ModeMix || mode >= kComposeModeCount)
        composeChannels<ModeMix>(sa, values, toggles, mask);
    else
        kComposeChannels[mode](sa, values, toggles, mask);

    // The last write: the mask overrides whatever capture, bump or channel left here.
    int out = inst->mask_out_ch;
    if (out >= OutLuminosity && out <= OutTranslucency)
        sa->*kHostChannels[out - OutLuminosity].field = mask;
    else if (out == OutBumpInput)
        sa->bumpHeight = mask;
}

}  // namespace velmora
