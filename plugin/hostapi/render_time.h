// The time of the frame being rendered: newTime stores it (interface thread, before any
// evaluate of the frame) and every parameter is evaluated at it, from any render thread.
#pragma once

namespace velmora {

inline double renderTime = 0.0;

}  // namespace velmora
