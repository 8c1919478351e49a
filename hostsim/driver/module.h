// Loading a plug-in module file and activating its servers, as the host does.
#pragma once

#include <memory>
#include <string>

#include "lwsdk.h"

namespace hostsim {

class Module {
public:
    // Loads the file, reads `_mod_descrip`, checks its sysSync and runs its startup.
    // Null with a message in *error when the file is not a plug-in module.
    static std::unique_ptr<Module> load(const std::string &path, std::string *error);
    // A module already in memory, as a host's own built-in servers are: its startup and
    // shutdown run as a loaded file's do.
    static std::unique_ptr<Module> builtIn(const ModuleDescriptor &descriptor);
    // Runs the module's shutdown and unloads the file (its static tear-down runs).
    ~Module();
    Module(const Module &) = delete;
    Module &operator=(const Module &) = delete;

    const ModuleDescriptor &descriptor() const { return *descriptor_; }
    // The server of the given class and name, or null.
    const ServerRecord *find(const char *className, const char *name) const;
    // Activates a server with the host's global function.
    int activate(const ServerRecord &server, int version, void *local) const;

private:
    Module() = default;
    void *library_ = nullptr;
    const ModuleDescriptor *descriptor_ = nullptr;
    void *serverData_ = nullptr;
};

// The handler record and its three tables, as the host lays them out for one
// shading-server activation.
struct ShaderHandlerRecord {
    LWInstanceFuncs inst{};
    LWItemFuncs item{};
    LWRenderFuncs rend{};
    LWShaderHandler handler{};
    explicit ShaderHandlerRecord(bool withItemTable = true)
    {
        handler.inst = &inst;
        handler.item = withItemTable ? &item : nullptr;
        handler.rend = &rend;
    }
};

}  // namespace hostsim
