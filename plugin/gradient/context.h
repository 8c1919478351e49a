// Module-wide state of the gradient inputs: the texture-context slot, the lock over
// the per-time item caches and the random generator's state word.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "lwsdk.h"

namespace velmora {

// The texture context that the parameters' textures are given, or null when none
// can be made. Makes sure the lazily acquired services are held first.
LWTxtrContextID gradientContext();

struct GradientModuleState {
    GradientModuleState();
    ~GradientModuleState();  // at module unload: destroys the texture context

    LWTxtrContextID context = nullptr;
    std::mutex cacheLock;
    std::atomic<std::uint32_t> randomState{1};
};

GradientModuleState &gradientState();

}  // namespace velmora
