#include "params/persistence.h"

namespace velmora {

// The stored form is not written yet: instances keep their settings only in memory.
LWError loadInstance(LayerInstance *, const LWLoadState *) { return nullptr; }
LWError saveInstance(LayerInstance *, const LWSaveState *) { return nullptr; }

}  // namespace velmora
