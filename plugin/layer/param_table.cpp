/*
 * Joins each key of kParamKeys to its description in kSettings while compiling, so the order lives
 * in one list and the parameters' properties in the other.
 */
#include "layer/param_table.h"

#include <utility>

#include "layer/settings.h"

namespace velmora {

namespace {

constexpr ParamDef paramDef(const char *key)
{
    const SettingDesc &s = setting(key);
    return {s.param, s.channel, valueKind(s.kind), s.textureKind, s.defaultValue};
}

static_assert(namesEverySettingOnce(
                  kParamCount, [](std::size_t i) { return kParamKeys[i]; }, true),
              "every parameter once in parameter order");

template <std::size_t... I>
constexpr std::array<ParamDef, kParamCount> paramTable(std::index_sequence<I...>)
{
    return {{paramDef(kParamKeys[I])...}};
}

}  // namespace

const std::array<ParamDef, kParamCount> kParamOrder =
    paramTable(std::make_index_sequence<kParamCount>());

}  // namespace velmora
