// The mask as a height field: tilts the normal against the windowed mask's gradient.
#pragma once

#include "common/vecops.h"
#include "layer/instance.h"

namespace velmora {

// Probes the mask one step along each object axis from the shading point (leaving the
// sample's positions at the last probe), tilts sa->wNorm and returns the offset G that
// the layer bump subtracts once more. rawMask is the mask before the clip window.
// A probe step of 0 (or not finite) leaves wNorm as it was and returns G = 0.
Vec3 maskBump(const LayerInstance *inst, LWShaderAccess *sa, LWMicropol *mp, double rawMask);

}  // namespace velmora
