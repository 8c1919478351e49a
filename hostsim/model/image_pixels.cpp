#include "model/image_pixels.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if VELMORA_OIIO
#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>
#endif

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
    std::string lower;
    for (char c : named) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The library's names of linear light: "Linear", "linear", "lin_srgb", "scene_linear".
    const bool linear = lower.find("linear") != std::string::npos || lower.rfind("lin_", 0) == 0;
    return linear || gamma == 1.0 ? ColorSpace::Linear : ColorSpace::Srgb;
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

#if VELMORA_OIIO

// OpenImageIO's own limit on an image's pixel data, below its default (32 GB), so that
// its readers refuse a hostile header themselves before they take memory for it: no
// more than four float channels of the largest side read here (4 GiB).
void setLibraryLimits()
{
    static const bool set = [] {
        // OpenEXR's C core library checks what a header declares against the file;
        // its older reader takes memory for whatever an attribute claims.
        OIIO::attribute("openexr:core", 1);
        OIIO::attribute(
            "limits:imagesize_MB",
            static_cast<int>((std::uint64_t(kMaxImageSide) * kMaxImageSide * 4 * 4) >> 20));
        return true;
    }();
    (void)set;
}

std::string libraryError(const OIIO::ImageInput *in)
{
    std::string why = in ? in->geterror() : std::string();
    std::string global = OIIO::geterror();
    if (why.empty()) why = global;
    if (why.empty()) why = "not a file of its format";
    // The readers' messages may run over several lines; the first says what.
    auto nl = why.find('\n');
    if (nl != std::string::npos) why.erase(nl);
    return why;
}

// The readers used: the formats a scene's textures come in. Others of the library's
// (camera raw, video, medical and volume formats) are never handed outside bytes.
struct Format {
    const char *plugin;
    const char *extensions[3];
};
const Format kFormats[] = {
    {"png", {"png"}},           {"jpeg", {"jpg", "jpeg", "jpe"}}, {"tiff", {"tif", "tiff"}},
    {"targa", {"tga", "tpic"}}, {"openexr", {"exr", "sxr"}},      {"hdr", {"hdr", "rgbe"}}};

// OpenEXR (3.1) takes memory for a header attribute as large as its size field says
// before it reads it: a small file could ask for gigabytes. Every attribute of every
// part's header is walked here first, and one that claims more bytes than the file has
// is refused.
bool exrHeadersFit(OIIO::Filesystem::IOProxy &proxy, std::string &why)
{
    const std::uint64_t size = proxy.size();
    unsigned char head[8];
    if (size < 8 || proxy.pread(head, 8, 0) != 8) return true;
    if (!(head[0] == 0x76 && head[1] == 0x2f && head[2] == 0x31 && head[3] == 0x01))
        return true;  // not OpenEXR
    const bool multipart = (head[5] & 0x10) != 0;
    std::uint64_t at = 8;
    // A name or type: up to 255 characters and a zero byte.
    auto text = [&](std::string &out) {
        out.clear();
        char c;
        while (at < size && proxy.pread(&c, 1, static_cast<std::int64_t>(at)) == 1) {
            ++at;
            if (c == 0) return true;
            if (out.size() >= 255) return false;
            out += c;
        }
        return false;
    };
    std::string name, type;
    for (int part = 0; part < (1 << 16); ++part) {
        // One header: attributes (name, type, size, value) until an empty name.
        for (;;) {
            if (!text(name)) return true;  // cut: the reader says so
            if (name.empty()) break;
            if (!text(type)) return true;
            unsigned char n[4];
            if (at + 4 > size || proxy.pread(n, 4, static_cast<std::int64_t>(at)) != 4) return true;
            at += 4;
            const std::int64_t bytes = static_cast<std::int32_t>(
                n[0] | n[1] << 8 | n[2] << 16 | static_cast<std::uint32_t>(n[3]) << 24);
            if (bytes < 0 || static_cast<std::uint64_t>(bytes) > size - at) {
                why = "its header's \"" + name + "\" claims " + std::to_string(bytes) +
                      " bytes, more than the file has";
                return false;
            }
            at += static_cast<std::uint64_t>(bytes);
        }
        // Parts of a multi-part file follow one another; an empty header ends them.
        unsigned char next = 0;
        if (!multipart || proxy.pread(&next, 1, static_cast<std::int64_t>(at)) != 1 || next == 0)
            return true;
    }
    return true;
}

