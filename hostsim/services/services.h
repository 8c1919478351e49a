// The service tables the module asks for by name, one adapter each: every table is
// filled by member name with functions named as the members are, and each forwards to
// the model (hostsim/model) that the tables serve. Tables are the host's for its
// lifetime; a test may put its own in front of one with Host::provide.
#pragma once

#include "lwsdk.h"
#include "model/model.h"

namespace hostsim {

class ServiceRegistry;
struct Mesh;

namespace services {

// Registers every table (and the scene-info record) under its exact name, serving
// `model` (which must outlive the service) until stopServing.
void provideAll(ServiceRegistry &registry, const Model &model);
void stopServing();
// The model the tables serve. The host's tables carry no context, so their operations
// find it here; a call with none served stops the process with a message.
const Model &served();

LWItemInfo *itemInfo();          // "LW Item Info 3"
LWLightInfo *lightInfo();        // "LW Light Info 3"
LWObjectInfo *objectInfo();      // "LW Object Info 4"
LWSurfaceFuncs *surfaceFuncs();  // "Surface Functions 2"
LWObjectFuncs *objectFuncs();    // "Scene Objects 4"
LWImageList *imageList();        // "LW Image List 3"
LWVParmFuncs *parameters();      // "LWVParmFuncs 2"
LWEnvelopeFuncs *envelopes();    // "Animation Envelopes"
LWChannelInfo *channelInfo();    // "Channel Info 2"
LWTextureFuncs *textureFuncs();  // "Texture Functions 3"

// A mesh-info handle over one mesh layer, released by its own destroy operation.
LWMeshInfoID openMeshInfo(const Mesh *mesh);

}  // namespace services
}  // namespace hostsim
