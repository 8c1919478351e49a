// The host's own small vector and 3x3 matrix math (double precision; matrices row by
// row), and the distances it treats as far.
#pragma once

#include <cmath>

namespace hostsim {

// Farther than anything in a scene: a ray's open end, a distant light's distance.
constexpr double kFarDistance = 1e30;
// Beyond this a coordinate no longer holds in the ray caster's float arithmetic.
constexpr double kPositionLimit = 1e18;

inline double dot(const double a[3], const double b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline double length(const double a[3]) { return std::sqrt(dot(a, a)); }
// Scales to unit length; false (unchanged) for a zero or non-finite vector.
inline bool normalize(double a[3])
{
    double l = length(a);
    if (!(l > 0) || !std::isfinite(l)) return false;
    for (int i = 0; i < 3; ++i) a[i] /= l;
    return true;
}

// Newell's normal of a polygon (three coordinates per point, `count` corners given by
// index), in the sense of (v1 - v0) x (v2 - v0): exact for planar polygons, an average
// for warped ones. Not normalised.
template <class Index>
void newellNormal(const double *points, const Index *corners, std::size_t count, double n[3])
{
    n[0] = n[1] = n[2] = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double *a = &points[3 * corners[i]];
        const double *b = &points[3 * corners[(i + 1) % count]];
        n[0] += (a[1] - b[1]) * (a[2] + b[2]);
        n[1] += (a[2] - b[2]) * (a[0] + b[0]);
        n[2] += (a[0] - b[0]) * (a[1] + b[1]);
    }
}

// The inverse of a 3x3 matrix; all zero for a singular one.
inline void inverse3(const double a[9], double out[9])
{
    double det = a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) +
                 a[2] * (a[3] * a[7] - a[4] * a[6]);
    double inv = det != 0 ? 1.0 / det : 0.0;
    out[0] = (a[4] * a[8] - a[5] * a[7]) * inv;
    out[1] = (a[2] * a[7] - a[1] * a[8]) * inv;
    out[2] = (a[1] * a[5] - a[2] * a[4]) * inv;
    out[3] = (a[5] * a[6] - a[3] * a[8]) * inv;
    out[4] = (a[0] * a[8] - a[2] * a[6]) * inv;
    out[5] = (a[2] * a[3] - a[0] * a[5]) * inv;
    out[6] = (a[3] * a[7] - a[4] * a[6]) * inv;
    out[7] = (a[1] * a[6] - a[0] * a[7]) * inv;
    out[8] = (a[0] * a[4] - a[1] * a[3]) * inv;
}

// a times b.
inline void multiply3(const double a[9], const double b[9], double out[9])
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[r * 3 + c] = a[r * 3 + 0] * b[0 * 3 + c] + a[r * 3 + 1] * b[1 * 3 + c] +
                             a[r * 3 + 2] * b[2 * 3 + c];
}

}  // namespace hostsim
