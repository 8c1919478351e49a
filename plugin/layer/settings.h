// Every setting of the instance, described once: the key its control's data and its
// stored form carry, its kind, the record field behind it and its default. The
// parameter, panel and stored-form tables are each a list of keys in their own order,
// made into rows from these descriptions.
#pragma once

#include <cstddef>

#include "layer/instance.h"

namespace velmora {

enum class SettingKind {
    Toggle,   // an integer, 0 or 1
    Choice,   // an integer, the index of a list entry
    Percent,  // a parameter of one component, shown in percent
    Color,    // a parameter of three components
    Number,   // a parameter of one component, shown as it is
};

struct SettingDesc {
    const char *key;
    SettingKind kind;
    int LayerInstance::*integer;       // toggles and choices
    AnimParam *LayerInstance::*param;  // parameters
    double defaultValue;
    const char *channel;  // parameters: the host channel's name
    int textureKind;      // parameters: the texture the host may attach (LWVPDT_*)
};

constexpr SettingDesc toggle(const char *key, int LayerInstance::*field, int value)
{
    return {key, SettingKind::Toggle, field, nullptr, static_cast<double>(value), nullptr, 0};
}
constexpr SettingDesc choice(const char *key, int LayerInstance::*field, int value)
{
    return {key, SettingKind::Choice, field, nullptr, static_cast<double>(value), nullptr, 0};
}
constexpr SettingDesc parameter(const char *key, SettingKind kind, AnimParam *LayerInstance::*field,
                                double value, const char *channel, int textureKind)
{
    return {key, kind, nullptr, field, value, channel, textureKind};
}

inline constexpr SettingDesc kSettings[] = {
    parameter("mask", SettingKind::Percent, &LayerInstance::mask, 1.0, "Mask", LWVPDT_PERCENT),
    toggle("cap_ch_f", &LayerInstance::cap_ch_f, 0),
    choice("cap_ch", &LayerInstance::cap_ch, CapLuminosity),
    // "RelpacementValue", misspelt, is the channel name the shader has always given this
    // parameter: the host lists the channel by it and a scene's expressions and
    // modifiers find the channel by it, so it is kept as it is.
    parameter("ch_rep", SettingKind::Percent, &LayerInstance::ch_rep, 0.0, "RelpacementValue",
              LWVPDT_PERCENT),
    choice("mode", &LayerInstance::mode, ModeMix),
    toggle("inv_f", &LayerInstance::inv_f, 0),
    parameter("low_clip", SettingKind::Percent, &LayerInstance::low_clip, 0.0, "LowClip",
              LWVPDT_NOTXTR),
    parameter("high_clip", SettingKind::Percent, &LayerInstance::high_clip, 1.0, "HighClip",
              LWVPDT_NOTXTR),
    choice("mask_out_ch", &LayerInstance::mask_out_ch, OutNone),
    toggle("mbump_f", &LayerInstance::mbump_f, 0),
    parameter("mbump_amp", SettingKind::Percent, &LayerInstance::mbump_amp, 1.0, "MaskBumpAmp",
              LWVPDT_NOTXTR),
    parameter("mb_low_clip", SettingKind::Percent, &LayerInstance::mb_low_clip, 0.0,
              "MaskBumpLowClip", LWVPDT_NOTXTR),
    parameter("mb_high_clip", SettingKind::Percent, &LayerInstance::mb_high_clip, 1.0,
              "MaskBumpHighClip", LWVPDT_NOTXTR),
    toggle("use_color", &LayerInstance::use_color, 1),
    parameter("color", SettingKind::Color, &LayerInstance::color, 0.78, "Color", LWVPDT_COLOR),
    toggle("use_Kd", &LayerInstance::use_Kd, 0),
    parameter("Kd", SettingKind::Percent, &LayerInstance::Kd, 1.0, "Diffuse", LWVPDT_PERCENT),
    toggle("use_Ks", &LayerInstance::use_Ks, 0),
    parameter("Ks", SettingKind::Percent, &LayerInstance::Ks, 0.0, "Specular", LWVPDT_PERCENT),
    toggle("use_gloss", &LayerInstance::use_gloss, 0),
    parameter("gloss", SettingKind::Percent, &LayerInstance::gloss, 0.4, "Glossiness",
              LWVPDT_PERCENT),
    toggle("use_Kl", &LayerInstance::use_Kl, 0),
    parameter("Kl", SettingKind::Percent, &LayerInstance::Kl, 0.0, "Luminosity", LWVPDT_PERCENT),
    toggle("use_Kr", &LayerInstance::use_Kr, 0),
    parameter("Kr", SettingKind::Percent, &LayerInstance::Kr, 0.0, "Reflectivity", LWVPDT_PERCENT),
    toggle("use_Kt", &LayerInstance::use_Kt, 0),
    parameter("Kt", SettingKind::Percent, &LayerInstance::Kt, 0.0, "Transparency", LWVPDT_PERCENT),
    toggle("use_eta", &LayerInstance::use_eta, 0),
    parameter("eta", SettingKind::Number, &LayerInstance::eta, 1.0, "RefractionIndex",
              LWVPDT_NOTXTR),
    toggle("use_Ktl", &LayerInstance::use_Ktl, 0),
    parameter("Ktl", SettingKind::Percent, &LayerInstance::Ktl, 0.0, "Translucency",
              LWVPDT_PERCENT),
    toggle("use_c_spec", &LayerInstance::use_c_spec, 0),
    parameter("c_spec", SettingKind::Percent, &LayerInstance::c_spec, 0.0, "ColorHighlights",
              LWVPDT_PERCENT),
    toggle("use_c_tran", &LayerInstance::use_c_tran, 0),
    parameter("c_tran", SettingKind::Percent, &LayerInstance::c_tran, 0.0, "ColorFilter",
              LWVPDT_PERCENT),
    toggle("use_bump", &LayerInstance::use_bump, 0),
    parameter("bump", SettingKind::Percent, &LayerInstance::bump, 1.0, "Bump", LWVPDT_VECTOR),
};

inline constexpr std::size_t kSettingCount = sizeof kSettings / sizeof kSettings[0];

constexpr bool sameKey(const char *a, const char *b)
{
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

// The description of a key; a key no setting has stops the build where it is used.
constexpr const SettingDesc &setting(const char *key)
{
    for (const SettingDesc &s : kSettings)
        if (sameKey(s.key, key)) return s;
    throw "no setting has this key";
}

constexpr bool isParameter(const SettingDesc &s) { return s.param != nullptr; }

// Whether the n keys keyAt(0) .. keyAt(n - 1) of a table name every setting once, or with
// parametersOnly every parameter once and nothing else. A key no setting has stops the
// build in setting().
template <class KeyAt>
constexpr bool namesEverySettingOnce(std::size_t n, KeyAt keyAt, bool parametersOnly = false)
{
    std::size_t wanted = 0;
    for (const SettingDesc &s : kSettings)
        if (!parametersOnly || isParameter(s)) ++wanted;
    if (n != wanted) return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (parametersOnly && !isParameter(setting(keyAt(i)))) return false;
        for (std::size_t j = i + 1; j < n; ++j)
            if (sameKey(keyAt(i), keyAt(j))) return false;
    }
    return true;
}

// The parameter service's value kind for a parameter's kind.
constexpr int valueKind(SettingKind kind)
{
    return kind == SettingKind::Color     ? LWVP_COLOR
           : kind == SettingKind::Percent ? LWVP_PERCENT
                                          : LWVP_FLOAT;
}

// Every key once, and each setting either an integer or a parameter.
constexpr bool settingsAreSound()
{
    for (std::size_t i = 0; i < kSettingCount; ++i) {
        const SettingDesc &s = kSettings[i];
        bool integerKind = s.kind == SettingKind::Toggle || s.kind == SettingKind::Choice;
        if (integerKind != (s.integer != nullptr) || integerKind == (s.param != nullptr))
            return false;
        for (std::size_t j = i + 1; j < kSettingCount; ++j)
            if (sameKey(s.key, kSettings[j].key)) return false;
    }
    return true;
}
static_assert(settingsAreSound(), "every setting's key once, its kind matching its field");

}  // namespace velmora
