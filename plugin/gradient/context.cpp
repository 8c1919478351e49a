#include "gradient/context.h"

#include "host/services.h"

namespace velmora {

namespace {
GradientModuleState state;
}

GradientModuleState &gradientState() { return state; }

GradientModuleState::GradientModuleState() = default;

GradientModuleState::~GradientModuleState()
{
    if (!context || !services.global) return;
    auto *tf = static_cast<LWTextureFuncs *>(services.global(LWTEXTUREFUNCS_GLOBAL, 0));
    if (tf) tf->contextDestroy(context);
    context = nullptr;
}

LWTxtrContextID gradientContext()
{
    acquireLazyServices();
    // The catalogue of extra inputs is not registered yet, so no context is made and
    // the parameters' textures are set up without extra inputs.
    return state.context;
}

}  // namespace velmora
