// The emulated host: the service registry behind the global function, and the state
// every service works on. One Host is current at a time, because the host's function
// tables carry no context argument.
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "lwsdk.h"

namespace hostsim {

class Animation;
class Textures;
class Params;
class Scene;
class XPanelService;

class Host {
public:
    Host();
    ~Host();
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;

    // The Host that the global function and every service table serve.
    static Host &current();
    static bool exists();

    // The global function handed to activations: answers by exact service name.
    GlobalFunc *global() const;

    // Registers a service table (or record) under its exact name.
    void provide(const std::string &name, void *table);
    // Withholds a service: the global function then answers null for it.
    void withhold(const std::string &name);
    void restore(const std::string &name);

    // Every name asked of the global function, in order, with the mode passed.
    struct Request {
        std::string name;
        int mode;
    };
    std::vector<Request> requests() const;
    void clearRequests();

    void *lookup(const char *name, int mode);

    Animation &animation() { return *animation_; }
    Textures &textures() { return *textures_; }
    Params &params() { return *params_; }
    Scene &scene() { return *scene_; }
    XPanelService &xpanel() { return *xpanel_; }

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, void *> services_;
    std::set<std::string> withheld_;
    std::vector<Request> requests_;
    std::unique_ptr<Animation> animation_;
    std::unique_ptr<Textures> textures_;
    std::unique_ptr<Params> params_;
    std::unique_ptr<Scene> scene_;
    std::unique_ptr<XPanelService> xpanel_;
};

// What is alive in the host, so a test can show that destroy releases what create made.
struct LiveCounts {
    int params = 0;
    int groups = 0;
    int envelopes = 0;
    int textures = 0;
    int contexts = 0;
    int meshHandles = 0;
};
LiveCounts liveCounts();

}  // namespace hostsim
