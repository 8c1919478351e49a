/*
 * Answers requests for named services through one plain function pointer, and logs what was asked
 * for. The constructor makes its object the one that globalFunc forwards to, and the destructor
 * ends that, so the pointer from global() is usable only while a registry exists. One mutex guards
 * the table, the withheld names and the log.
 */
#include "driver/registry.h"

#include <cstdio>
#include <cstdlib>

namespace hostsim {

namespace {

ServiceRegistry *serving = nullptr;

// The global function every activation receives; any thread.
void *globalFunc(const char *name, int mode)
{
    if (!serving) {
        std::fprintf(stderr, "hostsim: a service was called with no Host\n");
        std::abort();
    }
    return serving->lookup(name, mode);
}

}  // namespace

ServiceRegistry::ServiceRegistry()
{
    // globalFunc receives no context argument, so it could not tell two registries apart.
    if (serving) {
        std::fprintf(stderr, "hostsim: only one Host may exist at a time\n");
        std::abort();
    }
    serving = this;
}

ServiceRegistry::~ServiceRegistry() { serving = nullptr; }

GlobalFunc *ServiceRegistry::global() { return globalFunc; }

void ServiceRegistry::provide(const std::string &name, void *table)
{
    std::lock_guard<std::mutex> lock(mutex_);
    services_[name] = table;
}

void ServiceRegistry::withhold(const std::string &name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    withheld_.insert(name);
}

void ServiceRegistry::restore(const std::string &name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    withheld_.erase(name);
}

std::vector<ServiceRegistry::Request> ServiceRegistry::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void ServiceRegistry::clearRequests()
{
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
}

void *ServiceRegistry::lookup(const char *name, int mode)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!name) return nullptr;
    // Logged before the outcome is known, so refused and unknown names show up in requests() too.
    requests_.push_back({name, mode});
    // Withholding leaves the table registered, so restore() brings it back without another
    // provide().
    if (withheld_.count(name)) return nullptr;
    auto found = services_.find(name);
    return found == services_.end() ? nullptr : found->second;
}

}  // namespace hostsim
