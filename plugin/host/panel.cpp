#include "host/panel.h"

namespace velmora {

LWXPanelID buildPanel(LWXPanelFuncs *, LayerInstance *)
{
    // The panel's tables are not declared yet: no panel is made.
    return nullptr;
}

}  // namespace velmora
