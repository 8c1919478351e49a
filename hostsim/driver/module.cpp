#include "module.h"

#include <cstdio>
#include <cstring>

#include "host.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace hostsim {

namespace {

void *openLibrary(const std::string &path, std::string *error)
{
#if defined(_WIN32)
    // Windows' loader wants backslashes; callers may give either separator.
    std::string native = path;
    for (char &c : native)
        if (c == '/') c = '\\';
    // A file that cannot be loaded is an error for the caller, not a dialog box.
    DWORD oldMode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &oldMode);
    HMODULE lib = LoadLibraryA(native.c_str());
    const DWORD code = lib ? 0 : GetLastError();
    SetThreadErrorMode(oldMode, nullptr);
    if (!lib && error) *error = "cannot load " + path + " (error " + std::to_string(code) + ")";
    return reinterpret_cast<void *>(lib);
#else
    void *lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib && error) *error = std::string("cannot load ") + path + ": " + dlerror();
    return lib;
#endif
}

void *symbol(void *lib, const char *name)
{
#if defined(_WIN32)
    return reinterpret_cast<void *>(GetProcAddress(reinterpret_cast<HMODULE>(lib), name));
#else
    return dlsym(lib, name);
#endif
}

void closeLibrary(void *lib)
{
#if defined(_WIN32)
    FreeLibrary(reinterpret_cast<HMODULE>(lib));
#else
    dlclose(lib);
#endif
}

}  // namespace

std::unique_ptr<Module> Module::load(const std::string &path, std::string *error)
{
    void *lib = openLibrary(path, error);
    if (!lib) return nullptr;
    auto *desc = static_cast<const ModuleDescriptor *>(symbol(lib, MODULE_DESCRIPTOR_SYMBOL));
    if (!desc) {
        if (error) *error = path + ": no module descriptor " MODULE_DESCRIPTOR_SYMBOL;
        closeLibrary(lib);
        return nullptr;
    }
    if (desc->sysSync != MOD_SYSSYNC) {
        if (error) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%08x", desc->sysSync);
            *error = path + ": bad module descriptor (sysSync " + buf + ")";
        }
        closeLibrary(lib);
        return nullptr;
    }
    std::unique_ptr<Module> module(new Module());
    module->library_ = lib;
    module->descriptor_ = desc;
    if (desc->startup) module->serverData_ = desc->startup();
    return module;
}

std::unique_ptr<Module> Module::builtIn(const ModuleDescriptor &descriptor)
{
    std::unique_ptr<Module> module(new Module());
    module->descriptor_ = &descriptor;
    if (descriptor.startup) module->serverData_ = descriptor.startup();
    return module;
}

Module::~Module()
{
    if (descriptor_ && descriptor_->shutdown) descriptor_->shutdown(serverData_);
    if (library_) closeLibrary(library_);
}

const ServerRecord *Module::find(const char *className, const char *name) const
{
    for (const ServerRecord *s = descriptor_->serverDefs; s && s->className; ++s)
        if (std::strcmp(s->className, className) == 0 && s->name && std::strcmp(s->name, name) == 0)
            return s;
    return nullptr;
}

int Module::activate(const ServerRecord &server, int version, void *local) const
{
    return server.activate(version, Host::current().global(), local, nullptr);
}

}  // namespace hostsim
