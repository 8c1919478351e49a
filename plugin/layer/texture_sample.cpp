/*
 * Derives a polygon's normal from three of its corners and finds the axis a normal leans towards
 * most.
 */
#include "layer/texture_sample.h"

namespace velmora {

Vec3 cornerNormal(const float corners[3][3])
{
    const float *f0 = corners[0], *f1 = corners[1], *fl = corners[2];
    Vec3 p0{f0[0], f0[1], f0[2]};
    Vec3 p1{f1[0], f1[1], f1[2]};
    Vec3 pl{fl[0], fl[1], fl[2]};
    Vec3 e1 = p1 - p0, e2 = pl - p0, unit;
    vecNormalize(e1, unit);
    vecNormalize(e2, unit);
    return vecCross(e1, e2);
}

int dominantAxis(const Vec3 &n, const Vec3 &X, const Vec3 &Y, const Vec3 &Z)
{
    double dx = std::fabs(vecDot(X, n));
    double dy = std::fabs(vecDot(Y, n));
    double dz = std::fabs(vecDot(Z, n));
    // Strict tests settle the ties: 0.2, 0.7, 0.7 fails the z test and gives 1.
    if (dz > dx && dz > dy) return 2;
    if (dy > dx) return 1;
    return 0;
}

bool polygonNormal(LWMeshInfoID mesh, LWPolID polygon, Vec3 &out)
{
    if (!polygon || !mesh) return false;
    float corners[3][3];
    // The mesh handle stays the caller's to release, whereas polygonAxis destroys the one it asked
    // for.
    if (!sample_detail::polygonCorners(mesh, polygon, corners)) return false;
    out = cornerNormal(corners);
    return true;
}

}  // namespace velmora
