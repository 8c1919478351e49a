// The channels the handler reports it may change, by the bits' names: every channel
// but transparency and refraction index always, and those two wherever a setting moves
// transparency.
#pragma once

#include "lwsdk.h"

namespace velmora_test {

constexpr unsigned int kFlagsOpaque = LWSHF_NORMAL | LWSHF_COLOR | LWSHF_LUMINOUS | LWSHF_DIFFUSE |
                                      LWSHF_SPECULAR | LWSHF_MIRROR | LWSHF_ROUGH |
                                      LWSHF_TRANSLUCENT | LWSHF_RAYTRACE;
constexpr unsigned int kFlagsTransparent = kFlagsOpaque | LWSHF_TRANSP | LWSHF_ETA;

}  // namespace velmora_test
