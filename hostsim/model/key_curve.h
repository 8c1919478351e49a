// The curve an envelope's keys describe, as the host draws it: each span takes the shape
// of the key it ends at. TCB keys (the host's default shape) are Kochanek-Bartels
// splines with tension, continuity and bias; Hermite and Bezier keys, whose own tangents
// are not kept here, are drawn as TCB keys of zero parameters; linear keys are straight;
// a stepped key holds the value before it until its own time.
#pragma once

#include <cstddef>

namespace hostsim {

struct CurveKey {
    double time = 0;
    double value = 0;
    int shape = 0;  // SHAPE_TCB, SHAPE_HERM, SHAPE_BEZI, SHAPE_LINE, SHAPE_STEP
    double tension = 0, continuity = 0, bias = 0;
};

// The value at a time of keys sorted by time (constant beyond the first and last key;
// 0 for no key).
double evaluateCurve(const CurveKey *keys, std::size_t count, double time);

}  // namespace hostsim
