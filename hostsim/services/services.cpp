/*
 * Connects the service tables to one model. provideAll stores the model's address and registers
 * each table under its global name; the table functions then reach the model through served.
 * stopServing clears the address, after which served aborts the process. The address is a single
 * plain global, so one model is served at a time and a second provideAll replaces the first.
 */
#include "services/services.h"

#include <cstdio>
#include <cstdlib>

#include "driver/registry.h"
#include "model/scene.h"

namespace hostsim::services {

namespace {

const Model *servedModel = nullptr;

// "LW Scene Info 3"'s renderCamera: the renderer's camera when its options name none,
// which the scene model does not; any thread.
LWItemID firstCamera(LWTime)
{
    return served().scene.cameras().empty() ? nullptr : itemId(kCameraTag, 0);
}

}  // namespace

void provideAll(ServiceRegistry &registry, const Model &model)
{
    servedModel = &model;
    // The scene's own info record is registered by address, so the function is written straight
    // into that record.
    model.scene.info().renderCamera = firstCamera;
    registry.provide(LWSCENEINFO_GLOBAL, &model.scene.info());
    registry.provide(LWITEMINFO_GLOBAL, itemInfo());
    registry.provide(LWLIGHTINFO_GLOBAL, lightInfo());
    registry.provide(LWOBJECTINFO_GLOBAL, objectInfo());
    registry.provide(LWSURFACEFUNCS_GLOBAL, surfaceFuncs());
    registry.provide(LWOBJECTFUNCS_GLOBAL, objectFuncs());
    registry.provide(LWIMAGELIST_GLOBAL, imageList());
    registry.provide(LWVPARMFUNCS_GLOBAL, parameters());
    registry.provide(LWENVELOPEFUNCS_GLOBAL, envelopes());
    registry.provide(LWCHANNELINFO_GLOBAL, channelInfo());
    registry.provide(LWTEXTUREFUNCS_GLOBAL, textureFuncs());
}

void stopServing() { servedModel = nullptr; }

const Model &served()
{
    if (!servedModel) {
        std::fprintf(stderr, "hostsim: a service was called with no Host\n");
        std::abort();
    }
    return *servedModel;
}

}  // namespace hostsim::services
