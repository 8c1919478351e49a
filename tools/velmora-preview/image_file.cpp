#include "image_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include "model/checked_int.h"
#include "model/image_pixels.h"
#include "whole_file.h"

namespace preview {

const char *const kImageFormatNames = "png, exr, tif, tiff, jpg or jpeg";

namespace {

double toSrgb(double v)
{
    v = v > 1 ? 1 : v < 0 || !std::isfinite(v) ? 0 : v;
    return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

// Bytes into the file at `path`, every write checked: a full disk or a file-size limit
// is an error here, not a short file.
bool writeBytes(const std::string &path, const std::vector<unsigned char> &bytes,
                std::string *error)
{
    errno = 0;
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
        *error = std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    int why = errno;
    ok = std::fclose(f) == 0 && ok;
    if (!ok) *error = std::strerror(why ? why : errno ? errno : EIO);
    return ok;
}

// Pixels through OpenImageIO into `path`, in the format named (the temporary path has
// no extension to go by). The library's writers do not all report a failed last write
// (the EXR writer's is lost in a destructor), so a format that can is encoded in memory
// and its bytes written with every write checked; any other is read back whole before
// it counts as written. The library's message where it fails.
bool writeThrough(const char *format, const std::string &path, const OIIO::ImageSpec &layout,
                  OIIO::TypeDesc type, const void *pixels, std::string *error)
{
    auto out = OIIO::ImageOutput::create(format);
    if (!out) {
        *error = OIIO::geterror();
        return false;
    }
    std::vector<unsigned char> bytes;
    OIIO::Filesystem::IOVecOutput memory(bytes);
    // The TIFF writer takes a proxy but leaves its directory unwritten there.
    const bool inMemory =
        std::strcmp(format, "tiff") != 0 && out->supports("ioproxy") && out->set_ioproxy(&memory);
    bool ok = out->open(path, layout) && out->write_image(type, pixels);
    ok = out->close() && ok;
    if (!ok) {
        *error = out->geterror();
        (void)OIIO::geterror();
        return false;
    }
    if (inMemory) return writeBytes(path, bytes, error);
    auto in = OIIO::ImageInput::open(path);
    std::vector<float> back(static_cast<std::size_t>(layout.width) * layout.height *
                            layout.nchannels);
    if (!in || !in->read_image(0, 0, 0, layout.nchannels, OIIO::TypeDesc::FLOAT, back.data())) {
        std::string why = in ? in->geterror() : OIIO::geterror();
        *error = "the file written does not read back whole" +
                 (why.empty() ? std::string() : " (" + why + ")");
        return false;
    }
    return true;
}

// The colour of an image as shown: sRGB-encoded, at 8 or 16 bits.
template <class T>
std::vector<T> encoded(const hostsim::RenderImage &image, double scale)
{
    std::vector<T> out(image.rgb.size());
    for (std::size_t i = 0; i < image.rgb.size(); ++i)
        out[i] = hostsim::clampToInt<T>(std::round(toSrgb(image.rgb[i]) * scale));
    return out;
}

bool writeShown(const char *format, const std::string &path, const hostsim::RenderImage &image,
                std::string *error)
{
    const bool deep = std::strcmp(format, "tiff") == 0;
    OIIO::ImageSpec layout(image.width, image.height, 3,
                           deep ? OIIO::TypeDesc::UINT16 : OIIO::TypeDesc::UINT8);
    layout.attribute("oiio:ColorSpace", "sRGB");
    if (deep)
        layout.attribute("compression", "zip");
    else
        layout.attribute("CompressionQuality", 95);  // JPEG: little loss a preview shows
    std::vector<std::uint16_t> wide;
    std::vector<unsigned char> narrow;
    const void *pixels;
    if (deep) {
        wide = encoded<std::uint16_t>(image, 65535.0);
        pixels = wide.data();
    } else {
        narrow = encoded<unsigned char>(image, 255.0);
        pixels = narrow.data();
    }
    return velmora_tools::writeWhole(
        path,
        [&](const std::string &temp, std::string *e) {
            return writeThrough(format, temp, layout, layout.format, pixels, e);
        },
        error);
}

}  // namespace

Rgb8 toRgb8(const hostsim::RenderImage &image)
{
    Rgb8 out;
    out.width = image.width;
    out.height = image.height;
    out.rgb = encoded<unsigned char>(image, 255.0);
    return out;
}

ImageFormat imageFormatOf(const std::string &path)
{
    std::string ext = hostsim::fileExtension(path);
    if (ext == "png") return ImageFormat::Png;
    if (ext == "exr") return ImageFormat::Exr;
    if (ext == "tif" || ext == "tiff") return ImageFormat::Tiff;
    if (ext == "jpg" || ext == "jpeg") return ImageFormat::Jpeg;
    return ImageFormat::Unknown;
}

bool writePng(const std::string &path, const Rgb8 &image, std::string *error, int compression)
{
    OIIO::ImageSpec layout(image.width, image.height, 3, OIIO::TypeDesc::UINT8);
    layout.attribute("oiio:ColorSpace", "sRGB");
    layout.attribute("png:compressionLevel", compression);
    layout.attribute("compression", "zip:" + std::to_string(compression));
    return velmora_tools::writeWhole(
        path,
        [&](const std::string &temp, std::string *e) {
            return writeThrough("png", temp, layout, layout.format, image.rgb.data(), e);
        },
        error);
}

bool readRgb8(const std::string &path, Rgb8 &out, std::string *error)
{
    hostsim::ImagePixels px;
    if (!hostsim::readImage(path, hostsim::kDefaultImageBudget, px, error)) return false;
    Rgb8 img;
    img.width = px.width;
    img.height = px.height;
    img.rgb.resize(static_cast<std::size_t>(px.width) * px.height * 3);
    for (std::size_t i = 0; i < img.rgb.size(); ++i) {
        double v = px.stored(i / 3, static_cast<int>(i % 3));
        img.rgb[i] =
            hostsim::clampToInt<unsigned char>(std::round(std::min(1.0, std::max(0.0, v)) * 255));
    }
    out = std::move(img);
    return true;
}

bool writeExr(const std::string &path, const hostsim::RenderImage &image, const ExrOptions &options,
              std::string *error)
{
    // R, G, B, A, and the mask where a surface's shader sent it to a buffered channel,
    // interleaved as the library takes them.
    const int count = image.buffer.empty() ? 4 : 5;
    const std::size_t n = static_cast<std::size_t>(image.width) * image.height;
    std::vector<float> px(count * n, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
        float *p = &px[i * count];
        const float alpha = i < image.alpha.size() ? image.alpha[i] : 1.0f;
        for (int c = 0; c < 3 && 3 * i + c < image.rgb.size(); ++c) {
            const float v = image.rgb[3 * i + c];
            // A pixel's colour is the mean over its samples, the missed ones giving the
            // background: taking that share away leaves the colour by coverage.
            p[c] = options.backgroundAlpha ? v
                   : alpha <= 0.0f         ? 0.0f
                                   : std::max(0.0f, v - (1.0f - alpha) * image.background[c]);
        }
        p[3] = options.backgroundAlpha ? 1.0f : alpha;
        if (count == 5 && i < image.buffer.size()) p[4] = image.buffer[i];
    }
    OIIO::ImageSpec layout(image.width, image.height, count,
                           options.fullFloat ? OIIO::TypeDesc::FLOAT : OIIO::TypeDesc::HALF);
    layout.channelnames = {"R", "G", "B", "A"};
    if (count == 5) layout.channelnames.push_back("mask");
    layout.alpha_channel = 3;
    layout.attribute("compression", "zip");
    layout.attribute("oiio:ColorSpace", "Linear");
    // The floats are converted to the file's type by the library as it writes.
    return velmora_tools::writeWhole(
        path,
        [&](const std::string &temp, std::string *e) {
            return writeThrough("openexr", temp, layout, OIIO::TypeDesc::FLOAT, px.data(), e);
        },
        error);
}

bool writeImage(const std::string &path, const hostsim::RenderImage &image, bool fullFloat,
                std::string *error, bool backgroundAlpha)
{
    switch (imageFormatOf(path)) {
        case ImageFormat::Png:
            return writePng(path, toRgb8(image), error);
        case ImageFormat::Exr:
            return writeExr(path, image, {fullFloat, backgroundAlpha}, error);
        case ImageFormat::Tiff:
            return writeShown("tiff", path, image, error);
        case ImageFormat::Jpeg:
            return writeShown("jpeg", path, image, error);
        case ImageFormat::Unknown:
            break;
    }
    if (error)
        *error = path + ": unknown picture format (the name must end in " + kImageFormatNames + ")";
    return false;
}

}  // namespace preview
