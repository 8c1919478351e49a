// The image library: the file formats beyond PNG (JPEG, TIFF, Targa, OpenEXR, Radiance
// HDR, and for reading BMP, GIF, Photoshop, SGI, PNM, DDS), read and written through
// OpenImageIO in a module of its own that is opened only
// when such a file is met. OpenImageIO brings some 260 libraries whose start-up costs
// more than a small frame, so a program that reads and writes only PNG never loads it.
//
// The boundary is a table of C functions, so that the module can be built and loaded
// apart from the host that opens it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "model/image_pixels.h"

extern "C" {

enum { VELMORA_IMAGES_VERSION = 2 };

// A channel's type, of pixels given or of a file's samples.
enum VelmoraSampleType { VELMORA_U8 = 0, VELMORA_U16 = 1, VELMORA_F32 = 2, VELMORA_HALF = 3 };

// Where a reader puts what it decodes: three channels a pixel, rows from the top, of the
// type the file's depth asks for (U8, U16 or F32). `take` is called once, after the
// header has been checked against the limits and budget, and gives room for
// width * height * 3 channels, or null to refuse.
// `named` is told the colour space the file's header names ("" for none) and its gamma
// (0 for none; 1 for linear light), at most once, before or after `take`.
typedef struct VelmoraPixelSink {
    void *context;
    unsigned char *(*take)(void *context, int width, int height, int type);
    void (*named)(void *context, const char *colorSpace, double gamma);
} VelmoraPixelSink;

// What a written file holds. The pixels given are interleaved, `channels` a pixel, of
// `pixelType`; the file stores `fileType`.
typedef struct VelmoraImageLayout {
    int width, height, channels;
    int pixelType, fileType;
    const char *const *channelNames;  // `channels` of them, or null for the format's own
    int alphaChannel;                 // -1 for none
    const char *colorSpace;           // "sRGB", "Linear"
    const char *compression;          // null for the format's own
    int quality;                      // JPEG's, 0 for its own
} VelmoraImageLayout;

// Each returns 1 on success; on failure 0, with why in `error` (a sentence, no file name).
typedef struct VelmoraImages {
    int version;
    // The first image of an open file; `name` is what it was reached by, its extension
    // naming the reader to try first (the others are tried by content).
    int (*readFile)(std::FILE *file, const char *name, std::uint64_t pixelBudget,
                    VelmoraPixelSink *sink, char *error, std::size_t errorSize);
    int (*readMemory)(const void *bytes, std::size_t size, const char *name,
                      std::uint64_t pixelBudget, VelmoraPixelSink *sink, char *error,
                      std::size_t errorSize);
    // A file of `format` ("openexr", "tiff", "jpeg") at `path`, whole or not at all.
    int (*write)(const char *format, const char *path, const VelmoraImageLayout *layout,
                 const void *pixels, char *error, std::size_t errorSize);
} VelmoraImages;

// The one symbol the module exports.
typedef const VelmoraImages *(*VelmoraImagesEntry)(void);
#define VELMORA_IMAGES_ENTRY "velmora_images"
}

namespace hostsim {

// The library's table, the module opened on first call; null, with why in `error`, when
// it cannot be (a build without it, or its file missing). Safe from any thread.
const VelmoraImages *imageLibrary(std::string *error);

// The size and budget checks every reader makes from a header, before pixel memory is
// taken; false with why when refused.
inline bool imageSizeFits(int width, int height, int type, std::uint64_t pixelBudget,
                          std::string &why)
{
    const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
    if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide) {
        why = size + ": an image has from 1 to " + std::to_string(kMaxImageSide) + " a side here";
        return false;
    }
    const std::uint64_t bytes = std::uint64_t(width) * std::uint64_t(height) * 3 *
                                (type == VELMORA_U8    ? 1
                                 : type == VELMORA_U16 ? 2
                                                       : 4);
    if (bytes > pixelBudget) {
        why = size + " take " + std::to_string(bytes) + " bytes, more than the " +
              std::to_string(pixelBudget) + " left of the scene's image budget";
        return false;
    }
    return true;
}

}  // namespace hostsim
