// The shader's evaluate: composes the layer onto one shading sample.
#pragma once

#include "layer/instance.h"
#include "lwsdk.h"

namespace velmora {

// Called for every shading sample, from any of the host's render threads.
void evaluateLayer(const LayerInstance *inst, LWShaderAccess *sa);

}  // namespace velmora
