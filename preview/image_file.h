// PNG files of rendered images (libpng).
#pragma once

#include <string>
#include <vector>

#include "render.h"

namespace preview {

struct Rgb8 {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> data;  // three bytes a pixel, rows from the top
};

// Linear light to 8-bit sRGB, as a picture is shown.
Rgb8 toRgb8(const hostsim::RenderImage &image);
bool writePng(const std::string &path, const Rgb8 &image, std::string *error);
bool readPng(const std::string &path, Rgb8 &image, std::string *error);

}  // namespace preview
