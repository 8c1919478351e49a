/*
 * Writes an instance as a version number followed by a table of keyed items, and reads it back the
 * same way. Both directions build that table from one list of settings, so a row added there is
 * both saved and loaded. The rows point straight at the instance's own integers and parameters, so
 * loading fills the instance in place.
 */
#include "params/persistence.h"

#include <cstddef>

#include "params/data_layer.h"
#include "params/stored_blocks.h"

namespace velmora {

namespace {

// One stored setting: an integer field or a parameter field, under its key.
struct StoredSetting {
    // Goes into the file as the item's name, so a renamed key no longer finds items written under
    // the old one.
    const char *key;
    // One of integer and param is set in each row: buildTable tests integer first and otherwise
    // reads through param, which must then not be null.
    int LayerInstance::*integer;
    AnimParam *LayerInstance::*param;
};

// In the order the items are written.
const StoredSetting kStoredSettings[] = {
    {"mask", nullptr, &LayerInstance::mask},
    {"mode", &LayerInstance::mode, nullptr},
    {"cap_ch_f", &LayerInstance::cap_ch_f, nullptr},
    {"cap_ch", &LayerInstance::cap_ch, nullptr},
    {"ch_rep", nullptr, &LayerInstance::ch_rep},
    {"inv_f", &LayerInstance::inv_f, nullptr},
    {"low_clip", nullptr, &LayerInstance::low_clip},
    {"high_clip", nullptr, &LayerInstance::high_clip},
    {"mask_out_ch", &LayerInstance::mask_out_ch, nullptr},
    {"color", nullptr, &LayerInstance::color},
    {"Kd", nullptr, &LayerInstance::Kd},
    {"Ks", nullptr, &LayerInstance::Ks},
    {"gloss", nullptr, &LayerInstance::gloss},
    {"Kl", nullptr, &LayerInstance::Kl},
    {"Kr", nullptr, &LayerInstance::Kr},
    {"Kt", nullptr, &LayerInstance::Kt},
    {"c_spec", nullptr, &LayerInstance::c_spec},
    {"c_tran", nullptr, &LayerInstance::c_tran},
    {"eta", nullptr, &LayerInstance::eta},
    {"Ktl", nullptr, &LayerInstance::Ktl},
    {"use_color", &LayerInstance::use_color, nullptr},
    {"use_Kd", &LayerInstance::use_Kd, nullptr},
    {"use_Ks", &LayerInstance::use_Ks, nullptr},
    {"use_gloss", &LayerInstance::use_gloss, nullptr},
    {"use_Kl", &LayerInstance::use_Kl, nullptr},
    {"use_Kr", &LayerInstance::use_Kr, nullptr},
    {"use_Kt", &LayerInstance::use_Kt, nullptr},
    {"use_c_spec", &LayerInstance::use_c_spec, nullptr},
    {"use_c_tran", &LayerInstance::use_c_tran, nullptr},
    {"use_eta", &LayerInstance::use_eta, nullptr},
    {"use_Ktl", &LayerInstance::use_Ktl, nullptr},
    {"use_bump", &LayerInstance::use_bump, nullptr},
    {"bump", nullptr, &LayerInstance::bump},
    {"mbump_f", &LayerInstance::mbump_f, nullptr},
    {"mbump_amp", nullptr, &LayerInstance::mbump_amp},
    {"mb_low_clip", nullptr, &LayerInstance::mb_low_clip},
    {"mb_high_clip", nullptr, &LayerInstance::mb_high_clip},
};
constexpr std::size_t kStoredCount = sizeof kStoredSettings / sizeof kStoredSettings[0];
// Adding or removing a row means changing this number too. It counts rows, so a new field of the
// instance that has no row goes unnoticed.
static_assert(kStoredCount == 37, "every setting of the instance is stored");

// The data-layer table over one instance, ended by its null row.
void buildTable(LayerInstance *inst, PluginDataEntry (&table)[kStoredCount + 1])
{
    for (std::size_t i = 0; i < kStoredCount; ++i) {
        // An integer row points at the field itself, a parameter row at the object the field
        // points to. A null parameter gives a row with null data, which the data layer passes
        // over.
        const StoredSetting &s = kStoredSettings[i];
        if (s.integer)
            table[i] = {s.key, kKindPINT, &(inst->*s.integer), 1, nullptr, nullptr};
        else
            table[i] = {s.key, kKindPVPR, inst->*s.param, 1, nullptr, nullptr};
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
    // Loading goes on only when one number was read and it equals 256. Otherwise the instance
    // keeps the values it had, and the null returned reports no error to the host.
    int count = 0;
    int version = readOneI4(state, 0, &count);
    if (count != 1 || version != kStoredFormVersion) return nullptr;
    PluginDataEntry table[kStoredCount + 1];
    buildTable(inst, table);
    loadDataTable(state, table);
    return nullptr;
}

}  // namespace velmora
