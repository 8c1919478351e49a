/*
 * Emulates the host's parameter service: a table of plain functions for plug-ins, and the Params
 * class that owns the parameters behind the handles. The plain functions find the current host's
 * Params or cast a handle straight to its Param. Creation and destruction go through Params, which
 * keeps the live parameters in a list guarded by a mutex. A parameter has fixed values and may
 * have envelopes and a texture; evaluation prefers the envelope to the fixed value, then applies
 * the texture if a sample is given.
 */
#include "params.h"

#include <algorithm>
#include <cstring>

#include "animation.h"
#include "host.h"
#include "io/host_forms.h"
#include "textures.h"

namespace hostsim {

// One component keeps the bare channel name; with three, "Tint" becomes "Tint.R", "Tint.G" and
// "Tint.B". The index must then be 0 to 2.
std::string Param::componentName(int c) const
{
    if (components == 1) return channelName;
    static const char *suffix[3] = {".R", ".G", ".B"};
    return channelName + suffix[c];
}

namespace {

// The service functions carry no host argument, so they depend on Host::current() being the host
// that made the parameter.
Params &params() { return Host::current().params(); }

bool validKinds(int envType, int texType)
{
    bool env = envType == LWVP_FLOAT || envType == LWVP_PERCENT || envType == LWVP_DIST ||
               envType == LWVP_ANGLE || envType == LWVP_COLOR;
    // The range test relies on the texture kinds being numbered without gaps between these two
    // constants.
    bool tex = texType >= LWVPDT_NOTXTR && texType <= LWVPDT_DISPLACEMENT;
    return env && tex;
}

LWVParmID vpCreate(int envType, int texType) { return params().create(envType, texType); }
void vpDestroy(LWVParmID p) { params().destroy(Params::of(p)); }
// Names the parameter's channels and places them in a group; interface thread.
void vpSetup(LWVParmID id, const char *channelName, LWChanGroupID group, LWTxtrContextID gc,
             LWVParmEventFunc *eventFunc, const char *pluginName, void *userData)
{
    Param *p = Params::of(id);
    p->isSetUp = true;
    p->channelName = channelName ? channelName : "";
    p->group = static_cast<ChanGroup *>(group);
    p->context = static_cast<TextureContext *>(gc);
    p->eventFunc = eventFunc;
    p->pluginName = pluginName ? pluginName : "";
    p->userData = userData;
    // Envelopes made before setup move into the named channels.
    for (int c = 0; c < p->components; ++c) {
        if (!p->env[c]) continue;
        p->env[c]->name = p->componentName(c);
    }
}
LWError vpCopy(LWVParmID to, LWVParmID from)
{
    if (!params().isParam(to) || !params().isParam(from)) return "not a parameter";
    params().copy(Params::of(to), Params::of(from));
    return nullptr;
}
// The host's own stored form of the parameter; called while a scene is read or written.
LWError vpLoad(LWVParmID id, const LWLoadState *state)
{
    if (!params().isParam(id)) return "not a parameter";
    return loadParamForm(Host::current(), *Params::of(id), state);
}
LWError vpSave(LWVParmID id, const LWSaveState *state)
{
    if (!params().isParam(id)) return "not a parameter";
    return saveParamForm(*Params::of(id), state);
}
// Called from render threads: reads only.
double vpGetVal(LWVParmID id, LWTime time, LWMicropol *mp, double *result)
{
    const Param *p = Params::of(id);
    double v[3];
    // Three numbers are prepared even for a one-component parameter, because the texture's
    // composite takes three. Only the parameter's own components are written to result, so one
    // double is enough room for a scalar.
    for (int c = 0; c < 3; ++c) v[c] = p->env[c] ? p->env[c]->evaluate(time) : p->value[c];
    if (p->texture && mp) {
        double out[3];
        p->texture->composite(mp, v, out);
        for (int c = 0; c < 3; ++c) v[c] = out[c];
    }
    for (int c = 0; c < p->components; ++c) result[c] = v[c];
    return v[0];
}
int vpSetVal(LWVParmID id, double *value)
{
    Param *p = Params::of(id);
    // Changes the fixed values alone; a component that has an envelope goes on evaluating from it.
    for (int c = 0; c < p->components; ++c) p->value[c] = value[c];
    return p->components;
}
int vpGetState(LWVParmID id) { return Params::of(id)->state; }
void vpSetState(LWVParmID id, int state)
{
    // The texture bit follows the texture itself; only the host changes it.
    Param *p = Params::of(id);
    p->state = (state & ~LWVPSF_TEX) | (p->state & LWVPSF_TEX);
}
void vpGetEnv(LWVParmID id, LWEnvelopeID env[3])
{
    Param *p = Params::of(id);
    // Three entries are written whatever the component count, null where there is no envelope, so
    // the caller's array needs room for three.
    for (int c = 0; c < 3; ++c) env[c] = p->env[c];
}
LWTextureID vpGetTex(LWVParmID id) { return Params::of(id)->texture; }
// Writes the newest host's whole sample whatever the plug-in declared, so that a
// sample too short for it overflows here, where the address sanitizer sees it.
void vpInitMP(LWMicropol *mp)
{
    std::memset(static_cast<void *>(mp), 0, kNewestMicropolSize);
    mp->oScl[0] = mp->oScl[1] = mp->oScl[2] = 1.0;
}
}  // namespace

Params::Params(Host &host) : host_(host)
{
    funcs_.create = vpCreate;
    funcs_.destroy = vpDestroy;
    funcs_.setup = vpSetup;
    funcs_.copy = vpCopy;
    funcs_.load = vpLoad;
    funcs_.save = vpSave;
    funcs_.getVal = vpGetVal;
    funcs_.setVal = vpSetVal;
    funcs_.getState = vpGetState;
    funcs_.setState = vpSetState;
    funcs_.editEnv = nullptr;  // interactive editors are not emulated
    funcs_.getEnv = vpGetEnv;
    funcs_.editTex = nullptr;
    funcs_.getTex = vpGetTex;
    funcs_.initMP = vpInitMP;
    host_.provide(LWVPARMFUNCS_GLOBAL, &funcs_);
}

// destroy() takes the parameter off live_, so the list shrinks with each pass and the loop ends.
Params::~Params()
{
    while (!live_.empty()) destroy(live_.back());
}

Param *Params::create(int envType, int texType)
{
    if (!validKinds(envType, texType)) return nullptr;
    // failAfter_ counts the creations that may still succeed; a negative number sets no limit.
    // With 2, two calls succeed and the third returns null. Invalid kinds are refused earlier and
    // use up none of the count.
    if (failAfter_ == 0) return nullptr;
    if (failAfter_ > 0) --failAfter_;
    auto *p = new Param();
    p->envType = envType;
    p->texType = texType;
    p->components = envType == LWVP_COLOR ? 3 : 1;
    std::lock_guard<std::mutex> lock(mutex_);
    live_.push_back(p);
    return p;
}

void Params::destroyEnvelopes(Param *p)
{
    // The loop variable refers to the slot itself, so setting it to null leaves no stale pointer
    // in the parameter.
    for (Envelope *&env : p->env) {
        if (env) host_.animation().destroyEnvelope(env);
        env = nullptr;
    }
    p->state &= ~LWVPSF_ENV;
}

void Params::destroyTexture(Param *p)
{
    if (p->texture) host_.textures().destroy(p->texture);
    p->texture = nullptr;
    p->state &= ~LWVPSF_TEX;
}

void Params::destroy(Param *p)
{
    {
        // Lookup and removal share one lock, so of two threads destroying the same parameter just
        // one finds it and deletes it. A pointer not in the list is never dereferenced. The lock
        // is released before the envelopes and texture go.
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = std::find(live_.begin(), live_.end(), p);
        if (it == live_.end()) return;
        live_.erase(it);
    }
    destroyEnvelopes(p);
    destroyTexture(p);
    delete p;
}

bool Params::isParam(const void *p) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return std::find(live_.begin(), live_.end(), p) != live_.end();
}

