// Animated, texturable parameters, behind "LWVParmFuncs 2".
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "lwsdk.h"
#include "model/key_curve.h"

namespace hostsim {

class Animation;
class Textures;
struct ChanGroup;
struct Envelope;
struct Texture;
struct TextureContext;
struct TextureLayer;

// The newest hosts' texture sample is 544 bytes, and their initMP writes all of it.
constexpr std::size_t kNewestMicropolSize = 544;
static_assert(sizeof(LWMicropol) <= kNewestMicropolSize, "the newest host's sample is the longest");
// A texture sample as the host itself keeps one, with room for initMP.
union alignas(16) MicropolRecord {
    unsigned char bytes[kNewestMicropolSize];
    LWMicropol mp;
};

struct Param {
    int envType = LWVP_FLOAT;
    int texType = LWVPDT_NOTXTR;
    int components = 1;
    double value[3] = {0, 0, 0};
    Envelope *env[3] = {nullptr, nullptr, nullptr};
    Texture *texture = nullptr;
    int state = 0;

    bool isSetUp = false;
    std::string channelName;
    ChanGroup *group = nullptr;
    TextureContext *context = nullptr;
    LWVParmEventFunc *eventFunc = nullptr;
    std::string pluginName;
    void *userData = nullptr;

    // The name of component c's channel: the channel name, with .R/.G/.B for a color.
    std::string componentName(int c) const;
};

class Params {
public:
    Params(Animation &animation, Textures &textures);
    ~Params();

    Param *create(int envType, int texType);
    void destroy(Param *p);
    bool isParam(const void *p) const;
    static Param *of(LWVParmID id) { return static_cast<Param *>(id); }

    // What the host's own editors do for the artist.
    // Keys an envelope on component c, making the envelope in the parameter's group.
    Envelope *setKeys(LWVParmID id, int component, const std::vector<Key> &keys);
    // Attaches a new, empty texture (null when the parameter takes none), and tells the
    // parameter's owner through its texture event function.
    Texture *attachTexture(LWVParmID id);
    void detachTexture(LWVParmID id);
    // Sends the automatic-size event and returns what the owner's handler answered.
    int autoSize(LWVParmID id, double box[6]);
    // The texture editor's automatic sizing of one layer of the parameter's texture:
    // asks the owner for the box and centres and sizes the layer on it. False, with the
    // layer unchanged, when there is no owner to ask or its box is not a box.
    bool autoSizeLayer(LWVParmID id, TextureLayer *layer);

    // Makes the host run out of parameters: after `successes` more, create fails.
    void failCreateAfter(int successes) { failAfter_ = successes; }

    void copy(Param *to, const Param *from);
    int liveCount() const;
    // The live parameters in the order they were made.
    std::vector<Param *> all() const;

private:
    void destroyEnvelopes(Param *p);
    void destroyTexture(Param *p);

    Animation &animation_;
    Textures &textures_;
    mutable std::mutex mutex_;
    // The live parameters by the order they were made, and each one's place in it by
    // its address: a scene of many instances finds and drops each at once.
    std::map<std::uint64_t, Param *> live_;
    std::unordered_map<const void *, std::uint64_t> known_;
    std::uint64_t next_ = 0;
    int failAfter_ = -1;
};

}  // namespace hostsim
