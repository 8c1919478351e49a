// What the occlusion benchmarks share: the inputs by quality, the directions one
// evaluation casts (recorded on the way to the host's own rayCast), those rays cast
// again alone for the floor, and a caster that answers at once.
#pragma once

#include <array>
#include <vector>

#include "lwtexture.h"

namespace velmora_bench {

inline const char *const kOcclusion[5] = {"Ambient Occlusion (Preview)", "Ambient Occlusion (Low)",
                                          "Ambient Occlusion (Medium)", "Ambient Occlusion (High)",
                                          "Ambient Occlusion (Very High)"};

using Rays = std::vector<std::array<double, 3>>;

// A sample's rayCast that notes each direction before the host answers it. One
// recording at a time: the benchmarks make theirs while setting up, on one thread.
struct RayRecorder {
    static inline Rays *recording = nullptr;
    static inline LWRayCastFunc *hostCast = nullptr;
    static double cast(const LWDVector pos, const LWDVector dir)
    {
        recording->push_back({dir[0], dir[1], dir[2]});
        return hostCast(pos, dir);
    }
    // The sample's casts from now on are noted in `rays`.
    static void attach(LWMicropol &mp, Rays &rays)
    {
        recording = &rays;
        hostCast = mp.rayCast;
        mp.rayCast = cast;
    }
};

// The floor: the same rays through the sample's rayCast with nothing else.
inline int castAll(const LWMicropol &mp, const Rays &rays)
{
    int hits = 0;
    for (const auto &dir : rays)
        if (mp.rayCast(mp.wPos, dir.data()) > 0.0) ++hits;
    return hits;
}

inline double missAtOnce(const LWDVector, const LWDVector) { return -1.0; }

}  // namespace velmora_bench
