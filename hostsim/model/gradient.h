// Gradient texture layers: an input chosen from the host's list (its own "Previous
// Layer", then every input a texture context adds), an optional picked item, and keys
// that map the input's value to the layer's value.
#pragma once

#include <string>
#include <vector>

#include "lwsdk.h"

namespace hostsim {

struct TextureContext;

struct GradientKey {
    double position;
    double value[3];
};

struct GradientLayer {
    int input = 0;                  // 0 "Previous Layer"; k the context's k-th added input
    LWItemID item = nullptr;        // the artist's pick, handed to the callbacks as itemID
    std::vector<GradientKey> keys;  // by position

    // Between the texture's per-time call and its cleanup: the descriptor the
    // context's callbacks are handed, and what paramTime returned for it.
    LWTxtrParamDesc desc{};
    void *record = nullptr;
    bool prepared = false;
};

// The keys' value at a position: linear between the two keys around it, the first or
// last key's value outside them, 0 without keys.
void gradientKeysAt(const std::vector<GradientKey> &keys, double position, double out[3]);

// The inputs as the host lists them for a texture of the context (null: the host's
// own only), numbered from 0.
std::vector<std::string> gradientInputNames(const TextureContext *context);
// The number of the input with that name, or -1.
int gradientInputNumber(const TextureContext *context, const std::string &name);

// The texture's per-time call: releases the layer's previous record, then asks the
// context for one at the new time when the layer uses one of its inputs.
void gradientNewTime(GradientLayer &layer, const TextureContext *context, void *userData,
                     double time, int frame);
// The texture's cleanup: releases the layer's record.
void gradientCleanup(GradientLayer &layer, const TextureContext *context);

// The input's value at the sample the caller handed in; `previous` is what the layers
// below give there. Any render thread; reads only.
double gradientInputValue(const GradientLayer &layer, const TextureContext *context, LWMicropol *mp,
                          double previous);

}  // namespace hostsim
