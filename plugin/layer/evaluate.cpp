#include "layer/instance.h"

namespace velmora {

// Layer shading is not composed yet: the host's own shading is left as it is.
void evaluateLayer(const LayerInstance *, LWShaderAccess *) {}

}  // namespace velmora
