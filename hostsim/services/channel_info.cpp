// "Channel Info 2": walking channel groups and their channels.
#include "services/services.h"

#include <algorithm>
#include <vector>

#include "model/animation.h"

namespace hostsim::services {

namespace {

Animation &anim() { return served().animation; }
// Channel and group IDs are the addresses of the model's own objects, so a plain cast turns one
// back; it checks nothing, and the ID must be of the matching kind.
ChanGroup *asGroup(void *p) { return static_cast<ChanGroup *>(p); }
Envelope *asEnv(void *p) { return static_cast<Envelope *>(p); }

// The first of the list for a null previous, else the one after it (null after the
// last or for one the list does not hold).
template <class T>
T *after(const std::vector<T *> &list, const void *previous)
{
    // The search compares addresses and never dereferences previous, so an ID no longer in the
    // list ends the walk instead of being read.
    if (!previous) return list.empty() ? nullptr : list.front();
    auto it = std::find(list.begin(), list.end(), previous);
    return it == list.end() || it + 1 == list.end() ? nullptr : *(it + 1);
}

LWChanGroupID nextGroup(LWChanGroupID parent, LWChanGroupID group)
{
    return parent ? after(asGroup(parent)->children, group) : after(anim().topGroups(), group);
}
LWChannelID nextChannel(LWChanGroupID parent, LWChannelID chan)
{
    // Channels hang only from groups, so a null parent yields none; to reach every channel, walk
    // the groups with nextGroup and ask each for its channels.
    return parent ? after(asGroup(parent)->channels, chan) : nullptr;
}
// The text belongs to the group: the pointer holds only while the group lives and its name is
// unchanged.
const char *groupName(LWChanGroupID group) { return group ? asGroup(group)->name.c_str() : ""; }
const char *channelName(LWChannelID chan) { return chan ? asEnv(chan)->name.c_str() : ""; }
LWChanGroupID groupParent(LWChanGroupID group) { return group ? asGroup(group)->parent : nullptr; }
LWChanGroupID channelParent(LWChannelID chan) { return chan ? asEnv(chan)->group : nullptr; }
int channelType(LWChannelID chan) { return chan ? asEnv(chan)->type : 0; }
double channelEvaluate(LWChannelID chan, LWTime time) { return asEnv(chan)->evaluate(time); }
// A channel and its envelope are one object, so the same ID serves for both.
LWEnvelopeID channelEnvelope(LWChannelID chan) { return chan; }

}  // namespace

LWChannelInfo *channelInfo()
{
    static LWChannelInfo table = [] {
        LWChannelInfo t{};
        t.nextGroup = nextGroup;
        t.nextChannel = nextChannel;
        t.groupName = groupName;
        t.channelName = channelName;
        t.groupParent = groupParent;
        t.channelParent = channelParent;
        t.channelType = channelType;
        t.channelEvaluate = channelEvaluate;
        t.channelEnvelope = channelEnvelope;
        return t;
    }();
    return &table;
}

}  // namespace hostsim::services
