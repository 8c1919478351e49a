#include "gradient/occlusion.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

#include "common/sincos.h"
#include "gradient/catalogue.h"
#include "gradient/item_cache.h"

namespace velmora {

std::atomic<std::uint32_t> randomState{1};

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Each quality's whole evaluation as one jump, made at compile time.
template <std::size_t... Quality>
constexpr std::array<RandomJump, sizeof...(Quality)> jumpsOf(std::index_sequence<Quality...>)
{
    return {randomJump(occlusionDraws(static_cast<int>(Quality)))...};
}
constexpr auto kQualityJump = jumpsOf(std::make_index_sequence<kOcclusionQualityCount>{});

// The rings' bounding angles, acos(1 - e / rings) for e from 0 to rings, per quality:
// the library's own values, worked out once at load.
constexpr int kMaxRings = kOcclusionRings[kOcclusionQualityCount - 1];
struct RingAngles {
    double theta[kOcclusionQualityCount][kMaxRings + 1];
};
const RingAngles kRingAngles = [] {
    RingAngles a{};
    for (int q = 0; q < kOcclusionQualityCount; ++q)
        for (int e = 0; e <= kOcclusionRings[q]; ++e)
            a.theta[q][e] = std::acos(1.0 - static_cast<double>(e) / kOcclusionRings[q]);
    return a;
}();

}  // namespace

std::uint32_t claimRandomRun(const RandomJump &jump)
{
    std::uint32_t s = randomState.load(std::memory_order_relaxed);
    // A conflict reloads s; the run then starts after the other thread's.
    while (!randomState.compare_exchange_weak(s, s * jump.multiplier + jump.increment,
                                              std::memory_order_relaxed)) {
    }
    return s;
}

double nextRandom()
{
    std::uint32_t s = claimRandomRun(RandomJump{kRandomMultiplier, 1u});
    return drawRandom(s);
}

double occlusionFraction(const LWMicropol *mp, const Vec3 &position, const Vec3 &n0, int quality,
                         bool half)
{
    if (!mp->rayCast) return 0.0;
    const int rings = kOcclusionRings[quality], directions = 3 * rings;
    Vec3 n = vecNormalized(n0);
    // A tie takes X, so a zero normal gets a (zero) frame like any other.
    Vec3 reference = std::fabs(n.y) >= std::fabs(n.x) ? Vec3{1.0, 0.0, 0.0} : Vec3{0.0, 1.0, 0.0};
    Vec3 u = vecNormalized(vecCross(n, reference));
    Vec3 v = vecNormalized(vecCross(n, u));
    double p[3];
    vecStore(position, p);
    const double sector = kTwoPi / directions;
    // Every draw of this evaluation from one claimed run: the shared word is written
    // once, not twice per direction.
    std::uint32_t state = claimRandomRun(kQualityJump[quality]);
    int blocked = 0;
    const double *ringTheta = kRingAngles.theta[quality];
    for (int e = 0; e < rings; ++e) {
        const double theta1 = ringTheta[e + 1], theta0 = ringTheta[e];
        for (int j = 0; j < directions; ++j) {
            double theta = theta1 - drawRandom(state) * (theta1 - theta0);
            double phi = (drawRandom(state) + j) * sector;
            double sinPhi, cosPhi, sinTheta, cosTheta;
            sinCos(phi, sinPhi, cosPhi);
            sinCos(theta, sinTheta, cosTheta);
            Vec3 d = cosTheta * n + sinTheta * (cosPhi * u + sinPhi * v);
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
    return occlusionFraction(mp, vecFrom(mp->wPos), nUnit, quality, half);
}

}  // namespace velmora
