// A module file checked before the system's loader sees it: a truncated or malformed
// file is reported here instead of being mapped. The checks read the file's own headers
// only, for the platform's format (ELF on Linux, PE on Windows), never trusting a
// count or an offset before it is shown to lie within the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hostsim {

enum class ModuleFormat { Elf64, Pe64 };

// The format this platform's loader takes.
ModuleFormat nativeModuleFormat();

// Where the loaded image will hold the file's contents: ranges of addresses relative to
// the image's base (ELF: loadable segments; PE: sections), for checking that what the
// descriptor points at lies inside the module.
struct ModuleImage {
    struct Range {
        std::uint64_t start = 0;
        std::uint64_t size = 0;
        bool code = false;  // mapped executable
    };
    std::vector<Range> ranges;
    // True when [offset, offset + size) lies wholly within one range (with `code`, one
    // mapped executable).
    bool holds(std::uint64_t offset, std::uint64_t size, bool code = false) const;
};

// Empty when the bytes are a whole module file of the format; else what is wrong.
std::string checkModuleImage(const unsigned char *data, std::size_t size, ModuleFormat format,
                             ModuleImage *image = nullptr);

// The same for a file (read whole, at most kMaxModuleBytes); the reason names no path.
std::string checkModuleFile(const std::string &path, ModuleFormat format,
                            ModuleImage *image = nullptr);

// A plug-in module is a few megabytes at most; anything past this is no module.
constexpr std::size_t kMaxModuleBytes = 256u << 20;

}  // namespace hostsim
