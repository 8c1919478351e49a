/*
 * Makes, copies and destroys a surface's layer record by walking two tables, kParamOrder for the
 * host-backed parameters and kSettings for the plain integers. Creation hands out a record only
 * with every parameter present, and copying relies on that by using the handles unchecked. Both
 * rebuild the toggle word after writing the integers, since evaluation reads the word instead.
 */
#include "layer/instance.h"

#include <cstring>
#include <new>

#include "hostapi/services.h"
#include "layer/param_table.h"
#include "layer/settings.h"
#include "params/anim_param.h"

namespace velmora {

namespace {

struct ToggleRow {
    int LayerInstance::*field;
    unsigned bit;
};
constexpr ToggleRow kToggleRows[] = {
    {&LayerInstance::use_color, TogColor},  {&LayerInstance::use_Kd, TogKd},
    {&LayerInstance::use_Ks, TogKs},        {&LayerInstance::use_gloss, TogGloss},
    {&LayerInstance::use_Kl, TogKl},        {&LayerInstance::use_Kr, TogKr},
    {&LayerInstance::use_Kt, TogKt},        {&LayerInstance::use_eta, TogEta},
    {&LayerInstance::use_Ktl, TogKtl},      {&LayerInstance::use_c_spec, TogCSpec},
    {&LayerInstance::use_c_tran, TogCTran}, {&LayerInstance::use_bump, TogBump},
    {&LayerInstance::cap_ch_f, TogCapture}, {&LayerInstance::mbump_f, TogMaskBump},
    {&LayerInstance::inv_f, TogInvert},
};

constexpr bool everyToggleHasABit()
{
    std::size_t toggles = 0;
    for (const SettingDesc &d : kSettings) {
        if (d.kind != SettingKind::Toggle) continue;
        ++toggles;
        bool found = false;
        for (const ToggleRow &row : kToggleRows) found = found || row.field == d.integer;
        if (!found) return false;
    }
    // The loop proves that each toggle has a row; 15 toggles against 15 rows then leaves no room
    // for a repeated or extra one.
    return toggles == sizeof kToggleRows / sizeof kToggleRows[0];
}
static_assert(everyToggleHasABit(), "every toggle setting has its bit, and only those");

}  // namespace

void updateToggles(LayerInstance *inst)
{
    unsigned bits = 0;
    // Any nonzero setting counts as on: with just use_color and inv_f set, the word is 0x1 |
    // 0x4000 = 0x4001.
    for (const ToggleRow &row : kToggleRows)
        if (inst->*row.field) bits |= row.bit;
    inst->toggles = bits;
}

LayerInstance *createInstance(LWSurfaceID surface)
{
    auto *inst = new (std::nothrow) LayerInstance();
    if (!inst) return nullptr;
    inst->surface = surface;

    LWChanGroupID group = layerChannelGroup(kServerName, surface);
    for (const ParamDef &row : kParamOrder) {
        AnimParam *param = new (std::nothrow)
            AnimParam(row.hostName, row.valueKind, row.textureKind, group, kServerName, surface);
        // A parameter without a host handle is a failure too, deleted here because no field holds
        // it yet for destroyInstance to find.
        if (param && !param->handle) {
            delete param;
            param = nullptr;
        }
        if (!param) {
            // Every later operation relies on all the parameters: hand out nothing.
            destroyInstance(inst);
            return nullptr;
        }
        inst->*row.field = param;
    }
    for (const SettingDesc &d : kSettings)
        if (d.integer) inst->*d.integer = static_cast<int>(d.defaultValue);
    updateToggles(inst);

    for (const ParamDef &row : kParamOrder) {
        // Three components, because a colour needs them all: its 0.78 gives an even grey.
        double v[3] = {row.defaultValue, row.defaultValue, row.defaultValue};
        services.vparm->setVal((inst->*row.field)->handle, v);
    }

    return inst;
}

// Also takes a half-built record: fields not yet filled are null, and deleting null does nothing.
void destroyInstance(LayerInstance *inst)
{
    if (!inst) return;
    for (const ParamDef &row : kParamOrder) {
        delete (inst->*row.field);
        inst->*row.field = nullptr;
    }
    delete inst;
}

// Both records must be complete. dst keeps its own surface, and its time values until
// fetchTimeValues next runs.
LWError copyInstance(LayerInstance *dst, const LayerInstance *src)
{
    for (const ParamDef &row : kParamOrder)
        services.vparm->copy((dst->*row.field)->handle, (src->*row.field)->handle);

    for (const SettingDesc &d : kSettings)
        if (d.integer) dst->*d.integer = src->*d.integer;
    updateToggles(dst);
    std::memcpy(dst->description, src->description, sizeof dst->description);
    return nullptr;
}

}  // namespace velmora
