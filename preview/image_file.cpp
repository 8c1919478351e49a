#include "image_file.h"

#include <png.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "png_image.h"

namespace preview {

Rgb8 toRgb8(const hostsim::RenderImage &image)
{
    Rgb8 out;
    out.width = image.width;
    out.height = image.height;
    out.data.resize(image.rgb.size());
    for (std::size_t i = 0; i < image.rgb.size(); ++i) {
        double v = image.rgb[i];
        v = v > 1 ? 1 : v < 0 || !std::isfinite(v) ? 0 : v;
        double s = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
        out.data[i] = static_cast<unsigned char>(std::lround(s * 255));
    }
    return out;
}

namespace {
struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};
}  // namespace

bool writePng(const std::string &path, const Rgb8 &image, std::string *error)
{
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "wb"));
    if (!f) {
        if (error) *error = "cannot write " + path;
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        if (error) *error = "libpng could not start";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        if (error) *error = "libpng failed writing " + path;
        return false;
    }
    png_init_io(png, f.get());
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y)
        png_write_row(png, const_cast<png_bytep>(&image.data[static_cast<std::size_t>(y) * image.width * 3]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool readPng(const std::string &path, Rgb8 &image, std::string *error)
{
    hostsim::PngPixels px;
    if (!hostsim::readPng(path, px, error)) return false;
    image.width = px.width;
    image.height = px.height;
    image.data = std::move(px.rgb);
    return true;
}

}  // namespace preview
