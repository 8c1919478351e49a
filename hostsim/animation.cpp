/*
 * Keeps the host's animation data, a tree of channel groups holding keyframed envelopes, and
 * offers it to plug-ins through two tables of C callbacks. Animation owns the groups and
 * envelopes; a plug-in's handles are plain pointers to them, which the callbacks cast back,
 * reaching the owner through Host::current(). The constructor fills both tables and gives them to
 * the host. The Animation methods that create, move, remove or look up objects lock mutex_, which
 * is not recursive, so none may call another while holding it. Evaluation relies on each
 * envelope's keys being sorted by time.
 */
#include "animation.h"

#include <algorithm>

#include "host.h"
#include "io/host_forms.h"

namespace hostsim {

// Before the first key and after the last one the end values hold; an envelope without keys gives
// 0. In between, the first key at or after the time closes the segment. With keys (0, 10) and (2,
// 20), time 0.5 gives t = 0.25 and the result 12.5.
double Envelope::evaluate(double time) const
{
    if (keys.empty()) return 0.0;
    if (time <= keys.front().time) return keys.front().value;
    if (time >= keys.back().time) return keys.back().value;
    for (std::size_t i = 1; i < keys.size(); ++i) {
        const Key &a = keys[i - 1];
        const Key &b = keys[i];
        if (time > b.time) continue;
        // The shape of the segment's starting key decides how it runs. The equal-time test also
        // keeps the division below from dividing by zero.
        if (a.shape == SHAPE_STEP || b.time == a.time) return a.value;
        double t = (time - a.time) / (b.time - a.time);
        return a.value + (b.value - a.value) * t;
    }
    return keys.back().value;
}

// Times are unique among keys set here: an exactly equal time overwrites the key in place, and a
// new time is appended and sorted in, which evaluate() depends on.
void Envelope::setKey(double time, double value, int shape)
{
    for (Key &key : keys) {
        if (key.time == time) {
            key.value = value;
            key.shape = shape;
            return;
        }
    }
    keys.push_back({time, value, shape});
    std::sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) { return a.time < b.time; });
}

