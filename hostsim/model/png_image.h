// Reading PNG files into the 8-bit RGB pixels the host's image list serves.
#pragma once

#include <string>
#include <vector>

namespace hostsim {

struct PngPixels {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;  // three bytes a pixel, rows from the top
};

// The largest side read: a file that declares more is refused before any pixel memory
// is taken, so a damaged or hostile header cannot exhaust memory.
constexpr int kMaxImageSide = 16384;

// Reads any PNG (gray, palette, 16-bit, with alpha) as 8-bit RGB; alpha is composited
// over black. On failure returns false, leaves `out` as it was and says why in `error`.
bool readPng(const std::string &path, PngPixels &out, std::string *error);

}  // namespace hostsim