Envelope *Params::setKeys(LWVParmID id, int component,
                          const std::vector<std::pair<double, double>> &keys)
{
    Param *p = of(id);
    if (component < 0 || component >= p->components) return nullptr;
    // An existing envelope is reused and its keys replaced, so handles to it stay good.
    if (!p->env[component])
        p->env[component] =
            host_.animation().createEnvelope(p->group, p->componentName(component));
    p->env[component]->keys.clear();
    for (const auto &key : keys) p->env[component]->setKey(key.first, key.second);
    p->state |= LWVPSF_ENV;
    return p->env[component];
}

Texture *Params::attachTexture(LWVParmID id)
{
    Param *p = of(id);
    if (p->texType == LWVPDT_NOTXTR) return nullptr;
    if (!p->texture) {
        p->texture = host_.textures().create(p->texType, p->channelName, p->context, p->userData);
        // The texture and its state bit are set before the event goes out, so the plug-in can ask
        // for both inside its callback. Attaching again returns the same texture with no event.
        p->state |= LWVPSF_TEX;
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

void Params::copy(Param *to, const Param *from)
{
    for (int c = 0; c < 3; ++c) to->value[c] = from->value[c];
    destroyEnvelopes(to);
    // Copies the components both sides have: from a color to a scalar, the first alone. The
    // envelopes are new ones with copied keys, so later edits on one side do not reach the other.
    for (int c = 0; c < to->components && c < from->components; ++c) {
        if (!from->env[c]) continue;
        to->env[c] = host_.animation().createEnvelope(to->group, to->componentName(c),
                                                      from->env[c]->type);
        to->env[c]->keys = from->env[c]->keys;
        to->state |= LWVPSF_ENV;
    }
    destroyTexture(to);
    // The target has already lost its own texture, even if the source has none. The plug-in hears
    // of the new texture before the source's content is copied into it.
    if (from->texture && to->texType != LWVPDT_NOTXTR) {
        to->texture = host_.textures().create(to->texType, to->channelName, to->context,
                                              to->userData);
        if (to->eventFunc) to->eventFunc(to, to->userData, LWVPEC_TEXNEW, nullptr);
        host_.textures().copyInto(to->texture, from->texture);
        to->state |= LWVPSF_TEX;
    }
}

std::vector<Param *> Params::all() const
{
    // The caller gets a copy of the list and can walk it without the lock, but the pointers still
    // belong to Params and end with destroy().
    std::lock_guard<std::mutex> lock(mutex_);
    return live_;
}

int Params::liveCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(live_.size());
}

}  // namespace hostsim
