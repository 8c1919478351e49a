/*
 * Turns a shared library on disk, or a descriptor already in memory, into a Module whose servers
 * can be looked up by class and name and activated. For a file, load checks the bytes, maps the
 * library, checks its descriptor against the ranges the first check gathered, and only then calls
 * the module's startup. A failed check closes what was opened and gives null with a reason. The
 * pointer startup returns is kept for shutdown, which the destructor calls before it unmaps the
 * library.
 */
#include "driver/module.h"

#include <cstdio>
#include <cstring>

#include "driver/module_file.h"
#include "driver/registry.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <link.h>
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
    // Read before the old error mode is restored, since a later system call may overwrite the
    // thread's last error.
    const DWORD code = lib ? 0 : GetLastError();
    SetThreadErrorMode(oldMode, nullptr);
    if (!lib && error) *error = "cannot load " + path + " (error " + std::to_string(code) + ")";
    return reinterpret_cast<void *>(lib);
#else
    // RTLD_NOW makes a missing function fail the load here instead of a later call; RTLD_LOCAL
    // keeps the module's symbols from resolving those of libraries loaded afterwards.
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

// The address the image's offsets count from.
std::uintptr_t imageBase(void *lib)
{
#if defined(_WIN32)
    return reinterpret_cast<std::uintptr_t>(lib);
#else
    link_map *map = nullptr;
    if (dlinfo(lib, RTLD_DI_LINKMAP, &map) != 0 || !map) return 0;
    return static_cast<std::uintptr_t>(map->l_addr);
#endif
}

// What the host reads from a module before it calls anything in it: each record and
// text inside the module's image and aligned, each function there and not null.
struct DescriptorCheck {
    const ModuleImage &image;
    std::uintptr_t base;

    bool inside(const void *p, std::size_t size, bool code = false) const
    {
        auto a = reinterpret_cast<std::uintptr_t>(p);
        // The test against base comes before the subtraction, which would wrap round for a lower
        // address. With base 0x10000, a 32-byte record at 0x10040 has offset 0x40, and a single
        // range must hold 0x40 up to 0x60.
        return p && a >= base && image.holds(a - base, size, code);
    }
    template <typename T>
    bool record(const T *p) const
    {
        return inside(p, sizeof(T)) && reinterpret_cast<std::uintptr_t>(p) % alignof(T) == 0;
    }
    bool text(const char *s) const
    {
        // Each byte is shown to be in the image before it is read, so text at the end of a range
        // is not read past it. The terminator must be among the first 256 bytes, which leaves at
        // most 255 characters.
        for (std::size_t i = 0; i < 256; ++i) {
            if (!inside(s + i, 1)) return false;
            if (s[i] == '\0') return true;
        }
        return false;
    }
    // A function the host would call: in the module's executable code, not in its data.
    template <typename F>
    bool function(F *f) const
    {
        return inside(reinterpret_cast<const void *>(f), 1, true);
    }

    std::string operator()(const ModuleDescriptor *desc) const
    {
        if (!record(desc)) return "the module descriptor lies outside the module or is misaligned";
        if (desc->sysSync != MOD_SYSSYNC) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%08x", desc->sysSync);
            return std::string("bad module descriptor (sysSync ") + buf + ")";
        }
        if (desc->startup && !function(desc->startup))
            return "the module's startup lies outside the module's code";
        if (desc->shutdown && !function(desc->shutdown))
            return "the module's shutdown lies outside the module's code";
        const ServerRecord *s = desc->serverDefs;
        // A null className ends the list, and each record is checked before that field is read; a
        // null serverDefs fails at the first record. The end record may be at n = 1023 at the
        // latest, so 1023 servers are the most accepted.
        for (int n = 0;; ++n, ++s) {
            if (n >= 1024) return "the server list has no end";
            if (!record(s)) return "the server list lies outside the module or is misaligned";
            if (!s->className) break;
            std::string which = "server " + std::to_string(n + 1);
            if (!text(s->className) || !s->name || !text(s->name))
                return which + " has no readable class or name";
            if (!s->activate) return which + " (" + s->name + ") has no activation function";
            if (!function(s->activate))
                return which + " (" + s->name + ")'s activation lies outside the module's code";
        }
        return std::string();
    }
};

// Where the system's loader looks for a name without a folder is its own search path;
// the host means the file in the current folder.
std::string inCurrentFolderUnlessPlaced(const std::string &path)
{
#if defined(_WIN32)
    if (path.find_first_of("/\\:") == std::string::npos) return ".\\" + path;
#else
    if (path.find('/') == std::string::npos) return "./" + path;
#endif
    return path;
}

}  // namespace

std::unique_ptr<Module> Module::load(const std::string &given, std::string *error)
{
    // The check and the system's loader get this same path, so both mean the same file; messages
    // quote the path as given.
    std::string path = inCurrentFolderUnlessPlaced(given);
    ModuleImage image;
    // Must come before openLibrary, because loading a library already runs its initialisers.
    std::string why = checkModuleFile(path, nativeModuleFormat(), &image);
    if (!why.empty()) {
        if (error) *error = "cannot load " + given + ": " + why;
        return nullptr;
    }
    void *lib = openLibrary(path, error);
    if (!lib) return nullptr;
    auto *desc = static_cast<const ModuleDescriptor *>(symbol(lib, MODULE_DESCRIPTOR_SYMBOL));
    if (!desc) {
        if (error) *error = given + ": no module descriptor " MODULE_DESCRIPTOR_SYMBOL;
        closeLibrary(lib);
        return nullptr;
    }
#if !defined(_WIN32)
    // The symbol's own size: a descriptor shorter than the record would be read past.
    Dl_info info;
    void *entry = nullptr;
    const auto *sym = dladdr1(desc, &info, &entry, RTLD_DL_SYMENT)
                          ? static_cast<const ElfW(Sym) *>(entry)
                          : nullptr;
    // Without a symbol entry from dladdr1 the size is unknown and this test is skipped.
    if (sym && sym->st_size < sizeof(ModuleDescriptor)) {
        if (error) *error = given + ": the module descriptor is shorter than the host's record";
        closeLibrary(lib);
        return nullptr;
    }
#endif
    why = DescriptorCheck{image, imageBase(lib)}(desc);
    if (!why.empty()) {
        if (error) *error = given + ": " + why;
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
    // Only the address is kept, so the descriptor must outlive the Module. library_ stays null,
    // which tells the destructor there is nothing to unload.
    module->descriptor_ = &descriptor;
    if (descriptor.startup) module->serverData_ = descriptor.startup();
    return module;
}

Module::~Module()
{
    // Shutdown's code and the descriptor itself lie in the library, so this must precede
    // closeLibrary. Without a startup, serverData_ is null here.
    if (descriptor_ && descriptor_->shutdown) descriptor_->shutdown(serverData_);
    if (library_) closeLibrary(library_);
}

const ServerRecord *Module::find(const char *className, const char *name) const
{
    // The first match wins, and the record returned belongs to the module, so it must not be used
    // after the Module is destroyed.
    for (const ServerRecord *s = descriptor_->serverDefs; s && s->className; ++s)
        if (std::strcmp(s->className, className) == 0 && s->name && std::strcmp(s->name, name) == 0)
            return s;
    return nullptr;
}

int Module::activate(const ServerRecord &server, int version, void *local) const
{
    return server.activate(version, ServiceRegistry::global(), local, nullptr);
}

}  // namespace hostsim
