#include "model/image_library.h"

#if VELMORA_OIIO
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#endif

namespace hostsim {

#if VELMORA_OIIO

namespace {

struct Opened {
    const VelmoraImages *table = nullptr;
    std::string why;
};

// The module beside the running program (where an installed one keeps it), else where
// this build made it (the tests run from folders of their own).
Opened open()
{
    Opened o;
    std::string beside;
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        beside.assign(self, static_cast<std::size_t>(n));
        beside.erase(beside.find_last_of('/') + 1);
        beside += VELMORA_IMAGE_LIBRARY_NAME;
    }
    void *handle = nullptr;
    for (const std::string &path : {beside, std::string(VELMORA_IMAGE_LIBRARY_PATH)}) {
        if (path.empty() || ::access(path.c_str(), R_OK) != 0) continue;
        handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char *said = ::dlerror();
            o.why = "the image library " + path + " cannot be loaded (" +
                    (said ? said : "no reason given") + ")";
            return o;
        }
        break;
    }
    if (!handle) {
        o.why = std::string("the image library ") + VELMORA_IMAGE_LIBRARY_NAME +
                " is not beside the program nor at " + VELMORA_IMAGE_LIBRARY_PATH;
        return o;
    }
    auto entry = reinterpret_cast<VelmoraImagesEntry>(::dlsym(handle, VELMORA_IMAGES_ENTRY));
    const VelmoraImages *table = entry ? entry() : nullptr;
    if (!table || table->version != VELMORA_IMAGES_VERSION) {
        o.why = "the image library is not one of this build";
        return o;  // kept open: unloading a library that ran its initialisers is unsafe
    }
    o.table = table;
    return o;
}

}  // namespace

const VelmoraImages *imageLibrary(std::string *error)
{
    static const Opened opened = open();
    if (!opened.table && error) *error = opened.why;
    return opened.table;
}

#else

const VelmoraImages *imageLibrary(std::string *error)
{
    if (error) *error = "this build reads and writes no image files but PNG";
    return nullptr;
}

#endif

}  // namespace hostsim
