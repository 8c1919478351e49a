// The curve an envelope's keys describe, as the host draws it: each span takes the shape
// of the key it ends at. TCB keys (the host's default shape) are Kochanek-Bartels
// splines with tension, continuity and bias; Hermite and Bezier keys (1D and 2D), whose
// own tangents are not kept here, are drawn as TCB keys; linear keys are straight; a stepped key
// holds the value before it until its own time.
#pragma once

#include <cstddef>

namespace hostsim {

// Key shapes by their scene-file codes (the plug-in interface declares none).
enum KeyShape : int {
    SHAPE_TCB = 0,
    SHAPE_HERM = 1,
    SHAPE_BEZI = 2,
    SHAPE_LINE = 3,
    SHAPE_STEP = 4,
    SHAPE_BEZ2 = 5
};
inline bool knownShape(int shape) { return shape >= SHAPE_TCB && shape <= SHAPE_BEZ2; }

struct Key {
    double time = 0;
    double value = 0;
    int shape = SHAPE_TCB;
    double tension = 0, continuity = 0, bias = 0;
};

// The value at a time of keys sorted by time (constant beyond the first and last key;
// 0 for no key).
double evaluateCurve(const Key *keys, std::size_t count, double time);

}  // namespace hostsim
