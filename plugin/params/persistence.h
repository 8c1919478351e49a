// The stored form of an instance in the host's scene files.
#pragma once

#include "layer/instance.h"
#include "lwsdk.h"

namespace velmora {

LWError loadInstance(LayerInstance *inst, const LWLoadState *state);
LWError saveInstance(LayerInstance *inst, const LWSaveState *state);

}  // namespace velmora
