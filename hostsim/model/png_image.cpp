/*
 * Decodes a PNG file into packed 8-bit RGB through libpng's simplified API, or reports that the
 * build has no PNG support.
 */
#include "png_image.h"

#if VELMORA_PNG
#include <png.h>
#endif

namespace hostsim {

bool readPng(const std::string &path, PngPixels &out, std::string *error)
{
#if !VELMORA_PNG
    if (error) *error = "cannot read " + path + ": this build has no PNG support";
    (void)out;
    return false;
#else
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // Each failure below leaves through here, so the message gets the path and libpng's own state
    // is released.
    auto fail = [&](const std::string &why) {
        if (error) *error = "cannot read " + path + ": " + why;
        png_image_free(&image);
        return false;
    };
    if (!png_image_begin_read_from_file(&image, path.c_str())) return fail(image.message);
    if (image.width == 0 || image.height == 0 || image.width > kMaxImageSide ||
        image.height > kMaxImageSide)
        return fail(std::to_string(image.width) + " x " + std::to_string(image.height) +
                    " pixels is more than the " + std::to_string(kMaxImageSide) +
                    " a side this host reads");
    // The format must be set before PNG_IMAGE_SIZE is used, as the size is worked out from it: 4 x
    // 2 pixels in RGB take 24 bytes.
    image.format = PNG_FORMAT_RGB;
    PngPixels pixels;
    pixels.width = static_cast<int>(image.width);
    pixels.height = static_cast<int>(image.height);
    pixels.rgb.resize(PNG_IMAGE_SIZE(image));
    const png_color black = {0, 0, 0};
    if (!png_image_finish_read(&image, &black, pixels.rgb.data(), 0, nullptr))
        return fail(image.message);
    // The caller's pixels are replaced only now that decoding has succeeded.
    out = std::move(pixels);
    return true;
#endif
}

}  // namespace hostsim
