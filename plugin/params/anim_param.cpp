/*
 * Makes a host parameter, gives it its channel group and texture handler, and destroys it with the
 * object. The constructor hands its own address to the host as user data, so textureEvent gets
 * back the object an event concerns, and the object must stay where it is while the handle lives.
 * The two per-frame methods reach the texture through the handle and need a parameter whose
 * creation succeeded.
 */
#include "params/anim_param.h"

#include <cstdint>
#include <cstdio>

#include "gradient/context.h"
#include "hostapi/services.h"
#include "params/surface_bounds.h"

namespace velmora {

AnimParam::AnimParam(const char *name, int valueKind_, int textureKind_, LWChanGroupID group_,
                     const char *pluginName, LWSurfaceID surface_)
    : valueKind(valueKind_),
      textureKind(textureKind_),
      group(group_),
      surface(surface_),
      handle(nullptr)
{
    acquireParamServices();
    // Both early returns leave handle null, which the destructor, saveParam and loadParam test
    // before they use it.
    if (!services.vparm) return;
    handle = services.vparm->create(valueKind, textureKind);
    if (!handle) return;

    LWTxtrContextID context = textureKind == LWVPDT_NOTXTR ? nullptr : gradientContext();
    if (valueKind == LWVP_COLOR) {
        // The low 32 bits of the address keep names unique among live parameters in
        // practice; the name only has to tell the channels of two colors apart.
        char channel[64];
        // The suffix takes nine characters, so a name of up to 54 fits whole beside it in the 63
        // usable ones.
        std::snprintf(channel, sizeof channel, "%s_%08x", name,
                      static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(this)));
        // The subgroup goes to setup alone. The member group keeps the parent, and that is what
        // textureEvent later gives to a new texture.
        LWChanGroupID sub =
            services.envelope ? services.envelope->createGroup(group, channel) : nullptr;
        services.vparm->setup(handle, channel, sub, context, textureEvent, pluginName, this);
    } else {
        services.vparm->setup(handle, name, group, context, textureEvent, pluginName, this);
    }
    // Three values, because a color has three components.
    double zero[3] = {0.0, 0.0, 0.0};
    services.vparm->setVal(handle, zero);
}

AnimParam::~AnimParam()
{
    if (handle && services.vparm) services.vparm->destroy(handle);
}

void AnimParam::newTime(LWTime time, LWFrame frame)
{
    LWTextureID tex = services.vparm->getTex(handle);
    if (tex && services.texture) services.texture->newtime(tex, time, frame);
}

void AnimParam::cleanup()
{
    LWTextureID tex = services.vparm->getTex(handle);
    if (tex && services.texture) services.texture->cleanup(tex);
}

int textureEvent(LWVParmID, void *userData, int eventCode, void *eventData)
{
    auto *param = static_cast<AnimParam *>(userData);
    if (eventCode == LWVPEC_TXAUTOSIZE) {
        double *box = static_cast<double *>(eventData);
        // The result of surfaceBounds needs no test: when it counts nothing it has already filled
        // the box with the fallback.
        if (param->surface)
            surfaceBounds(param->surface, box);
        else
            fallbackBox(box);
    } else if (eventCode == LWVPEC_TEXNEW) {
        LWTextureID tex = param->group ? services.vparm->getTex(param->handle) : nullptr;
        if (tex && services.texture) services.texture->setEnvGroup(tex, param->group);
    }
    return 1;
}

LWChanGroupID layerChannelGroup(const char *name, LWSurfaceID surface)
{
    acquireLazyServices();
    if (!services.envelope) return nullptr;
    LWChanGroupID parent = nullptr;
    // Without a surface or the surface service, parent stays null and the group is made at the top
    // level.
    if (surface && services.surface) parent = services.surface->chanGrp(surface);
    return services.envelope->createGroup(parent, name);
}

}  // namespace velmora
