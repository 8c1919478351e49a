// The emulated host: the service registry behind the global function, and the
// bookkeeping shared by every service. One Host is current at a time, because the
// host's function tables carry no context argument.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "lwsdk.h"

namespace hostsim {

class Host {
public:
    Host();
    ~Host();
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;

    // The Host that the global function and every service table serve.
    static Host &current();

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
    // Counts calls through a service name that was withheld (must stay 0).
    int callsThroughWithheld() const;

    void *lookup(const char *name, int mode);

private:
    mutable std::mutex mutex_;
    std::map<std::string, void *> services_;
    std::set<std::string> withheld_;
    std::vector<Request> requests_;
};

}  // namespace hostsim
