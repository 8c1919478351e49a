#include "image_file.h"

#include "checked_int.h"
#include "whole_file.h"

#include <png.h>


#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfStdIO.h>
#include <Imath/half.h>

namespace preview {

Rgb8 toRgb8(const hostsim::RenderImage &image)
{
    Rgb8 out;
    out.width = image.width;
    out.height = image.height;
    out.rgb.resize(image.rgb.size());
    for (std::size_t i = 0; i < image.rgb.size(); ++i) {
        double v = image.rgb[i];
        v = v > 1 ? 1 : v < 0 || !std::isfinite(v) ? 0 : v;
        double s = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
        out.rgb[i] = hostsim::clampToInt<unsigned char>(std::round(s * 255));
    }
    return out;
}

namespace {
struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

std::string systemReason(int err) { return std::strerror(err); }

std::string lowerExtension(const std::string &path)
{
    auto dot = path.rfind('.');
    auto slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
    std::string ext = path.substr(dot + 1);
    for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

}  // namespace

bool writeWholeFile(const std::string &path, const std::string &bytes, std::string *error)
{
    return velmora_tools::writeWholeBytes(path, bytes, *error);
}

ImageFormat imageFormatOf(const std::string &path)
{
    std::string ext = lowerExtension(path);
    if (ext == "png") return ImageFormat::Png;
    if (ext == "exr") return ImageFormat::Exr;
    return ImageFormat::Unknown;
}

bool writePng(const std::string &path, const Rgb8 &image, std::string *error, int compression)
{
    auto encode = [&](const std::string &temp, std::string &why) {
        std::unique_ptr<std::FILE, FileCloser> f(std::fopen(temp.c_str(), "wb"));
        if (!f) {
            why = systemReason(errno);
            return false;
        }
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png ? png_create_info_struct(png) : nullptr;
        if (!info) {
            png_destroy_write_struct(&png, nullptr);
            why = "libpng could not start";
            return false;
        }
        errno = 0;
        if (setjmp(png_jmpbuf(png))) {
            int err = errno;
            png_destroy_write_struct(&png, &info);
            why = err ? systemReason(err) : "libpng failed";
            return false;
        }
        png_init_io(png, f.get());
        png_set_compression_level(png, compression);
        png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
        png_write_info(png, info);
        for (int y = 0; y < image.height; ++y)
            png_write_row(png, const_cast<png_bytep>(&image.rgb[static_cast<std::size_t>(y) * image.width * 3]));
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        // Buffered bytes reach the disk only now: a full disk shows here.
        if (std::fflush(f.get()) != 0 || std::ferror(f.get())) {
            why = systemReason(errno ? errno : EIO);
            return false;
        }
        if (std::fclose(f.release()) != 0) {
            why = systemReason(errno);
            return false;
        }
        return true;
    };
    std::string why;
    if (velmora_tools::writeWhole(path, encode, why)) return true;
    if (error) *error = why;
    return false;
}

bool writeExr(const std::string &path, const hostsim::RenderImage &image, bool fullFloat, std::string *error)
{
    auto encode = [&](const std::string &temp, std::string &why) {
        // Through a stream of ours: the library's own file swallows an error in its last
        // write (the line offsets, in its destructor), which would leave a cut file.
        std::ofstream os(temp, std::ios::binary | std::ios::trunc);
        if (!os) {
            why = systemReason(errno);
            return false;
        }
        errno = 0;
        try {
            // The file's channels as planes of the file's own type: the writer converts nothing.
            Imf::PixelType type = fullFloat ? Imf::FLOAT : Imf::HALF;
            Imf::Header header(image.width, image.height);
            header.compression() = Imf::ZIP_COMPRESSION;
            const std::size_t n = static_cast<std::size_t>(image.width) * image.height;
            // R, G, B, A (1 where the render has none), and the mask where a surface's
            // shader sent it to a buffered channel.
            const int count = image.buffer.empty() ? 4 : 5;
            std::vector<float> planes(count * n, 1.0f);
            for (std::size_t i = 0; i < n && 3 * i + 2 < image.rgb.size(); ++i)
                for (int c = 0; c < 3; ++c) planes[c * n + i] = image.rgb[3 * i + c];
            for (std::size_t i = 0; i < n && i < image.alpha.size(); ++i) planes[3 * n + i] = image.alpha[i];
            for (std::size_t i = 0; i < n && i < image.buffer.size(); ++i) planes[4 * n + i] = image.buffer[i];
            std::vector<Imath::half> halves;
            if (!fullFloat) halves.assign(planes.begin(), planes.end());
            std::size_t px = fullFloat ? sizeof(float) : sizeof(Imath::half);
            char *base = fullFloat ? reinterpret_cast<char *>(planes.data()) : reinterpret_cast<char *>(halves.data());
            Imf::FrameBuffer frame;
            const char *names[] = {"R", "G", "B", "A", "mask"};
            for (int c = 0; c < count; ++c) {
                header.channels().insert(names[c], Imf::Channel(type));
                frame.insert(names[c], Imf::Slice(type, base + c * n * px, px, px * image.width));
            }
            Imf::StdOFStream stream(os, temp.c_str());
            Imf::OutputFile out(stream, header);
            out.setFrameBuffer(frame);
            out.writePixels(image.height);
        } catch (const std::exception &e) {
            why = os.bad() && errno ? systemReason(errno) : e.what();
            return false;
        }
        os.close();
        if (!os) {
            why = systemReason(errno ? errno : EIO);
            return false;
        }
        return true;
    };
    std::string why;
    if (velmora_tools::writeWhole(path, encode, why)) return true;
    if (error) *error = why;
    return false;
}

bool writeImage(const std::string &path, const hostsim::RenderImage &image, bool fullFloat, std::string *error)
{
    switch (imageFormatOf(path)) {
    case ImageFormat::Png: return writePng(path, toRgb8(image), error);
    case ImageFormat::Exr: return writeExr(path, image, fullFloat, error);
    case ImageFormat::Unknown: break;
    }
    if (error) *error = path + ": unknown picture format (the name must end in .png or .exr)";
    return false;
}

}  // namespace preview
