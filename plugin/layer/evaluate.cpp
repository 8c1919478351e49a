// The shader's evaluate: lays the overlay layer over one shading sample in place.
// Called for every shading sample, possibly from several render threads at once; it
// reads the instance and renderTime only, allocates nothing and takes no lock.
#include <cfloat>
#include <cstddef>
#include <cmath>

#include "common/vecops.h"
#include "gradient/item_cache.h"
#include "layer/compose.h"
#include "layer/instance.h"
#include "layer/mask_bump.h"
#include "layer/param_value.h"
#include "layer/texture_sample.h"

namespace velmora {

namespace {

// Captured channels 0..5 and mask outputs 1..6 name the same six fields in this order.
double LWShaderAccess::*const kCaptureField[6] = {
    &LWShaderAccess::luminous, &LWShaderAccess::diffuse,      &LWShaderAccess::specular,
    &LWShaderAccess::mirror,   &LWShaderAccess::transparency, &LWShaderAccess::translucency,
};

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

template <std::size_t N>
inline void composeChannels(const LayerInstance *inst, LWShaderAccess *sa, LWMicropol *mp, unsigned toggles,
                            const ScalarChannel (&channels)[N], double mask)
{
    // A group with none on costs one test.
    if (!(toggles & bitsOf(channels))) return;
#pragma GCC unroll 8
    for (const ScalarChannel &ch : channels) {
        if (!(toggles & ch.bit)) continue;
        double v = paramValue(inst->*ch.param, mp);
        sa->*ch.field = composeScalar(sa->*ch.field, v, mask, inst->mode);
    }
}

// The host's roughness as a glossiness. Only a roughness whose glossiness would not be
// finite is replaced: 0 or below, a NaN, or one so small that 0.25 / roughness overflows
// is taken as the smallest normal double (at mask 0 the channel then writes that
// smallest roughness, and with Mix at mask 1 the layer's glossiness exactly); an
// infinite one as the largest finite double. Any other roughness, a tiny positive one
// included, maps as it is.
double glossinessOf(double roughness)
{
    if (roughness == HUGE_VAL) roughness = DBL_MAX;
    else if (!(roughness > 0.0) || !std::isfinite(0.25 / roughness)) roughness = DBL_MIN;
    return 0.1 * (std::log(0.25 / roughness) / std::log(2.0));
}

double roughnessOf(double glossiness)
{
    double r = 1.0 / (4.0 * std::pow(2.0, 10.0 * glossiness));
    // A layer glossiness far below 0 would otherwise write an infinite roughness.
    return r > DBL_MAX ? DBL_MAX : r;
}

}  // namespace

void evaluateLayer(const LayerInstance *inst, LWShaderAccess *sa)
{
    TextureSample sample;
    SampleReuse reuse;
    LWMicropol &mp = sample.mp;
    const unsigned toggles = inst->toggles;
    buildTextureSample(sa, inst->surface, &sample, &reuse);
    Vec3 G{0.0, 0.0, 0.0};

    double mask;
    if (toggles & TogCapture) {
        double R = paramValue(inst->ch_rep, &mp);
        if (inst->cap_ch >= 0 && inst->cap_ch <= 5) {
            double LWShaderAccess::*field = kCaptureField[inst->cap_ch];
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

    double lo = paramValue(inst->low_clip, nullptr);
    double hi = paramValue(inst->high_clip, nullptr);
    mask = clipRemap(mask, lo, hi);
    if (toggles & TogInvert) mask = 1.0 - mask;

    if (toggles & TogBump) {
        double amp = paramValue(inst->bump, nullptr);
        Vec3 T{0.0, 0.0, 0.0};
        LWTextureID tex = services.vparm->getTex(inst->bump->handle);
        if (tex && services.texture) {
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

    buildTextureSample(sa, inst->surface, &sample, &reuse);

    if (toggles & TogColor) {
        double v[3] = {0.0, 0.0, 0.0};
        services.vparm->getVal(inst->color->handle, renderTime, &mp, v);
        vecStore(composeColor(vecFrom(sa->color), vecFrom(v), mask, inst->mode), sa->color);
    }
    composeChannels(inst, sa, &mp, toggles, kBeforeGloss, mask);
    if (toggles & TogGloss) {
        double v = paramValue(inst->gloss, &mp);
        double g = composeScalar(glossinessOf(sa->roughness), v, mask, inst->mode);
        sa->roughness = roughnessOf(g);
    }
    composeChannels(inst, sa, &mp, toggles, kAfterGloss, mask);

    // The last write: the mask overrides whatever capture, bump or channel left here.
    int out = inst->mask_out_ch;
    if (out >= OutLuminosity && out <= OutTranslucency)
        sa->*kCaptureField[out - OutLuminosity] = mask;
    else if (out == OutBumpInput)
        sa->bumpHeight = mask;
}

}  // namespace velmora
