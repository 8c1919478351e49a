// The gradient inputs that measure light: incidence of a picked light, and the sums of
// the shading that the scene's lights and its ambient or indirect light give the
// sample. Called per sample from any render thread; they allocate nothing and take no
// lock but cacheLock.
#pragma once

#include "gradient/item_cache.h"
#include "lwsdk.h"

namespace velmora {

// Numbers 4, 21-26: the value of that input at the sample.
double lightingInput(int number, const LWTxtrParamDesc *desc, const LWMicropol *mp,
                     const GradientTimeData *data);

}  // namespace velmora
