// One animated, texturable host parameter owned by a LayerInstance.
#pragma once

#include "lwsdk.h"

namespace velmora {

class AnimParam {
public:
    // Makes the host parameter with the given kinds and names its channels. handle is
    // null when the host could not make the parameter.
    AnimParam(const char *name, int valueKind, int textureKind, LWChanGroupID group,
              const char *pluginName, LWSurfaceID surface);
    virtual ~AnimParam();

    AnimParam(const AnimParam &) = delete;
    AnimParam &operator=(const AnimParam &) = delete;

    // Prepares the parameter's texture for a new time (before a frame).
    void newTime(LWTime time, LWFrame frame);
    // Releases the texture's per-time data (after a frame).
    void cleanup();

    int valueKind;
    int textureKind;
    LWChanGroupID group;
    LWSurfaceID surface;
    LWVParmID handle;
};

// The event handler given to the host for every parameter; the host passes the
// parameter first and the AnimParam back as user data. Called from the host's
// interface thread.
int textureEvent(LWVParmID parm, void *userData, int eventCode, void *eventData);

// Makes the channel group `name` under the surface's own group, or at the top level.
LWChanGroupID layerChannelGroup(const char *name, LWSurfaceID surface);

}  // namespace velmora
