#include "animation.h"

#include <algorithm>

#include "owned.h"

namespace hostsim {

double Envelope::evaluate(double time) const { return evaluateCurve(keys.data(), keys.size(), time); }

void Envelope::setKey(double time, double value, int shape, double tension, double continuity, double bias)
{
    Key made{time, value, shape, tension, continuity, bias};
    for (Key &key : keys) {
        if (key.time == time) {
            key = made;
            return;
        }
    }
    keys.push_back(made);
    std::sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) { return a.time < b.time; });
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
    return raw;
}

void Animation::destroyGroup(ChanGroup *group)
{
    if (!group || !isGroup(group)) return;
    while (!group->children.empty()) destroyGroup(group->children.back());
    while (!group->channels.empty()) destroyEnvelope(group->channels.back());
    std::lock_guard<std::mutex> lock(mutex_);
    auto &siblings = group->parent ? group->parent->children : top_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), group), siblings.end());
    eraseOwned(groups_, group);
}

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
    return findOwned(groups_, p);
}

bool Animation::isEnvelope(const void *p) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return findOwned(envelopes_, p);
}

std::string Animation::path(const ChanGroup *group)
{
    std::string result;
    for (; group; group = group->parent) result = group->name + (result.empty() ? "" : "/") + result;
    return result;
}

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
    return top_;
}

}  // namespace hostsim
