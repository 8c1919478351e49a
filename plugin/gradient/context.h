// The texture context that offers the extra gradient inputs to the textures of the
// module's parameters, and the three callbacks through which the host computes them.
#pragma once

#include "lwsdk.h"

namespace velmora {

// The module's texture context, made with its inputs at the first request that finds
// the texture service; null (and tried again next time) while the service or the
// context cannot be had. Acquires the lazily held services first. Called when a
// parameter is set up, on the host's main thread.
LWTxtrContextID gradientContext();

// At module unload: destroys the context through the texture service asked for
// afresh; nothing is done when the host no longer offers it.
void destroyGradientContext();

// The host's callbacks. paramTime runs once per gradient layer and time, paramEvaluate
// per sample from any render thread (allocating nothing), paramCleanup when the host
// is done with paramTime's record.
double paramEvaluate(LWTxtrParamDesc *desc, int number, LWMicropol *mp, void *data);
void *paramTime(void *userData, LWTxtrParamDesc *desc, int number, LWTime time, LWFrame frame);
void paramCleanup(LWTxtrParamDesc *desc, int number, void *data);

}  // namespace velmora
