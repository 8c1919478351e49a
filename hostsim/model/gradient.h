// Gradient texture layers: an input chosen from the host's list (its own "Previous
// Layer", then every input a texture context adds), an optional picked item, and keys
// that map the input's value to the layer's value.
#pragma once

#include <string>
#include <vector>

#include "lwsdk.h"

namespace hostsim {

struct TextureContext;

// How the keys' value runs over the span that ends at a key.
enum GradientSpan : int { kSpanLinear = 0, kSpanSpline = 1, kSpanStep = 2 };

struct GradientKey {
    double position;
    double value[3];
    double alpha = 1.0;  // the layer's coverage at the key
    int span = kSpanLinear;
};

// The host's own inputs, after "Previous Layer", in the order its texture editor lists
// them; a context's input of the same name takes its place.
enum class HostInput : int {
    None,
    Bump,
    Slope,
    IncidenceAngle,
    LightIncidence,
    DistanceToCamera,
    DistanceToObject,
    XDistanceToObject,
    YDistanceToObject,
    ZDistanceToObject,
    WeightMap,
};
constexpr int kHostInputCount = 10;
extern const char *const kHostInputNames[kHostInputCount];  // by HostInput - 1

struct GradientLayer {
    int input = 0;  // 0 "Previous Layer"; k the context's k-th added input
    // The artist's pick, handed to the callbacks as itemID: an item, or for "Weight Map"
    // a weight map of the scene (its vertexMapId).
    LWItemID item = nullptr;
    std::vector<GradientKey> keys;  // by position

    // Between the texture's per-time call and its cleanup: the descriptor the
    // context's callbacks are handed, and what paramTime returned for it.
    LWTxtrParamDesc desc{};
    void *record = nullptr;
    bool prepared = false;
};

// The keys' value at a position and their alpha: between the two keys around it as the
// span ending at the upper one says (linear; a Catmull-Rom spline through the keys
// either side; step, the lower key's value until the upper key), the first or last
// key's outside them; 0 and alpha 1 without keys.
double gradientKeysAt(const std::vector<GradientKey> &keys, double position, double out[3]);

// The inputs as the host lists them for a texture of the context, numbered from 0:
// "Previous Layer", the context's, then the host's own that the context does not give.
std::vector<std::string> gradientInputNames(const TextureContext *context);
// The number of the input with that name, or -1.
int gradientInputNumber(const TextureContext *context, const std::string &name);

// The texture's per-time call: releases the layer's previous record, then asks the
// context for one at the new time when the layer uses one of its inputs.
void gradientNewTime(GradientLayer &layer, const TextureContext *context, void *userData,
                     double time, int frame);
// The texture's cleanup: releases the layer's record.
void gradientCleanup(GradientLayer &layer, const TextureContext *context);

// The host's own input an input number stands for (None for "Previous Layer" and the
// context's).
HostInput hostInputOf(const TextureContext *context, int input);

class Scene;
// What the host's own inputs read: the scene's items at a time.
struct InputScene {
    Scene *scene = nullptr;
    double time = 0.0;
};

// The input's value at the sample the caller handed in; `previous` is what the layers
// below give there. The host's own inputs are in degrees (Slope from facing straight up,
// the incidences from facing the camera or light) and in the scene's units (distances
// from the sample to the pick, or to the render camera or the origin without one).
// Any render thread; reads only.
double gradientInputValue(const GradientLayer &layer, const TextureContext *context, LWMicropol *mp,
                          double previous, const InputScene &where = {});

}  // namespace hostsim
