// The host's glossiness curve: a surface's glossiness g (0 to 1) is the Phong exponent
// n = 2^(10 g + 2), from 4 at glossiness 0 to 4096 at 1, and the shading's roughness is
// 1 / n. Other materials' values come onto it here: one curve for every reader that
// makes channels, and for the renderer.
#pragma once

#include <algorithm>
#include <cmath>

namespace hostsim {

// Doublings of the exponent from glossiness 0 to 1, and the exponent's own at 0 (4).
constexpr double kGlossinessDoublings = 10.0;
constexpr double kDoublingsAtGlossinessZero = 2.0;

// 2^-(10 g + 2), as the renderer has always written it: a quarter times 2^(-10 g).
inline double roughnessOfGlossiness(double g)
{
    return std::exp2(-kDoublingsAtGlossinessZero) * std::pow(2.0, -kGlossinessDoublings * g);
}

// g = (log2 n - 2) / 10, within 0 to 1 (n 4 or less is 0, 4096 or more is 1).
inline double glossinessOfExponent(double n)
{
    if (!(n > std::exp2(kDoublingsAtGlossinessZero))) return 0.0;
    return std::min(1.0, (std::log2(n) - kDoublingsAtGlossinessZero) / kGlossinessDoublings);
}

// A roughness r (0 glossy .. 1 rough) as a microfacet width a = r^2, whose Phong
// exponent is n = 2 / a^2 - 2; r = 0 is the glossiest the host has.
inline double glossinessOfRoughness(double r)
{
    double a2 = r * r * r * r;
    return a2 > 0 ? glossinessOfExponent(2 / a2 - 2) : 1.0;
}

}  // namespace hostsim
