/*
 * Makes, looks up, copies and frees parameters, and keeps each one's envelopes and texture in step
 * with its state bits. A parameter is registered under a rising number in two maps, one by number
 * and one by address, and mutex_ guards both together. Envelopes and textures come from animation_
 * and textures_ and are given back there, so both must outlive this object. Owners hear of new
 * textures and size requests through their event function, when they set one.
 */
#include "model/params.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "model/animation.h"
#include "model/textures.h"

namespace hostsim {

std::string Param::componentName(int c) const
{
    // A single-component parameter ignores c; for a color c must be 0 to 2, so "Tint" with c = 1
    // gives "Tint.G".
    if (components == 1) return channelName;
    static const char *suffix[3] = {".R", ".G", ".B"};
    return channelName + suffix[c];
}

namespace {

bool validKinds(int envType, int texType)
{
    bool env = envType == LWVP_FLOAT || envType == LWVP_PERCENT || envType == LWVP_DIST ||
               envType == LWVP_ANGLE || envType == LWVP_COLOR;
    bool tex = texType >= LWVPDT_NOTXTR && texType <= LWVPDT_DISPLACEMENT;
    return env && tex;
}

}  // namespace

Params::Params(Animation &animation, Textures &textures)
    : animation_(animation), textures_(textures)
{
}

Params::~Params()
{
    while (!live_.empty()) destroy(live_.rbegin()->second);
}

Param *Params::create(int envType, int texType)
{
    if (!validKinds(envType, texType)) return nullptr;
    // A negative count means no limit. After failCreateAfter(2) two calls succeed and the third
    // returns null; kinds refused above do not use up the count.
    if (failAfter_ == 0) return nullptr;
    if (failAfter_ > 0) --failAfter_;
    auto *p = new Param();
    p->envType = envType;
    p->texType = texType;
    p->components = envType == LWVP_COLOR ? 3 : 1;
    std::lock_guard<std::mutex> lock(mutex_);
    // Both maps must get the same number, so next_ rises only in the second insertion.
    live_.emplace(next_, p);
    known_.emplace(p, next_++);
    return p;
}

void Params::destroyEnvelopes(Param *p)
{
    for (Envelope *&env : p->env) {
        if (env) animation_.destroyEnvelope(env);
        env = nullptr;
    }
    // The bit goes with the last envelope, as setKeys and copy set it again when they make one.
    p->state &= ~LWVPSF_ENV;
}

void Params::destroyTexture(Param *p)
{
    if (p->texture) textures_.destroy(p->texture);
    p->texture = nullptr;
    p->state &= ~LWVPSF_TEX;
}

void Params::destroy(Param *p)
{
    {
        // The lookup and both removals share one lock, and an address not registered is left
        // alone. The lock ends before the envelopes and texture are freed, because the mutex is
        // not recursive and isParam or destroy would block if reached from there.
        std::lock_guard<std::mutex> lock(mutex_);
        auto known = known_.find(p);
        if (known == known_.end()) return;
        live_.erase(known->second);
        known_.erase(known);
    }
    destroyEnvelopes(p);
    destroyTexture(p);
    delete p;
}

bool Params::isParam(const void *p) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return known_.count(p) != 0;
}

Envelope *Params::setKeys(LWVParmID id, int component, const std::vector<Key> &keys)
{
    Param *p = of(id);
    if (component < 0 || component >= p->components) return nullptr;
    if (!p->env[component])
        p->env[component] = animation_.createEnvelope(p->group, p->componentName(component));
    p->env[component]->setKeys(keys);
    p->state |= LWVPSF_ENV;
    return p->env[component];
}

Texture *Params::attachTexture(LWVParmID id)
{
    Param *p = of(id);
    if (p->texType == LWVPDT_NOTXTR) return nullptr;
    if (!p->texture) {
        p->texture = textures_.create(p->texType, p->channelName, p->context, p->userData);
        p->state |= LWVPSF_TEX;
        // The owner is told once per texture, after the pointer and state bit are set; a repeated
        // call just returns the existing texture.
        if (p->eventFunc) p->eventFunc(p, p->userData, LWVPEC_TEXNEW, nullptr);
    }
    return p->texture;
}

void Params::detachTexture(LWVParmID id) { destroyTexture(of(id)); }

int Params::autoSize(LWVParmID id, double box[6])
{
    Param *p = of(id);
    if (!p->eventFunc) return 0;
    return p->eventFunc(p, p->userData, LWVPEC_TXAUTOSIZE, box);
}

bool Params::autoSizeLayer(LWVParmID id, TextureLayer *layer)
{
    Param *p = of(id);
    if (!p->eventFunc || !layer || layer->owner != p->texture) return false;
    // A box the owner leaves untouched reads as no box.
    double box[6];
    for (int axis = 0; axis < 3; ++axis) {
        box[2 * axis] = std::numeric_limits<double>::quiet_NaN();
        box[2 * axis + 1] = box[2 * axis];
    }
    autoSize(id, box);
    // NaN left in any bound fails here, as does a low bound above its high one; equal bounds pass
    // and give size 0. The layer is written only after all three axes pass.
    for (int axis = 0; axis < 3; ++axis)
        if (!std::isfinite(box[2 * axis]) || !std::isfinite(box[2 * axis + 1]) ||
            box[2 * axis] > box[2 * axis + 1])
            return false;
    for (int axis = 0; axis < 3; ++axis) {
        // Bounds 1 and 3 give centre 2 and size 2.
        layer->center[axis] = (box[2 * axis] + box[2 * axis + 1]) / 2;
        layer->size[axis] = box[2 * axis + 1] - box[2 * axis];
    }
    return true;
}

void Params::copy(Param *to, const Param *from)
{
    for (int c = 0; c < 3; ++c) to->value[c] = from->value[c];
    destroyEnvelopes(to);
    // Only components both sides have are copied: a color copied to a scalar passes on its first
    // envelope alone.
    for (int c = 0; c < to->components && c < from->components; ++c) {
        if (!from->env[c]) continue;
        to->env[c] = animation_.createEnvelope(to->group, to->componentName(c), from->env[c]->type);
        to->env[c]->keys = from->env[c]->keys;
        to->state |= LWVPSF_ENV;
    }
    destroyTexture(to);
    if (from->texture && to->texType != LWVPDT_NOTXTR) {
        to->texture = textures_.create(to->texType, to->channelName, to->context, to->userData);
        // The owner hears of the texture while it is still empty; the source's contents are copied
        // in afterwards.
        if (to->eventFunc) to->eventFunc(to, to->userData, LWVPEC_TEXNEW, nullptr);
        textures_.copyInto(to->texture, from->texture);
        to->state |= LWVPSF_TEX;
    }
}

std::vector<Param *> Params::all() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The list is a snapshot: a parameter destroyed after the return leaves a dangling pointer in
    // it.
    std::vector<Param *> all;
    all.reserve(live_.size());
    for (const auto &entry : live_) all.push_back(entry.second);
    return all;
}

int Params::liveCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(live_.size());
}

}  // namespace hostsim