// Opens the bytes with the reader the name's extension gives, else with whichever of the
// others takes them; the first reader's message when none does.
std::unique_ptr<OIIO::ImageInput> openReader(OIIO::Filesystem::IOProxy &proxy,
                                             const std::string &path, std::string &why)
{
    const std::string ext = fileExtension(path);
    std::vector<const Format *> order;
    for (const Format &f : kFormats)
        for (const char *e : f.extensions)
            if (e && ext == e) order.push_back(&f);
    for (const Format &f : kFormats)
        if (order.empty() || order.front() != &f) order.push_back(&f);
    if (!exrHeadersFit(proxy, why)) return nullptr;
    for (const Format *f : order) {
        auto in = OIIO::ImageInput::create(f->plugin, false, nullptr, &proxy);
        if (!in) continue;
        proxy.seek(0);
        OIIO::ImageSpec header;
        if (in->set_ioproxy(&proxy) && in->open(path, header)) return in;
        std::string said = libraryError(in.get());
        if (why.empty() && f == order.front() && !ext.empty()) why = said;
    }
    (void)OIIO::geterror();
    if (why.empty())
        why = "not an image file this host reads (PNG, JPEG, TIFF, Targa, OpenEXR, Radiance HDR)";
    return nullptr;
}

// Decodes the first image of the bytes into three channels of the kind its depth asks
// for.
bool decode(OIIO::Filesystem::IOProxy &proxy, const std::string &path, std::uint64_t pixelBudget,
            ImagePixels &out, std::string *error)
{
    setLibraryLimits();
    std::string why;
    auto in = openReader(proxy, path, why);
    if (!in) return fail(error, path, why);
    const OIIO::ImageSpec &header = in->spec();
    const int w = header.width, h = header.height;
    if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide)
        return fail(error, path,
                    std::to_string(w) + " x " + std::to_string(h) +
                        " pixels: an image has from 1 to " + std::to_string(kMaxImageSide) +
                        " a side here");
    if (header.depth > 1 || header.deep)
        return fail(error, path, "a volume or deep image, not a picture");
    if (header.nchannels < 1) return fail(error, path, "an image without channels");
    // The library's TIFF reader inverts a min-is-white picture over all its samples even
    // when fewer channels are asked for, and so writes past the rows it was given: such
    // a picture of more than grey and alpha is refused (found by fuzzing).
    if (std::strcmp(in->format_name(), "tiff") == 0 &&
        header.get_int_attribute("tiff:PhotometricInterpretation", -1) == 0 && header.nchannels > 2)
        return fail(error, path,
                    "a min-is-white TIFF of " + std::to_string(header.nchannels) +
                        " samples a pixel: only grey, with or without alpha, is read so");

    PixelKind kind = PixelKind::F32;
    OIIO::TypeDesc type = OIIO::TypeDesc::FLOAT;
    if (header.format.basetype == OIIO::TypeDesc::UINT8 ||
        header.format.basetype == OIIO::TypeDesc::INT8) {
        kind = PixelKind::U8;
        type = OIIO::TypeDesc::UINT8;
    } else if (header.format.basetype == OIIO::TypeDesc::UINT16 ||
               header.format.basetype == OIIO::TypeDesc::INT16) {
        kind = PixelKind::U16;
        type = OIIO::TypeDesc::UINT16;
    }
    const std::size_t size = type.size();
    const std::uint64_t bytes = std::uint64_t(w) * std::uint64_t(h) * 3 * size;
    if (bytes > pixelBudget)
        return fail(error, path,
                    std::to_string(w) + " x " + std::to_string(h) + " pixels take " +
                        std::to_string(bytes) + " bytes, more than the " +
                        std::to_string(pixelBudget) + " left of the scene's image budget");

    // Colour and, where the file has one, its alpha: the readers composite colour over
    // black only when they are given the alpha channel too. A file of a few channels in
    // one type is read as it is stored, which the library hands over without a buffer of
    // its own (one of 64 MiB a call otherwise), and converted here; others are read as
    // the channels needed, converted by the library. Bands of rows bound what is held.
    const int alpha = header.alpha_channel;
    const int colour = header.nchannels >= 3 ? 3 : 1;
    const bool stored = header.nchannels <= 4 && header.channelformats.empty();
    const int chend = stored ? header.nchannels : alpha == colour ? colour + 1 : colour;
    const OIIO::TypeDesc readType = stored ? header.format : type;
    const std::size_t readSize = readType.size();
    ImagePixels px;
    px.width = w;
    px.height = h;
    px.kind = kind;
    px.space = fileColorSpace(kind, header.get_string_attribute("oiio:ColorSpace"),
                              header.get_float_attribute("oiio:Gamma", 0.0f));
    px.data.resize(static_cast<std::size_t>(bytes));
    const std::size_t row = static_cast<std::size_t>(w) * chend * readSize;
    const int band = static_cast<int>(
        std::max<std::size_t>(1, std::min<std::size_t>(64, (std::size_t(1) << 20) / row)));
    std::vector<unsigned char> rows(static_cast<std::size_t>(band) * row);
    const auto pixelStride = static_cast<OIIO::stride_t>(chend * readSize);
    const auto outStride = static_cast<OIIO::stride_t>(3 * size);
    for (int y0 = 0; y0 < h; y0 += band) {
        const int y1 = std::min(h, y0 + band);
        // UNKNOWN asks for the stored type: the library's direct path.
        if (!in->read_scanlines(0, 0, header.y + y0, header.y + y1, header.z, 0, chend,
                                stored ? OIIO::TypeDesc(OIIO::TypeDesc::UNKNOWN) : type,
                                rows.data()))
            return fail(error, path, libraryError(in.get()));
        unsigned char *to = &px.data[static_cast<std::size_t>(y0) * w * 3 * size];
        for (int c = 0; c < 3; ++c)
            OIIO::convert_image(1, w, y1 - y0, 1, rows.data() + (colour == 3 ? c : 0) * readSize,
                                readType, pixelStride, static_cast<OIIO::stride_t>(row),
                                OIIO::AutoStride, to + c * size, type, outStride, outStride * w,
                                OIIO::AutoStride);
    }
    if (kind == PixelKind::F32)
        for (std::size_t i = 0; i < px.data.size(); i += 4) {
            float v;
            std::memcpy(&v, &px.data[i], sizeof v);
            if (!std::isfinite(v)) std::memset(&px.data[i], 0, sizeof v);
        }
    in->close();
    // Nothing of this read may stay behind as an error the next one reports.
    (void)OIIO::geterror();
    out = std::move(px);
    return true;
}

#endif  // VELMORA_OIIO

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
#if !VELMORA_OIIO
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
    bool ok;
    {
        OIIO::Filesystem::IOFile proxy(f, OIIO::Filesystem::IOProxy::Read);
        ok = decode(proxy, path, pixelBudget, out, error);
    }
    std::fclose(f);
    return ok;
#endif
}

bool readImageMemory(const void *bytes, std::size_t size, const std::string &name,
                     std::uint64_t pixelBudget, ImagePixels &out, std::string *error)
{
#if !VELMORA_OIIO
    (void)bytes;
    (void)size;
    (void)pixelBudget;
    (void)out;
    return fail(error, name, "this build reads no image files");
#else
    OIIO::Filesystem::IOMemReader proxy(bytes, size);
    return decode(proxy, name, pixelBudget, out, error);
#endif
}

std::string fileExtension(const std::string &path)
{
    auto dot = path.rfind('.');
    auto slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string();
    std::string ext = path.substr(dot + 1);
    for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

}  // namespace hostsim
