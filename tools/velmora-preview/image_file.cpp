/*
 * Turns a rendered image, held as linear-light floats, into a picture file, and reads image files
 * back as 8-bit RGB or as a line of text. writeImage picks the route by extension: PNG is encoded
 * in memory by writePng, while writeShown (TIFF, JPEG) and writeExr give writeWhole a callback
 * that has writeThrough fill a temporary path. The shown formats share one sRGB encoder, and EXR
 * keeps linear values and works out its alpha instead. frameTooLarge stands apart from the
 * writers: it only compares a size with frameBudget and returns text.
 */
#include "image_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "model/checked_int.h"
#include "model/image_library.h"
#include "model/image_pixels.h"
#include "model/png_file.h"
#include "whole_file.h"

namespace preview {

// The header's extern declaration gives this constant external linkage. The list is kept by hand
// beside the tests in imageFormatOf, so a new extension has to be added in both.
const char *const kImageFormatNames = "png, exr, tif, tiff, jpg or jpeg";

namespace {

double toSrgb(double v)
{
    // Positive infinity passes the first test and becomes 1. NaN fails both comparisons, so the
    // isfinite test is what turns it into 0.
    v = v > 1 ? 1 : v < 0 || !std::isfinite(v) ? 0 : v;
    // Linear near black, a power curve above: 0.002 gives about 0.026, or 7 of 255, and 0.5 gives
    // about 0.735, or 188 of 255.
    return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

// Pixels through the image library into `path`, in the format named (the temporary path
// has no extension to go by).
bool writeThrough(const char *format, const std::string &path, const VelmoraImageLayout &layout,
                  const void *pixels, std::string *error)
{
    const VelmoraImages *library = hostsim::imageLibrary(error);
    if (!library) return false;
    // Starts empty, so a failure that leaves no message yields an empty error instead of
    // uninitialised bytes.
    char said[1024] = "";
    if (library->write(format, path.c_str(), &layout, pixels, said, sizeof said)) return true;
    if (error) *error = said;
    return false;
}

// The colour of an image as shown: sRGB-encoded, at 8 or 16 bits.
template <class T>
std::vector<T> encoded(const hostsim::RenderImage &image, double scale)
{
    std::vector<T> out(image.rgb.size());
    // Alpha is not consulted, so the background stays mixed into the colour.
    for (std::size_t i = 0; i < image.rgb.size(); ++i)
        out[i] = hostsim::clampToInt<T>(std::round(toSrgb(image.rgb[i]) * scale));
    return out;
}

bool writeShown(const char *format, const std::string &path, const hostsim::RenderImage &image,
                std::string *error)
{
    const bool deep = std::strcmp(format, "tiff") == 0;
    // Given twice in the layout, for the samples handed over and the samples stored, so no
    // conversion is asked of the library.
    const int type = deep ? VELMORA_U16 : VELMORA_U8;
    // JPEG at quality 95: little loss a preview shows.
    const VelmoraImageLayout layout{
        image.width,  image.height, 3, type, type, nullptr, -1, "sRGB", deep ? "zip" : nullptr,
        deep ? 0 : 95};
    // Both vectors are declared outside the branches because `pixels` points into one of them
    // until the write at the end.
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
            return writeThrough(format, temp, layout, pixels, e);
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

std::uint64_t frameBudget()
{
    // Stands on Windows, and wherever the page count or page size cannot be learned.
    std::uint64_t budget = std::uint64_t(4) << 30;
#if !defined(_WIN32)
    // sysconf gives -1 on failure, hence the tests for positive values. With 4194304 pages of 4096
    // bytes the machine has 16 GiB and the budget is 8 GiB.
    const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && page > 0)
        budget = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page) / 2;
    // Dividing before multiplying keeps a very large limit from overflowing. An 8 GiB limit allows
    // 6 GiB, which would lower the 8 GiB budget above.
    struct rlimit space {};
    if (::getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY)
        budget = std::min<std::uint64_t>(budget, space.rlim_cur / 4 * 3);
#endif
    return budget;
}

std::string frameTooLarge(int width, int height, ImageFormat format)
{
    // Rendered: colour, alpha and a mask buffer as floats. Written: the file's pixels
    // as the writer takes them (an EXR's five floats, a TIFF's 16-bit colour, 8-bit
    // colour for the rest), and the file's bytes encoded beside them.
    const std::uint64_t rendered = format == ImageFormat::Unknown ? 0 : 5 * sizeof(float);
    // With the 20 rendered bytes, a pixel costs 60 bytes for EXR, 32 for TIFF and 26 for PNG or
    // JPEG; Unknown counts 6 in all.
    const std::uint64_t written = format == ImageFormat::Exr    ? 5 * sizeof(float) * 2
                                  : format == ImageFormat::Tiff ? 3 * 2 * 2
                                                                : 3 * 2;
    // Widened before multiplying, since the product can exceed an int. An 8192 x 8192 EXR comes to
    // 3.75 GiB.
    const std::uint64_t bytes = static_cast<std::uint64_t>(width) *
                                static_cast<std::uint64_t>(height) * (rendered + written);
    const std::uint64_t budget = frameBudget();
    if (bytes <= budget) return std::string();
    char said[160];
    std::snprintf(said, sizeof said,
                  "a %d x %d picture needs %.1f GiB to render and write, more than the %.1f GiB "
                  "a picture may take here",
                  width, height, static_cast<double>(bytes) / (1 << 30),
                  static_cast<double>(budget) / (1 << 30));
    return said;
}

ImageFormat imageFormatOf(const std::string &path)
{
    // The comparisons are with lower-case names without a dot, so they rely on fileExtension
    // returning that form.
    std::string ext = hostsim::fileExtension(path);
    if (ext == "png") return ImageFormat::Png;
    if (ext == "exr") return ImageFormat::Exr;
    if (ext == "tif" || ext == "tiff") return ImageFormat::Tiff;
    if (ext == "jpg" || ext == "jpeg") return ImageFormat::Jpeg;
    return ImageFormat::Unknown;
}

bool writePng(const std::string &path, const Rgb8 &image, std::string *error, int compression)
{
    std::vector<unsigned char> bytes;
    std::string why;
    // Encoding finishes in memory first, so a failure here returns before anything is written to
    // `path`.
    if (!hostsim::encodePng(image.rgb.data(), image.width, image.height, compression, bytes, why)) {
        if (error) *error = path + ": " + why;
        return false;
    }
    return velmora_tools::writeWholeBytes(
        path, std::string(reinterpret_cast<const char *>(bytes.data()), bytes.size()), error);
}

std::string imageTakenAs(const std::string &path, std::optional<hostsim::ColorSpace> as)
{
    hostsim::ImagePixels px;
    std::string error;
    // The error comes back as the result itself, with nothing to mark it apart from a description.
    if (!hostsim::readImage(path, hostsim::kDefaultImageBudget, px, &error)) return error;
    // Indexed by the numeric value of `px.kind`, so the order must follow that enum.
    static const char *const kKinds[] = {"8-bit", "16-bit", "float"};
    return std::to_string(px.width) + " x " + std::to_string(px.height) + ", " +
           kKinds[static_cast<int>(px.kind)] + ", taken as " +
           hostsim::colorSpaceName(as ? *as : px.space) + (as ? " (the scene's word)" : "");
}

bool readRgb8(const std::string &path, Rgb8 &out, std::string *error)
{
    hostsim::ImagePixels px;
    if (!hostsim::readImage(path, hostsim::kDefaultImageBudget, px, error)) return false;
    // Filled aside and moved at the end, so a failed read leaves `out` unchanged.
    Rgb8 img;
    img.width = px.width;
    img.height = px.height;
    img.rgb.resize(static_cast<std::size_t>(px.width) * px.height * 3);
    // Samples are interleaved: i = 7 is channel 1 of pixel 2.
    for (std::size_t i = 0; i < img.rgb.size(); ++i) {
        double v = px.stored(i / 3, static_cast<int>(i % 3));
        // No sRGB curve is applied; stored values are only scaled, 0.5 becoming 128. With 0.0 as
        // the first argument of max, NaN ends as 0.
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
    // The zero fill is what remains for colour or mask values the image is too short to supply.
    std::vector<float> px(count * n, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
        float *p = &px[i * count];
        // An image without alpha counts as fully covered.
        const float alpha = i < image.alpha.size() ? image.alpha[i] : 1.0f;
        for (int c = 0; c < 3 && 3 * i + c < image.rgb.size(); ++c) {
            // With alpha 0.25, background 0.4 and v = 0.5, the background's share is 0.75 * 0.4 =
            // 0.3, leaving 0.2. The clamp stops rounding from leaving a slightly negative colour.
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
    // The order must match the slots p[0] to p[4] filled above; `count` says whether the mask is
    // among them.
    static const char *const names[] = {"R", "G", "B", "A", "mask"};
    const VelmoraImageLayout layout{image.width,
                                    image.height,
                                    count,
                                    VELMORA_F32,
                                    options.fullFloat ? VELMORA_F32 : VELMORA_HALF,
                                    names,
                                    3,
                                    "Linear",
                                    "zip",
                                    0};
    // The floats are converted to the file's type by the library as it writes.
    return velmora_tools::writeWhole(
        path,
        [&](const std::string &temp, std::string *e) {
            return writeThrough("openexr", temp, layout, px.data(), e);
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
            // The braces fill ExrOptions by position, so reordering its two bools would silently
            // swap their meaning here. `fullFloat` and `backgroundAlpha` affect this format alone.
            return writeExr(path, image, {fullFloat, backgroundAlpha}, error);
        case ImageFormat::Tiff:
            return writeShown("tiff", path, image, error);
        case ImageFormat::Jpeg:
            return writeShown("jpeg", path, image, error);
        // Leaves the switch for the error below, before any file is written.
        case ImageFormat::Unknown:
            break;
    }
    if (error)
        *error = path + ": unknown picture format (the name must end in " + kImageFormatNames + ")";
    return false;
}

}  // namespace preview
