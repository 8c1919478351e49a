/*
 * Turns a gradient layer's chosen input into a number, and maps a number to a value and alpha
 * through the layer's keys. Input numbers run through one list: the previous layer at 0, the
 * context's inputs, then the host's own that the context does not name. gradientInputValue follows
 * that numbering, either calling the context's callback or computing from the sample and scene.
 * For a context input, gradientNewTime stores a descriptor and record in the layer, evaluation
 * passes them on, and gradientCleanup gives them back.
 */
#include "model/gradient.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "model/scene.h"
#include "model/textures.h"

namespace hostsim {

namespace {

const char *const kPreviousLayer = "Previous Layer";
constexpr double kDegrees = 57.29577951308232;

bool contextHas(const TextureContext *context, const char *name)
{
    if (!context) return false;
    for (const LWTxtrParamDesc &d : context->inputs)
        if (d.name && std::strcmp(d.name, name) == 0) return true;
    return false;
}

double angleBetween(const double a[3], const double b[3])
{
    double la = length(a), lb = length(b);
    // Written as a negated test so that a NaN length also gives 0.
    if (!(la > 0) || !(lb > 0)) return 0.0;
    double c = dot(a, b) / (la * lb);
    // Rounding can put the cosine of parallel vectors just past 1, where acos would give NaN.
    return std::acos(c < -1 ? -1.0 : c > 1 ? 1.0 : c) * kDegrees;
}

// The world position of an item at the time; the origin for none.
void positionOf(const InputScene &where, LWItemID item, double out[3])
{
    out[0] = out[1] = out[2] = 0.0;
    if (where.scene && item && where.scene->itemType(item) >= 0)
        where.scene->itemParam(item, LWIP_W_POSITION, where.time, out);
}

double hostInputValue(HostInput input, const GradientLayer &layer, const LWMicropol *mp,
                      const InputScene &where)
{
    double up[3] = {0, 1, 0};
    double toEye[3], d[3];
    for (int i = 0; i < 3; ++i) toEye[i] = mp->raySource[i] - mp->wPos[i];
    switch (input) {
        case HostInput::None:
            return 0.0;
        case HostInput::Bump:
            return mp->bumpHeight;
        case HostInput::Slope:
            // 0 for a surface facing straight up, 90 for a wall, 180 for one facing down.
            return angleBetween(mp->wNorm, up);
        case HostInput::IncidenceAngle:
            return angleBetween(mp->wNorm, toEye);
        case HostInput::LightIncidence: {
            Light *light = where.scene ? where.scene->light(layer.item) : nullptr;
            if (!light) return 0.0;
            double toLight[3];
            // A distant light counts by direction alone: its third axis, reversed to point from
            // the surface back to the light, whatever the sample's position.
            if (light->type == LWLIGHT_DISTANT) {
                where.scene->itemAxis(layer.item, 2, where.time, toLight);
                for (double &c : toLight) c = -c;
            } else {
                positionOf(where, layer.item, toLight);
                for (int i = 0; i < 3; ++i) toLight[i] -= mp->wPos[i];
            }
            return angleBetween(mp->wNorm, toLight);
        }
        case HostInput::DistanceToCamera: {
            LWItemID camera = layer.item;
            // Without a pick the first camera is used; in a scene without cameras the id stays
            // null and positionOf gives the origin.
            if (!camera && where.scene && !where.scene->cameras().empty())
                camera = itemId(kCameraTag, 0);
            positionOf(where, camera, d);
            for (int i = 0; i < 3; ++i) d[i] -= mp->wPos[i];
            return length(d);
        }
        case HostInput::DistanceToObject:
        case HostInput::XDistanceToObject:
        case HostInput::YDistanceToObject:
        case HostInput::ZDistanceToObject: {
            positionOf(where, layer.item, d);
            for (int i = 0; i < 3; ++i) d[i] -= mp->wPos[i];
            if (input == HostInput::DistanceToObject) return length(d);
            // The subtraction gives 0, 1 or 2 for X, Y or Z, so those three enumerators must stay
            // consecutive and in that order. The distance is unsigned: an object at x = -3 and a
            // sample at x = 2 give 5.
            return std::fabs(
                d[static_cast<int>(input) - static_cast<int>(HostInput::XDistanceToObject)]);
        }
        case HostInput::WeightMap: {
            double w = 0.0;
            return where.scene && sampleMapValue(*where.scene, mp, layer.item, LWVMAP_WGHT, &w, 1)
                       ? w
                       : 0.0;
        }
    }
    return 0.0;
}

// With three context inputs, numbers 1 to 3 are the context's and 4 onwards the host's own.
bool usesContext(const GradientLayer &layer, const TextureContext *context)
{
    return context && layer.input >= 1 && layer.input <= static_cast<int>(context->inputs.size());
}

// Call only when usesContext holds, as the index is not checked here. The descriptor is a copy, so
// one layer's pick does not reach the context's shared list.
LWTxtrParamDesc descriptorOf(const GradientLayer &layer, const TextureContext *context)
{
    LWTxtrParamDesc desc = context->inputs[layer.input - 1];
    desc.itemID = layer.item;
    return desc;
}

}  // namespace

// Must follow the order of HostInput without None, because hostInputOf turns an index here into an
// enumerator. The spelling matters too, since a context's input replaces one of these by exact
// name.
const char *const kHostInputNames[kHostInputCount] = {
    "Bump",
    "Slope",
    "Incidence Angle",
    "Light Incidence",
    "Distance to Camera",
    "Distance to Object",
    "X Distance to Object",
    "Y Distance to Object",
    "Z Distance to Object",
    "Weight Map",
};

double gradientKeysAt(const std::vector<GradientKey> &keys, double position, double out[3])
{
    out[0] = out[1] = out[2] = 0.0;
    if (keys.empty()) return 1.0;
    std::size_t n = keys.size(), h = 0;
    while (h < n && !(keys[h].position > position)) ++h;
    // h is now the first key strictly past the position, so a position exactly on a key belongs to
    // the span starting there, and of several keys at one position the last counts. A NaN position
    // passes every key and takes the last one's value.
    if (h == 0 || h == n) {
        const GradientKey &held = h == 0 ? keys.front() : keys.back();
        std::copy_n(held.value, 3, out);
        return held.alpha;
    }
    const GradientKey &lo = keys[h - 1], &hi = keys[h];
    if (hi.span == kSpanStep) {
        std::copy_n(lo.value, 3, out);
        return lo.alpha;
    }
    // The lower key is at or before the position and the upper one strictly past it, so the
    // divisor is above zero. Keys at 0 and 4 with position 1 give t = 0.25.
    double t = (position - lo.position) / (hi.position - lo.position);
    if (hi.span != kSpanSpline) {
        for (int i = 0; i < 3; ++i) out[i] = lo.value[i] + (hi.value[i] - lo.value[i]) * t;
        return lo.alpha + (hi.alpha - lo.alpha) * t;
    }
    // Catmull-Rom through the keys on either side (the end keys doubled at the ends),
    // its tangents scaled to the span's width so that unevenly spaced keys stay smooth.
    const GradientKey &before = h >= 2 ? keys[h - 2] : lo;
    const GradientKey &after = h + 1 < n ? keys[h + 1] : hi;
    const double w = hi.position - lo.position;
    // The slope across the two neighbours times this span's width. For keys at 0, 1 and 3 with
    // values 0, 2 and 6, the tangent at 1 for the span from 1 to 3 is 6 / 3 * 2 = 4.
    auto tangent = [&](const GradientKey &a, const GradientKey &b, double va, double vb) {
        double span = b.position - a.position;
        return span > 0 ? (vb - va) / span * w : 0.0;
    };
    const double t2 = t * t, t3 = t2 * t;
    // Cubic Hermite weights: at t = 0 only h00 is 1 and at t = 1 only h01, so the curve meets both
    // keys. Between them it can pass their range: evenly spaced values 0, 1, 1, 0 give 1.125
    // midway through the middle span, and alpha is not clamped either.
    const double h00 = 2 * t3 - 3 * t2 + 1, h10 = t3 - 2 * t2 + t, h01 = -2 * t3 + 3 * t2,
                 h11 = t3 - t2;
    auto curve = [&](double vb, double vl, double vh, double va) {
        double m0 = tangent(before, hi, vb, vh), m1 = tangent(lo, after, vl, va);
        return h00 * vl + h10 * m0 + h01 * vh + h11 * m1;
    };
    for (int i = 0; i < 3; ++i)
        out[i] = curve(before.value[i], lo.value[i], hi.value[i], after.value[i]);
    return curve(before.alpha, lo.alpha, hi.alpha, after.alpha);
}

std::vector<std::string> gradientInputNames(const TextureContext *context)
{
    std::vector<std::string> names{kPreviousLayer};
    if (context)
        for (const LWTxtrParamDesc &d : context->inputs) names.push_back(d.name);
    // A context whose only input is "Slope" gives Previous Layer 0, Slope 1, Bump 2, Incidence
    // Angle 3. hostInputOf must skip the same names, or stored numbers would select other inputs.
    for (const char *own : kHostInputNames)
        if (!contextHas(context, own)) names.push_back(own);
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
    // Comes first because the old record is released with the descriptor it was made for, which is
    // overwritten below.
    gradientCleanup(layer, context);
    if (!usesContext(layer, context)) return;
    layer.desc = descriptorOf(layer, context);
    layer.record = context->funcs.paramTime(userData, &layer.desc, layer.input, time, frame);
    layer.prepared = true;
}

void gradientCleanup(GradientLayer &layer, const TextureContext *context)
{
    // The flag, not the record, decides, so a null record from paramTime still gets its cleanup
    // and a second call does nothing.
    if (!layer.prepared) return;
    if (context) context->funcs.paramCleanup(&layer.desc, layer.input, layer.record);
    layer.record = nullptr;
    layer.prepared = false;
}

HostInput hostInputOf(const TextureContext *context, int input)
{
    // k counts the host inputs still to pass over. With "Slope" as the context's only input, input
    // 3 gives k = 1: Bump uses it up, Slope is skipped, and Incidence Angle is the answer.
    int k = input - 1 - (context ? static_cast<int>(context->inputs.size()) : 0);
    if (input < 1 || k < 0) return HostInput::None;
    for (int i = 0; i < kHostInputCount; ++i) {
        if (contextHas(context, kHostInputNames[i])) continue;
        if (k-- == 0) return static_cast<HostInput>(i + 1);
    }
    return HostInput::None;
}

double gradientInputValue(const GradientLayer &layer, const TextureContext *context, LWMicropol *mp,
                          double previous, const InputScene &where)
{
    if (layer.input == 0) return previous;
    // The host's own inputs are read from the sample, so without one they give 0.
    if (!usesContext(layer, context))
        return mp ? hostInputValue(hostInputOf(context, layer.input), layer, mp, where) : 0.0;
    if (layer.prepared)
        return context->funcs.paramEvaluate(const_cast<LWTxtrParamDesc *>(&layer.desc), layer.input,
                                            mp, layer.record);
    // Evaluated before any per-time call: the callbacks get no record.
    LWTxtrParamDesc desc = descriptorOf(layer, context);
    // Uses a local descriptor, so the layer is left unwritten while render threads share it.
    return context->funcs.paramEvaluate(&desc, layer.input, mp, nullptr);
}

}  // namespace hostsim
