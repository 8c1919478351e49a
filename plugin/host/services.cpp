/*
 * Fetches host service tables by name and keeps them in one shared struct. The handler step must
 * come first, because it stores the global function that every request goes through. The parameter
 * and lazy steps then fill in the rest, the lazy one guarded for concurrent callers.
 */
#include "host/services.h"

#include <atomic>
#include <mutex>

namespace velmora {

Services services;

namespace {
std::atomic<bool> lazyHeld{false};
std::mutex lazyMutex;
}  // namespace

void *requestService(const char *name)
{
    return services.global ? services.global(name, GFUSE_TRANSIENT) : nullptr;
}

void acquireHandlerServices(GlobalFunc *global)
{
    // Stored before the requests, since requestService returns null without it.
    services.global = global;
    services.itemInfo = static_cast<LWItemInfo *>(requestService(LWITEMINFO_GLOBAL));
    services.sceneInfo = static_cast<LWSceneInfo *>(requestService(LWSCENEINFO_GLOBAL));
}

void acquireParamServices()
{
    // One held service is enough to skip all four requests; if all three are null, the next call
    // asks again.
    if (services.vparm || services.envelope || services.texture) return;
    services.vparm = static_cast<LWVParmFuncs *>(requestService(LWVPARMFUNCS_GLOBAL));
    services.envelope = static_cast<LWEnvelopeFuncs *>(requestService(LWENVELOPEFUNCS_GLOBAL));
    services.texture = static_cast<LWTextureFuncs *>(requestService(LWTEXTUREFUNCS_GLOBAL));
    services.channel = static_cast<LWChannelInfo *>(requestService(LWCHANNELINFO_GLOBAL));
}

void acquireLazyServices()
{
    if (lazyHeld.load(std::memory_order_acquire)) return;
    // Only the first calls can meet here; later ones return above without the lock.
    std::lock_guard<std::mutex> lock(lazyMutex);
    // A second look under the lock stops a thread that waited from repeating the requests. Without
    // a global function the flag stays false, so a later call can still succeed.
    if (lazyHeld.load(std::memory_order_relaxed) || !services.global) return;
    services.itemInfo = static_cast<LWItemInfo *>(requestService(LWITEMINFO_GLOBAL));
    services.lightInfo = static_cast<LWLightInfo *>(requestService(LWLIGHTINFO_GLOBAL));
    services.objectInfo = static_cast<LWObjectInfo *>(requestService(LWOBJECTINFO_GLOBAL));
    services.texture = static_cast<LWTextureFuncs *>(requestService(LWTEXTUREFUNCS_GLOBAL));
    services.imageList = static_cast<LWImageList *>(requestService(LWIMAGELIST_GLOBAL));
    services.vparm = static_cast<LWVParmFuncs *>(requestService(LWVPARMFUNCS_GLOBAL));
    services.envelope = static_cast<LWEnvelopeFuncs *>(requestService(LWENVELOPEFUNCS_GLOBAL));
    services.surface = static_cast<LWSurfaceFuncs *>(requestService(LWSURFACEFUNCS_GLOBAL));
    services.channel = static_cast<LWChannelInfo *>(requestService(LWCHANNELINFO_GLOBAL));
    services.objects = static_cast<LWObjectFuncs *>(requestService(LWOBJECTFUNCS_GLOBAL));
    // Set last, with release order: a thread that reads true above also sees the pointers written
    // before it.
    lazyHeld.store(true, std::memory_order_release);
}

}  // namespace velmora
