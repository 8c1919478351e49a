#include "services/services.h"

#include "host.h"
#include "model/scene.h"
#include "panel/xpanel.h"

namespace hostsim::services {

void provideAll(Host &host)
{
    host.provide(LWSCENEINFO_GLOBAL, &host.scene().info());
    host.provide(LWITEMINFO_GLOBAL, itemInfo());
    host.provide(LWLIGHTINFO_GLOBAL, lightInfo());
    host.provide(LWOBJECTINFO_GLOBAL, objectInfo());
    host.provide(LWSURFACEFUNCS_GLOBAL, surfaceFuncs());
    host.provide(LWOBJECTFUNCS_GLOBAL, objectFuncs());
    host.provide(LWIMAGELIST_GLOBAL, imageList());
    host.provide(LWVPARMFUNCS_GLOBAL, parameters());
    host.provide(LWENVELOPEFUNCS_GLOBAL, envelopes());
    host.provide(LWCHANNELINFO_GLOBAL, channelInfo());
    host.provide(LWTEXTUREFUNCS_GLOBAL, textureFuncs());
    host.provide(LWXPANELFUNCS_GLOBAL, host.xpanel().table());
}

}  // namespace hostsim::services
