// Image files read into the pixels the host's image list serves: PNG through libpng,
// the other still formats artists keep textures in (JPEG, TIFF, Targa, OpenEXR, Radiance
// HDR, BMP, GIF, Photoshop, SGI, PNM, DDS) through the image library
// (model/image_library.h), opened on first need; no other of the library's formats.
//
// Colour is taken as the host's linear workflow takes it: an 8- or 16-bit file holds
// sRGB-encoded values unless it names a linear colour space itself, and is decoded to
// linear light as it is sampled; a float file holds linear light, kept as it is (above
// 1 too). A scene may say otherwise for an image. Gray is spread over red, green and
// blue; a file's alpha is not kept, its colour is composited over black.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/text_case.h"

namespace hostsim {

// How a channel is held: as the file's depth asks, so an 8-bit picture takes a byte a
// channel and only float files take four.
enum class PixelKind : unsigned char { U8, U16, F32 };
inline std::size_t channelBytes(PixelKind k)
{
    return k == PixelKind::U8 ? 1 : k == PixelKind::U16 ? 2 : 4;
}

// What an image's values are taken as: sRGB-encoded colour (decoded to linear light),
// linear light, or raw data such as a bump or a mask (used as stored). Linear and raw
// give the same numbers; they differ in what they say of the image.
enum class ColorSpace : unsigned char { Srgb, Linear, Raw };
// "srgb", "linear", "raw": the names a scene gives them.
const char *colorSpaceName(ColorSpace space);
bool colorSpaceNamed(const std::string &name, ColorSpace &out);
// What a file's pixels are taken as when the scene does not say: float pixels as linear
// light; 8- and 16-bit ones as sRGB, as PNG, JPEG, TIFF, Targa and BMP files hold them,
// unless the file names a linear colour space (`named`, the colour space its header
// names, "" for none) or a gamma of 1. Every reader decides by this alone.
ColorSpace fileColorSpace(PixelKind kind, const std::string &named, double gamma);
// An sRGB-encoded value (0..1) in linear light.
double srgbToLinear(double v);

struct ImagePixels {
    int width = 0;
    int height = 0;
    PixelKind kind = PixelKind::U8;
    // The file's, as fileColorSpace or the scene gives it; images made in code hold
    // linear values.
    ColorSpace space = ColorSpace::Linear;
    // What its file says it holds, whatever the scene takes it as: a picture taken
    // otherwise reads other values when the file is read again.
    ColorSpace fileSpace = ColorSpace::Linear;
    std::vector<unsigned char> data;  // three channels a pixel, rows from the top

    // Channel c (0 red, 1 green, 2 blue) of the pixel at index y * width + x as it is
    // stored: 0..1 for 8- and 16-bit pixels, the value of float ones. Allocates nothing.
    double stored(std::size_t pixel, int c) const;
    // The same in linear light, as textures and the image list give it: an sRGB image's
    // value decoded. Allocates nothing.
    double channel(std::size_t pixel, int c) const;
    std::size_t bytes() const { return data.size(); }
    // Whether data holds every pixel the size says.
    bool whole() const
    {
        return width > 0 && height > 0 &&
               data.size() >= static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                                  3 * channelBytes(kind);
    }
};

// 8-bit RGB pixels made from bytes (three a pixel), for images made in code.
std::shared_ptr<const ImagePixels> rgb8Pixels(int width, int height,
                                              std::vector<unsigned char> rgb);

// The largest side read: a file that declares more is refused before any pixel memory
// is taken, so a damaged or hostile header cannot exhaust memory.
constexpr int kMaxImageSide = 16384;
// The largest file read (1 GiB): more than an uncompressed 16384-pixel-square 8-bit RGB
// file takes (768 MiB), far more than any texture of a scene.
constexpr std::uint64_t kMaxImageFileBytes = std::uint64_t(1) << 30;

// What a scene's images may take decoded, all together (2 GiB): room for two of the
// largest 8-bit pictures read (768 MiB each), and no more than a machine that renders
// them has to spare.
constexpr std::uint64_t kDefaultImageBudget = std::uint64_t(2) << 30;

// A file by what it is, not by the name it was reached by: its device and inode.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator<(const FileIdentity &o) const
    {
        return device != o.device ? device < o.device : inode < o.inode;
    }
};

// Checks that `path` is a regular file within kMaxImageFileBytes, without blocking on a
// FIFO or a device (it is never opened unless regular), and gives its identity.
bool imageFileIdentity(const std::string &path, FileIdentity &id, std::string *error);

// Reads the first image of a file in one of those formats (by its extension, else by its
// content) into pixels of no more than `pixelBudget` bytes (checked from the header
// before any pixel memory is taken). The file must be a regular file within kMaxImageFileBytes, and
// stay the file `expect` names when given. On failure returns false, leaves `out` as it was and
// says why in `error`.
bool readImage(const std::string &path, std::uint64_t pixelBudget, ImagePixels &out,
               std::string *error, const FileIdentity *expect = nullptr);

// The same from bytes in memory; `name` gives the format by its extension (the readers
// are also tried by content).
bool readImageMemory(const void *bytes, std::size_t size, const std::string &name,
                     std::uint64_t pixelBudget, ImagePixels &out, std::string *error);

// A file name's extension in lower case ("" for none): what picks an image's format.
inline std::string fileExtension(const std::string &path)
{
    auto dot = path.rfind('.');
    auto slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string();
    return lower(path.substr(dot + 1));
}

}  // namespace hostsim
