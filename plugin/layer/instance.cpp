#include "layer/instance.h"

#include <cstring>
#include <new>

#include "host/services.h"
#include "params/anim_param.h"

namespace velmora {

const ParamSpec kParamOrder[kParamCount] = {
    {&LayerInstance::mask, "Mask", LWVP_PERCENT, LWVPDT_PERCENT, 1.0},
    {&LayerInstance::ch_rep, "RelpacementValue", LWVP_PERCENT, LWVPDT_PERCENT, 0.0},
    {&LayerInstance::color, "Color", LWVP_COLOR, LWVPDT_COLOR, 0.78},
    {&LayerInstance::Kd, "Diffuse", LWVP_PERCENT, LWVPDT_PERCENT, 1.0},
    {&LayerInstance::Ks, "Specular", LWVP_PERCENT, LWVPDT_PERCENT, 0.0},
    {&LayerInstance::gloss, "Glossiness", LWVP_PERCENT, LWVPDT_PERCENT, 0.4},
    {&LayerInstance::Kl, "Luminosity", LWVP_PERCENT, LWVPDT_PERCENT, 0.0},
    {&LayerInstance::Kr, "Reflectivity", LWVP_PERCENT, LWVPDT_PERCENT, 0.0},
    {&LayerInstance::Kt, "Transparency", LWVP_PERCENT, LWVPDT_PERCENT, 0.0},
    {&LayerInstance::c_spec, "ColorHighlights", LWVP_PERCENT, LWVPDT_PERCENT, 0.0},
    {&LayerInstance::c_tran, "ColorFilter", LWVP_PERCENT, LWVPDT_PERCENT, 0.0},
    {&LayerInstance::eta, "RefractionIndex", LWVP_FLOAT, LWVPDT_NOTXTR, 1.0},
    {&LayerInstance::Ktl, "Translucency", LWVP_PERCENT, LWVPDT_PERCENT, 0.0},
    {&LayerInstance::bump, "Bump", LWVP_PERCENT, LWVPDT_VECTOR, 1.0},
    {&LayerInstance::low_clip, "LowClip", LWVP_PERCENT, LWVPDT_NOTXTR, 0.0},
    {&LayerInstance::high_clip, "HighClip", LWVP_PERCENT, LWVPDT_NOTXTR, 1.0},
    {&LayerInstance::mb_low_clip, "MaskBumpLowClip", LWVP_PERCENT, LWVPDT_NOTXTR, 0.0},
    {&LayerInstance::mb_high_clip, "MaskBumpHighClip", LWVP_PERCENT, LWVPDT_NOTXTR, 1.0},
    {&LayerInstance::mbump_amp, "MaskBumpAmp", LWVP_PERCENT, LWVPDT_NOTXTR, 1.0},
};

static const char kServerName[] = "Orvik_Velmora";

LayerInstance *createInstance(LWSurfaceID surface)
{
    auto *inst = new (std::nothrow) LayerInstance();
    if (!inst) return nullptr;
    inst->surface = surface;

    LWChanGroupID group = layerChannelGroup(kServerName, surface);
    for (const ParamSpec &row : kParamOrder) {
        AnimParam *param = new (std::nothrow) AnimParam(
            row.hostName, row.valueKind, row.textureKind, group, kServerName, surface);
        if (param && !param->handle) {
            delete param;
            param = nullptr;
        }
        if (!param) {
            // Every later operation relies on all nineteen parameters: hand out nothing.
            destroyInstance(inst);
            return nullptr;
        }
        inst->*row.field = param;
    }
    inst->mode = ModeMix;
    inst->cap_ch_f = 0;
    inst->cap_ch = CapLuminosity;
    inst->inv_f = 0;
    inst->mask_out_ch = OutNone;

    for (const ParamSpec &row : kParamOrder) {
        double v[3] = {row.defaultValue, row.defaultValue, row.defaultValue};
        services.vparm->setVal((inst->*row.field)->handle, v);
    }

    inst->use_color = 1;
    inst->use_Kd = inst->use_Ks = inst->use_gloss = inst->use_Kl = inst->use_Kr = 0;
    inst->use_Kt = inst->use_c_spec = inst->use_c_tran = inst->use_eta = 0;
    inst->use_Ktl = inst->use_bump = 0;
    inst->mbump_f = 0;
    return inst;
}

void destroyInstance(LayerInstance *inst)
{
    if (!inst) return;
    for (const ParamSpec &row : kParamOrder) {
        delete (inst->*row.field);
        inst->*row.field = nullptr;
    }
    delete inst;
}

LWError copyInstance(LayerInstance *dst, const LayerInstance *src)
{
    for (const ParamSpec &row : kParamOrder)
        services.vparm->copy((dst->*row.field)->handle, (src->*row.field)->handle);

    dst->mode = src->mode;
    dst->cap_ch_f = src->cap_ch_f;
    dst->cap_ch = src->cap_ch;
    dst->inv_f = src->inv_f;
    dst->mask_out_ch = src->mask_out_ch;
    dst->mbump_f = src->mbump_f;
    dst->use_color = src->use_color;
    dst->use_Kd = src->use_Kd;
    dst->use_Ks = src->use_Ks;
    dst->use_gloss = src->use_gloss;
    dst->use_Kl = src->use_Kl;
    dst->use_Kr = src->use_Kr;
    dst->use_Kt = src->use_Kt;
    dst->use_c_spec = src->use_c_spec;
    dst->use_c_tran = src->use_c_tran;
    dst->use_eta = src->use_eta;
    dst->use_Ktl = src->use_Ktl;
    dst->use_bump = src->use_bump;
    std::memcpy(dst->description, src->description, sizeof dst->description);
    return nullptr;
}

}  // namespace velmora
