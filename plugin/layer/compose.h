// The fourteen compose modes, the clip window: pure per-value operations called for
// every enabled channel of every shading sample. Nothing is clamped on the way in or
// out except by clipRemap.
#pragma once

#include <cmath>

#include "common/vecops.h"

namespace velmora {

// The compose modes in the order of the "Compose mode:" list, whose index the instance
// stores.
enum ComposeMode {
    ModeMix = 0,
    ModeAdd,
    ModeSubtract,
    ModeMultiply,
    ModeScreen,
    ModeOverlay,
    ModeSoftlight,
    ModeHardlight,
    ModeColorDodge,
    ModeColorBurn,
    ModeLighten,
    ModeDarken,
    ModeDifference,
    ModeExclusion,
    kComposeModeCount
};

// Soft light's threshold on the host value: 32/255, not 0.25.
constexpr double kSoftlightKnee = 32.0 / 255.0;

// The blend r of one mode; a mode outside the list blends as Mix.
inline double composeBlend(double a, double b, int mode)
{
    switch (mode) {
        case ModeAdd:
            return a + b;
        case ModeSubtract:
            return a - b;
        case ModeMultiply:
            return a * b;
        case ModeScreen:
            return 1.0 - (1.0 - a) * (1.0 - b);
        case ModeOverlay:
            return a < 0.5 ? 2.0 * a * b : 1.0 - 2.0 * (1.0 - a) * (1.0 - b);
        case ModeSoftlight: {
            double d;
            if (b < 0.5)
                d = a - a * a;
            else if (a > kSoftlightKnee)
                d = std::sqrt(a) - a;
            else
                d = (a - a * a) * (3.0 - 8.0 * a);
            return a + (2.0 * b - 1.0) * d;
        }
        case ModeHardlight:
            return b < 0.5 ? 2.0 * a * b : 1.0 - 2.0 * (1.0 - a) * (1.0 - b);
        case ModeColorDodge:
            if (a + b > 1.0) return 1.0;
            if (a == 0.0) return 0.0;
            // Only a host value below 0 with b exactly 1 reaches a zero divisor: it stays
            // black, as a = 0 does, rather than becoming minus infinity.
            if (b == 1.0) return 0.0;
            return a / (1.0 - b);
        case ModeColorBurn:
            if (a + b < 1.0) return 0.0;
            if (b == 0.0) return 1.0;
            return 1.0 - (1.0 - a) / b;
        case ModeLighten:
            return a > b ? a : b;
        case ModeDarken:
            return a < b ? a : b;
        case ModeDifference:
            return std::fabs(a - b);
        case ModeExclusion:
            return (1.0 - a) * b + (1.0 - b) * a;
        case ModeMix:
        default:
            return b;
    }
}

inline double composeScalar(double a, double b, double m, int mode)
{
    return a * (1.0 - m) + composeBlend(a, b, mode) * m;
}

inline Vec3 composeColor(const Vec3 &a, const Vec3 &b, double m, int mode)
{
    return Vec3{composeScalar(a.x, b.x, m, mode), composeScalar(a.y, b.y, m, mode),
                composeScalar(a.z, b.z, m, mode)};
}

// Maps v, clamped to [0, 1], through the window between a and b (either order) onto
// [0, 1]; a window of zero width gives 0.
inline double clipRemap(double v, double a, double b)
{
    if (v > 1.0)
        v = 1.0;
    else if (v < 0.0)
        v = 0.0;
    double lo, hi;
    if (b > a) {
        lo = a;
        hi = b;
    } else {
        lo = b;
        hi = a;
    }
    if (lo == hi) return 0.0;
    double t = (v - lo) / (hi - lo);
    if (t > 1.0) return 1.0;
    if (t < 0.0) return 0.0;
    return t;
}

}  // namespace velmora
