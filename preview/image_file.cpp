#include "image_file.h"

#include <png.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfOutputFile.h>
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
        out.rgb[i] = static_cast<unsigned char>(std::lround(s * 255));
    }
    return out;
}

namespace {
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
    TempFile temp(path);
    if (!temp.ok()) {
        *error = temp.error();
        return false;
    }
    errno = 0;
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(temp.path().c_str(), "wb"));
    bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f.get()) == bytes.size();
    int err = errno;
    ok = f && std::fclose(f.release()) == 0 && ok;
    if (!ok) {
        *error = "cannot write " + path + ": " + systemReason(err ? err : errno);
        return false;
    }
    return temp.commit(error);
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
    TempFile temp(path);
    if (!temp.ok()) {
        if (error) *error = temp.error();
        return false;
    }
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(temp.path().c_str(), "wb"));
    if (!f) {
        if (error) *error = "cannot write " + path + ": " + systemReason(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        if (error) *error = "libpng could not start";
        return false;
    }
    errno = 0;
    if (setjmp(png_jmpbuf(png))) {
        int err = errno;
        png_destroy_write_struct(&png, &info);
        if (error) *error = "cannot write " + path + (err ? ": " + systemReason(err) : std::string());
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
        if (error) *error = "cannot write " + path + ": " + systemReason(errno);
        return false;
    }
    if (std::fclose(f.release()) != 0) {
        if (error) *error = "cannot write " + path + ": " + systemReason(errno);
        return false;
    }
    return temp.commit(error);
}

bool writeExr(const std::string &path, const hostsim::RenderImage &image, bool fullFloat, std::string *error)
{
    TempFile temp(path);
    if (!temp.ok()) {
        if (error) *error = temp.error();
        return false;
    }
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
        Imf::OutputFile out(temp.path().c_str(), header);
        out.setFrameBuffer(frame);
        out.writePixels(image.height);
    } catch (const std::exception &e) {
        if (error) *error = "cannot write " + path + ": " + e.what();
        return false;
    }
    return temp.commit(error);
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
