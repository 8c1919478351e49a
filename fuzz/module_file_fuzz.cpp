// Module files: any bytes checked as an ELF and as a PE module, as the loader checks a
// file before the system's loader sees it. Whatever passes, its ranges are queried.
#include <cstddef>
#include <cstdint>

#include "driver/module_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    for (hostsim::ModuleFormat f : {hostsim::ModuleFormat::Elf64, hostsim::ModuleFormat::Pe64}) {
        hostsim::ModuleImage image;
        if (hostsim::checkModuleImage(data, size, f, &image).empty()) image.holds(size, 8);
    }
    return 0;
}
