// The host's service registry: the tables it offers by exact name, behind the global
// function that every activation receives. The global function carries no context, so
// one registry serves at a time.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "lwsdk.h"

namespace hostsim {

class ServiceRegistry {
public:
    ServiceRegistry();
    ~ServiceRegistry();
    ServiceRegistry(const ServiceRegistry &) = delete;
    ServiceRegistry &operator=(const ServiceRegistry &) = delete;

    // The global function handed to activations: answers by exact service name from the
    // registry that serves now; any thread.
    static GlobalFunc *global();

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

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, void *> services_;
    std::set<std::string> withheld_;
    std::vector<Request> requests_;
};

}  // namespace hostsim
