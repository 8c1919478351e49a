// The gradient inputs that depend on the sample's geometry, a picked item's position
// and axes, and a vertex map. Called per sample from any render thread; they allocate
// nothing and take no lock but cacheLock.
#pragma once

#include "gradient/item_cache.h"
#include "lwsdk.h"

namespace velmora {

// Numbers 1-3, 5-20: the value of that input at the sample.
double geometricInput(int number, const LWTxtrParamDesc *desc, const LWMicropol *mp,
                      const GradientTimeData *data);

}  // namespace velmora
