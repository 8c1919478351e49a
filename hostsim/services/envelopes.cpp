// "Animation Envelopes": channel groups, envelopes and their keys.
#include "services/services.h"

#include <cmath>

#include "io/host_forms.h"
#include "model/animation.h"

namespace hostsim::services {

namespace {

Animation &anim() { return served().animation; }
ChanGroup *asGroup(void *p) { return static_cast<ChanGroup *>(p); }
Envelope *asEnv(void *p) { return static_cast<Envelope *>(p); }

LWEnvelopeID create(LWChanGroupID group, const char *name, int type)
{
    return anim().createEnvelope(asGroup(group), name ? name : "", type);
}
void destroy(LWEnvelopeID env) { anim().destroyEnvelope(asEnv(env)); }
LWChanGroupID createGroup(LWChanGroupID parent, const char *name)
{
    if (parent && !anim().isGroup(parent)) return nullptr;
    return anim().createGroup(asGroup(parent), name ? name : "");
}
void destroyGroup(LWChanGroupID group) { anim().destroyGroup(asGroup(group)); }
// Keys with their values and shapes; called while a scene is read or written.
LWError load(LWEnvelopeID env, const LWLoadState *state)
{
    if (!anim().isEnvelope(env)) return "bad envelope";
    return loadEnvelopeForm(*asEnv(env), state);
}
LWError save(LWEnvelopeID env, const LWSaveState *state)
{
    if (!anim().isEnvelope(env)) return "bad envelope";
    return saveEnvelopeForm(*asEnv(env), state);
}
LWError copy(LWEnvelopeID to, LWEnvelopeID from)
{
    if (!anim().isEnvelope(to) || !anim().isEnvelope(from)) return "bad envelope";
    asEnv(to)->keys = asEnv(from)->keys;
    asEnv(to)->pre = asEnv(from)->pre;
    asEnv(to)->post = asEnv(from)->post;
    return nullptr;
}
double evaluate(LWEnvelopeID env, LWTime time) { return asEnv(env)->evaluate(time); }
// Key IDs are 1-based places in the envelope's time order.
LWEnvKeyframeID idOf(const Envelope *e, const Key *key)
{
    return key ? reinterpret_cast<LWEnvKeyframeID>(static_cast<std::size_t>(key - e->keys.data()) +
                                                   1)
               : nullptr;
}
LWEnvKeyframeID findKey(LWEnvelopeID env, LWTime time)
{
    Envelope *e = asEnv(env);
    return idOf(e, e->keyAt(time));
}
// Null for a time that is not finite: such a key could be neither found nor drawn.
LWEnvKeyframeID createKey(LWEnvelopeID env, LWTime time, double value)
{
    return asEnv(env)->setKey(time, value) ? findKey(env, time) : nullptr;
}
Key *keyOf(LWEnvelopeID env, LWEnvKeyframeID key)
{
    auto index = reinterpret_cast<std::size_t>(key);
    Envelope *e = asEnv(env);
    return index >= 1 && index <= e->keys.size() ? &e->keys[index - 1] : nullptr;
}
void destroyKey(LWEnvelopeID env, LWEnvKeyframeID key)
{
    std::vector<Key> &keys = asEnv(env)->keys;
    if (Key *k = keyOf(env, key)) keys.erase(keys.begin() + (k - keys.data()));
}
LWEnvKeyframeID nextKey(LWEnvelopeID env, LWEnvKeyframeID key)
{
    auto index = reinterpret_cast<std::size_t>(key);
    return index < asEnv(env)->keys.size() ? reinterpret_cast<LWEnvKeyframeID>(index + 1) : nullptr;
}
// A time that is not finite, a time another key holds (an envelope has one key at a
// time) and a shape the host has not are refused; a key given a new time moves to its
// place in time order.
int keySet(LWEnvelopeID env, LWEnvKeyframeID key, int tag, void *value)
{
    Key *k = keyOf(env, key);
    if (!k || !value) return 0;
    if (tag == LWKEY_VALUE) {
        k->value = *static_cast<double *>(value);
    } else if (tag == LWKEY_TIME) {
        double time = *static_cast<double *>(value);
        Envelope *e = asEnv(env);
        if (!std::isfinite(time)) return 0;
        if (const Key *there = e->keyAt(time); there && there != k) return 0;
        k->time = time;
        e->reorder(static_cast<std::size_t>(k - e->keys.data()));
    } else if (tag == LWKEY_SHAPE) {
        int shape = *static_cast<int *>(value);
        if (!knownShape(shape)) return 0;
        k->shape = shape;
    } else if (tag == LWKEY_TENSION) {
        k->tension = *static_cast<double *>(value);
    } else if (tag == LWKEY_CONTINUITY) {
        k->continuity = *static_cast<double *>(value);
    } else if (tag == LWKEY_BIAS) {
        k->bias = *static_cast<double *>(value);
    } else if (tag >= LWKEY_PARAM_0 && tag <= LWKEY_PARAM_3) {
        k->param[tag - LWKEY_PARAM_0] = *static_cast<double *>(value);
    } else {
        return 0;
    }
    return 1;
}
int keyGet(LWEnvelopeID env, LWEnvKeyframeID key, int tag, void *value)
{
    Key *k = keyOf(env, key);
    if (!k || !value) return 0;
    if (tag == LWKEY_VALUE)
        *static_cast<double *>(value) = k->value;
    else if (tag == LWKEY_TIME)
        *static_cast<double *>(value) = k->time;
    else if (tag == LWKEY_SHAPE)
        *static_cast<int *>(value) = k->shape;
    else if (tag == LWKEY_TENSION)
        *static_cast<double *>(value) = k->tension;
    else if (tag == LWKEY_CONTINUITY)
        *static_cast<double *>(value) = k->continuity;
    else if (tag == LWKEY_BIAS)
        *static_cast<double *>(value) = k->bias;
    else if (tag >= LWKEY_PARAM_0 && tag <= LWKEY_PARAM_3)
        *static_cast<double *>(value) = k->param[tag - LWKEY_PARAM_0];
    else
        return 0;
    return 1;
}
// An envelope's behaviours before its first key and after its last, and its key count;
// a behaviour the host has not is refused. The group is not consulted: the envelope
// knows its own.
int egSet(LWEnvelopeID env, LWChanGroupID, int tag, void *value)
{
    if (!env || !anim().isEnvelope(env) || !value) return 0;
    int b = *static_cast<int *>(value);
    if ((tag != LWENVTAG_PREBEHAVE && tag != LWENVTAG_POSTBEHAVE) || !knownBehavior(b)) return 0;
    (tag == LWENVTAG_PREBEHAVE ? asEnv(env)->pre : asEnv(env)->post) = b;
    return 1;
}
int egGet(LWEnvelopeID env, LWChanGroupID, int tag, void *value)
{
    if (!env || !anim().isEnvelope(env) || !value) return 0;
    Envelope *e = asEnv(env);
    if (tag == LWENVTAG_PREBEHAVE)
        *static_cast<int *>(value) = e->pre;
    else if (tag == LWENVTAG_POSTBEHAVE)
        *static_cast<int *>(value) = e->post;
    else if (tag == LWENVTAG_KEYCOUNT)
        *static_cast<int *>(value) = static_cast<int>(e->keys.size());
    else
        return 0;
    return 1;
}

}  // namespace

LWEnvelopeFuncs *envelopes()
{
    static LWEnvelopeFuncs table = [] {
        LWEnvelopeFuncs t{};
        t.create = create;
        t.destroy = destroy;
        t.createGroup = createGroup;
        t.destroyGroup = destroyGroup;
        t.copy = copy;
        t.load = load;
        t.save = save;
        t.evaluate = evaluate;
        t.createKey = createKey;
        t.destroyKey = destroyKey;
        t.findKey = findKey;
        t.nextKey = nextKey;
        t.keySet = keySet;
        t.keyGet = keyGet;
        t.egSet = egSet;
        t.egGet = egGet;
        return t;
    }();
    return &table;
}

}  // namespace hostsim::services
