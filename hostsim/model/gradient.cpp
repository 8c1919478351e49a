#include "model/gradient.h"

#include <algorithm>

#include "model/textures.h"

namespace hostsim {

namespace {

const char *const kPreviousLayer = "Previous Layer";

bool usesContext(const GradientLayer &layer, const TextureContext *context)
{
    return context && layer.input >= 1 && layer.input <= static_cast<int>(context->inputs.size());
}

LWTxtrParamDesc descriptorOf(const GradientLayer &layer, const TextureContext *context)
{
    LWTxtrParamDesc desc = context->inputs[layer.input - 1];
    desc.itemID = layer.item;
    return desc;
}

}  // namespace

void gradientKeysAt(const std::vector<GradientKey> &keys, double position, double out[3])
{
    out[0] = out[1] = out[2] = 0.0;
    if (keys.empty()) return;
    const GradientKey *hi = nullptr;
    for (const GradientKey &k : keys)
        if (k.position > position) {
            hi = &k;
            break;
        }
    if (!hi || hi == &keys.front()) {
        const GradientKey &held = hi ? keys.front() : keys.back();
        std::copy_n(held.value, 3, out);
        return;
    }
    const GradientKey &lo = *(hi - 1);
    double t = (position - lo.position) / (hi->position - lo.position);
    for (int i = 0; i < 3; ++i) out[i] = lo.value[i] + (hi->value[i] - lo.value[i]) * t;
}

std::vector<std::string> gradientInputNames(const TextureContext *context)
{
    std::vector<std::string> names{kPreviousLayer};
    if (context)
        for (const LWTxtrParamDesc &d : context->inputs) names.push_back(d.name);
    return names;
}

int gradientInputNumber(const TextureContext *context, const std::string &name)
{
    std::vector<std::string> names = gradientInputNames(context);
    auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

void gradientNewTime(GradientLayer &layer, const TextureContext *context, void *userData,
                     double time, int frame)
{
    gradientCleanup(layer, context);
    if (!usesContext(layer, context)) return;
    layer.desc = descriptorOf(layer, context);
    layer.record = context->funcs.paramTime(userData, &layer.desc, layer.input, time, frame);
    layer.prepared = true;
}

void gradientCleanup(GradientLayer &layer, const TextureContext *context)
{
    if (!layer.prepared) return;
    if (context) context->funcs.paramCleanup(&layer.desc, layer.input, layer.record);
    layer.record = nullptr;
    layer.prepared = false;
}

double gradientInputValue(const GradientLayer &layer, const TextureContext *context, LWMicropol *mp,
                          double previous)
{
    if (layer.input == 0) return previous;
    if (!usesContext(layer, context)) return 0.0;
    if (layer.prepared)
        return context->funcs.paramEvaluate(const_cast<LWTxtrParamDesc *>(&layer.desc), layer.input,
                                            mp, layer.record);
    // Evaluated before any per-time call: the callbacks get no record.
    LWTxtrParamDesc desc = descriptorOf(layer, context);
    return context->funcs.paramEvaluate(&desc, layer.input, mp, nullptr);
}

}  // namespace hostsim
