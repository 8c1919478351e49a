// Module-wide pointers to the host services, requested by name through the global
// function that the shading-server activation stored. Nothing is ever released.
#pragma once

#include <atomic>

#include "lwsdk.h"

namespace velmora {

struct Services {
    GlobalFunc *global = nullptr;

    // Requested by the shading-server activation.
    LWItemInfo *itemInfo = nullptr;
    LWSceneInfo *sceneInfo = nullptr;

    // Requested at the first parameter construction.
    LWVParmFuncs *vparm = nullptr;
    LWEnvelopeFuncs *envelope = nullptr;
    LWTextureFuncs *texture = nullptr;
    LWChannelInfo *channel = nullptr;

    // Requested on first need by the texture sample, the gradient inputs, the stored
    // forms and the surface bounds.
    LWLightInfo *lightInfo = nullptr;
    LWObjectInfo *objectInfo = nullptr;
    LWImageList *imageList = nullptr;
    LWSurfaceFuncs *surface = nullptr;
    LWObjectFuncs *objects = nullptr;
};

extern Services services;

// One request through the stored global function, mode 0; null when there is no
// global function or the host does not offer the service.
void *requestService(const char *name);

// Whether a table the host handed over has every operation the module calls in it. The
// services above are held only when they do; the panel service and a mesh-info handle,
// obtained elsewhere, are checked with these where they are obtained.
bool complete(const LWXPanelFuncs *table);
bool complete(LWMeshInfoID mesh);

// The shading-server activation: store the global function, then request
// "LW Item Info 3" and "LW Scene Info 3".
void acquireHandlerServices(GlobalFunc *global);

// At parameter construction: when none of the parameter, envelope and texture services
// is held, request those three and "Channel Info 2", in that order.
void acquireParamServices();

// The services acquired on first need, requested once, in their fixed order. Safe to
// call from render threads: after the first call it is a single atomic load, inline.
extern std::atomic<bool> lazyServicesHeld;
void acquireLazyServicesOnce();
inline void acquireLazyServices()
{
    if (!lazyServicesHeld.load(std::memory_order_acquire)) acquireLazyServicesOnce();
}

}  // namespace velmora
