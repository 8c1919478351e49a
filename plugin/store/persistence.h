// The stored form of an instance in the host's scene files: the format version, then
// one data-layer table of every setting, each item named by the setting's key.
#pragma once

#include "layer/instance.h"
#include "lwsdk.h"

namespace velmora {

// The handler's load and save; both always return no error. Load reads nothing when
// the stored version is not this one's, and changes only what the file carries.
LWError loadInstance(LayerInstance *inst, const LWLoadState *state);
LWError saveInstance(LayerInstance *inst, const LWSaveState *state);

}  // namespace velmora
