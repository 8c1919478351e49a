// Rendered images as files, the format chosen by the file's extension: PNG (through
// libpng) and JPEG as 8-bit sRGB, TIFF as 16-bit sRGB, OpenEXR as linear light with alpha
// and the mask channel (those three through the image library, loaded when one is
// written). Every file goes through the tools' one writer
// (whole_file.h): whole or absent, and never over something that is not a regular file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/image_pixels.h"
#include "render/render.h"

namespace preview {

// 8-bit RGB pixels, rows from the top: a picture as it is shown.
struct Rgb8 {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;  // three bytes a pixel
};

enum class ImageFormat { Unknown, Png, Exr, Tiff, Jpeg };

// The format a file name asks for, by its extension (".png", ".exr", ".tif", ".tiff",
// ".jpg", ".jpeg", any case); what to tell a user who gave another.
ImageFormat imageFormatOf(const std::string &path);
extern const char *const kImageFormatNames;  // "png, exr, tif, tiff, jpg or jpeg"

// The memory a picture of width x height pixels may take while it is rendered and
// written, so that a size the system cannot hold is said before the work, not by the
// allocation that fails midway.
// The budget is half the machine's memory, and no more than three quarters of the
// address space a limit leaves the process.
std::uint64_t frameBudget();
// Empty when a frame of that size fits the budget rendered and written in `format`
// (Unknown: a sheet of 8-bit pixels); else "a W x H picture needs N GiB ..., more than
// the M GiB a picture may take here".
std::string frameTooLarge(int width, int height, ImageFormat format);

// Linear light to 8-bit sRGB, as a picture is shown.
Rgb8 toRgb8(const hostsim::RenderImage &image);
// zlib's level: a preview is written often and read once, so a light one by default
// (bench/image_bench compares it with zlib's own default, 6).
bool writePng(const std::string &path, const Rgb8 &image, std::string *error, int compression = 3);
// Any image file the host reads, as 8-bit RGB (16-bit and float values scaled and
// clamped): for reading back what was written.
bool readRgb8(const std::string &path, Rgb8 &out, std::string *error);
// What an image file is as a texture, for --describe: "64 x 32, 8-bit, taken as srgb"
// (as `as` says, else as the file says), or why it cannot be read.
std::string imageTakenAs(const std::string &path,
                         std::optional<hostsim::ColorSpace> as = std::nullopt);

// How an EXR carries the background. By default its colour is premultiplied by
// coverage, as a compositor expects: where no surface was met (alpha 0) the colour is 0,
// the background left out. `backgroundAlpha` keeps the background in the colour and
// makes every pixel opaque.
struct ExrOptions {
    bool fullFloat = false;  // 32-bit floats, else half floats
    bool backgroundAlpha = false;
};
bool writeExr(const std::string &path, const hostsim::RenderImage &image, const ExrOptions &options,
              std::string *error);

// The image in the format its name asks for; an unknown extension is an error.
bool writeImage(const std::string &path, const hostsim::RenderImage &image, bool fullFloat,
                std::string *error, bool backgroundAlpha = false);

}  // namespace preview
