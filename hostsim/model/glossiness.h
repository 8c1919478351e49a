// The host's glossiness curve: a surface's glossiness g (0 to 1) is the Phong exponent
// n = 2^(10 g + 2), from 4 at glossiness 0 to 4096 at 1, and the shading's roughness
// is 1 / n. Materials of other formats come to a glossiness through it.
#pragma once

#include <algorithm>
#include <cmath>

namespace hostsim {

// Doublings of the exponent from glossiness 0 to 1, and the exponent's own at 0 (4).
constexpr double kGlossinessDoublings = 10.0;
constexpr double kDoublingsAtGlossinessZero = 2.0;

// 2^-(10 g + 2) as the renderer has always written it: a quarter times 2^(-10 g).
inline double roughnessOfGlossiness(double glossiness)
{
    return std::exp2(-kDoublingsAtGlossinessZero) *
           std::pow(2.0, -kGlossinessDoublings * glossiness);
}

// The glossiness of a Phong exponent, within 0 to 1 (an exponent of 4 or less is 0,
// 4096 or more is 1).
inline double glossinessOfExponent(double n)
{
    if (!(n > std::exp2(kDoublingsAtGlossinessZero))) return 0.0;
    return std::min(1.0, (std::log2(n) - kDoublingsAtGlossinessZero) / kGlossinessDoublings);
}

}  // namespace hostsim
