#include "store/persistence.h"

#include <array>
#include <cstddef>
#include <utility>

#include "layer/settings.h"
#include "store/data_layer.h"
#include "store/stored_blocks.h"

namespace velmora {

namespace {

// The keys in the order the items are written.
constexpr const char *kStoredKeys[] = {
    "mask",        "mode",         "cap_ch_f",  "cap_ch",   "ch_rep", "inv_f",   "low_clip",
    "high_clip",   "mask_out_ch",  "color",     "Kd",       "Ks",     "gloss",   "Kl",
    "Kr",          "Kt",           "c_spec",    "c_tran",   "eta",    "Ktl",     "use_color",
    "use_Kd",      "use_Ks",       "use_gloss", "use_Kl",   "use_Kr", "use_Kt",  "use_c_spec",
    "use_c_tran",  "use_eta",      "use_Ktl",   "use_bump", "bump",   "mbump_f", "mbump_amp",
    "mb_low_clip", "mb_high_clip",
};
constexpr std::size_t kStoredCount = sizeof kStoredKeys / sizeof kStoredKeys[0];
static_assert(namesEverySettingOnce(kStoredCount, [](std::size_t i) { return kStoredKeys[i]; }),
              "every setting of the instance is stored once");

template <std::size_t... I>
constexpr std::array<const SettingDesc *, kStoredCount> storedTable(std::index_sequence<I...>)
{
    return {{&setting(kStoredKeys[I])...}};
}
constexpr std::array<const SettingDesc *, kStoredCount> kStored =
    storedTable(std::make_index_sequence<kStoredCount>());

// The data-layer table over one instance, ended by its null row: an integer item for a
// toggle or a choice, a parameter item for a parameter.
void buildTable(LayerInstance *inst, PluginDataEntry (&table)[kStoredCount + 1])
{
    for (std::size_t i = 0; i < kStoredCount; ++i) {
        const SettingDesc &s = *kStored[i];
        if (isParameter(s))
            table[i] = {s.key, kKindPVPR, inst->*s.param, 1, nullptr, nullptr};
        else
            table[i] = {s.key, kKindPINT, &(inst->*s.integer), 1, nullptr, nullptr};
    }
    table[kStoredCount] = {nullptr, 0, nullptr, 0, nullptr, nullptr};
}

}  // namespace

// Called by the host when it writes the instance into its file; interface thread.
LWError saveInstance(LayerInstance *inst, const LWSaveState *state)
{
    if (!inst || !state) return nullptr;
    writeOneI4(state, kStoredFormVersion);
    PluginDataEntry table[kStoredCount + 1];
    buildTable(inst, table);
    saveDataTable(state, table);
    return nullptr;
}

// Called by the host after create when it reads the instance back; interface thread.
LWError loadInstance(LayerInstance *inst, const LWLoadState *state)
{
    if (!inst || !state) return nullptr;
    int count = 0;
    int version = readOneI4(state, 0, &count);
    if (count != 1 || version != kStoredFormVersion) return nullptr;
    PluginDataEntry table[kStoredCount + 1];
    buildTable(inst, table);
    loadDataTable(state, table);
    updateToggles(inst);
    return nullptr;
}

}  // namespace velmora
