// The curve an envelope's keys describe, as the host draws it: each span takes the shape
// of the key it ends at. TCB keys (the host's default shape) are Kochanek-Bartels
// splines with tension, continuity and bias; Hermite and 1D Bezier keys carry their own
// tangents; a 2D Bezier span is a cubic in time and value through its keys' handles;
// linear keys are straight; a stepped key holds the value before it until its own time.
// Before the first key and after the last, the envelope's behaviours say what follows.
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

// What an envelope does beyond its keys, by the scene-file codes.
enum EndBehavior : int {
    BEH_RESET = 0,      // 0
    BEH_CONSTANT = 1,   // the end key's value
    BEH_REPEAT = 2,     // the keys again, from the start
    BEH_OSCILLATE = 3,  // the keys again, every second time backwards
    BEH_OFFSET = 4,     // repeated, each time shifted by the change over the keys
    BEH_LINEAR = 5      // straight on along the end key's tangent
};
inline bool knownBehavior(int b) { return b >= BEH_RESET && b <= BEH_LINEAR; }

struct Key {
    double time = 0;
    double value = 0;
    int shape = SHAPE_TCB;
    double tension = 0, continuity = 0, bias = 0;
    // The key's parameters 0-3: a Hermite or 1D Bezier key's incoming and outgoing
    // tangents (value change over the span, as the host keeps them); a 2D Bezier key's
    // incoming handle (time, value offsets) then its outgoing handle.
    double param[4] = {0, 0, 0, 0};
};

// The value at a time of keys sorted by time, with the behaviours before the first key
// and after the last; 0 for no key. Allocates nothing.
double evaluateCurve(const Key *keys, std::size_t count, double time, int pre = BEH_CONSTANT,
                     int post = BEH_CONSTANT);

}  // namespace hostsim
