#include "host/panel.h"

#include <cstddef>

#include "params/anim_param.h"

namespace velmora {

namespace {

// Control ids. 0x8001..0x8025 are controls; the rest name layout elements only.
enum : unsigned long {
    ID_MASK = 0x8001,
    ID_CAP_CH_F = 0x8002,
    ID_CAP_CH = 0x8003,
    ID_CH_REP = 0x8004,
    ID_MODE = 0x8005,
    ID_INV_F = 0x8006,
    ID_LOW_CLIP = 0x8007,
    ID_HIGH_CLIP = 0x8008,
    ID_MASK_OUT_CH = 0x8009,
    ID_COLOR = 0x800a,
    ID_KD = 0x800b,
    ID_KS = 0x800c,
    ID_GLOSS = 0x800d,
    ID_KL = 0x800e,
    ID_KR = 0x800f,
    ID_KT = 0x8010,
    ID_C_SPEC = 0x8011,
    ID_C_TRAN = 0x8012,
    ID_BUMP = 0x8013,
    ID_USE_COLOR = 0x8014,
    ID_USE_KD = 0x8015,
    ID_USE_KS = 0x8016,
    ID_USE_GLOSS = 0x8017,
    ID_USE_KL = 0x8018,
    ID_USE_KR = 0x8019,
    ID_USE_KT = 0x801a,
    ID_USE_C_SPEC = 0x801b,
    ID_USE_C_TRAN = 0x801c,
    ID_USE_BUMP = 0x801d,
    ID_ETA = 0x801e,
    ID_KTL = 0x801f,
    ID_USE_ETA = 0x8020,
    ID_USE_KTL = 0x8021,
    ID_MBUMP_F = 0x8022,
    ID_MBUMP_AMP = 0x8023,
    ID_MB_LOW_CLIP = 0x8024,
    ID_MB_HIGH_CLIP = 0x8025,
    ID_TABS = 0x8026,
    ID_TAB_MASK = 0x8027,
    ID_TAB_SURFACE = 0x8028,
    ID_TAB_AFFECT = 0x8029,
};

constexpr unsigned long kFirstControl = ID_MASK;
constexpr unsigned long kLastControl = ID_MB_HIGH_CLIP;

LWXPanelControl kControls[] = {
    {ID_MASK, "Effect Mask:", LWXP_CC_PERCENT_ENV},
    {ID_CAP_CH_F, "Capture channel", LWXP_CC_BOOLEAN},
    {ID_CAP_CH, "Captured channel:", LWXP_CC_POPCHOICE},
    {ID_CH_REP, "Channel replacement value:", LWXP_CC_PERCENT_ENV},
    {ID_MODE, "Compose mode:", LWXP_CC_POPCHOICE},
    {ID_INV_F, "Invert mask", LWXP_CC_BOOLEAN},
    {ID_LOW_CLIP, "Low clipping:", LWXP_CC_PERCENT_ENV},
    {ID_HIGH_CLIP, "High clipping:", LWXP_CC_PERCENT_ENV},
    {ID_MASK_OUT_CH, "Mask output channel:", LWXP_CC_POPCHOICE},
    {ID_USE_COLOR, "color", LWXP_CC_BOOLEAN},
    {ID_USE_KD, "diffuse", LWXP_CC_BOOLEAN},
    {ID_USE_KS, "specularity", LWXP_CC_BOOLEAN},
    {ID_USE_GLOSS, "glossiness", LWXP_CC_BOOLEAN},
    {ID_USE_KL, "luminosity", LWXP_CC_BOOLEAN},
    {ID_USE_KR, "reflection", LWXP_CC_BOOLEAN},
    {ID_USE_KT, "transparency", LWXP_CC_BOOLEAN},
    {ID_USE_ETA, "refraction index", LWXP_CC_BOOLEAN},
    {ID_USE_KTL, "translucency", LWXP_CC_BOOLEAN},
    {ID_USE_C_SPEC, "color highlights", LWXP_CC_BOOLEAN},
    {ID_USE_C_TRAN, "color filter", LWXP_CC_BOOLEAN},
    {ID_COLOR, "Color:", LWXP_CC_COLOR_ENV},
    {ID_KD, "Diffuse:", LWXP_CC_PERCENT_ENV},
    {ID_KS, "Specularity:", LWXP_CC_PERCENT_ENV},
    {ID_GLOSS, "Glossiness:", LWXP_CC_PERCENT_ENV},
    {ID_KL, "Luminosity:", LWXP_CC_PERCENT_ENV},
    {ID_KR, "Reflection:", LWXP_CC_PERCENT_ENV},
    {ID_KT, "Transparency:", LWXP_CC_PERCENT_ENV},
    {ID_ETA, "Refraction index:", LWXP_CC_FLOAT_ENV},
    {ID_KTL, "Translucency:", LWXP_CC_PERCENT_ENV},
    {ID_C_SPEC, "Color Highlights:", LWXP_CC_PERCENT_ENV},
    {ID_C_TRAN, "Color Filter:", LWXP_CC_PERCENT_ENV},
    {ID_USE_BUMP, "bump", LWXP_CC_BOOLEAN},
    {ID_BUMP, "Bump:", LWXP_CC_PERCENT_ENV},
    {ID_MBUMP_F, "Mask bump", LWXP_CC_BOOLEAN},
    {ID_MBUMP_AMP, "Mask bump amp:", LWXP_CC_PERCENT_ENV},
    {ID_MB_LOW_CLIP, "Low clipping:", LWXP_CC_PERCENT_ENV},
    {ID_MB_HIGH_CLIP, "High clipping:", LWXP_CC_PERCENT_ENV},
    {0, nullptr, nullptr},
};

LWXPanelDataDesc kData[] = {
    {ID_MASK, "mask", LWXP_DT_PERCENT_ENV},
    {ID_CAP_CH_F, "cap_ch_f", LWXP_DT_INTEGER},
    {ID_CAP_CH, "cap_ch", LWXP_DT_INTEGER},
    {ID_CH_REP, "ch_rep", LWXP_DT_PERCENT_ENV},
    {ID_MODE, "mode", LWXP_DT_INTEGER},
    {ID_INV_F, "inv_f", LWXP_DT_INTEGER},
    {ID_LOW_CLIP, "low_clip", LWXP_DT_PERCENT_ENV},
    {ID_HIGH_CLIP, "high_clip", LWXP_DT_PERCENT_ENV},
    {ID_MASK_OUT_CH, "mask_out_ch", LWXP_DT_INTEGER},
    {ID_USE_COLOR, "use_color", LWXP_DT_INTEGER},
    {ID_USE_KD, "use_Kd", LWXP_DT_INTEGER},
    {ID_USE_KS, "use_Ks", LWXP_DT_INTEGER},
    {ID_USE_GLOSS, "use_gloss", LWXP_DT_INTEGER},
    {ID_USE_KL, "use_Kl", LWXP_DT_INTEGER},
    {ID_USE_KR, "use_Kr", LWXP_DT_INTEGER},
    {ID_USE_KT, "use_Kt", LWXP_DT_INTEGER},
    {ID_USE_ETA, "use_eta", LWXP_DT_INTEGER},
    {ID_USE_KTL, "use_Ktl", LWXP_DT_INTEGER},
    {ID_USE_C_SPEC, "use_c_spec", LWXP_DT_INTEGER},
    {ID_USE_C_TRAN, "use_c_tran", LWXP_DT_INTEGER},
    {ID_COLOR, "color", LWXP_DT_COLOR_ENV},
    {ID_KD, "Kd", LWXP_DT_PERCENT_ENV},
    {ID_KS, "Ks", LWXP_DT_PERCENT_ENV},
    {ID_GLOSS, "gloss", LWXP_DT_PERCENT_ENV},
    {ID_KL, "Kl", LWXP_DT_PERCENT_ENV},
    {ID_KR, "Kr", LWXP_DT_PERCENT_ENV},
    {ID_KT, "Kt", LWXP_DT_PERCENT_ENV},
    {ID_ETA, "eta", LWXP_DT_FLOAT_ENV},
    {ID_KTL, "Ktl", LWXP_DT_PERCENT_ENV},
    {ID_C_SPEC, "c_spec", LWXP_DT_PERCENT_ENV},
    {ID_C_TRAN, "c_tran", LWXP_DT_PERCENT_ENV},
    {ID_USE_BUMP, "use_bump", LWXP_DT_INTEGER},
    {ID_BUMP, "bump", LWXP_DT_PERCENT_ENV},
    {ID_MBUMP_F, "mbump_f", LWXP_DT_INTEGER},
    {ID_MBUMP_AMP, "mbump_amp", LWXP_DT_PERCENT_ENV},
    {ID_MB_LOW_CLIP, "mb_low_clip", LWXP_DT_PERCENT_ENV},
    {ID_MB_HIGH_CLIP, "mb_high_clip", LWXP_DT_PERCENT_ENV},
    {0, nullptr, nullptr},
};

// The record field behind each control: exactly one of the two members is set.
struct FieldRef {
    unsigned long id;
    int LayerInstance::*integer;
    AnimParam *LayerInstance::*param;
};

const FieldRef kFields[] = {
    {ID_MASK, nullptr, &LayerInstance::mask},
    {ID_CAP_CH_F, &LayerInstance::cap_ch_f, nullptr},
    {ID_CAP_CH, &LayerInstance::cap_ch, nullptr},
    {ID_CH_REP, nullptr, &LayerInstance::ch_rep},
    {ID_MODE, &LayerInstance::mode, nullptr},
    {ID_INV_F, &LayerInstance::inv_f, nullptr},
    {ID_LOW_CLIP, nullptr, &LayerInstance::low_clip},
    {ID_HIGH_CLIP, nullptr, &LayerInstance::high_clip},
    {ID_MASK_OUT_CH, &LayerInstance::mask_out_ch, nullptr},
    {ID_USE_COLOR, &LayerInstance::use_color, nullptr},
    {ID_USE_KD, &LayerInstance::use_Kd, nullptr},
    {ID_USE_KS, &LayerInstance::use_Ks, nullptr},
    {ID_USE_GLOSS, &LayerInstance::use_gloss, nullptr},
    {ID_USE_KL, &LayerInstance::use_Kl, nullptr},
    {ID_USE_KR, &LayerInstance::use_Kr, nullptr},
    {ID_USE_KT, &LayerInstance::use_Kt, nullptr},
    {ID_USE_ETA, &LayerInstance::use_eta, nullptr},
    {ID_USE_KTL, &LayerInstance::use_Ktl, nullptr},
    {ID_USE_C_SPEC, &LayerInstance::use_c_spec, nullptr},
    {ID_USE_C_TRAN, &LayerInstance::use_c_tran, nullptr},
    {ID_COLOR, nullptr, &LayerInstance::color},
    {ID_KD, nullptr, &LayerInstance::Kd},
    {ID_KS, nullptr, &LayerInstance::Ks},
    {ID_GLOSS, nullptr, &LayerInstance::gloss},
    {ID_KL, nullptr, &LayerInstance::Kl},
    {ID_KR, nullptr, &LayerInstance::Kr},
    {ID_KT, nullptr, &LayerInstance::Kt},
    {ID_ETA, nullptr, &LayerInstance::eta},
    {ID_KTL, nullptr, &LayerInstance::Ktl},
    {ID_C_SPEC, nullptr, &LayerInstance::c_spec},
    {ID_C_TRAN, nullptr, &LayerInstance::c_tran},
    {ID_USE_BUMP, &LayerInstance::use_bump, nullptr},
    {ID_BUMP, nullptr, &LayerInstance::bump},
    {ID_MBUMP_F, &LayerInstance::mbump_f, nullptr},
    {ID_MBUMP_AMP, nullptr, &LayerInstance::mbump_amp},
    {ID_MB_LOW_CLIP, nullptr, &LayerInstance::mb_low_clip},
    {ID_MB_HIGH_CLIP, nullptr, &LayerInstance::mb_high_clip},
};

static_assert(sizeof kFields / sizeof kFields[0] == kLastControl - kFirstControl + 1,
              "every id from the first to the last control is a control");
static_assert(sizeof kControls / sizeof kControls[0] == sizeof kFields / sizeof kFields[0] + 1,
              "control table: one row per field plus the end row");
static_assert(sizeof kData / sizeof kData[0] == sizeof kControls / sizeof kControls[0],
              "data table: the same rows as the control table");

const char *kModeList[] = {"Mix",       "Add",        "Subtract", "Multiply", "Screen",
                           "Overlay",   "Softlight",  "Hardlight", "Color dodge",
                           "Color burn", "Lighten",   "Darken",   "Difference", "Exclusion",
                           nullptr};
const char *kCapturedList[] = {"Luminosity",   "Diffuse",      "Specularity",
                               "Reflection",   "Transparency", "Translucency",
                               "Gradient bump input", nullptr};
const char *kMaskOutList[] = {"None",         "Luminosity",   "Diffuse",
                              "Specularity",  "Reflection",   "Transparency",
                              "Translucency", "Gradient bump input", nullptr};

// Indexed by the controlling value: on while it is 0 ("off"), and for every captured
// channel except the bump input, which takes no replacement value.
int kWhileOff[] = {1, 0};
int kNotBumpInput[] = {1, 1, 1, 1, 1, 1, 0};

// Hint words are pointer-sized; ids, tags, texts and tables all travel as words.
inline LWXPanelHint word(unsigned long v) { return XpH(v); }
inline LWXPanelHint word(const char *text) { return const_cast<char *>(text); }
inline LWXPanelHint word(const char **list) { return static_cast<void *>(list); }
inline LWXPanelHint word(int *map) { return static_cast<void *>(map); }

LWXPanelHint kHints[] = {
    XpLABEL, word(0ul), word("Orvik's Velmora Shader version 0.39 Options"), XpEND,

    XpSTRLIST, word(ID_MODE), word(kModeList), XpEND,
    XpSTRLIST, word(ID_CAP_CH), word(kCapturedList), XpEND,
    XpSTRLIST, word(ID_MASK_OUT_CH), word(kMaskOutList), XpEND,

    XpGROUP, word(2ul), word(ID_MASK), word(ID_CAP_CH_F), word(ID_CAP_CH), word(ID_CH_REP), XpEND,
    XpGROUP, word(3ul), word(ID_LOW_CLIP), word(ID_HIGH_CLIP), word(ID_INV_F),
        word(ID_MASK_OUT_CH), XpEND,
    XpGROUP, word(4ul), word(ID_USE_COLOR), word(ID_USE_KL), word(ID_USE_KD), word(ID_USE_KS),
        word(ID_USE_GLOSS), word(ID_USE_KR), word(ID_USE_KT), word(ID_USE_ETA),
        word(ID_USE_KTL), word(ID_USE_C_SPEC), word(ID_USE_C_TRAN), word(ID_USE_BUMP), XpEND,
    XpGROUP, word(5ul), word(ID_COLOR), word(ID_KL), word(ID_KD), XpEND,
    XpGROUP, word(6ul), word(ID_KS), word(ID_GLOSS), word(ID_KR), XpEND,
    XpGROUP, word(7ul), word(ID_KT), word(ID_ETA), word(ID_KTL), XpEND,
    XpGROUP, word(8ul), word(ID_C_SPEC), word(ID_C_TRAN), XpEND,
    XpGROUP, word(9ul), word(ID_BUMP), XpEND,
    XpGROUP, word(10ul), word(ID_MBUMP_F), word(ID_MBUMP_AMP), word(ID_MB_LOW_CLIP),
        word(ID_MB_HIGH_CLIP), XpEND,

    XpGROUP, word(ID_TAB_MASK), word(2ul), word(3ul), word(10ul), XpEND,
    XpGROUP, word(ID_TAB_SURFACE), word(5ul), word(6ul), word(7ul), word(8ul), word(9ul), XpEND,
    XpGROUP, word(ID_TAB_AFFECT), word(4ul), XpEND,

    XpLABEL, word(ID_TAB_MASK), word("Mask"), XpEND,
    XpLABEL, word(ID_TAB_SURFACE), word("Surface"), XpEND,
    XpLABEL, word(ID_TAB_AFFECT), word("Affect"), XpEND,

    XpTABS, word(ID_TABS), word(ID_TAB_SURFACE), word(ID_TAB_AFFECT), word(ID_TAB_MASK), XpEND,

    XpGROUP, word(1ul), word(ID_MODE), word(ID_TABS), XpEND,

    XpENABLE_MAP_, word(ID_CAP_CH_F), XpEND, XpEND, word(kWhileOff), word(ID_MASK), XpEND,
    XpENABLE_MAP_, word(ID_CAP_CH), XpEND, XpEND, word(kNotBumpInput), word(ID_CH_REP), XpEND,
    XpENABLE_MAP_, word(ID_CAP_CH_F), XpEND, XpEND, XpEND, word(ID_CAP_CH), word(ID_CH_REP), XpEND,
    XpENABLE_MAP_, word(ID_USE_COLOR), XpEND, XpEND, XpEND, word(ID_COLOR), XpEND,
    XpENABLE_MAP_, word(ID_USE_KD), XpEND, XpEND, XpEND, word(ID_KD), XpEND,
    XpENABLE_MAP_, word(ID_USE_KS), XpEND, XpEND, XpEND, word(ID_KS), XpEND,
    XpENABLE_MAP_, word(ID_USE_GLOSS), XpEND, XpEND, XpEND, word(ID_GLOSS), XpEND,
    XpENABLE_MAP_, word(ID_USE_KL), XpEND, XpEND, XpEND, word(ID_KL), XpEND,
    XpENABLE_MAP_, word(ID_USE_KR), XpEND, XpEND, XpEND, word(ID_KR), XpEND,
    XpENABLE_MAP_, word(ID_USE_KT), XpEND, XpEND, XpEND, word(ID_KT), XpEND,
    XpENABLE_MAP_, word(ID_USE_ETA), XpEND, XpEND, XpEND, word(ID_ETA), XpEND,
    XpENABLE_MAP_, word(ID_USE_KTL), XpEND, XpEND, XpEND, word(ID_KTL), XpEND,
    XpENABLE_MAP_, word(ID_USE_C_SPEC), XpEND, XpEND, XpEND, word(ID_C_SPEC), XpEND,
    XpENABLE_MAP_, word(ID_USE_C_TRAN), XpEND, XpEND, XpEND, word(ID_C_TRAN), XpEND,
    XpENABLE_MAP_, word(ID_USE_BUMP), XpEND, XpEND, XpEND, word(ID_BUMP), XpEND,
    XpENABLE_MAP_, word(ID_CAP_CH_F), XpEND, XpEND, word(kWhileOff), word(ID_MBUMP_F),
        word(ID_MBUMP_AMP), word(ID_MB_LOW_CLIP), word(ID_MB_HIGH_CLIP), XpEND,
    XpENABLE_MAP_, word(ID_MBUMP_F), XpEND, XpEND, XpEND, word(ID_MBUMP_AMP),
        word(ID_MB_LOW_CLIP), word(ID_MB_HIGH_CLIP), XpEND,

    XpEND,
};

const FieldRef *findField(unsigned long id)
{
    if (id < kFirstControl || id > kLastControl) return nullptr;
    for (const FieldRef &f : kFields)
        if (f.id == id) return &f;
    return nullptr;
}

// Called by the host's panel whenever it shows or refreshes a control; interface thread.
void *panelGet(void *inst, unsigned long id)
{
    const FieldRef *f = findField(id);
    if (!f || !inst) return nullptr;
    auto *layer = static_cast<LayerInstance *>(inst);
    if (f->integer) return &(layer->*(f->integer));
    AnimParam *param = layer->*(f->param);
    return param ? param->handle : nullptr;
}

// Called by the host's panel when the artist changes a control; interface thread.
int panelSet(void *inst, unsigned long id, void *value)
{
    const FieldRef *f = findField(id);
    if (!f || !inst) return 0;
    // The parameter's own control already edited the host parameter.
    if (f->param) return 1;
    if (!value) return 0;
    auto *layer = static_cast<LayerInstance *>(inst);
    layer->*(f->integer) = *static_cast<const int *>(value);
    return 1;
}

}  // namespace

LWXPanelID buildPanel(LWXPanelFuncs *xpanel, LayerInstance *inst)
{
    if (!xpanel || !xpanel->create) return nullptr;
    LWXPanelID panel = xpanel->create(LWXP_VIEW, kControls);
    if (!panel) return nullptr;
    if (xpanel->hint) xpanel->hint(panel, 0, kHints);
    if (xpanel->describe) xpanel->describe(panel, kData, panelGet, panelSet);
    if (xpanel->viewInst) xpanel->viewInst(panel, inst);
    if (xpanel->setData) xpanel->setData(panel, 0, inst);
    return panel;
}

}  // namespace velmora
