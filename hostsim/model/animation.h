// Channel groups and envelopes, behind "Animation Envelopes" and "Channel Info 2". A
// channel is an envelope that sits in a group.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "lwsdk.h"
#include "model/key_curve.h"

namespace hostsim {

struct ChanGroup;

struct Envelope {
    std::string name;
    ChanGroup *group = nullptr;
    int type = 0;
    std::vector<Key> keys;                        // sorted by time
    int pre = BEH_CONSTANT, post = BEH_CONSTANT;  // before the first key, after the last

    // The keys' curve (see evaluateCurve) with its behaviours; 0 with no key.
    double evaluate(double time) const;
    // A key at a time, made or replaced; a new key takes the host's default shape. The
    // place is found by halving; a key after the last (as keys are made in time order)
    // is appended, one elsewhere moves those after it. False for a time that is not finite.
    bool setKey(double time, double value, int shape = SHAPE_TCB, double tension = 0,
                double continuity = 0, double bias = 0);
    // All keys at once, sorted once: of keys at one time the last wins, as with setKey;
    // keys whose time is not finite are left out.
    void setKeys(std::vector<Key> made);
    // The key at a time; null when none is there.
    Key *keyAt(double time);
    // The key at `index` moved to its place after its time changed; its new index.
    std::size_t reorder(std::size_t index);
};

struct ChanGroup {
    std::string name;
    ChanGroup *parent = nullptr;
    std::vector<ChanGroup *> children;
    std::vector<Envelope *> channels;
};

class Animation {
public:
    ChanGroup *createGroup(ChanGroup *parent, const std::string &name);
    void destroyGroup(ChanGroup *group);
    void reparent(ChanGroup *group, ChanGroup *parent);
    Envelope *createEnvelope(ChanGroup *group, const std::string &name, int type = 0);
    void destroyEnvelope(Envelope *env);
    bool isGroup(const void *p) const;
    bool isEnvelope(const void *p) const;

    // The group's full path, e.g. "Surface/Orvik_Velmora"; "" for the top level.
    static std::string path(const ChanGroup *group);
    // A group by name among the children of parent (the top level when null).
    ChanGroup *findGroup(ChanGroup *parent, const std::string &name) const;
    std::vector<ChanGroup *> topGroups() const;

    int liveGroups() const { return static_cast<int>(groups_.size()); }
    int liveEnvelopes() const { return static_cast<int>(envelopes_.size()); }

private:
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<ChanGroup>> groups_;
    std::unordered_set<const void *> groupIds_;  // the same, found at once by address
    std::vector<std::unique_ptr<Envelope>> envelopes_;
    std::vector<ChanGroup *> top_;
};

}  // namespace hostsim
