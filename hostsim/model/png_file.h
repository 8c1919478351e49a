// PNG files through libpng, without the image library: the default picture written and
// the commonest texture read. Read as the image library reads them (palettes and low
// bit depths widened to 8 bits, 16-bit kept, colour laid over black by its alpha).
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "model/image_library.h"

namespace hostsim {

// Whether bytes begin with PNG's signature (fewer than 8 never do).
inline bool isPngSignature(const void *bytes, std::size_t size)
{
    return size >= 8 && std::memcmp(bytes, "\x89PNG\r\n\x1a\n", 8) == 0;
}

// The image of a PNG file or of PNG bytes into the sink, after the header's size has
// been checked against the limits and `pixelBudget`. False with why when refused.
bool readPngFile(std::FILE *file, std::uint64_t pixelBudget, VelmoraPixelSink &sink,
                 std::string &why);
bool readPngMemory(const void *bytes, std::size_t size, std::uint64_t pixelBudget,
                   VelmoraPixelSink &sink, std::string &why);

// 8-bit sRGB pixels (three bytes a pixel, rows from the top) as PNG bytes, at zlib's
// `compression` level (0 to 9).
bool encodePng(const unsigned char *rgb, int width, int height, int compression,
               std::vector<unsigned char> &out, std::string &why);

}  // namespace hostsim
