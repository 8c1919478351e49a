// The instance's animated parameters as one table, in parameter order: the order in
// which create makes them and in which copy, destroy, newTime and cleanup walk them.
#pragma once

#include <array>
#include <cstddef>

#include "layer/instance.h"

namespace velmora {

// One row of the parameter table: the field, its host channel name, kinds and default.
struct ParamDef {
    AnimParam *LayerInstance::*field;
    const char *hostName;
    int valueKind;
    int textureKind;
    double defaultValue;
};

// The parameters' keys in parameter order.
inline constexpr const char *kParamKeys[] = {
    "mask",     "ch_rep",    "color",       "Kd",           "Ks",        "gloss", "Kl",
    "Kr",       "Kt",        "c_spec",      "c_tran",       "eta",       "Ktl",   "bump",
    "low_clip", "high_clip", "mb_low_clip", "mb_high_clip", "mbump_amp",
};
constexpr std::size_t kParamCount = sizeof kParamKeys / sizeof kParamKeys[0];

// The parameter table, made from the settings' descriptions in parameter order.
extern const std::array<ParamDef, kParamCount> kParamOrder;

}  // namespace velmora