namespace {

// The callbacks carry no context argument, so the Animation has to be found through the current
// host.
Animation &anim() { return Host::current().animation(); }
ChanGroup *asGroup(void *p) { return static_cast<ChanGroup *>(p); }
Envelope *asEnv(void *p) { return static_cast<Envelope *>(p); }

LWEnvelopeID envCreate(LWChanGroupID group, const char *name, int type)
{
    // A null name becomes an empty one, because a std::string must not be built from a null
    // pointer.
    return anim().createEnvelope(asGroup(group), name ? name : "", type);
}
void envDestroy(LWEnvelopeID env) { anim().destroyEnvelope(asEnv(env)); }
LWChanGroupID envCreateGroup(LWChanGroupID parent, const char *name)
{
    // A null parent asks for a top-level group; a parent that is given must be a live group.
    if (parent && !anim().isGroup(parent)) return nullptr;
    return anim().createGroup(asGroup(parent), name ? name : "");
}
void envDestroyGroup(LWChanGroupID group) { anim().destroyGroup(asGroup(group)); }
LWError envCopy(LWEnvelopeID to, LWEnvelopeID from)
{
    if (!anim().isEnvelope(to) || !anim().isEnvelope(from)) return "bad envelope";
    // Only the keys are copied; the target keeps its own name, type and group.
    asEnv(to)->keys = asEnv(from)->keys;
    return nullptr;
}
LWError envLoad(LWEnvelopeID env, const LWLoadState *state)
{
    if (!anim().isEnvelope(env)) return "bad envelope";
    return loadEnvelopeForm(*asEnv(env), state);
}
LWError envSave(LWEnvelopeID env, const LWSaveState *state)
{
    if (!anim().isEnvelope(env)) return "bad envelope";
    return saveEnvelopeForm(*asEnv(env), state);
}
double envEvaluate(LWEnvelopeID env, LWTime time) { return asEnv(env)->evaluate(time); }
// A key's ID is its position plus one, which leaves null free to mean no key. The position is
// looked up after setKey() because the sort decides it: adding time 0.5 to keys at 0, 1 and 2
// returns ID 2, and the key at 1 moves from ID 2 to ID 3.
LWEnvKeyframeID envCreateKey(LWEnvelopeID env, LWTime time, double value)
{
    Envelope *e = asEnv(env);
    e->setKey(time, value);
    for (std::size_t i = 0; i < e->keys.size(); ++i)
        if (e->keys[i].time == time) return reinterpret_cast<LWEnvKeyframeID>(i + 1);
    return nullptr;
}
// Turns an ID back into a key, with null for an ID of 0 or one past the end. The pointer lasts
// only until the key list is next changed.
Key *keyOf(LWEnvelopeID env, LWEnvKeyframeID key)
{
    auto index = reinterpret_cast<std::size_t>(key);
    Envelope *e = asEnv(env);
    return index >= 1 && index <= e->keys.size() ? &e->keys[index - 1] : nullptr;
}
void envDestroyKey(LWEnvelopeID env, LWEnvKeyframeID key)
{
    // Erasing closes the gap, so the IDs of all later keys drop by one.
    if (keyOf(env, key))
        asEnv(env)->keys.erase(asEnv(env)->keys.begin() +
                               static_cast<long>(reinterpret_cast<std::size_t>(key) - 1));
}
LWEnvKeyframeID envFindKey(LWEnvelopeID env, LWTime time)
{
    Envelope *e = asEnv(env);
    for (std::size_t i = 0; i < e->keys.size(); ++i)
        if (e->keys[i].time == time) return reinterpret_cast<LWEnvKeyframeID>(i + 1);
    return nullptr;
}
// A null key counts as index 0 and so yields the first key, which lets a caller start a walk with
// null. Three keys give 1, 2, 3 and then null.
LWEnvKeyframeID envNextKey(LWEnvelopeID env, LWEnvKeyframeID key)
{
    auto index = reinterpret_cast<std::size_t>(key);
    return index < asEnv(env)->keys.size() ? reinterpret_cast<LWEnvKeyframeID>(index + 1)
                                           : nullptr;
}
// The tag fixes what value must point to: a double for value and time, an int for the shape. An
// unknown tag returns 0 and changes nothing.
int envKeySet(LWEnvelopeID env, LWEnvKeyframeID key, int tag, void *value)
{
    Key *k = keyOf(env, key);
    if (!k || !value) return 0;
    if (tag == LWKEY_VALUE) k->value = *static_cast<double *>(value);
    else if (tag == LWKEY_TIME) k->time = *static_cast<double *>(value);
    else if (tag == LWKEY_SHAPE) k->shape = *static_cast<int *>(value);
    else return 0;
    // A changed time can break the order, so the keys are sorted again. After that k may point at
    // a different key, and the caller's ID may name another one.
    Envelope *e = asEnv(env);
    std::sort(e->keys.begin(), e->keys.end(),
              [](const Key &a, const Key &b) { return a.time < b.time; });
    return 1;
}
int envKeyGet(LWEnvelopeID env, LWEnvKeyframeID key, int tag, void *value)
{
    Key *k = keyOf(env, key);
    if (!k || !value) return 0;
    if (tag == LWKEY_VALUE) *static_cast<double *>(value) = k->value;
    else if (tag == LWKEY_TIME) *static_cast<double *>(value) = k->time;
    else if (tag == LWKEY_SHAPE) *static_cast<int *>(value) = k->shape;
    else return 0;
    return 1;
}

LWChanGroupID chNextGroup(LWChanGroupID parent, LWChanGroupID group)
{
    // One arm is a member and the other a returned value, so the result is a temporary copy in
    // either case, kept alive by the const reference.
    const std::vector<ChanGroup *> &list =
        parent ? asGroup(parent)->children : anim().topGroups();
    if (!group) return list.empty() ? nullptr : list.front();
    auto it = std::find(list.begin(), list.end(), asGroup(group));
    // Null ends the walk, both after the last group and for a group that is not in this parent's
    // list.
    return it == list.end() || it + 1 == list.end() ? nullptr : *(it + 1);
}
LWChannelID chNextChannel(LWChanGroupID parent, LWChannelID chan)
{
    // Channels are listed only by their group, so an envelope made without a group is not reached
    // by this walk.
    if (!parent) return nullptr;
    const std::vector<Envelope *> &list = asGroup(parent)->channels;
    if (!chan) return list.empty() ? nullptr : list.front();
    auto it = std::find(list.begin(), list.end(), asEnv(chan));
    return it == list.end() || it + 1 == list.end() ? nullptr : *(it + 1);
}
const char *chGroupName(LWChanGroupID group) { return group ? asGroup(group)->name.c_str() : ""; }
const char *chChannelName(LWChannelID chan) { return chan ? asEnv(chan)->name.c_str() : ""; }
LWChanGroupID chGroupParent(LWChanGroupID group) { return group ? asGroup(group)->parent : nullptr; }
LWChanGroupID chChannelParent(LWChannelID chan) { return chan ? asEnv(chan)->group : nullptr; }
int chChannelType(LWChannelID chan) { return chan ? asEnv(chan)->type : 0; }
double chChannelEvaluate(LWChannelID chan, LWTime time) { return asEnv(chan)->evaluate(time); }
// A channel and its envelope are the same object, so the handle serves as both.
LWEnvelopeID chChannelEnvelope(LWChannelID chan) { return chan; }

}  // namespace

