// The emulated host: builds the rooms below and owns them — the model, the service
// tables over it, the panel service — and holds the registry behind the global
// function. One Host exists at a time, because the host's function tables carry no
// context argument.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "driver/registry.h"
#include "lwsdk.h"
#include "model/model.h"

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

    // The global function handed to activations: answers by exact service name.
    GlobalFunc *global() const { return ServiceRegistry::global(); }

    // Registers a service table (or record) under its exact name.
    void provide(const std::string &name, void *table) { registry_.provide(name, table); }
    // Withholds a service: the global function then answers null for it.
    void withhold(const std::string &name) { registry_.withhold(name); }
    void restore(const std::string &name) { registry_.restore(name); }

    // Every name asked of the global function, in order, with the mode passed.
    using Request = ServiceRegistry::Request;
    std::vector<Request> requests() const { return registry_.requests(); }
    void clearRequests() { registry_.clearRequests(); }

    void *lookup(const char *name, int mode) { return registry_.lookup(name, mode); }

    Animation &animation() { return *animation_; }
    Textures &textures() { return *textures_; }
    Params &params() { return *params_; }
    Scene &scene() { return *scene_; }
    XPanelService &xpanel() { return *xpanel_; }

private:
    ServiceRegistry registry_;
    std::unique_ptr<Animation> animation_;
    std::unique_ptr<Textures> textures_;
    std::unique_ptr<Params> params_;
    std::unique_ptr<Scene> scene_;
    std::unique_ptr<Model> model_;  // what the service tables serve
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
LiveCounts liveCounts(Host &host);

}  // namespace hostsim
