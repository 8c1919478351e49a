// Three-double vectors and the host's row-major 3x3 transforms. The summation orders
// and zero-length cases are part of the contract: results must match bit for bit
// wherever the gradient inputs and the layer compare them.
#pragma once

#include <cmath>

namespace velmora {

struct Vec3 {
    double x, y, z;
};

inline Vec3 vecFrom(const double *v) { return Vec3{v[0], v[1], v[2]}; }

inline void vecStore(const Vec3 &v, double *out)
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

inline Vec3 operator+(const Vec3 &a, const Vec3 &b)
{
    return Vec3{a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec3 operator-(const Vec3 &a, const Vec3 &b)
{
    return Vec3{a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3 operator*(const Vec3 &a, double s) { return Vec3{a.x * s, a.y * s, a.z * s}; }
inline Vec3 operator*(double s, const Vec3 &a) { return Vec3{s * a.x, s * a.y, s * a.z}; }

inline double vecLength(const Vec3 &v) { return std::sqrt((v.x * v.x + v.y * v.y) + v.z * v.z); }

inline double vecDot(const Vec3 &a, const Vec3 &b) { return (a.z * b.z + a.y * b.y) + a.x * b.x; }

inline Vec3 vecCross(const Vec3 &a, const Vec3 &b)
{
    return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Normalises v in place (a zero vector becomes exactly zero) and hands back a copy in
// out; callers use both.
inline Vec3 &vecNormalize(Vec3 &v, Vec3 &out)
{
    double len = vecLength(v);
    if (len == 0.0) {
        v = Vec3{0.0, 0.0, 0.0};
    } else {
        v.x /= len;
        v.y /= len;
        v.z /= len;
    }
    out = v;
    return out;
}

inline Vec3 vecNormalized(const Vec3 &v)
{
    double len = vecLength(v);
    if (len == 0.0) return Vec3{0.0, 0.0, 0.0};
    return Vec3{v.x / len, v.y / len, v.z / len};
}

inline Vec3 vecReflect(const Vec3 &a, const Vec3 &b)
{
    Vec3 an = vecNormalized(a);
    Vec3 bn = vecNormalized(b);
    return an - 2.0 * vecDot(an, bn) * bn;
}

// m holds nine doubles row by row in both of these.
// The columns of m (the transform's axes), each normalised as vecNormalize does.
inline void matUnitColumns(const double *m, Vec3 (&axes)[3])
{
    Vec3 unit;
    for (int k = 0; k < 3; ++k) {
        axes[k] = Vec3{m[k], m[3 + k], m[6 + k]};
        vecNormalize(axes[k], unit);
    }
}

inline Vec3 matMulVec(const double *m, const Vec3 &v)
{
    return Vec3{m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
                m[6] * v.x + m[7] * v.y + m[8] * v.z};
}

}  // namespace velmora
