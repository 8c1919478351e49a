#include "gradient/occlusion.h"

#include <cmath>

#include "gradient/catalogue.h"
#include "gradient/item_cache.h"

namespace velmora {

std::atomic<std::uint32_t> randomState{1};

namespace {

constexpr double kTwoPi = 6.283185307179586;
// Rings per quality, Preview to Very High; each ring has three times as many rays.
constexpr int kRings[5] = {3, 6, 8, 10, 12};

}  // namespace

double nextRandom()
{
    std::uint32_t s = randomState.load(std::memory_order_relaxed);
    s = s * 0x5D588B65u + 1u;
    randomState.exchange(s, std::memory_order_relaxed);
    return s / 4294967296.0;
}

double occlusionFraction(const LWMicropol *mp, const Vec3 &position, const Vec3 &n0,
                         int rings, int directions, bool half)
{
    if (!mp->rayCast) return 0.0;
    Vec3 n = vecNormalized(n0);
    // A tie takes X, so a zero normal gets a (zero) frame like any other.
    Vec3 reference = std::fabs(n.y) >= std::fabs(n.x) ? Vec3{1.0, 0.0, 0.0}
                                                       : Vec3{0.0, 1.0, 0.0};
    Vec3 u = vecNormalized(vecCross(n, reference));
    Vec3 v = vecNormalized(vecCross(n, u));
    double p[3];
    vecStore(position, p);
    const double sector = kTwoPi / directions;
    int blocked = 0;
    for (int e = 0; e < rings; ++e) {
        double theta1 = std::acos(1.0 - static_cast<double>(e + 1) / rings);
        double theta0 = std::acos(1.0 - static_cast<double>(e) / rings);
        for (int j = 0; j < directions; ++j) {
            double theta = theta1 - nextRandom() * (theta1 - theta0);
            double phi = (nextRandom() + j) * sector;
            double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
            Vec3 d = std::cos(theta) * n + std::sin(theta) * (cosPhi * u + sinPhi * v);
            if (half && d.y < 0.0) {
                ++blocked;
                continue;
            }
            double dir[3];
            vecStore(d, dir);
            if (mp->rayCast(p, dir) > 0.0) ++blocked;
        }
    }
    return static_cast<double>(blocked) / (rings * directions);
}

double occlusionInput(int number, const LWMicropol *mp)
{
    if (!isSceneObject(mp->objID)) return 0.0;
    bool half = number >= InHalfOcclusionPreview;
    int quality = number - (half ? InHalfOcclusionPreview : InAmbientOcclusionPreview);
    Vec3 n = vecFrom(mp->wNorm), nUnit;
    vecNormalize(n, nUnit);
    int rings = kRings[quality];
    return occlusionFraction(mp, vecFrom(mp->wPos), nUnit, rings, 3 * rings, half);
}

}  // namespace velmora
