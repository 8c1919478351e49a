// Rendered images as files: 8-bit sRGB PNG (libpng) or linear OpenEXR, chosen by the
// file's extension. Every file goes through the tools' one writer (whole_file.h): whole
// or absent, and never over something that is not a regular file.
#pragma once

#include <string>
#include <vector>

#include "png_image.h"
#include "render.h"

namespace preview {

// 8-bit RGB pixels, the same record the host's image list reads PNG files into.
using Rgb8 = hostsim::PngPixels;

enum class ImageFormat { Unknown, Png, Exr };

// The format a file name asks for, by its extension (".png", ".exr", any case).
ImageFormat imageFormatOf(const std::string &path);

// Linear light to 8-bit sRGB, as a picture is shown.
Rgb8 toRgb8(const hostsim::RenderImage &image);
// zlib's level: a preview is written often and read once, so a light one by default
// (bench/image_bench compares it with libpng's own default, 6).
bool writePng(const std::string &path, const Rgb8 &image, std::string *error, int compression = 3);
using hostsim::readPng;

// Linear RGB with the image's alpha, as half floats or 32-bit floats.
bool writeExr(const std::string &path, const hostsim::RenderImage &image, bool fullFloat, std::string *error);

// Any file's bytes, written the same way; a failure names the system's reason.
bool writeWholeFile(const std::string &path, const std::string &bytes, std::string *error);

// The image in the format its name asks for; an unknown extension is an error.
bool writeImage(const std::string &path, const hostsim::RenderImage &image, bool fullFloat, std::string *error);

}  // namespace preview
