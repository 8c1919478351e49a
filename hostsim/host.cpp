#include "host.h"

#include <cstdio>
#include <cstdlib>

#include "model/animation.h"
#include "model/params.h"
#include "model/scene.h"
#include "model/textures.h"
#include "panel/xpanel.h"
#include "services/services.h"

namespace hostsim {

namespace {
Host *currentHost = nullptr;

// The global function every activation receives; any thread.
void *globalFunc(const char *name, int mode) { return Host::current().lookup(name, mode); }
}  // namespace

Host::Host()
{
    if (currentHost) {
        std::fprintf(stderr, "hostsim: only one Host may exist at a time\n");
        std::abort();
    }
    currentHost = this;
    animation_ = std::make_unique<Animation>();
    textures_ = std::make_unique<Textures>(*this);
    params_ = std::make_unique<Params>(*this);
    scene_ = std::make_unique<Scene>(*this);
    xpanel_ = std::make_unique<XPanelService>(*this);
    services::provideAll(*this);
}

Host::~Host()
{
    xpanel_.reset();
    params_.reset();
    textures_.reset();
    scene_.reset();
    animation_.reset();
    currentHost = nullptr;
}

Host &Host::current()
{
    if (!currentHost) {
        std::fprintf(stderr, "hostsim: a service was called with no Host\n");
        std::abort();
    }
    return *currentHost;
}

bool Host::exists() { return currentHost != nullptr; }

GlobalFunc *Host::global() const { return globalFunc; }

void Host::provide(const std::string &name, void *table)
{
    std::lock_guard<std::mutex> lock(mutex_);
    services_[name] = table;
}

void Host::withhold(const std::string &name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    withheld_.insert(name);
}

void Host::restore(const std::string &name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    withheld_.erase(name);
}

std::vector<Host::Request> Host::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void Host::clearRequests()
{
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
}

void *Host::lookup(const char *name, int mode)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!name) return nullptr;
    requests_.push_back({name, mode});
    if (withheld_.count(name)) return nullptr;
    auto found = services_.find(name);
    return found == services_.end() ? nullptr : found->second;
}

LiveCounts liveCounts()
{
    Host &host = Host::current();
    LiveCounts counts;
    counts.params = host.params().liveCount();
    counts.groups = host.animation().liveGroups();
    counts.envelopes = host.animation().liveEnvelopes();
    counts.textures = host.textures().liveTextures();
    counts.contexts = host.textures().liveContexts();
    counts.meshHandles = host.scene().liveMeshHandles();
    return counts;
}

}  // namespace hostsim
