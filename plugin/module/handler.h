// The shading handler's own operations that tests read directly.
#pragma once

#include "layer/instance.h"

namespace velmora {

// The channels the shader may change, as the handler's flags report them.
unsigned int shaderFlags(const LayerInstance *inst);

}  // namespace velmora
