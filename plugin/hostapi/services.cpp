#include "hostapi/services.h"

#include <atomic>
#include <mutex>

namespace velmora {

Services services;
std::atomic<bool> lazyServicesHeld{false};

namespace {
std::mutex lazyMutex;
}  // namespace

void *requestService(const char *name)
{
    return services.global ? services.global(name, GFUSE_TRANSIENT) : nullptr;
}

// Whether a table has every operation the module calls in it.
bool complete(const LWItemInfo *t) { return t->first && t->next && t->param; }
bool complete(const LWSceneInfo *) { return true; }
bool complete(const LWVParmFuncs *t)
{
    return t->create && t->destroy && t->setup && t->copy && t->getVal && t->setVal && t->getTex &&
           t->initMP;
}
bool complete(const LWEnvelopeFuncs *t) { return t->createGroup; }
bool complete(const LWTextureFuncs *t)
{
    return t->newtime && t->cleanup && t->evaluate && t->setEnvGroup;
}
bool complete(const LWChannelInfo *) { return true; }
bool complete(const LWLightInfo *t) { return t->ambient && t->type && t->flags; }
bool complete(const LWObjectInfo *t) { return t->meshInfo && t->excluded; }
bool complete(const LWImageList *) { return true; }
bool complete(const LWSurfaceFuncs *t) { return t->chanGrp; }
bool complete(const LWObjectFuncs *) { return true; }
bool complete(const LWXPanelFuncs *t)
{
    return t->create && t->hint && t->describe && t->viewInst && t->setData;
}
bool complete(LWMeshInfoID mesh) { return mesh->polSize && mesh->polVertex && mesh->pntBasePos; }

namespace {

// A service as the module holds it: checked once here, so that no call site checks an
// operation. A table that lacks one the module calls is treated as not offered.
template <class Table>
void obtain(Table *&slot, const char *name)
{
    auto *table = static_cast<Table *>(requestService(name));
    slot = table && complete(table) ? table : nullptr;
}

}  // namespace

void acquireHandlerServices(GlobalFunc *global)
{
    services.global = global;
    obtain(services.itemInfo, LWITEMINFO_GLOBAL);
    obtain(services.sceneInfo, LWSCENEINFO_GLOBAL);
}

void acquireParamServices()
{
    if (services.vparm || services.envelope || services.texture) return;
    obtain(services.vparm, LWVPARMFUNCS_GLOBAL);
    obtain(services.envelope, LWENVELOPEFUNCS_GLOBAL);
    obtain(services.texture, LWTEXTUREFUNCS_GLOBAL);
    obtain(services.channel, LWCHANNELINFO_GLOBAL);
}

void acquireLazyServicesOnce()
{
    // Only the first calls can meet here; later ones return in the header without the lock.
    std::lock_guard<std::mutex> lock(lazyMutex);
    if (lazyServicesHeld.load(std::memory_order_relaxed) || !services.global) return;
    obtain(services.itemInfo, LWITEMINFO_GLOBAL);
    obtain(services.lightInfo, LWLIGHTINFO_GLOBAL);
    obtain(services.objectInfo, LWOBJECTINFO_GLOBAL);
    obtain(services.texture, LWTEXTUREFUNCS_GLOBAL);
    obtain(services.imageList, LWIMAGELIST_GLOBAL);
    obtain(services.vparm, LWVPARMFUNCS_GLOBAL);
    obtain(services.envelope, LWENVELOPEFUNCS_GLOBAL);
    obtain(services.surface, LWSURFACEFUNCS_GLOBAL);
    obtain(services.channel, LWCHANNELINFO_GLOBAL);
    obtain(services.objects, LWOBJECTFUNCS_GLOBAL);
    lazyServicesHeld.store(true, std::memory_order_release);
}

}  // namespace velmora
