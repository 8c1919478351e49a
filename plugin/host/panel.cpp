/*
 * Builds the host panel for editing one layer and connects its controls to the fields of a
 * LayerInstance. Static tables describe the controls, their data types, the layout and the rules
 * for enabling them; a further table, kFields, ties each control id to a record member. buildPanel
 * hands the first group to the host and registers panelGet and panelSet, which the host then calls
 * with an instance and an id. Both look the id up through findField, then reach either a plain int
 * in the record or the host parameter behind an AnimParam. The tables must stay in step, so a new
 * control needs an id and a row in each of kControls, kData and kFields.
 */
#include "host/panel.h"

#include <cstddef>

#include "params/anim_param.h"

namespace velmora {

namespace {

// Control ids. 0x8001..0x8025 are controls; the rest name layout elements only.
enum : unsigned int {
    // Control ids run without a gap from here to ID_MB_HIGH_CLIP, and the range test in findField
    // and the row count of kFields rely on that. They start far above 1 to 10, the numbers kHints
    // uses for its unnamed groups, so the two kinds of id cannot collide.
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
    // Layout ids begin just past the last control, so findField turns them away. A control added
    // at the end has to go before this one, with kLastControl moved to it.
    ID_TABS = 0x8026,
    ID_TAB_MASK = 0x8027,
    ID_TAB_SURFACE = 0x8028,
    ID_TAB_AFFECT = 0x8029,
};

constexpr unsigned int kFirstControl = ID_MASK;
constexpr unsigned int kLastControl = ID_MB_HIGH_CLIP;

// The host's control classes and data types by their names.
constexpr const char *kBoolean = "iBoolean";
constexpr const char *kPopChoice = "iPopChoice";
constexpr const char *kPercentEnv = "percent-env";
constexpr const char *kColorEnv = "color-env";
constexpr const char *kFloatEnv = "float-env";
constexpr const char *kInteger = "integer";

// One row per control: id, label, and the class or envelope type that draws it. The zero row ends
// the table. Labels need not be unique: "Low clipping:" and "High clipping:" each appear twice,
// and only the id tells the mask's window from the mask bump's.
LWXPanelControl kControls[] = {
    {ID_MASK, "Effect Mask:", kPercentEnv},
    {ID_CAP_CH_F, "Capture channel", kBoolean},
    {ID_CAP_CH, "Captured channel:", kPopChoice},
    {ID_CH_REP, "Channel replacement value:", kPercentEnv},
    {ID_MODE, "Compose mode:", kPopChoice},
    {ID_INV_F, "Invert mask", kBoolean},
    {ID_LOW_CLIP, "Low clipping:", kPercentEnv},
    {ID_HIGH_CLIP, "High clipping:", kPercentEnv},
    {ID_MASK_OUT_CH, "Mask output channel:", kPopChoice},
    {ID_USE_COLOR, "color", kBoolean},
    {ID_USE_KD, "diffuse", kBoolean},
    {ID_USE_KS, "specularity", kBoolean},
    {ID_USE_GLOSS, "glossiness", kBoolean},
    {ID_USE_KL, "luminosity", kBoolean},
    {ID_USE_KR, "reflection", kBoolean},
    {ID_USE_KT, "transparency", kBoolean},
    {ID_USE_ETA, "refraction index", kBoolean},
    {ID_USE_KTL, "translucency", kBoolean},
    {ID_USE_C_SPEC, "color highlights", kBoolean},
    {ID_USE_C_TRAN, "color filter", kBoolean},
    {ID_COLOR, "Color:", kColorEnv},
    {ID_KD, "Diffuse:", kPercentEnv},
    {ID_KS, "Specularity:", kPercentEnv},
    {ID_GLOSS, "Glossiness:", kPercentEnv},
    {ID_KL, "Luminosity:", kPercentEnv},
    {ID_KR, "Reflection:", kPercentEnv},
    {ID_KT, "Transparency:", kPercentEnv},
    {ID_ETA, "Refraction index:", kFloatEnv},
    {ID_KTL, "Translucency:", kPercentEnv},
    {ID_C_SPEC, "Color Highlights:", kPercentEnv},
    {ID_C_TRAN, "Color Filter:", kPercentEnv},
    {ID_USE_BUMP, "bump", kBoolean},
    {ID_BUMP, "Bump:", kPercentEnv},
    {ID_MBUMP_F, "Mask bump", kBoolean},
    {ID_MBUMP_AMP, "Mask bump amp:", kPercentEnv},
    {ID_MB_LOW_CLIP, "Low clipping:", kPercentEnv},
    {ID_MB_HIGH_CLIP, "High clipping:", kPercentEnv},
    {0, nullptr, nullptr},
};

// The same ids with the type of the value exchanged for each. Checkboxes and pop-up choices are
// "integer" here, which is what lets panelGet return the address of an int and panelSet read one;
// the envelope rows keep the type they have in kControls.
LWXPanelDataDesc kData[] = {
    {ID_MASK, "mask", kPercentEnv},
    {ID_CAP_CH_F, "cap_ch_f", kInteger},
    {ID_CAP_CH, "cap_ch", kInteger},
    {ID_CH_REP, "ch_rep", kPercentEnv},
    {ID_MODE, "mode", kInteger},
    {ID_INV_F, "inv_f", kInteger},
    {ID_LOW_CLIP, "low_clip", kPercentEnv},
    {ID_HIGH_CLIP, "high_clip", kPercentEnv},
    {ID_MASK_OUT_CH, "mask_out_ch", kInteger},
    {ID_USE_COLOR, "use_color", kInteger},
    {ID_USE_KD, "use_Kd", kInteger},
    {ID_USE_KS, "use_Ks", kInteger},
    {ID_USE_GLOSS, "use_gloss", kInteger},
    {ID_USE_KL, "use_Kl", kInteger},
    {ID_USE_KR, "use_Kr", kInteger},
    {ID_USE_KT, "use_Kt", kInteger},
    {ID_USE_ETA, "use_eta", kInteger},
    {ID_USE_KTL, "use_Ktl", kInteger},
    {ID_USE_C_SPEC, "use_c_spec", kInteger},
    {ID_USE_C_TRAN, "use_c_tran", kInteger},
    {ID_COLOR, "color", kColorEnv},
    {ID_KD, "Kd", kPercentEnv},
    {ID_KS, "Ks", kPercentEnv},
    {ID_GLOSS, "gloss", kPercentEnv},
    {ID_KL, "Kl", kPercentEnv},
    {ID_KR, "Kr", kPercentEnv},
    {ID_KT, "Kt", kPercentEnv},
    {ID_ETA, "eta", kFloatEnv},
    {ID_KTL, "Ktl", kPercentEnv},
    {ID_C_SPEC, "c_spec", kPercentEnv},
    {ID_C_TRAN, "c_tran", kPercentEnv},
    {ID_USE_BUMP, "use_bump", kInteger},
    {ID_BUMP, "bump", kPercentEnv},
    {ID_MBUMP_F, "mbump_f", kInteger},
    {ID_MBUMP_AMP, "mbump_amp", kPercentEnv},
    {ID_MB_LOW_CLIP, "mb_low_clip", kPercentEnv},
    {ID_MB_HIGH_CLIP, "mb_high_clip", kPercentEnv},
    {0, nullptr, nullptr},
};

// The record field behind each control: exactly one of the two members is set.
struct FieldRef {
    // The key findField compares; the rows can therefore stand in any order.
    unsigned int id;
    // Set for the "integer" rows of kData. A null member pointer stays distinct from a pointer to
    // the member at offset 0, so testing it for null is sound for the record's first field too.
    int LayerInstance::*integer;
    // Set for the envelope rows. It selects a member that is itself a pointer, so reaching the
    // parameter takes two steps, and the AnimParam pointer found in the record can be null.
    AnimParam *LayerInstance::*param;
};

// The member set in a row has to agree with that id's type in kData: an int member for "integer",
// an AnimParam member for an envelope type. The compiler cannot check this pairing.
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

// 0x8025 - 0x8001 + 1 gives 37 rows. Only the number is checked, so a repeated id that pushes out
// another would still compile; keep the ids distinct by hand.
static_assert(sizeof kFields / sizeof kFields[0] == kLastControl - kFirstControl + 1,
              "every id from the first to the last control is a control");
// 37 fields and the zero row make 38. Leaving a new control out of one table stops the build here
// or at the next check.
static_assert(sizeof kControls / sizeof kControls[0] == sizeof kFields / sizeof kFields[0] + 1,
              "control table: one row per field plus the end row");
static_assert(sizeof kData / sizeof kData[0] == sizeof kControls / sizeof kControls[0],
              "data table: the same rows as the control table");

// A string's position is the number held in the instance's mode field, so the order must follow
// ComposeMode in compose.h: "Multiply" is at index 3, as ModeMultiply is. The null ends the list.
const char *kModeList[] = {"Mix",       "Add",        "Subtract", "Multiply", "Screen",
                           "Overlay",   "Softlight",  "Hardlight", "Color dodge",
                           "Color burn", "Lighten",   "Darken",   "Difference", "Exclusion",
                           nullptr};
// Positions 0 to 6 are the values of cap_ch, and kNotBumpInput is indexed by the same numbers, so
// a change here needs one there.
const char *kCapturedList[] = {"Luminosity",   "Diffuse",      "Specularity",
                               "Reflection",   "Transparency", "Translucency",
                               "Gradient bump input", nullptr};
// "None" takes position 0, which shifts the channels by one against kCapturedList: "Diffuse" is 2
// here and 1 there. The two numbers are not interchangeable.
const char *kMaskOutList[] = {"None",         "Luminosity",   "Diffuse",
                              "Specularity",  "Reflection",   "Transparency",
                              "Translucency", "Gradient bump input", nullptr};

// Indexed by the controlling value: on while it is 0 ("off"), and for every captured
// channel except the bump input, which takes no replacement value.
int kWhileOff[] = {1, 0};
// One entry for each string of kCapturedList before its null. Choosing "Gradient bump input",
// index 6, reads the 0 and disables ID_CH_REP.
int kNotBumpInput[] = {1, 1, 1, 1, 1, 1, 0};

// Hint words are pointer-sized: an id in a list travels as one.
inline LWXPanelHint word(unsigned int id)
{
    // Widening to size_t first makes the integer as wide as the pointer, with the upper bits zero:
    // 0x8001 stays 0x8001 on a 64-bit build.
    return reinterpret_cast<LWXPanelHint>(static_cast<size_t>(id));
}

// A flat list in which each macro ending in an underscore opens a run that its own XpEND closes,
// and a last XpEND closes the whole. Groups 2 to 10 gather controls, the three tab groups gather
// those groups, and group 1 puts the compose mode beside the tabs rather than inside one. The
// enabling rules come last. ID_CAP_CH_F switches between two sets: at 0 the mask and mask bump
// controls are enabled, at 1 the captured channel and its replacement value. Some controls, such
// as ID_CH_REP, are named under two rules.
LWXPanelHint kHints[] = {
    XpLABEL(0, "Orvik's Velmora Shader version 0.39 Options"),

    XpSTRLIST(ID_MODE, kModeList),
    XpSTRLIST(ID_CAP_CH, kCapturedList),
    XpSTRLIST(ID_MASK_OUT_CH, kMaskOutList),

    XpGROUP_(2), word(ID_MASK), word(ID_CAP_CH_F), word(ID_CAP_CH), word(ID_CH_REP), XpEND,
    XpGROUP_(3), word(ID_LOW_CLIP), word(ID_HIGH_CLIP), word(ID_INV_F),
        word(ID_MASK_OUT_CH), XpEND,
    XpGROUP_(4), word(ID_USE_COLOR), word(ID_USE_KL), word(ID_USE_KD), word(ID_USE_KS),
        word(ID_USE_GLOSS), word(ID_USE_KR), word(ID_USE_KT), word(ID_USE_ETA),
        word(ID_USE_KTL), word(ID_USE_C_SPEC), word(ID_USE_C_TRAN), word(ID_USE_BUMP), XpEND,
    XpGROUP_(5), word(ID_COLOR), word(ID_KL), word(ID_KD), XpEND,
    XpGROUP_(6), word(ID_KS), word(ID_GLOSS), word(ID_KR), XpEND,
    XpGROUP_(7), word(ID_KT), word(ID_ETA), word(ID_KTL), XpEND,
    XpGROUP_(8), word(ID_C_SPEC), word(ID_C_TRAN), XpEND,
    XpGROUP_(9), word(ID_BUMP), XpEND,
    XpGROUP_(10), word(ID_MBUMP_F), word(ID_MBUMP_AMP), word(ID_MB_LOW_CLIP),
        word(ID_MB_HIGH_CLIP), XpEND,

    XpGROUP_(ID_TAB_MASK), word(2u), word(3u), word(10u), XpEND,
    XpGROUP_(ID_TAB_SURFACE), word(5u), word(6u), word(7u), word(8u), word(9u), XpEND,
    XpGROUP_(ID_TAB_AFFECT), word(4u), XpEND,

    XpLABEL(ID_TAB_MASK, "Mask"),
    XpLABEL(ID_TAB_SURFACE, "Surface"),
    XpLABEL(ID_TAB_AFFECT, "Affect"),

    XpTABS_(ID_TABS), word(ID_TAB_SURFACE), word(ID_TAB_AFFECT), word(ID_TAB_MASK), XpEND,

    XpGROUP_(1), word(ID_MODE), word(ID_TABS), XpEND,

    XpENABLE_MAP_(ID_CAP_CH_F, kWhileOff), word(ID_MASK), XpEND,
    XpENABLE_MAP_(ID_CAP_CH, kNotBumpInput), word(ID_CH_REP), XpEND,
    XpENABLE_(ID_CAP_CH_F), word(ID_CAP_CH), word(ID_CH_REP), XpEND,
    XpENABLE_(ID_USE_COLOR), word(ID_COLOR), XpEND,
    XpENABLE_(ID_USE_KD), word(ID_KD), XpEND,
    XpENABLE_(ID_USE_KS), word(ID_KS), XpEND,
    XpENABLE_(ID_USE_GLOSS), word(ID_GLOSS), XpEND,
    XpENABLE_(ID_USE_KL), word(ID_KL), XpEND,
    XpENABLE_(ID_USE_KR), word(ID_KR), XpEND,
    XpENABLE_(ID_USE_KT), word(ID_KT), XpEND,
    XpENABLE_(ID_USE_ETA), word(ID_ETA), XpEND,
    XpENABLE_(ID_USE_KTL), word(ID_KTL), XpEND,
    XpENABLE_(ID_USE_C_SPEC), word(ID_C_SPEC), XpEND,
    XpENABLE_(ID_USE_C_TRAN), word(ID_C_TRAN), XpEND,
    XpENABLE_(ID_USE_BUMP), word(ID_BUMP), XpEND,
    XpENABLE_MAP_(ID_CAP_CH_F, kWhileOff), word(ID_MBUMP_F),
        word(ID_MBUMP_AMP), word(ID_MB_LOW_CLIP), word(ID_MB_HIGH_CLIP), XpEND,
    XpENABLE_(ID_MBUMP_F), word(ID_MBUMP_AMP),
        word(ID_MB_LOW_CLIP), word(ID_MB_HIGH_CLIP), XpEND,

    XpEND,
};

const FieldRef *findField(unsigned int id)
{
    // Rejects layout ids and anything else outside the control range before the search.
    if (id < kFirstControl || id > kLastControl) return nullptr;
    for (const FieldRef &f : kFields)
        if (f.id == id) return &f;
    return nullptr;
}

// Called by the host's panel whenever it shows or refreshes a control; interface thread.
void *panelGet(void *inst, unsigned int id)
{
    const FieldRef *f = findField(id);
    if (!f || !inst) return nullptr;
    auto *layer = static_cast<LayerInstance *>(inst);
    // Gives the host the address of the field inside the record, not a copy: for ID_MODE, that of
    // layer->mode. The pointer is good only as long as the instance lives.
    if (f->integer) return &(layer->*(f->integer));
    AnimParam *param = layer->*(f->param);
    // Envelope controls work on the host's own parameter, so its handle is returned instead of a
    // value. A parameter that does not exist yields null.
    return param ? param->handle : nullptr;
}

// Called by the host's panel when the artist changes a control; interface thread.
int panelSet(void *inst, unsigned int id, void *value)
{
    const FieldRef *f = findField(id);
    if (!f || !inst) return 0;
    // The parameter's own control already edited the host parameter.
    if (f->param) return 1;
    // Tested after the parameter case, so a parameter control reports success even with a null
    // value, while an int control reports 0 and leaves the record as it was.
    if (!value) return 0;
    auto *layer = static_cast<LayerInstance *>(inst);
    // Reads the value as an int, which holds because each row with an int member is declared
    // "integer" in kData.
    layer->*(f->integer) = *static_cast<const int *>(value);
    return 1;
}

}  // namespace

// Returns the new panel, or null when the service or its create operation is absent or creation
// fails. Nothing here destroys the panel; that is left to the caller. The instance must be a
// LayerInstance, since the callbacks cast the untyped pointer back to that type.
LWXPanelID buildPanel(LWXPanelFuncs *xpanel, LayerInstance *inst)
{
    if (!xpanel || !xpanel->create) return nullptr;
    LWXPanelID panel = xpanel->create(LWXP_VIEW, kControls);
    if (!panel) return nullptr;
    // Each later operation is tested separately, so a missing one skips its own step and the panel
    // is still returned.
    if (xpanel->hint) xpanel->hint(panel, 0, kHints);
    // The data table and callbacks are registered before the instance is attached below, so the
    // panel already has its means of reading fields when it receives one.
    if (xpanel->describe) xpanel->describe(panel, kData, panelGet, panelSet);
    if (xpanel->viewInst) xpanel->viewInst(panel, inst);
    if (xpanel->setData) xpanel->setData(panel, 0, inst);
    return panel;
}

}  // namespace velmora
