// Ambient and half occlusion: the blocked fraction of the hemisphere over a sample,
// from rays cast through the host. Called per sample from any render thread; they
// allocate nothing and take no lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/vecops.h"
#include "gradient/catalogue.h"
#include "lwsdk.h"

namespace velmora {

// The module's one random state word: 1 at load, never reseeded, shared by every
// thread. Each step is s * 0x5D588B65 + 1 modulo 2^32.
extern std::atomic<std::uint32_t> randomState;
constexpr std::uint32_t kRandomMultiplier = 0x5D588B65u;

// k steps of the generator at once: s_k = multiplier * s + increment, with multiplier
// a^k and increment 1 + a + ... + a^(k-1), all modulo 2^32.
struct RandomJump {
    std::uint32_t multiplier, increment;
};
constexpr RandomJump randomJump(std::uint32_t k)
{
    RandomJump j{1u, 0u};
    for (std::uint32_t i = 0; i < k; ++i)
        j = {j.multiplier * kRandomMultiplier, j.increment * kRandomMultiplier + 1u};
    return j;
}

// Rings per quality, Preview to Very High; each ring has three times as many
// directions, and each direction takes two draws.
constexpr int kOcclusionRings[] = {3, 6, 8, 10, 12};
static_assert(sizeof kOcclusionRings / sizeof kOcclusionRings[0] == kOcclusionQualityCount,
              "rings for each quality");
constexpr std::uint32_t occlusionDraws(int quality)
{
    return 2u * 3u *
           static_cast<std::uint32_t>(kOcclusionRings[quality] * kOcclusionRings[quality]);
}

// Claims the next run of the shared sequence that `jump` spans and returns the state
// before it; the caller draws the run from that copy. One compare-exchange that
// retries on conflict, so that no two claims ever overlap.
std::uint32_t claimRandomRun(const RandomJump &jump);

// One draw from a state the caller owns: advances it and returns it over 2^32, in
// [0, 1).
inline double drawRandom(std::uint32_t &state)
{
    state = state * kRandomMultiplier + 1u;
    return state / 4294967296.0;
}

// A single draw from the shared sequence, claimed as a run of one.
double nextRandom();

// Rings of equal solid angle from the normal n to the horizon at one of the five
// qualities, three times as many jittered rays per ring; with `half`, directions below
// the world's horizontal plane count as blocked uncast. Claims its draws as one run.
// Returns the blocked fraction; 0, drawing nothing, without rayCast.
double occlusionFraction(const LWMicropol *mp, const Vec3 &position, const Vec3 &n, int quality,
                         bool half);

// Numbers 27-36.
double occlusionInput(int number, const LWMicropol *mp);

}  // namespace velmora
