// The host's glossiness curve, g for a Phong exponent n = 2^(10 g + 2), and the ways other
// materials' values come onto it: one curve for every reader that makes channels.
#pragma once

#include <algorithm>
#include <cmath>

namespace hostsim {

// g = (log2 n - 2) / 10, within 0 to 1 (n 4 or less is 0, 4096 or more is 1).
inline double glossinessOfExponent(double n)
{
    if (!(n > 4)) return 0.0;
    return std::min(1.0, (std::log2(n) - 2) / 10);
}

// A roughness r (0 glossy .. 1 rough) as a microfacet width a = r^2, whose Phong
// exponent is n = 2 / a^2 - 2; r = 0 is the glossiest the host has.
inline double glossinessOfRoughness(double r)
{
    double a2 = r * r * r * r;
    return a2 > 0 ? glossinessOfExponent(2 / a2 - 2) : 1.0;
}

}  // namespace hostsim
