// The fourteen compose modes, the clip window: pure per-value operations called for
// every enabled channel of every shading sample. Nothing is clamped on the way in or
// out except by clipRemap.
#pragma once

#include <cmath>
#include <cstddef>
#include <utility>

#include "common/vecops.h"

namespace velmora {

// The compose modes by name; each has its number (the index the instance stores, and its
// place in the "Compose mode:" list) here and its row in kComposeModes below.
enum ComposeMode {
    ModeMix = 0,
    ModeAdd = 1,
    ModeSubtract = 2,
    ModeMultiply = 3,
    ModeScreen = 4,
    ModeOverlay = 5,
    ModeSoftlight = 6,
    ModeHardlight = 7,
    ModeColorDodge = 8,
    ModeColorBurn = 9,
    ModeLighten = 10,
    ModeDarken = 11,
    ModeDifference = 12,
    ModeExclusion = 13,
};

// Soft light's threshold on the host value: 32/255, not 0.25.
constexpr double kSoftlightKnee = 32.0 / 255.0;

// Each mode's blend r of the host's value a and the layer's value b.
inline double blendMix(double, double b) { return b; }
inline double blendAdd(double a, double b) { return a + b; }
inline double blendSubtract(double a, double b) { return a - b; }
inline double blendMultiply(double a, double b) { return a * b; }
inline double blendScreen(double a, double b) { return 1.0 - (1.0 - a) * (1.0 - b); }
inline double blendOverlay(double a, double b)
{
    return a < 0.5 ? 2.0 * a * b : 1.0 - 2.0 * (1.0 - a) * (1.0 - b);
}
inline double blendSoftlight(double a, double b)
{
    double d;
    if (b < 0.5)
        d = a - a * a;
    else if (a > kSoftlightKnee)
        d = std::sqrt(a) - a;
    else
        d = (a - a * a) * (3.0 - 8.0 * a);
    return a + (2.0 * b - 1.0) * d;
}
inline double blendHardlight(double a, double b)
{
    return b < 0.5 ? 2.0 * a * b : 1.0 - 2.0 * (1.0 - a) * (1.0 - b);
}
inline double blendColorDodge(double a, double b)
{
    if (a + b > 1.0) return 1.0;
    if (a == 0.0) return 0.0;
    // Only a host value below 0 with b exactly 1 reaches a zero divisor: it stays black,
    // as a = 0 does, rather than becoming minus infinity.
    if (b == 1.0) return 0.0;
    return a / (1.0 - b);
}
inline double blendColorBurn(double a, double b)
{
    if (a + b < 1.0) return 0.0;
    if (b == 0.0) return 1.0;
    return 1.0 - (1.0 - a) / b;
}
inline double blendLighten(double a, double b) { return a > b ? a : b; }
inline double blendDarken(double a, double b) { return a < b ? a : b; }
inline double blendDifference(double a, double b) { return std::fabs(a - b); }
inline double blendExclusion(double a, double b) { return (1.0 - a) * b + (1.0 - b) * a; }

// One compose mode: its name and number, its blend, and its entry in the panel's list.
// The blend dispatch, evaluate's composer per mode and the panel's list are made from
// these rows, so a new mode is one row here (and its name above).
struct ComposeModeRow {
    ComposeMode mode;
    double (*blend)(double a, double b);
    const char *label;
};

inline constexpr ComposeModeRow kComposeModes[] = {
    {ModeMix, blendMix, "Mix"},
    {ModeAdd, blendAdd, "Add"},
    {ModeSubtract, blendSubtract, "Subtract"},
    {ModeMultiply, blendMultiply, "Multiply"},
    {ModeScreen, blendScreen, "Screen"},
    {ModeOverlay, blendOverlay, "Overlay"},
    {ModeSoftlight, blendSoftlight, "Softlight"},
    {ModeHardlight, blendHardlight, "Hardlight"},
    {ModeColorDodge, blendColorDodge, "Color dodge"},
    {ModeColorBurn, blendColorBurn, "Color burn"},
    {ModeLighten, blendLighten, "Lighten"},
    {ModeDarken, blendDarken, "Darken"},
    {ModeDifference, blendDifference, "Difference"},
    {ModeExclusion, blendExclusion, "Exclusion"},
};

constexpr int kComposeModeCount = sizeof kComposeModes / sizeof kComposeModes[0];

constexpr bool composeRowsAtTheirNumbers()
{
    for (int i = 0; i < kComposeModeCount; ++i)
        if (kComposeModes[i].mode != i) return false;
    return true;
}
static_assert(composeRowsAtTheirNumbers(),
              "each compose mode's row sits at its own number, and no number is missing");

// The blend r of a mode known when compiled: its row's blend called directly, so that
// it is inlined.
template <int Mode>
inline double composeBlend(double a, double b)
{
    static_assert(Mode >= 0 && Mode < kComposeModeCount, "a mode of the list");
    constexpr auto blend = kComposeModes[Mode].blend;
    return blend(a, b);
}

template <std::size_t... Mode>
inline double composeBlendOf(double a, double b, int mode, std::index_sequence<Mode...>)
{
    double r = b;  // Mix, and a mode outside the list
    (void)((mode == static_cast<int>(Mode) &&
            (r = composeBlend<static_cast<int>(Mode)>(a, b), true)) ||
           ...);
    return r;
}

// The blend r of one mode; a mode outside the list blends as Mix. One test per row,
// each blend inlined (the compiler makes the tests one jump).
inline double composeBlend(double a, double b, int mode)
{
    return composeBlendOf(a, b, mode, std::make_index_sequence<kComposeModeCount>{});
}

template <int Mode>
inline double composeScalar(double a, double b, double m)
{
    return a * (1.0 - m) + composeBlend<Mode>(a, b) * m;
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
