// The shader's evaluate: composes the layer onto one shading sample.
#pragma once

#include "layer/instance.h"
#include "lwsdk.h"

namespace velmora {

// Called for every shading sample, from any of the host's render threads.
void evaluateLayer(const LayerInstance *inst, LWShaderAccess *sa);

// The instance's values for the time set in renderTime; called in newTime, before any
// evaluate of that time (interface thread).
void fetchTimeValues(LayerInstance *inst);

}  // namespace velmora