Animation::Animation(Host &host) : host_(host)
{
    envelopeFuncs_.create = envCreate;
    envelopeFuncs_.destroy = envDestroy;
    envelopeFuncs_.createGroup = envCreateGroup;
    envelopeFuncs_.destroyGroup = envDestroyGroup;
    envelopeFuncs_.copy = envCopy;
    envelopeFuncs_.load = envLoad;
    envelopeFuncs_.save = envSave;
    envelopeFuncs_.evaluate = envEvaluate;
    envelopeFuncs_.createKey = envCreateKey;
    envelopeFuncs_.destroyKey = envDestroyKey;
    envelopeFuncs_.findKey = envFindKey;
    envelopeFuncs_.nextKey = envNextKey;
    envelopeFuncs_.keySet = envKeySet;
    envelopeFuncs_.keyGet = envKeyGet;
    host_.provide(LWENVELOPEFUNCS_GLOBAL, &envelopeFuncs_);

    channelInfo_.nextGroup = chNextGroup;
    channelInfo_.nextChannel = chNextChannel;
    channelInfo_.groupName = chGroupName;
    channelInfo_.channelName = chChannelName;
    channelInfo_.groupParent = chGroupParent;
    channelInfo_.channelParent = chChannelParent;
    channelInfo_.channelType = chChannelType;
    channelInfo_.channelEvaluate = chChannelEvaluate;
    channelInfo_.channelEnvelope = chChannelEnvelope;
    host_.provide(LWCHANNELINFO_GLOBAL, &channelInfo_);
}

Animation::~Animation() = default;

// Ownership goes to the flat groups_ list, while the parent's children, or top_, hold only a raw
// pointer for the tree.
ChanGroup *Animation::createGroup(ChanGroup *parent, const std::string &name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto group = std::make_unique<ChanGroup>();
    group->name = name;
    group->parent = parent;
    ChanGroup *raw = group.get();
    (parent ? parent->children : top_).push_back(raw);
    groups_.push_back(std::move(group));
    return raw;
}

void Animation::destroyGroup(ChanGroup *group)
{
    // The recursion runs before the lock is taken, since isGroup(), destroyEnvelope() and the
    // nested calls each lock mutex_ themselves. Each nested call unlinks its object from the list,
    // which is what ends these loops.
    if (!group || !isGroup(group)) return;
    while (!group->children.empty()) destroyGroup(group->children.back());
    while (!group->channels.empty()) destroyEnvelope(group->channels.back());
    std::lock_guard<std::mutex> lock(mutex_);
    auto &siblings = group->parent ? group->parent->children : top_;
    // The group is unlinked from its siblings first, because erasing it from groups_ frees it.
    siblings.erase(std::remove(siblings.begin(), siblings.end(), group), siblings.end());
    groups_.erase(std::remove_if(groups_.begin(), groups_.end(),
                                 [group](const auto &g) { return g.get() == group; }),
                  groups_.end());
}

// Moves the group to the end of the new parent's list, with null meaning the top level. The new
// parent must not be the group itself or lie below it, since path() follows parent links until
// null.
void Animation::reparent(ChanGroup *group, ChanGroup *parent)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto &from = group->parent ? group->parent->children : top_;
    from.erase(std::remove(from.begin(), from.end(), group), from.end());
    group->parent = parent;
    (parent ? parent->children : top_).push_back(group);
}

Envelope *Animation::createEnvelope(ChanGroup *group, const std::string &name, int type)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto env = std::make_unique<Envelope>();
    env->name = name;
    env->group = group;
    env->type = type;
    Envelope *raw = env.get();
    if (group) group->channels.push_back(raw);
    envelopes_.push_back(std::move(env));
    return raw;
}

void Animation::destroyEnvelope(Envelope *env)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find_if(envelopes_.begin(), envelopes_.end(),
                           [env](const auto &e) { return e.get() == env; });
    // The pointer is only compared until it is found in the list, so an unknown one is ignored
    // without being read.
    if (it == envelopes_.end()) return;
    if (env->group) {
        auto &list = env->group->channels;
        list.erase(std::remove(list.begin(), list.end(), env), list.end());
    }
    envelopes_.erase(it);
}

// Compares addresses and does not read through p, so a handle can be tested before it is cast and
// used.
bool Animation::isGroup(const void *p) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto &g : groups_)
        if (g.get() == p) return true;
    return false;
}

bool Animation::isEnvelope(const void *p) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto &e : envelopes_)
        if (e.get() == p) return true;
    return false;
}

std::string Animation::path(const ChanGroup *group)
{
    std::string result;
    // Climbs from the group to the root, putting each name in front: for B inside A, the result is
    // first "B" and then "A/B".
    for (; group; group = group->parent) result = group->name + (result.empty() ? "" : "/") + result;
    return result;
}

// Searches direct children only, or the top level for a null parent; of equal names the first one
// added wins.
ChanGroup *Animation::findGroup(ChanGroup *parent, const std::string &name) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (ChanGroup *g : parent ? parent->children : top_)
        if (g->name == name) return g;
    return nullptr;
}

std::vector<ChanGroup *> Animation::topGroups() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy made under the lock, so a caller can walk it while groups are added or
    // removed.
    return top_;
}

}  // namespace hostsim
