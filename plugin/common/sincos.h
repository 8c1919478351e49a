// Sine and cosine of one angle together, inline: the occlusion input takes both of
// hundreds of angles a sample, where the library's calls cost most of its own work.
// The classic argument reduction by pi/2 in three parts and the classic kernel
// polynomials on [-pi/4, pi/4]: within 1 ulp of the exact values for |x| below 2^19 pi/2
// (about 823,550), where the reduction is exact enough. The angles given here lie in
// [0, 2 pi).
#pragma once

#include <cstdint>
#include <cstring>

namespace velmora {

namespace sincos_detail {

inline int exponentOf(double x)
{
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return static_cast<int>((bits >> 52) & 0x7ff);
}

// sin(x + y) for |x| <= pi/4, y the tail of the reduced argument.
inline double kernelSin(double x, double y)
{
    constexpr double S1 = -1.66666666666666324348e-01, S2 = 8.33333333332248946124e-03,
                     S3 = -1.98412698298579493134e-04, S4 = 2.75573137070700676789e-06,
                     S5 = -2.50507602534068634195e-08, S6 = 1.58969099521155010221e-10;
    const double z = x * x, v = z * x;
    const double r = S2 + z * (S3 + z * (S4 + z * (S5 + z * S6)));
    return x - ((z * (0.5 * y - v * r) - y) - v * S1);
}

// cos(x + y) for |x| <= pi/4.
inline double kernelCos(double x, double y)
{
    constexpr double C1 = 4.16666666666666019037e-02, C2 = -1.38888888888741095749e-03,
                     C3 = 2.48015872894767294178e-05, C4 = -2.75573143513906633035e-07,
                     C5 = 2.08757232129817482790e-09, C6 = -1.13596475577881948265e-11;
    const double z = x * x;
    const double r = z * (C1 + z * (C2 + z * (C3 + z * (C4 + z * (C5 + z * C6)))));
    const double ax = x < 0 ? -x : x;
    if (ax < 0.3) return 1.0 - (0.5 * z - (z * r - x * y));
    // 1 - qx is exact for a qx of x/4 with its low word cleared (0.28125 past 0.78125),
    // so the rounding falls on the smaller remainder.
    double qx = 0.28125;
    if (ax <= 0.78125) {
        std::uint64_t bits;
        std::memcpy(&bits, &ax, sizeof bits);
        bits = (bits - (std::uint64_t(2) << 52)) & 0xffffffff00000000ull;
        std::memcpy(&qx, &bits, sizeof qx);
    }
    const double hz = 0.5 * z - qx, a = 1.0 - qx;
    return a - (hz - (z * r - x * y));
}

}  // namespace sincos_detail

// s = sin(x), c = cos(x), each within 1 ulp for |x| < 2^19 pi/2.
inline void sinCos(double x, double &s, double &c)
{
    using namespace sincos_detail;
    constexpr double invPio2 = 6.36619772367581382433e-01;
    // pi/2 in parts of 33 bits, so that n times a part is exact, and their tails.
    constexpr double pio2_1 = 1.57079632673412561417e+00, pio2_1t = 6.07710050650619224932e-11;
    constexpr double pio2_2 = 6.07710050630396597660e-11, pio2_2t = 2.02226624879595063154e-21;
    constexpr double pio2_3 = 2.02226624871116645580e-21, pio2_3t = 8.47842766036889956997e-32;
    // The nearest whole number of quarter turns (adding 1.5 * 2^52 rounds to it).
    constexpr double kRound = 6755399441055744.0;
    const double fn = (x * invPio2 + kRound) - kRound;
    const int n = static_cast<int>(fn);
    double r = x - fn * pio2_1;
    double w = fn * pio2_1t;
    double y0 = r - w;
    // Where x lies close to a multiple of pi/2 the first parts cancel: the next ones
    // are taken in.
    const int ex = exponentOf(x);
    if (ex - exponentOf(y0) > 16) {
        double t = r;
        w = fn * pio2_2;
        r = t - w;
        w = fn * pio2_2t - ((t - r) - w);
        y0 = r - w;
        if (ex - exponentOf(y0) > 49) {
            t = r;
            w = fn * pio2_3;
            r = t - w;
            w = fn * pio2_3t - ((t - r) - w);
            y0 = r - w;
        }
    }
    const double y1 = (r - y0) - w;
    const double sy = kernelSin(y0, y1), cy = kernelCos(y0, y1);
    switch (n & 3) {
        case 0:
            s = sy;
            c = cy;
            break;
        case 1:
            s = cy;
            c = -sy;
            break;
        case 2:
            s = -sy;
            c = -cy;
            break;
        default:
            s = -cy;
            c = sy;
            break;
    }
}

}  // namespace velmora
