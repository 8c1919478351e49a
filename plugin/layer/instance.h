// The shader's per-surface instance record, and how one is made, copied and destroyed.
#pragma once

#include "layer/compose.h"
#include "lwsdk.h"

namespace velmora {

class AnimParam;

// The host channels a mask is captured from or sent to, by name; each has its number
// here and its row in kHostChannels below.
enum CapturedChannel {
    CapLuminosity = 0,
    CapDiffuse = 1,
    CapSpecularity = 2,
    CapReflection = 3,
    CapTransparency = 4,
    CapTranslucency = 5,
    CapBumpInput = 6,
};

// The "Mask output channel:" list is "None" and then the captured channels' list.
enum MaskOutputChannel {
    OutNone = 0,
    OutLuminosity = CapLuminosity + 1,
    OutDiffuse = CapDiffuse + 1,
    OutSpecularity = CapSpecularity + 1,
    OutReflection = CapReflection + 1,
    OutTransparency = CapTransparency + 1,
    OutTranslucency = CapTranslucency + 1,
    OutBumpInput = CapBumpInput + 1,
};

// One host channel: its name and number, its entry in the panel's lists, and the
// shading record's field it is (none for the bump input, which is the record's bump
// height and takes no replacement value). evaluate's fields and the panel's two lists
// are made from these rows.
struct HostChannelRow {
    CapturedChannel channel;
    const char *label;
    double LWShaderAccess::*field;
};

inline constexpr HostChannelRow kHostChannels[] = {
    {CapLuminosity, "Luminosity", &LWShaderAccess::luminous},
    {CapDiffuse, "Diffuse", &LWShaderAccess::diffuse},
    {CapSpecularity, "Specularity", &LWShaderAccess::specular},
    {CapReflection, "Reflection", &LWShaderAccess::mirror},
    {CapTransparency, "Transparency", &LWShaderAccess::transparency},
    {CapTranslucency, "Translucency", &LWShaderAccess::translucency},
    {CapBumpInput, "Gradient bump input", nullptr},
};

constexpr int kHostChannelCount = sizeof kHostChannels / sizeof kHostChannels[0];

// Every row at its own number, each with a field but the last, the bump input.
constexpr bool hostChannelRowsAtTheirNumbers()
{
    for (int i = 0; i < kHostChannelCount; ++i)
        if (kHostChannels[i].channel != i ||
            (kHostChannels[i].field == nullptr) != (i == CapBumpInput))
            return false;
    return CapBumpInput == kHostChannelCount - 1;
}
static_assert(hostChannelRowsAtTheirNumbers(),
              "each host channel's row sits at its own number, the bump input last");

// The toggles as one word, each bit set while its setting is nonzero; the channels'
// bits run in the order evaluate composes them.
enum ToggleBit : unsigned {
    TogColor = 1u << 0,
    TogKd = 1u << 1,
    TogKs = 1u << 2,
    TogGloss = 1u << 3,
    TogKl = 1u << 4,
    TogKr = 1u << 5,
    TogKt = 1u << 6,
    TogEta = 1u << 7,
    TogKtl = 1u << 8,
    TogCSpec = 1u << 9,
    TogCTran = 1u << 10,
    TogBump = 1u << 11,
    TogCapture = 1u << 12,
    TogMaskBump = 1u << 13,
    TogInvert = 1u << 14,
};

// The parameters evaluated without a sample, which are constant through a time: fetched
// once in newTime (by fetchTimeValues), not for every sample.
struct TimeValues {
    double lowClip = 0.0, highClip = 0.0;
    double maskBumpAmp = 0.0, maskBumpLow = 0.0, maskBumpHigh = 0.0;
    double bumpAmp = 0.0;
    LWTextureID bumpTexture = nullptr;
    // The mask bump's step per spot size: the square root of the samples per pixel.
    double probeScale = 1.0;
};

struct LayerInstance {
    AnimParam *mask = nullptr;
    int mode = 0;
    int cap_ch_f = 0;
    int cap_ch = 0;
    AnimParam *ch_rep = nullptr;
    int inv_f = 0;
    AnimParam *low_clip = nullptr;
    AnimParam *high_clip = nullptr;
    int mask_out_ch = 0;
    int mbump_f = 0;
    AnimParam *mbump_amp = nullptr;
    AnimParam *mb_low_clip = nullptr;
    AnimParam *mb_high_clip = nullptr;
    AnimParam *color = nullptr;
    AnimParam *Kd = nullptr;
    AnimParam *Ks = nullptr;
    AnimParam *gloss = nullptr;
    AnimParam *Kl = nullptr;
    AnimParam *Kr = nullptr;
    AnimParam *Kt = nullptr;
    AnimParam *c_spec = nullptr;
    AnimParam *c_tran = nullptr;
    AnimParam *eta = nullptr;
    AnimParam *Ktl = nullptr;
    AnimParam *bump = nullptr;
    int use_color = 0;
    int use_Kd = 0;
    int use_Ks = 0;
    int use_gloss = 0;
    int use_Kl = 0;
    int use_Kr = 0;
    int use_Kt = 0;
    int use_c_spec = 0;
    int use_c_tran = 0;
    int use_eta = 0;
    int use_Ktl = 0;
    int use_bump = 0;
    unsigned toggles = 0;  // made from the toggles above by updateToggles
    TimeValues now;        // for the time of the last newTime
    char description[128];
    LWSurfaceID surface = nullptr;
};

// The name the module registers its handler and interface under; the parameters'
// channel group and plug-in name carry it too.
inline constexpr char kServerName[] = "Orvik_Velmora";

// Handler operations on instances. create returns null when the record or any of its
// parameters cannot be made; nothing it made is then left alive.
LayerInstance *createInstance(LWSurfaceID surface);
void destroyInstance(LayerInstance *inst);
LWError copyInstance(LayerInstance *dst, const LayerInstance *src);

// Remakes the toggles' word from their settings; every path that changes a setting
// (create, copy, load, the panel) calls it, so that evaluate reads one word.
void updateToggles(LayerInstance *inst);

}  // namespace velmora
