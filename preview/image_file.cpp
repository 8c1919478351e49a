/*
 * Turns rendered images into picture files and reads pictures back as 8-bit RGB. The extension of
 * the name selects the format: PNG, JPEG and TIFF get sRGB-encoded colour, while EXR keeps linear
 * floats with alpha and sometimes a mask channel. Each writer hands writeWhole a callback that
 * fills a temporary file, so a failed write leaves an earlier target as it was. Writers report
 * failure by returning false, with a message naming the target if the caller gave a place for it.
 */
#include "image_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include <OpenImageIO/imageio.h>

#include "image_pixels.h"

namespace preview {

// Completes the words "the name must end in" in error messages, so it has to list the same
// extensions imageFormatOf accepts.
const char *const kImageFormatNames = "png, exr, tif, tiff, jpg or jpeg";

namespace {

double toSrgb(double v)
{
    // The order of the tests matters: positive infinity is above 1 and becomes 1, while NaN fails
    // both comparisons and falls to 0 through isfinite. The result therefore stays within 0 to 1
    // and can be scaled to an integer; 0.5 gives about 0.735, which is 188 at 8 bits.
    v = v > 1 ? 1 : v < 0 || !std::isfinite(v) ? 0 : v;
    return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

std::string systemReason(int err) { return std::strerror(err); }

// A file written under a temporary name in the target's folder, renamed over the target
// by commit(); removed if it is never committed.
class TempFile {
public:
    explicit TempFile(const std::string &target) : target_(target)
    {
        // The pattern starts with the target's own path to stay in its folder, because rename
        // cannot cross file systems. mkstemp replaces the six X characters in place, hence the
        // writable, null-terminated copy.
        std::string pattern = target + ".partial-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        int fd = ::mkstemp(name.data());
        if (fd < 0) {
            error_ = "cannot write " + target + ": " + systemReason(errno);
            return;
        }
        // mkstemp makes the file private; a picture is as readable as any new file.
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
        ::close(fd);
        // Set last: a non-empty path_ means there is a temporary file to remove, and ok() and the
        // destructor both rely on that.
        path_ = name.data();
    }
    ~TempFile()
    {
        if (!path_.empty()) std::remove(path_.c_str());
    }
    bool ok() const { return !path_.empty(); }
    const std::string &path() const { return path_; }
    const std::string &error() const { return error_; }
    bool commit(std::string *error)
    {
        // rename replaces an existing target in one step. When it fails, path_ stays set and the
        // destructor deletes the temporary file.
        if (std::rename(path_.c_str(), target_.c_str()) != 0) {
            if (error) *error = "cannot write " + target_ + ": " + systemReason(errno);
            return false;
        }
        path_.clear();
        return true;
    }

private:
    std::string target_, path_, error_;
};

// Writes `target` whole: `write` fills a temporary path beside it, which is renamed over
// the target only when that succeeded. The one place an output file is made; the
// shared whole-file writer takes its place when it lands.
bool writeWhole(const std::string &target, const std::function<bool(const std::string &, std::string &)> &write,
                std::string &error)
{
    TempFile temp(target);
    if (!temp.ok()) {
        error = temp.error();
        return false;
    }
    if (!write(temp.path(), error)) return false;
    return temp.commit(&error);
}

std::string lowerExtension(const std::string &path)
{
    auto dot = path.rfind('.');
    auto slash = path.find_last_of('/');
    // A dot in a folder name is no extension: "out.v2/frame" gives an empty string,
    // "out.v2/frame.PNG" gives "png".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
    std::string ext = path.substr(dot + 1);
    for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Pixels through OpenImageIO into `path`, in the format named (the temporary path has
// no extension to go by). The library's message where it fails.
bool writeThrough(const char *format, const std::string &path, const OIIO::ImageSpec &spec, OIIO::TypeDesc type,
                  const void *pixels, const std::string &target, std::string &error)
{
    auto out = OIIO::ImageOutput::create(format);
    if (!out) {
        error = "cannot write " + target + ": " + OIIO::geterror();
        return false;
    }
    // write_image runs only if open succeeded. close is called in either case and stands first in
    // its expression, because buffered data may fail to reach the file only then; a failed close
    // turns a good write into a failure.
    bool ok = out->open(path, spec) && out->write_image(type, pixels);
    ok = out->close() && ok;
    if (!ok) {
        std::string why = out->geterror();
        error = "cannot write " + target + (why.empty() ? std::string() : ": " + why);
        (void)OIIO::geterror();
        return false;
    }
    return true;
}

// The colour of an image as shown: sRGB-encoded, at 8 or 16 bits.
template <class T>
std::vector<T> encoded(const hostsim::RenderImage &image, double scale)
{
    // scale must be the largest value of T: toSrgb returns 0 to 1, so the rounded product then
    // fits, for example 65535 at 16 bits.
    std::vector<T> out(image.rgb.size());
    for (std::size_t i = 0; i < image.rgb.size(); ++i)
        out[i] = static_cast<T>(std::lround(toSrgb(image.rgb[i]) * scale));
    return out;
}

bool writeShown(const char *format, const std::string &path, const hostsim::RenderImage &image, std::string *error)
{
    const bool deep = std::strcmp(format, "tiff") == 0;
    OIIO::ImageSpec spec(image.width, image.height, 3, deep ? OIIO::TypeDesc::UINT16 : OIIO::TypeDesc::UINT8);
    spec.attribute("oiio:ColorSpace", "sRGB");
    if (deep) spec.attribute("compression", "zip");
    else spec.attribute("CompressionQuality", 95);  // JPEG: little loss a preview shows
    // Both buffers live outside the branches because pixels points into one of them until the file
    // has been written.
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
    std::string err;
    bool ok = writeWhole(path, [&](const std::string &temp, std::string &e) {
        return writeThrough(format, temp, spec, spec.format, pixels, path, e);
    }, err);
    if (!ok && error) *error = err;
    return ok;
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

bool writeWholeFile(const std::string &path, const std::string &bytes, std::string *error)
{
    std::string err;
    bool ok = writeWhole(path, [&](const std::string &temp, std::string &e) {
        // errno is cleared so that a stale value cannot be reported, and it is saved before fclose
        // can change it. fclose runs even after a short write, and its failure counts, since
        // buffered bytes may be flushed only there. Empty bytes give an empty file.
        errno = 0;
        std::unique_ptr<std::FILE, FileCloser> f(std::fopen(temp.c_str(), "wb"));
        bool done = f && std::fwrite(bytes.data(), 1, bytes.size(), f.get()) == bytes.size();
        int why = errno;
        done = f && std::fclose(f.release()) == 0 && done;
        if (!done) e = "cannot write " + path + ": " + systemReason(why ? why : errno);
        return done;
    }, err);
    if (!ok && error) *error = err;
    return ok;
}

ImageFormat imageFormatOf(const std::string &path)
{
    std::string ext = lowerExtension(path);
    if (ext == "png") return ImageFormat::Png;
    if (ext == "exr") return ImageFormat::Exr;
    if (ext == "tif" || ext == "tiff") return ImageFormat::Tiff;
    if (ext == "jpg" || ext == "jpeg") return ImageFormat::Jpeg;
    return ImageFormat::Unknown;
}

bool writePng(const std::string &path, const Rgb8 &image, std::string *error, int compression)
{
    OIIO::ImageSpec spec(image.width, image.height, 3, OIIO::TypeDesc::UINT8);
    spec.attribute("oiio:ColorSpace", "sRGB");
    spec.attribute("png:compressionLevel", compression);
    spec.attribute("compression", "zip:" + std::to_string(compression));
    std::string err;
    bool ok = writeWhole(path, [&](const std::string &temp, std::string &e) {
        return writeThrough("png", temp, spec, spec.format, image.rgb.data(), path, e);
    }, err);
    if (!ok && error) *error = err;
    return ok;
}

bool readRgb8(const std::string &path, Rgb8 &out, std::string *error)
{
    hostsim::ImagePixels px;
    // out is assigned only after the whole conversion, so a refused file leaves it unchanged.
    if (!hostsim::readImage(path, hostsim::kDefaultImageBudget, px, error)) return false;
    Rgb8 img;
    img.width = px.width;
    img.height = px.height;
    img.rgb.resize(static_cast<std::size_t>(px.width) * px.height * 3);
    // i counts samples, not pixels: 7 is pixel 2, channel 1. Values are clamped and scaled without
    // any sRGB curve.
    for (std::size_t i = 0; i < img.rgb.size(); ++i) {
        double v = px.channel(i / 3, static_cast<int>(i % 3));
        img.rgb[i] = static_cast<unsigned char>(std::lround(std::min(1.0, std::max(0.0, v)) * 255));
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
    // Starts at zero so that a pixel beyond the end of image.buffer gets a mask of 0.
    std::vector<float> px(count * n, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
        float *p = &px[i * count];
        const float alpha = i < image.alpha.size() ? image.alpha[i] : 1.0f;
        for (int c = 0; c < 3 && 3 * i + c < image.rgb.size(); ++c) {
            // With alpha 0.25, background 0.4 and a value of 0.5, the background's share is 0.75 *
            // 0.4 = 0.3 and 0.2 is stored. That result is already multiplied by coverage; a
            // difference below zero is cut to 0.
            const float v = image.rgb[3 * i + c];
            // A pixel's colour is the mean over its samples, the missed ones giving the
            // background: taking that share away leaves the colour by coverage.
            p[c] = options.backgroundAlpha ? v
                   : alpha <= 0.0f        ? 0.0f
                                          : std::max(0.0f, v - (1.0f - alpha) * image.background[c]);
        }
        p[3] = options.backgroundAlpha ? 1.0f : alpha;
        if (count == 5 && i < image.buffer.size()) p[4] = image.buffer[i];
    }
    OIIO::ImageSpec spec(image.width, image.height, count,
                         options.fullFloat ? OIIO::TypeDesc::FLOAT : OIIO::TypeDesc::HALF);
    // The order must match the interleaving above: alpha at index 3 and the mask, if present, at
    // 4.
    spec.channelnames = {"R", "G", "B", "A"};
    if (count == 5) spec.channelnames.push_back("mask");
    spec.alpha_channel = 3;
    spec.attribute("compression", "zip");
    spec.attribute("oiio:ColorSpace", "Linear");
    std::string err;
    // The floats are converted to the file's type by the library as it writes.
    bool ok = writeWhole(path, [&](const std::string &temp, std::string &e) {
        return writeThrough("openexr", temp, spec, OIIO::TypeDesc::FLOAT, px.data(), path, e);
    }, err);
    if (!ok && error) *error = err;
    return ok;
}

// fullFloat and backgroundAlpha affect EXR alone; the other formats ignore them.
bool writeImage(const std::string &path, const hostsim::RenderImage &image, bool fullFloat, std::string *error,
                bool backgroundAlpha)
{
    switch (imageFormatOf(path)) {
    case ImageFormat::Png: return writePng(path, toRgb8(image), error);
    case ImageFormat::Exr: return writeExr(path, image, {fullFloat, backgroundAlpha}, error);
    case ImageFormat::Tiff: return writeShown("tiff", path, image, error);
    case ImageFormat::Jpeg: return writeShown("jpeg", path, image, error);
    case ImageFormat::Unknown: break;
    }
    if (error) *error = path + ": unknown picture format (the name must end in " + kImageFormatNames + ")";
    return false;
}

}  // namespace preview
