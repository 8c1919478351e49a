#include "module/panel.h"

#include <array>
#include <cstddef>

#include "layer/settings.h"
#include "params/anim_param.h"

namespace velmora {

namespace {

// Control ids. 0x8001..0x8025 are controls; the rest name layout elements only.
enum : unsigned int {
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

// Layout groups, unlabelled boxes of controls: the compose mode's row above the tabs,
// then the boxes of each tab. Their ids are small numbers apart from the controls'.
enum : unsigned int {
    ID_GROUP_MODE = 1,
    ID_GROUP_MASK_SOURCE = 2,   // mask, capture, captured channel, replacement value
    ID_GROUP_MASK_WINDOW = 3,   // clipping, inversion, mask output
    ID_GROUP_AFFECT = 4,        // the channel toggles
    ID_GROUP_BASE = 5,          // color, luminosity, diffuse
    ID_GROUP_SHINE = 6,         // specularity, glossiness, reflection
    ID_GROUP_TRANSMISSION = 7,  // transparency, refraction index, translucency
    ID_GROUP_TINTS = 8,         // color highlights, color filter
    ID_GROUP_BUMP = 9,
    ID_GROUP_MASK_BUMP = 10,
};

constexpr unsigned int kFirstControl = ID_MASK;
constexpr unsigned int kLastControl = ID_MB_HIGH_CLIP;

// The panel's controls in the order of its control table: id, label and the key of the
// setting behind it, whose kind gives the control's class and data type.
struct PanelRow {
    unsigned int id;
    const char *label;
    const char *key;
};

constexpr PanelRow kPanelRows[] = {
    {ID_MASK, "Effect Mask:", "mask"},
    {ID_CAP_CH_F, "Capture channel", "cap_ch_f"},
    {ID_CAP_CH, "Captured channel:", "cap_ch"},
    {ID_CH_REP, "Channel replacement value:", "ch_rep"},
    {ID_MODE, "Compose mode:", "mode"},
    {ID_INV_F, "Invert mask", "inv_f"},
    {ID_LOW_CLIP, "Low clipping:", "low_clip"},
    {ID_HIGH_CLIP, "High clipping:", "high_clip"},
    {ID_MASK_OUT_CH, "Mask output channel:", "mask_out_ch"},
    {ID_USE_COLOR, "color", "use_color"},
    {ID_USE_KD, "diffuse", "use_Kd"},
    {ID_USE_KS, "specularity", "use_Ks"},
    {ID_USE_GLOSS, "glossiness", "use_gloss"},
    {ID_USE_KL, "luminosity", "use_Kl"},
    {ID_USE_KR, "reflection", "use_Kr"},
    {ID_USE_KT, "transparency", "use_Kt"},
    {ID_USE_ETA, "refraction index", "use_eta"},
    {ID_USE_KTL, "translucency", "use_Ktl"},
    {ID_USE_C_SPEC, "color highlights", "use_c_spec"},
    {ID_USE_C_TRAN, "color filter", "use_c_tran"},
    {ID_COLOR, "Color:", "color"},
    {ID_KD, "Diffuse:", "Kd"},
    {ID_KS, "Specularity:", "Ks"},
    {ID_GLOSS, "Glossiness:", "gloss"},
    {ID_KL, "Luminosity:", "Kl"},
    {ID_KR, "Reflection:", "Kr"},
    {ID_KT, "Transparency:", "Kt"},
    {ID_ETA, "Refraction index:", "eta"},
    {ID_KTL, "Translucency:", "Ktl"},
    {ID_C_SPEC, "Color Highlights:", "c_spec"},
    {ID_C_TRAN, "Color Filter:", "c_tran"},
    {ID_USE_BUMP, "bump", "use_bump"},
    {ID_BUMP, "Bump:", "bump"},
    {ID_MBUMP_F, "Mask bump", "mbump_f"},
    {ID_MBUMP_AMP, "Mask bump amp:", "mbump_amp"},
    {ID_MB_LOW_CLIP, "Low clipping:", "mb_low_clip"},
    {ID_MB_HIGH_CLIP, "High clipping:", "mb_high_clip"},
};
constexpr std::size_t kPanelCount = sizeof kPanelRows / sizeof kPanelRows[0];

constexpr const char *controlClass(SettingKind kind)
{
    switch (kind) {
        case SettingKind::Toggle:
            return LWXP_CLASS_BOOLEAN;
        case SettingKind::Choice:
            return LWXP_CLASS_POPCHOICE;
        case SettingKind::Percent:
            return LWXP_CLASS_PERCENTENV;
        case SettingKind::Color:
            return LWXP_CLASS_COLORENV;
        case SettingKind::Number:
            return LWXP_CLASS_FLOATENV;
    }
    return nullptr;
}

constexpr const char *dataType(SettingKind kind)
{
    return kind == SettingKind::Toggle || kind == SettingKind::Choice ? LWXP_TYPE_INTEGER
                                                                      : controlClass(kind);
}

// The control and data tables handed to the host, each ended by its id-0 row.
constexpr std::array<LWXPanelControl, kPanelCount + 1> controlTable()
{
    std::array<LWXPanelControl, kPanelCount + 1> t{};
    for (std::size_t i = 0; i < kPanelCount; ++i)
        t[i] = {kPanelRows[i].id, kPanelRows[i].label,
                controlClass(setting(kPanelRows[i].key).kind)};
    t[kPanelCount] = {0, nullptr, nullptr};
    return t;
}

constexpr std::array<LWXPanelDataDesc, kPanelCount + 1> dataTable()
{
    std::array<LWXPanelDataDesc, kPanelCount + 1> t{};
    for (std::size_t i = 0; i < kPanelCount; ++i)
        t[i] = {kPanelRows[i].id, kPanelRows[i].key, dataType(setting(kPanelRows[i].key).kind)};
    t[kPanelCount] = {0, nullptr, nullptr};
    return t;
}

std::array<LWXPanelControl, kPanelCount + 1> kControls = controlTable();
std::array<LWXPanelDataDesc, kPanelCount + 1> kData = dataTable();

// Every control is a setting, and every setting has a control, one id each.
constexpr bool panelIsSound()
{
    if (!namesEverySettingOnce(kPanelCount, [](std::size_t i) { return kPanelRows[i].key; }))
        return false;
    if (kLastControl - kFirstControl + 1 != kPanelCount) return false;
    for (std::size_t i = 0; i < kPanelCount; ++i)
        for (std::size_t j = i + 1; j < kPanelCount; ++j)
            if (kPanelRows[i].id == kPanelRows[j].id) return false;
    return true;
}
static_assert(panelIsSound(),
              "one control per setting, every id from the first to the last control");

// The "Compose mode:" list, each mode's label at its number, then the null entry.
constexpr std::array<const char *, kComposeModeCount + 1> modeLabels()
{
    std::array<const char *, kComposeModeCount + 1> t{};
    for (int i = 0; i < kComposeModeCount; ++i) t[i] = kComposeModes[i].label;
    t[kComposeModeCount] = nullptr;
    return t;
}
std::array<const char *, kComposeModeCount + 1> kModeList = modeLabels();
// The "Captured channel:" list, and the "Mask output channel:" list ("None" first).
constexpr std::array<const char *, kHostChannelCount + 1> capturedLabels()
{
    std::array<const char *, kHostChannelCount + 1> t{};
    for (int i = 0; i < kHostChannelCount; ++i) t[i] = kHostChannels[i].label;
    t[kHostChannelCount] = nullptr;
    return t;
}
constexpr std::array<const char *, kHostChannelCount + 2> maskOutLabels()
{
    std::array<const char *, kHostChannelCount + 2> t{};
    t[OutNone] = "None";
    for (int i = 0; i < kHostChannelCount; ++i) t[OutLuminosity + i] = kHostChannels[i].label;
    t[kHostChannelCount + 1] = nullptr;
    return t;
}
std::array<const char *, kHostChannelCount + 1> kCapturedList = capturedLabels();
std::array<const char *, kHostChannelCount + 2> kMaskOutList = maskOutLabels();

// Indexed by the controlling value: on while it is 0 ("off"), and for every captured
// channel except the bump input, which takes no replacement value.
int kWhileOff[] = {1, 0};
constexpr std::array<int, kHostChannelCount> notBumpInput()
{
    std::array<int, kHostChannelCount> t{};
    for (int i = 0; i < kHostChannelCount; ++i) t[i] = kHostChannels[i].field != nullptr;
    return t;
}
std::array<int, kHostChannelCount> kNotBumpInput = notBumpInput();

// Hint words are pointer-sized: an id in a list travels as one.
inline LWXPanelHint word(unsigned int id)
{
    return reinterpret_cast<LWXPanelHint>(static_cast<size_t>(id));
}

LWXPanelHint kHints[] = {
    XpLABEL(0, "Orvik's Velmora Shader version " VELMORA_VERSION " Options"),

    XpSTRLIST(ID_MODE, kModeList.data()),
    XpSTRLIST(ID_CAP_CH, kCapturedList.data()),
    XpSTRLIST(ID_MASK_OUT_CH, kMaskOutList.data()),

    XpGROUP_(ID_GROUP_MASK_SOURCE),
    word(ID_MASK),
    word(ID_CAP_CH_F),
    word(ID_CAP_CH),
    word(ID_CH_REP),
    XpEND,
    XpGROUP_(ID_GROUP_MASK_WINDOW),
    word(ID_LOW_CLIP),
    word(ID_HIGH_CLIP),
    word(ID_INV_F),
    word(ID_MASK_OUT_CH),
    XpEND,
    XpGROUP_(ID_GROUP_AFFECT),
    word(ID_USE_COLOR),
    word(ID_USE_KL),
    word(ID_USE_KD),
    word(ID_USE_KS),
    word(ID_USE_GLOSS),
    word(ID_USE_KR),
    word(ID_USE_KT),
    word(ID_USE_ETA),
    word(ID_USE_KTL),
    word(ID_USE_C_SPEC),
    word(ID_USE_C_TRAN),
    word(ID_USE_BUMP),
    XpEND,
    XpGROUP_(ID_GROUP_BASE),
    word(ID_COLOR),
    word(ID_KL),
    word(ID_KD),
    XpEND,
    XpGROUP_(ID_GROUP_SHINE),
    word(ID_KS),
    word(ID_GLOSS),
    word(ID_KR),
    XpEND,
    XpGROUP_(ID_GROUP_TRANSMISSION),
    word(ID_KT),
    word(ID_ETA),
    word(ID_KTL),
    XpEND,
    XpGROUP_(ID_GROUP_TINTS),
    word(ID_C_SPEC),
    word(ID_C_TRAN),
    XpEND,
    XpGROUP_(ID_GROUP_BUMP),
    word(ID_BUMP),
    XpEND,
    XpGROUP_(ID_GROUP_MASK_BUMP),
    word(ID_MBUMP_F),
    word(ID_MBUMP_AMP),
    word(ID_MB_LOW_CLIP),
    word(ID_MB_HIGH_CLIP),
    XpEND,

    XpGROUP_(ID_TAB_MASK),
    word(ID_GROUP_MASK_SOURCE),
    word(ID_GROUP_MASK_WINDOW),
    word(ID_GROUP_MASK_BUMP),
    XpEND,
    XpGROUP_(ID_TAB_SURFACE),
    word(ID_GROUP_BASE),
    word(ID_GROUP_SHINE),
    word(ID_GROUP_TRANSMISSION),
    word(ID_GROUP_TINTS),
    word(ID_GROUP_BUMP),
    XpEND,
    XpGROUP_(ID_TAB_AFFECT),
    word(ID_GROUP_AFFECT),
    XpEND,

    XpLABEL(ID_TAB_MASK, "Mask"),
    XpLABEL(ID_TAB_SURFACE, "Surface"),
    XpLABEL(ID_TAB_AFFECT, "Affect"),

    XpTABS_(ID_TABS),
    word(ID_TAB_SURFACE),
    word(ID_TAB_AFFECT),
    word(ID_TAB_MASK),
    XpEND,

    XpGROUP_(ID_GROUP_MODE),
    word(ID_MODE),
    word(ID_TABS),
    XpEND,

    XpENABLE_MAP_(ID_CAP_CH_F, kWhileOff),
    word(ID_MASK),
    XpEND,
    XpENABLE_MAP_(ID_CAP_CH, kNotBumpInput.data()),
    word(ID_CH_REP),
    XpEND,
    XpENABLE_(ID_CAP_CH_F),
    word(ID_CAP_CH),
    word(ID_CH_REP),
    XpEND,
    XpENABLE_(ID_USE_COLOR),
    word(ID_COLOR),
    XpEND,
    XpENABLE_(ID_USE_KD),
    word(ID_KD),
    XpEND,
    XpENABLE_(ID_USE_KS),
    word(ID_KS),
    XpEND,
    XpENABLE_(ID_USE_GLOSS),
    word(ID_GLOSS),
    XpEND,
    XpENABLE_(ID_USE_KL),
    word(ID_KL),
    XpEND,
    XpENABLE_(ID_USE_KR),
    word(ID_KR),
    XpEND,
    XpENABLE_(ID_USE_KT),
    word(ID_KT),
    XpEND,
    XpENABLE_(ID_USE_ETA),
    word(ID_ETA),
    XpEND,
    XpENABLE_(ID_USE_KTL),
    word(ID_KTL),
    XpEND,
    XpENABLE_(ID_USE_C_SPEC),
    word(ID_C_SPEC),
    XpEND,
    XpENABLE_(ID_USE_C_TRAN),
    word(ID_C_TRAN),
    XpEND,
    XpENABLE_(ID_USE_BUMP),
    word(ID_BUMP),
    XpEND,
    XpENABLE_MAP_(ID_CAP_CH_F, kWhileOff),
    word(ID_MBUMP_F),
    word(ID_MBUMP_AMP),
    word(ID_MB_LOW_CLIP),
    word(ID_MB_HIGH_CLIP),
    XpEND,
    XpENABLE_(ID_MBUMP_F),
    word(ID_MBUMP_AMP),
    word(ID_MB_LOW_CLIP),
    word(ID_MB_HIGH_CLIP),
    XpEND,

    XpEND,
};

// The setting behind a control; null for an id that is no control.
const SettingDesc *settingOf(unsigned int id)
{
    if (id < kFirstControl || id > kLastControl) return nullptr;
    for (const PanelRow &row : kPanelRows)
        if (row.id == id) return &setting(row.key);
    return nullptr;
}

// Called by the host's panel whenever it shows or refreshes a control; interface thread.
void *panelGet(void *inst, unsigned int id)
{
    const SettingDesc *f = settingOf(id);
    if (!f || !inst) return nullptr;
    auto *layer = static_cast<LayerInstance *>(inst);
    if (f->integer) return &(layer->*(f->integer));
    AnimParam *param = layer->*(f->param);
    return param ? param->handle : nullptr;
}

// Called by the host's panel when the artist changes a control; interface thread.
int panelSet(void *inst, unsigned int id, void *value)
{
    const SettingDesc *f = settingOf(id);
    if (!f || !inst) return 0;
    // The parameter's own control already edited the host parameter.
    if (f->param) return 1;
    if (!value) return 0;
    auto *layer = static_cast<LayerInstance *>(inst);
    layer->*(f->integer) = *static_cast<const int *>(value);
    updateToggles(layer);
    return 1;
}

}  // namespace

LWXPanelID buildPanel(LWXPanelFuncs *xpanel, LayerInstance *inst)
{
    if (!xpanel) return nullptr;
    LWXPanelID panel = xpanel->create(LWXP_VIEW, kControls.data());
    if (!panel) return nullptr;
    xpanel->hint(panel, 0, kHints);
    xpanel->describe(panel, kData.data(), panelGet, panelSet);
    xpanel->viewInst(panel, inst);
    xpanel->setData(panel, 0, inst);
    return panel;
}

}  // namespace velmora
