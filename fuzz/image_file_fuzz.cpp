// Any bytes as an image file, read as the host's image list reads one and sampled as a
// texture layer samples it. The first byte picks the format the name gives (the readers
// are tried by content too); the rest is the file.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "model/image_library.h"
#include "model/image_pixels.h"
#include "model/image_projection.h"

// The image library's module opened before the first input, so that its coverage is
// the fuzzer's from the start.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    (void)hostsim::imageLibrary(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // New names go last: a seed's first byte keeps the format it was made for.
    static const char *const names[] = {"fuzz.png", "fuzz.jpg", "fuzz.tif", "fuzz.tga",
                                        "fuzz.exr", "fuzz.hdr", "fuzz.bmp", "fuzz.gif",
                                        "fuzz.psd", "fuzz.sgi", "fuzz.ppm", "fuzz.dds"};
    if (size < 1) return 0;
    const std::string name = names[data[0] % (sizeof names / sizeof names[0])];
    // A small budget (4 MiB) keeps each run quick and well inside the memory limit: a
    // larger picture is refused from its header, before its pixels are taken.
    const std::uint64_t budget = std::uint64_t(4) << 20;
    hostsim::ImagePixels px;
    std::string error;
    if (!hostsim::readImageMemory(data + 1, size - 1, name, budget, px, &error)) {
        if (error.empty()) std::abort();  // a refusal says why
        return 0;
    }
    if (!px.whole() || px.bytes() > budget) std::abort();
    const double at[][2] = {{0, 0},       {0.5, 0.5},  {1, 1},
                            {-3.25, 7.5}, {1e9, -1e9}, {0.999999, 1e-7}};
    for (const auto &uv : at) {
        double rgb[3];
        hostsim::lookupImage(&px, uv[0], uv[1], hostsim::ImageLookup(), rgb);
        for (double v : rgb)
            if (!std::isfinite(v)) std::abort();  // pixels read are finite
    }
    return 0;
}
