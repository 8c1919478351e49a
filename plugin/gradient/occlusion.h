// Ambient and half occlusion: the blocked fraction of the hemisphere over a sample,
// from rays cast through the host. Called per sample from any render thread; they
// allocate nothing and take no lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/vecops.h"
#include "lwsdk.h"

namespace velmora {

// The module's one random state word: 1 at load, never reseeded, shared by every
// thread.
extern std::atomic<std::uint32_t> randomState;

// Advances the state (s * 0x5D588B65 + 1) and returns it over 2^32, in [0, 1). Load and
// exchange are atomic but not one step: two threads may draw the same value.
double nextRandom();

// Rings of equal solid angle from the normal n to the horizon, `directions` jittered
// rays per ring; with `half`, directions below the world's horizontal plane count as
// blocked uncast. Returns the blocked fraction; 0 without rayCast.
double occlusionFraction(const LWMicropol *mp, const Vec3 &position, const Vec3 &n,
                         int rings, int directions, bool half);

// Numbers 27-36.
double occlusionInput(int number, const LWMicropol *mp);

}  // namespace velmora
