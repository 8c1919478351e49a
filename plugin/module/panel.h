// The options panel over one instance.
#pragma once

#include "layer/instance.h"
#include "lwsdk.h"

namespace velmora {

// Builds the panel through the panel service; null when the host cannot make one.
LWXPanelID buildPanel(LWXPanelFuncs *xpanel, LayerInstance *inst);

}  // namespace velmora
