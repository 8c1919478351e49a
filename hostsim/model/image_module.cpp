// The image library's module: the formats beyond PNG through OpenImageIO, behind the
// table of C functions in image_library.h. Opened by the host only when a file needs it.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include "model/image_library.h"
#include "model/image_pixels.h"

namespace hostsim {
namespace {

bool refuse(std::string &why, const std::string &said)
{
    why = said;
    return false;
}

// OpenImageIO's own limit on an image's pixel data, below its default (32 GB), so that
// its readers refuse a hostile header themselves before they take memory for it: no
// more than four float channels of the largest side read here (4 GiB).
void setLibraryLimits()
{
    static const bool set = [] {
#if !defined(_WIN32)
        // Under a limit of address space the library works on the calling thread: its
        // pools start threads where a refusal ends the process instead of the read. Said
        // before its first call, which makes its pool (resizing a pool hangs it).
        struct rlimit space {};
        if (::getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY)
            ::setenv("OPENIMAGEIO_THREADS", "1", 1);
#endif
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

// The readers used: the still formats artists keep textures in (a PSD file's composite
// image, a GIF's first frame). Others of the library's (camera raw, video, medical and
// volume formats) are never handed outside bytes.
struct Format {
    const char *plugin;
    const char *name;  // as a message names it
    const char *extensions[6];
};
const Format kFormats[] = {
    {"png", "PNG", {"png"}},
    {"jpeg", "JPEG", {"jpg", "jpeg", "jpe"}},
    {"tiff", "TIFF", {"tif", "tiff"}},
    {"targa", "Targa", {"tga", "tpic"}},
    {"openexr", "OpenEXR", {"exr", "sxr"}},
    {"hdr", "Radiance HDR", {"hdr", "rgbe"}},
    {"bmp", "BMP", {"bmp", "dib"}},
    {"gif", "GIF", {"gif"}},
    {"psd", "Photoshop", {"psd", "pdd", "psb"}},
    {"sgi", "SGI", {"sgi", "rgb", "rgba", "bw", "int", "inta"}},
    {"pnm", "PNM", {"pnm", "ppm", "pgm", "pbm", "pfm"}},
    {"dds", "DDS", {"dds"}},
};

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

// Photoshop's reader (2.4) takes memory for each section of a file, and each image
// resource, as large as its length field says before it reads it. Those lengths are
// checked against the file here first.
bool psdSectionsFit(OIIO::Filesystem::IOProxy &proxy, std::string &why)
{
    const std::uint64_t size = proxy.size();
    unsigned char head[26];
    if (size < 26 || proxy.pread(head, 26, 0) != 26 || std::memcmp(head, "8BPS", 4) != 0)
        return true;  // not Photoshop, or cut: the reader says so
    // Every channel the colour mode has must be there: for an RGB file of fewer, the
    // reader takes memory for the missing channels' rows by lengths it never read.
    const int channels = head[12] << 8 | head[13], mode = head[24] << 8 | head[25];
    const int needs = mode == 3 || mode == 9 ? 3 : mode == 4 ? 4 : 1;  // RGB, Lab; CMYK
    if (channels < needs) {
        why = "its colour mode needs " + std::to_string(needs) + " channels, the file has " +
              std::to_string(channels);
        return false;
    }
    const bool big = head[5] == 2;  // PSB: the layer section's length takes 8 bytes
    std::uint64_t at = 26;
    auto length = [&](int bytes, std::uint64_t &out) {
        unsigned char b[8];
        if (at + bytes > size ||
            proxy.pread(b, bytes, static_cast<std::int64_t>(at)) != static_cast<std::size_t>(bytes))
            return false;
        out = 0;
        for (int k = 0; k < bytes; ++k) out = out << 8 | b[k];
        at += static_cast<std::uint64_t>(bytes);
        return true;
    };
    auto refuse = [&](const char *what, std::uint64_t claimed) {
        why = std::string("its ") + what + " claims " + std::to_string(claimed) +
              " bytes, more than the file has";
        return false;
    };
    const char *const sections[] = {"colour data", "image resources", "layers"};
    for (int k = 0; k < 3; ++k) {
        std::uint64_t n;
        if (!length(k == 2 && big ? 8 : 4, n)) return true;
        if (n > size - at) return refuse(sections[k], n);
        if (k == 1) {
            // Each resource: "8BIM", an id, a padded Pascal name, a padded length.
            const std::uint64_t end = at + n;
            while (at + 7 <= end) {
                unsigned char name = 0;
                if (proxy.pread(&name, 1, static_cast<std::int64_t>(at + 6)) != 1) return true;
                at += 6 + ((name + 2u) & ~1u);
                std::uint64_t data;
                if (at + 4 > end || !length(4, data)) return true;
                if (data > end - at) return refuse("image resource", data);
                at += (data + 1) & ~std::uint64_t(1);
            }
            at = end;
        } else {
            at += n;
        }
    }
    return true;
}

// DDS's reader (2.4) finds a channel's place in a pixel by shifting its mask until a bit
// falls out: a mask of nothing never ends. An uncompressed format must give every
// channel it says it has a mask, and whole bytes a pixel.
bool ddsFormatFits(OIIO::Filesystem::IOProxy &proxy, std::string &why)
{
    unsigned char h[128];
    if (proxy.size() < 128 || proxy.pread(h, 128, 0) != 128 || std::memcmp(h, "DDS ", 4) != 0)
        return true;
    auto u4 = [&](int at) {
        return std::uint32_t(h[at]) | std::uint32_t(h[at + 1]) << 8 |
               std::uint32_t(h[at + 2]) << 16 | std::uint32_t(h[at + 3]) << 24;
    };
    const std::uint32_t flags = u4(80), bits = u4(88);
    if (flags & 0x4) return true;  // compressed, by its FourCC
    const std::uint32_t r = u4(92), g = u4(96), b = u4(100), a = u4(104);
    const bool alpha = (flags & 0x3) != 0, rgb = (flags & 0x40) != 0;
    const bool luminance = (flags & 0x20000) != 0;
    if ((alpha && a == 0) || (rgb && (r == 0 || g == 0 || b == 0)) || (luminance && r == 0) ||
        bits == 0 || bits > 32 || bits % 8 != 0) {
        why = "a DDS pixel format of " + std::to_string(bits) +
              " bits with a channel that has no mask";
        return false;
    }
    return true;
}

// GIF's reader (2.4) makes a canvas of the file's logical screen when it opens it,
// before any frame is read: a screen too large for the budget is refused from the
// header, as a picture of that size would be.
bool gifScreenFits(OIIO::Filesystem::IOProxy &proxy, std::uint64_t pixelBudget, std::string &why)
{
    unsigned char h[10];
    // The reader takes any file that starts "GIF", whatever version it then names.
    if (proxy.size() < 10 || proxy.pread(h, 10, 0) != 10 || std::memcmp(h, "GIF", 3) != 0)
        return true;
    const int width = h[6] | h[7] << 8, height = h[8] | h[9] << 8;
    if (!imageSizeFits(width, height, VELMORA_U8, pixelBudget, why)) return false;
    // The canvas holds four bytes a pixel, where the decoded picture holds three.
    const std::uint64_t canvas = std::uint64_t(width) * std::uint64_t(height) * 4;
    if (canvas <= pixelBudget) return true;
    why = std::to_string(width) + " x " + std::to_string(height) +
          " pixels: the GIF screen takes " + std::to_string(canvas) + " bytes, more than the " +
          std::to_string(pixelBudget) + " left of the scene's image budget";
    return false;
}

// Opens the bytes with the reader the name's extension gives, else with whichever of the
// others takes them; the first reader's message when none does. A reader that reads
// only files by name (SGI's) is given `opened`, a name of the file already open, and
// cannot read bytes in memory.
std::unique_ptr<OIIO::ImageInput> openReader(OIIO::Filesystem::IOProxy &proxy,
                                             const std::string &path, const std::string &opened,
                                             std::uint64_t pixelBudget, std::string &why)
{
    const std::string ext = fileExtension(path);
    std::vector<const Format *> order;
    for (const Format &f : kFormats)
        for (const char *e : f.extensions)
            if (e && ext == e) order.push_back(&f);
    // Only a reader the extension names speaks for the file when none takes it.
    const bool named = !order.empty();
    for (const Format &f : kFormats)
        if (order.empty() || order.front() != &f) order.push_back(&f);
    if (!exrHeadersFit(proxy, why) || !psdSectionsFit(proxy, why) || !ddsFormatFits(proxy, why) ||
        !gifScreenFits(proxy, pixelBudget, why))
        return nullptr;
    for (const Format *f : order) {
        auto in = OIIO::ImageInput::create(f->plugin, false, nullptr, &proxy);
        if (!in) continue;
        proxy.seek(0);
        OIIO::ImageSpec header;
        if (in->supports("ioproxy") ? in->set_ioproxy(&proxy) && in->open(path, header)
                                    : !opened.empty() && in->open(opened, header))
            return in;
        std::string said = libraryError(in.get());
        if (why.empty() && named && f == order.front()) why = said;
    }
    (void)OIIO::geterror();
    if (why.empty()) {
        why = "not an image file this host reads (";
        for (const Format &f : kFormats) why += std::string(&f == kFormats ? "" : ", ") + f.name;
        why += ")";
    }
    return nullptr;
}

// Decodes the first image of the bytes into three channels of the kind its depth asks
// for.
bool decode(OIIO::Filesystem::IOProxy &proxy, const std::string &path, const std::string &opened,
            std::uint64_t pixelBudget, VelmoraPixelSink &sink, std::string &why)
{
    setLibraryLimits();
    auto in = openReader(proxy, path, opened, pixelBudget, why);
    if (!in) return false;
    const OIIO::ImageSpec &header = in->spec();
    const int w = header.width, h = header.height;
    if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide)
        return imageSizeFits(w, h, VELMORA_U8, pixelBudget, why);
    if (header.depth > 1 || header.deep)
        return refuse(why, "a volume or deep image, not a picture");
    if (header.nchannels < 1) return refuse(why, "an image without channels");
    // The library's TIFF reader inverts a min-is-white picture over all its samples even
    // when fewer channels are asked for, and so writes past the rows it was given: such
    // a picture of more than grey and alpha is refused (found by fuzzing).
    if (std::strcmp(in->format_name(), "tiff") == 0 &&
        header.get_int_attribute("tiff:PhotometricInterpretation", -1) == 0 && header.nchannels > 2)
        return refuse(why, "a min-is-white TIFF of " + std::to_string(header.nchannels) +
                               " samples a pixel: only grey, with or without alpha, is read so");

    int kind = VELMORA_F32;
    OIIO::TypeDesc type = OIIO::TypeDesc::FLOAT;
    if (header.format.basetype == OIIO::TypeDesc::UINT8 ||
        header.format.basetype == OIIO::TypeDesc::INT8) {
        kind = VELMORA_U8;
        type = OIIO::TypeDesc::UINT8;
    } else if (header.format.basetype == OIIO::TypeDesc::UINT16 ||
               header.format.basetype == OIIO::TypeDesc::INT16) {
        kind = VELMORA_U16;
        type = OIIO::TypeDesc::UINT16;
    }
    const std::size_t size = type.size();
    if (!imageSizeFits(w, h, kind, pixelBudget, why)) return false;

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
    if (sink.named)
        sink.named(sink.context, header.get_string_attribute("oiio:ColorSpace").c_str(),
                   header.get_float_attribute("oiio:Gamma", 0.0f));
    unsigned char *pixels = sink.take(sink.context, w, h, kind);
    if (!pixels) return refuse(why, "no memory for its pixels");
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
            return refuse(why, libraryError(in.get()));
        unsigned char *to = pixels + static_cast<std::size_t>(y0) * w * 3 * size;
        for (int c = 0; c < 3; ++c)
            OIIO::convert_image(1, w, y1 - y0, 1, rows.data() + (colour == 3 ? c : 0) * readSize,
                                readType, pixelStride, static_cast<OIIO::stride_t>(row),
                                OIIO::AutoStride, to + c * size, type, outStride, outStride * w,
                                OIIO::AutoStride);
    }
    if (kind == VELMORA_F32)
        for (std::size_t i = 0; i < std::size_t(w) * h * 3 * 4; i += 4) {
            float v;
            std::memcpy(&v, pixels + i, sizeof v);
            if (!std::isfinite(v)) std::memset(pixels + i, 0, sizeof v);
        }
    in->close();
    // Nothing of this read may stay behind as an error the next one reports.
    (void)OIIO::geterror();
    return true;
}

// Bytes into the file at `path`, every write checked: a full disk or a file-size limit
// is an error here, not a short file.
bool writeBytes(const std::string &path, const std::vector<unsigned char> &bytes,
                std::string &error)
{
    errno = 0;
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    int why = errno;
    ok = std::fclose(f) == 0 && ok;
    if (!ok) error = std::strerror(why ? why : errno ? errno : EIO);
    return ok;
}

// The library's message as one line: its lines joined, the last newline dropped.
std::string oneLine(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    for (std::size_t at; (at = text.find('\n')) != std::string::npos;) text.replace(at, 1, "; ");
    return text;
}

// The system's reason for a write the library's writer saw fail, where the write left
// one: the library's own message names only its internal step.
const char *writeFailure(int e)
{
    switch (e) {
        case EFBIG:
        case ENOSPC:
        case EIO:
#ifdef EDQUOT
        case EDQUOT:
#endif
            return std::strerror(e);
        default:
            return nullptr;
    }
}

OIIO::TypeDesc typeOf(int type)
{
    switch (type) {
        case VELMORA_U8:
            return OIIO::TypeDesc::UINT8;
        case VELMORA_U16:
            return OIIO::TypeDesc::UINT16;
        case VELMORA_HALF:
            return OIIO::TypeDesc::HALF;
        default:
            return OIIO::TypeDesc::FLOAT;
    }
}

// Pixels through OpenImageIO into `path`, in the format named (the caller's temporary
// path has no extension to go by). The library's writers do not all report a failed
// last write (the EXR writer's is lost in a destructor), so a format that can is encoded
// in memory and its bytes written with every write checked; any other is read back
// whole before it counts as written. The library's message where it fails.
bool writeThrough(const char *format, const std::string &path, const VelmoraImageLayout &given,
                  const void *pixels, std::string &error)
{
    setLibraryLimits();
    OIIO::ImageSpec layout(given.width, given.height, given.channels, typeOf(given.fileType));
    if (given.channelNames) {
        layout.channelnames.clear();
        for (int c = 0; c < given.channels; ++c)
            layout.channelnames.emplace_back(given.channelNames[c]);
    }
    layout.alpha_channel = given.alphaChannel;
    if (given.colorSpace) layout.attribute("oiio:ColorSpace", given.colorSpace);
    if (given.compression) layout.attribute("compression", given.compression);
    if (given.quality > 0) layout.attribute("CompressionQuality", given.quality);
    auto out = OIIO::ImageOutput::create(format);
    if (!out) {
        error = OIIO::geterror();
        return false;
    }
    std::vector<unsigned char> bytes;
    OIIO::Filesystem::IOVecOutput memory(bytes);
    // The TIFF writer takes a proxy but leaves its directory unwritten there.
    const bool inMemory =
        std::strcmp(format, "tiff") != 0 && out->supports("ioproxy") && out->set_ioproxy(&memory);
    errno = 0;
    bool ok = out->open(path, layout) && out->write_image(typeOf(given.pixelType), pixels);
    ok = out->close() && ok;
    const char *system = writeFailure(errno);
    if (!ok) {
        error = system ? system : oneLine(out->geterror());
        (void)OIIO::geterror();
        return false;
    }
    if (inMemory) return writeBytes(path, bytes, error);
    auto in = OIIO::ImageInput::open(path);
    std::vector<float> back(static_cast<std::size_t>(layout.width) * layout.height *
                            layout.nchannels);
    if (!in || !in->read_image(0, 0, 0, layout.nchannels, OIIO::TypeDesc::FLOAT, back.data())) {
        std::string why = oneLine(in ? in->geterror() : OIIO::geterror());
        error = system ? system
                       : "the file written does not read back whole" +
                             (why.empty() ? std::string() : " (" + why + ")");
        return false;
    }
    return true;
}

// The reason into the caller's buffer, cut to fit.
int said(const std::string &why, char *error, std::size_t errorSize)
{
    if (error && errorSize > 0) {
        const std::size_t n = std::min(why.size(), errorSize - 1);
        std::memcpy(error, why.data(), n);
        error[n] = 0;
    }
    return 0;
}

// No exception crosses the table: the library's own, or a failed allocation, becomes
// the call's reason.
template <class F>
int guarded(char *error, std::size_t errorSize, F &&f)
{
    std::string why;
    try {
        if (f(why)) return 1;
    } catch (const std::exception &e) {
        why = e.what();
    } catch (...) {
        why = "the image library failed";
    }
    return said(why.empty() ? std::string("the image library failed") : why, error, errorSize);
}

int readFile(std::FILE *file, const char *name, std::uint64_t pixelBudget, VelmoraPixelSink *sink,
             char *error, std::size_t errorSize)
{
    return guarded(error, errorSize, [&](std::string &why) {
        OIIO::Filesystem::IOFile proxy(file, OIIO::Filesystem::IOProxy::Read);
        // The open file by a name of its own, not the name it was reached by (which may
        // since name another file).
        const std::string opened = "/proc/self/fd/" + std::to_string(::fileno(file));
        return decode(proxy, name, opened, pixelBudget, *sink, why);
    });
}

// The library's memory reader lets a read's end wrap past the buffer (a file's offsets
// and counts reach it unchecked, as an EXR's chunk table does): every read is kept
// inside the bytes here.
class BoundedMemReader final : public OIIO::Filesystem::IOMemReader {
public:
    using IOMemReader::IOMemReader;
    size_t read(void *buf, size_t n) override
    {
        const size_t got = pread(buf, n, m_pos);
        m_pos += static_cast<int64_t>(got);
        return got;
    }
    size_t pread(void *buf, size_t n, int64_t offset) override
    {
        const size_t total = m_buf.size();
        if (offset < 0 || static_cast<std::uint64_t>(offset) >= total) return 0;
        n = std::min(n, total - static_cast<size_t>(offset));
        std::memcpy(buf, m_buf.data() + offset, n);
        return n;
    }
};

int readMemory(const void *bytes, std::size_t size, const char *name, std::uint64_t pixelBudget,
               VelmoraPixelSink *sink, char *error, std::size_t errorSize)
{
    return guarded(error, errorSize, [&](std::string &why) {
        BoundedMemReader proxy(bytes, size);
        return decode(proxy, name, std::string(), pixelBudget, *sink, why);
    });
}

int write(const char *format, const char *path, const VelmoraImageLayout *layout,
          const void *pixels, char *error, std::size_t errorSize)
{
    return guarded(error, errorSize, [&](std::string &why) {
        return writeThrough(format, path, *layout, pixels, why);
    });
}

const VelmoraImages kTable = {VELMORA_IMAGES_VERSION, readFile, readMemory, write};

}  // namespace
}  // namespace hostsim

extern "C" __attribute__((visibility("default"))) const VelmoraImages *velmora_images(void)
{
    return &hostsim::kTable;
}
