#include "model/image_pixels.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "model/image_library.h"
#include "model/png_file.h"

namespace hostsim {

const char *colorSpaceName(ColorSpace space)
{
    switch (space) {
        case ColorSpace::Srgb:
            return "srgb";
        case ColorSpace::Linear:
            return "linear";
        case ColorSpace::Raw:
            return "raw";
    }
    return "linear";
}

bool colorSpaceNamed(const std::string &name, ColorSpace &out)
{
    for (ColorSpace s : {ColorSpace::Srgb, ColorSpace::Linear, ColorSpace::Raw})
        if (name == colorSpaceName(s)) {
            out = s;
            return true;
        }
    return false;
}

ColorSpace fileColorSpace(PixelKind kind, const std::string &named, double gamma)
{
    if (kind == PixelKind::F32) return ColorSpace::Linear;
    const std::string name = lower(named);
    // The image library's names of linear light: "Linear", "linear", "lin_srgb",
    // "scene_linear".
    const bool linear = name.find("linear") != std::string::npos || name.rfind("lin_", 0) == 0;
    return linear || std::fabs(gamma - 1.0) < 0.01 ? ColorSpace::Linear : ColorSpace::Srgb;
}

double srgbToLinear(double v)
{
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

namespace {

// Every 8-bit sRGB value in linear light, made once as the program starts.
struct Srgb8 {
    float value[256];
    Srgb8()
    {
        for (int i = 0; i < 256; ++i) value[i] = static_cast<float>(srgbToLinear(i / 255.0));
    }
};
const Srgb8 kSrgb8;

}  // namespace

double ImagePixels::channel(std::size_t pixel, int c) const
{
    if (space != ColorSpace::Srgb) return stored(pixel, c);
    if (kind == PixelKind::U8) return kSrgb8.value[data[pixel * 3 + static_cast<std::size_t>(c)]];
    return srgbToLinear(stored(pixel, c));
}

double ImagePixels::stored(std::size_t pixel, int c) const
{
    const std::size_t i = pixel * 3 + static_cast<std::size_t>(c);
    switch (kind) {
        case PixelKind::U8:
            return data[i] / 255.0;
        case PixelKind::U16: {
            std::uint16_t v;
            std::memcpy(&v, &data[2 * i], sizeof v);
            return v / 65535.0;
        }
        case PixelKind::F32: {
            float v;
            std::memcpy(&v, &data[4 * i], sizeof v);
            return v;
        }
    }
    return 0.0;
}

std::shared_ptr<const ImagePixels> rgb8Pixels(int width, int height, std::vector<unsigned char> rgb)
{
    auto px = std::make_shared<ImagePixels>();
    px->width = width;
    px->height = height;
    px->kind = PixelKind::U8;
    px->data = std::move(rgb);
    px->data.resize(static_cast<std::size_t>(std::max(width, 0)) *
                    static_cast<std::size_t>(std::max(height, 0)) * 3);
    return px;
}

namespace {

bool fail(std::string *error, const std::string &path, const std::string &why)
{
    if (error) *error = "cannot read " + path + ": " + why;
    return false;
}

// What a stat says of a file a scene names as an image.
bool usableFile(const struct stat &st, const std::string &path, std::string *error)
{
    if (!S_ISREG(st.st_mode)) return fail(error, path, "not a regular file");
    if (static_cast<std::uint64_t>(st.st_size) > kMaxImageFileBytes)
        return fail(error, path,
                    std::to_string(st.st_size) + " bytes is more than the " +
                        std::to_string(kMaxImageFileBytes) + " an image file may have here");
    return true;
}

// A read in progress: the pixels, and the colour space the file names, if any.
struct Reading {
    ImagePixels px;
    std::string named;
    double gamma = 0.0;
};

// The sink of a read: the pixels' room in `px`, taken once the header has been checked.
unsigned char *takePixels(void *context, int width, int height, int type)
{
    auto &px = static_cast<Reading *>(context)->px;
    px.width = width;
    px.height = height;
    px.kind = type == VELMORA_U8    ? PixelKind::U8
              : type == VELMORA_U16 ? PixelKind::U16
                                    : PixelKind::F32;
    try {
        px.data.resize(std::size_t(width) * std::size_t(height) * 3 * channelBytes(px.kind));
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    return px.data.data();
}

// The sink's word of the colour space the file names.
void fileNames(void *context, const char *colorSpace, double gamma)
{
    auto &r = *static_cast<Reading *>(context);
    r.named = colorSpace ? colorSpace : "";
    r.gamma = gamma;
}

// A JPEG stream's scans (its start-of-scan markers), counted as a decoder meets them,
// fed in pieces: segments are skipped by their length, and a scan's entropy-coded data
// runs to the next marker that is neither a stuffed zero, a restart nor a fill byte.
class JpegScans {
public:
    void feed(const unsigned char *p, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i) step(p[i]);
    }
    std::size_t count() const { return scans_; }

private:
    enum State { Marker, Code, Length1, Length2, Skip, Data, DataMarker };
    void step(unsigned char c)
    {
        switch (state_) {
            case Marker:
                if (c == 0xff) state_ = Code;
                break;
            case Code:
            case DataMarker:
                if (c == 0xff) break;  // fill bytes before a marker
                if (state_ == DataMarker && (c == 0x00 || (c >= 0xd0 && c <= 0xd7))) {
                    state_ = Data;
                    break;
                }
                if (c == 0xd8 || c == 0xd9 || (c >= 0xd0 && c <= 0xd7) || c == 0x01) {
                    state_ = Marker;  // markers of no segment
                    break;
                }
                scan_ = c == 0xda;
                if (scan_) ++scans_;
                state_ = Length1;
                break;
            case Length1:
                left_ = static_cast<std::size_t>(c) << 8;
                state_ = Length2;
                break;
            case Length2:
                left_ |= c;
                left_ = left_ >= 2 ? left_ - 2 : 0;
                state_ = left_ ? Skip : scan_ ? Data : Marker;
                break;
            case Skip:
                if (--left_ == 0) state_ = scan_ ? Data : Marker;
                break;
            case Data:
                if (c == 0xff) state_ = DataMarker;
                break;
        }
    }
    State state_ = Marker;
    std::size_t left_ = 0, scans_ = 0;
    bool scan_ = false;
};

// A progressive JPEG refines its picture scan by scan, and each scan costs a decoder a
// pass over every coefficient: a file of thousands of tiny scans takes minutes. Real
// files have about ten; this many is refused before the decoder sees it.
constexpr std::size_t kMaxJpegScans = 1000;

bool isJpegSignature(const void *bytes, std::size_t size)
{
    const auto *b = static_cast<const unsigned char *>(bytes);
    return size >= 3 && b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff;
}

std::string tooManyScans(std::size_t scans)
{
    return scans > kMaxJpegScans
               ? "a progressive JPEG of more than " + std::to_string(kMaxJpegScans) +
                     " scans (a decoder would take minutes over it)"
               : std::string();
}

// A file's bytes or an open file, decoded by libpng when they are PNG, else by the image
// library; the pixels go to `out` only when the whole image was read.
template <class Png, class Library>
bool decode(bool png, const std::string &name, ImagePixels &out, std::string *error, Png &&viaPng,
            Library &&viaLibrary)
{
    Reading reading;
    VelmoraPixelSink sink{&reading, takePixels, fileNames};
    std::string why;
    bool ok = false;
    if (png) {
        ok = viaPng(sink, why);
    } else if (const VelmoraImages *library = imageLibrary(&why)) {
        char said[1024] = "";
        ok = viaLibrary(*library, sink, said, sizeof said) != 0;
        if (!ok) why = said;
    }
    if (!ok) return fail(error, name, why);
    reading.px.space = reading.px.fileSpace =
        fileColorSpace(reading.px.kind, reading.named, reading.gamma);
    out = std::move(reading.px);
    return true;
}

}  // namespace

bool imageFileIdentity(const std::string &path, FileIdentity &id, std::string *error)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return fail(error, path, std::strerror(errno));
    if (!usableFile(st, path, error)) return false;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.inode = static_cast<std::uint64_t>(st.st_ino);
    return true;
}

bool readImage(const std::string &path, std::uint64_t pixelBudget, ImagePixels &out,
               std::string *error, const FileIdentity *expect)
{
#if !VELMORA_OIIO && !VELMORA_PNG
    (void)pixelBudget;
    (void)out;
    (void)expect;
    return fail(error, path, "this build reads no image files");
#else
    // Stat first: a FIFO or a device is refused without being opened, and the open that
    // follows cannot block even if the name changed in between.
    FileIdentity id;
    if (!imageFileIdentity(path, id, error)) return false;
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return fail(error, path, std::strerror(errno));
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return fail(error, path, std::strerror(err));
    }
    if (!usableFile(st, path, error)) {
        ::close(fd);
        return false;
    }
    const FileIdentity &want = expect ? *expect : id;
    if (static_cast<std::uint64_t>(st.st_dev) != want.device ||
        static_cast<std::uint64_t>(st.st_ino) != want.inode) {
        ::close(fd);
        return fail(error, path, "the file changed while it was opened");
    }
    std::FILE *f = ::fdopen(fd, "rb");
    if (!f) {
        ::close(fd);
        return fail(error, path, std::strerror(errno));
    }
    unsigned char head[8];
    const std::size_t got = std::fread(head, 1, sizeof head, f);
    const bool png = isPngSignature(head, got) && std::fseek(f, 0, SEEK_SET) == 0;
    std::rewind(f);
    if (isJpegSignature(head, got)) {
        JpegScans scans;
        unsigned char buf[65536];
        for (std::size_t n;
             (n = std::fread(buf, 1, sizeof buf, f)) > 0 && scans.count() <= kMaxJpegScans;)
            scans.feed(buf, n);
        std::rewind(f);
        if (std::string why = tooManyScans(scans.count()); !why.empty()) {
            std::fclose(f);
            return fail(error, path, why);
        }
    }
    const bool ok = decode(
        png, path, out, error,
        [&](VelmoraPixelSink &sink, std::string &why) {
            return readPngFile(f, pixelBudget, sink, why);
        },
        [&](const VelmoraImages &library, VelmoraPixelSink &sink, char *said, std::size_t size) {
            return library.readFile(f, path.c_str(), pixelBudget, &sink, said, size);
        });
    std::fclose(f);
    return ok;
#endif
}

bool readImageMemory(const void *bytes, std::size_t size, const std::string &name,
                     std::uint64_t pixelBudget, ImagePixels &out, std::string *error)
{
    if (isJpegSignature(bytes, size)) {
        JpegScans scans;
        scans.feed(static_cast<const unsigned char *>(bytes), size);
        if (std::string why = tooManyScans(scans.count()); !why.empty())
            return fail(error, name, why);
    }
    return decode(
        isPngSignature(bytes, size), name, out, error,
        [&](VelmoraPixelSink &sink, std::string &why) {
            return readPngMemory(bytes, size, pixelBudget, sink, why);
        },
        [&](const VelmoraImages &library, VelmoraPixelSink &sink, char *said, std::size_t n) {
            return library.readMemory(bytes, size, name.c_str(), pixelBudget, &sink, said, n);
        });
}

}  // namespace hostsim
