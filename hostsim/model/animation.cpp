/*
 * Keeps each envelope's keys in time order and owns the tree of groups that envelopes hang from.
 * Key edits find their place by binary search on that order, and evaluate hands the sorted array
 * to evaluateCurve. Animation owns groups and envelopes through its vectors, while the parent,
 * children, channel and top-level links are plain pointers, changed together under one mutex.
 * Envelope's own methods take no lock.
 */
#include "model/animation.h"

#include <algorithm>
#include <cmath>

#include "model/owned.h"

namespace hostsim {

double Envelope::evaluate(double time) const
{
    return evaluateCurve(keys.data(), keys.size(), time, pre, post);
}

namespace {

bool earlier(const Key &a, const Key &b) { return a.time < b.time; }

std::vector<Key>::iterator firstAtOrAfter(std::vector<Key> &keys, double time)
{
    return std::lower_bound(keys.begin(), keys.end(), time,
                            [](const Key &k, double t) { return k.time < t; });
}

}  // namespace

bool Envelope::setKey(double time, double value, int shape, double tension, double continuity,
                      double bias)
{
    // A NaN compares false with everything, so one stored key with such a time would break the
    // binary searches.
    if (!std::isfinite(time)) return false;
    Key made{time, value, shape, tension, continuity, bias};
    auto at = firstAtOrAfter(keys, time);
    // The search gives the first key not earlier than the time, so an equal one can only be here.
    // With keys at 0, 1 and 2, time 1 replaces the second key and 1.5 goes in before the third.
    if (at != keys.end() && at->time == time)
        *at = made;
    else
        keys.insert(at, made);
    return true;
}

void Envelope::setKeys(std::vector<Key> made)
{
    // This must come before the sort, which needs a consistent ordering that NaN times would not
    // give.
    made.erase(std::remove_if(made.begin(), made.end(),
                              [](const Key &k) { return !std::isfinite(k.time); }),
               made.end());
    // Stable, so keys at one time stay in the order given and the loop below leaves the last of
    // them.
    std::stable_sort(made.begin(), made.end(), earlier);
    keys.clear();
    keys.reserve(made.size());
    for (const Key &key : made) {
        if (!keys.empty() && keys.back().time == key.time)
            keys.back() = key;
        else
            keys.push_back(key);
    }
}

Key *Envelope::keyAt(double time)
{
    auto at = firstAtOrAfter(keys, time);
    // The pointer leads into the vector, so a later setKey or setKeys can invalidate it. After
    // changing the time through it, call reorder.
    return at != keys.end() && at->time == time ? &*at : nullptr;
}

// Needs a valid index and all other keys still in order, since each search covers only the keys on
// one side.
std::size_t Envelope::reorder(std::size_t index)
{
    auto key = keys.begin() + static_cast<std::ptrdiff_t>(index);
    // Looks for an earlier place first. With times 0, 10, 20, 30 and the last changed to 5, the
    // place is index 1, and the rotation gives 0, 5, 10, 20.
    auto before = std::upper_bound(keys.begin(), key, *key, earlier);
    if (before != key) {
        std::rotate(before, key, key + 1);
        return static_cast<std::size_t>(before - keys.begin());
    }
    // Otherwise the key stays or moves later. With times 0, 10, 20, 30 and the second changed to
    // 25, the search stops at 30, the rotation gives 0, 20, 25, 30, and the new index is 2. A key
    // already in place gives an empty move and its old index.
    auto after = std::lower_bound(key + 1, keys.end(), *key, earlier);
    std::rotate(key, key + 1, after);
    return static_cast<std::size_t>(after - keys.begin()) - 1;
}

ChanGroup *Animation::createGroup(ChanGroup *parent, const std::string &name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto group = std::make_unique<ChanGroup>();
    group->name = name;
    group->parent = parent;
    ChanGroup *raw = group.get();
    (parent ? parent->children : top_).push_back(raw);
    groups_.push_back(std::move(group));
    groupIds_.insert(raw);
    return raw;
}

// Works from the leaves up. Each nested call takes its own entry out of this group's lists, which
// is what ends the loops.
void Animation::destroyGroup(ChanGroup *group)
{
    if (!group || !isGroup(group)) return;
    while (!group->children.empty()) destroyGroup(group->children.back());
    while (!group->channels.empty()) destroyEnvelope(group->channels.back());
    // Locked only now, because the mutex is not recursive and the nested calls above lock it
    // themselves.
    std::lock_guard<std::mutex> lock(mutex_);
    auto &siblings = group->parent ? group->parent->children : top_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), group), siblings.end());
    groupIds_.erase(group);
    eraseOwned(groups_, group);
}

// The group goes to the end of its new siblings with its subtree intact; ownership does not
// change.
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
    // Looked up by address before env is dereferenced, so null or an envelope already destroyed is
    // left alone.
    if (!findOwned(envelopes_, env)) return;
    if (env->group) {
        auto &list = env->group->channels;
        list.erase(std::remove(list.begin(), list.end(), env), list.end());
    }
    eraseOwned(envelopes_, env);
}

bool Animation::isGroup(const void *p) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return groupIds_.count(p) != 0;
}

bool Animation::isEnvelope(const void *p) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return findOwned(envelopes_, p);
}

// Built from the group upwards: for "b" inside "a" the result is "b", then "a/b".
std::string Animation::path(const ChanGroup *group)
{
    std::string result;
    for (; group; group = group->parent)
        result = group->name + (result.empty() ? "" : "/") + result;
    return result;
}

ChanGroup *Animation::findGroup(ChanGroup *parent, const std::string &name) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Names need not be unique, as createGroup does not compare them; the first match in list
    // order is returned.
    for (ChanGroup *g : parent ? parent->children : top_)
        if (g->name == name) return g;
    return nullptr;
}

std::vector<ChanGroup *> Animation::topGroups() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A copy made under the lock, so the caller can walk it while groups come and go.
    return top_;
}

}  // namespace hostsim
