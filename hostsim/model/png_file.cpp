#include "model/png_file.h"

#if VELMORA_PNG
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include <png.h>

namespace hostsim {

namespace {

// libpng reports a fault by longjmp to the setjmp of the call that met it: the frames it
// jumps over hold nothing that needs destroying, and the reason is kept here.
struct Errors {
    char why[256] = "";
};

void onError(png_structp png, png_const_charp message)
{
    auto *e = static_cast<Errors *>(png_get_error_ptr(png));
    std::snprintf(e->why, sizeof e->why, "%s", message);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

struct Memory {
    const unsigned char *bytes;
    std::size_t size, at;
};

void readMemoryBytes(png_structp png, png_bytep to, png_size_t n)
{
    auto *m = static_cast<Memory *>(png_get_io_ptr(png));
    if (n > m->size - m->at) png_error(png, "the file ends inside its image");
    std::memcpy(to, m->bytes + m->at, n);
    m->at += n;
}

// Colour multiplied by alpha, as the image library associates it: in integers when the
// file's gamma is 1 (or unstated), else through the gamma the file declares.
template <class T>
void associate(T *px, std::size_t count, int channels, float gamma)
{
    const int a = channels - 1;
    const T max = std::numeric_limits<T>::max();
    if (gamma == 1) {
        for (std::size_t i = 0; i < count; ++i, px += channels)
            for (int c = 0; c < a; ++c) {
                const unsigned int f = px[c];
                px[c] = static_cast<T>((f * px[a]) / max);
            }
        return;
    }
    const float invMax = static_cast<float>(1.0 / max);
    for (std::size_t i = 0; i < count; ++i, px += channels) {
        const float share = std::pow(px[a] * invMax, gamma);
        for (int c = 0; c < a; ++c) px[c] = static_cast<T>(px[c] * share);
    }
}

// The file's channels, once alpha has been laid over black, as three a pixel.
template <class T>
void spread(const T *from, T *to, std::size_t count, int channels)
{
    const bool grey = channels < 3;
    for (std::size_t i = 0; i < count; ++i, from += channels, to += 3) {
        to[0] = from[0];
        to[1] = from[grey ? 0 : 1];
        to[2] = from[grey ? 0 : 2];
    }
}

// The decoding itself, between setjmp and whatever longjmp libpng makes: only plain
// values live in this frame, and what it allocates is freed by the caller.
struct Decode {
    png_structp png = nullptr;
    png_infop info = nullptr;
    unsigned char *stored = nullptr;  // the rows as the file gives them, when not RGB
    png_bytep *rows = nullptr;
    Errors errors;

    ~Decode()
    {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        std::free(stored);
        std::free(rows);
    }
};

bool run(Decode &d, std::uint64_t pixelBudget, VelmoraPixelSink &sink, std::string &why)
{
    if (setjmp(png_jmpbuf(d.png))) {
        why = d.errors.why;
        return false;
    }
    png_read_info(d.png, d.info);
    // What the file says of its colour, as the image library reports it: its gAMA as a
    // display gamma (1: linear light), unless an sRGB chunk says sRGB.
    double fileGamma = 0.0;
    if (sink.named && !png_get_valid(d.png, d.info, PNG_INFO_sRGB) &&
        png_get_gAMA(d.png, d.info, &fileGamma) && fileGamma > 0)
        sink.named(sink.context, "", 1.0 / fileGamma);
    // Palettes to RGB, low bit depths to 8, a transparent colour to alpha; 16-bit samples
    // in the machine's order.
    png_set_expand(d.png);
    const std::uint16_t one = 1;
    if (*reinterpret_cast<const unsigned char *>(&one) == 1) png_set_swap(d.png);
    png_set_interlace_handling(d.png);
    png_read_update_info(d.png, d.info);
    const png_uint_32 w = png_get_image_width(d.png, d.info);
    const png_uint_32 h = png_get_image_height(d.png, d.info);
    const int channels = png_get_channels(d.png, d.info);
    const bool wide = png_get_bit_depth(d.png, d.info) == 16;
    const int type = wide ? VELMORA_U16 : VELMORA_U8;
    {
        // Checked in this scope so that its strings are gone before libpng may jump.
        std::string refused;
        const int iw = w > 1u << 30 ? 1 << 30 : static_cast<int>(w);
        const int ih = h > 1u << 30 ? 1 << 30 : static_cast<int>(h);
        if (!imageSizeFits(iw, ih, type, pixelBudget, refused)) {
            why = refused;
            return false;
        }
    }
    const std::size_t rowBytes = png_get_rowbytes(d.png, d.info);
    if (channels != 3) {
        // Rows of other than three channels are read whole beside the pixels and then
        // spread into them: their memory counts as the pixels' does.
        std::string refused;
        const std::uint64_t held = std::uint64_t(w) * h * 3 * (wide ? 2 : 1),
                            stored = std::uint64_t(rowBytes) * h;
        if (held + stored > pixelBudget) {
            refused = std::to_string(w) + " x " + std::to_string(h) + " pixels take " +
                      std::to_string(held + stored) +
                      " bytes to decode (their rows as stored beside the pixels), more than the " +
                      std::to_string(pixelBudget) + " left of the scene's image budget";
            why = refused;
            return false;
        }
    }
    unsigned char *pixels = sink.take(sink.context, static_cast<int>(w), static_cast<int>(h), type);
    if (!pixels) {
        why = "no memory for its pixels";
        return false;
    }
    const std::size_t count = std::size_t(w) * h;
    unsigned char *to = pixels;
    if (channels != 3) {
        d.stored = static_cast<unsigned char *>(std::malloc(rowBytes * h));
        if (!d.stored) {
            why = "no memory for its pixels";
            return false;
        }
        to = d.stored;
    }
    d.rows = static_cast<png_bytep *>(std::malloc(sizeof(png_bytep) * h));
    if (!d.rows) {
        why = "no memory for its pixels";
        return false;
    }
    for (png_uint_32 y = 0; y < h; ++y) d.rows[y] = to + y * rowBytes;
    png_read_image(d.png, d.rows);
    png_read_end(d.png, nullptr);
    if (channels == 3) return true;
    if (channels == 2 || channels == 4) {
        // The gamma the library goes by: 1 / the file's, to two places, unless the file
        // says it is sRGB.
        double fileGamma = 0;
        float gamma = 1;
        int intent;
        if (!png_get_sRGB(d.png, d.info, &intent) && png_get_gAMA(d.png, d.info, &fileGamma) &&
            fileGamma > 0)
            gamma = std::round(100.0f * static_cast<float>(1.0 / fileGamma)) / 100.0f;
        if (wide)
            associate(reinterpret_cast<std::uint16_t *>(d.stored), count, channels, gamma);
        else
            associate(d.stored, count, channels, gamma);
    }
    if (wide)
        spread(reinterpret_cast<const std::uint16_t *>(d.stored),
               reinterpret_cast<std::uint16_t *>(pixels), count, channels);
    else
        spread(d.stored, pixels, count, channels);
    return true;
}

bool start(Decode &d, std::string &why)
{
    d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d.errors, onError, onWarning);
    if (d.png) d.info = png_create_info_struct(d.png);
    if (!d.png || !d.info) {
        why = "no memory to read it";
        return false;
    }
    return true;
}

}  // namespace

bool readPngFile(std::FILE *file, std::uint64_t pixelBudget, VelmoraPixelSink &sink,
                 std::string &why)
{
    Decode d;
    if (!start(d, why)) return false;
    png_init_io(d.png, file);
    return run(d, pixelBudget, sink, why);
}

bool readPngMemory(const void *bytes, std::size_t size, std::uint64_t pixelBudget,
                   VelmoraPixelSink &sink, std::string &why)
{
    Decode d;
    if (!start(d, why)) return false;
    Memory m{static_cast<const unsigned char *>(bytes), size, 0};
    png_set_read_fn(d.png, &m, readMemoryBytes);
    return run(d, pixelBudget, sink, why);
}

namespace {

void writeMemoryBytes(png_structp png, png_bytep from, png_size_t n)
{
    auto *out = static_cast<std::vector<unsigned char> *>(png_get_io_ptr(png));
    try {
        out->insert(out->end(), from, from + n);
    } catch (const std::bad_alloc &) {
        png_error(png, "no memory for the file's bytes");
    }
}

void flushNothing(png_structp) {}

struct Encode {
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_bytep *rows = nullptr;
    Errors errors;
    ~Encode()
    {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        std::free(rows);
    }
};

bool encode(Encode &e, const unsigned char *rgb, int width, int height, int compression,
            std::vector<unsigned char> &out, std::string &why)
{
    if (setjmp(png_jmpbuf(e.png))) {
        why = e.errors.why;
        return false;
    }
    png_set_write_fn(e.png, &out, writeMemoryBytes, flushNothing);
    png_set_compression_level(e.png, compression);
    png_set_IHDR(e.png, e.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_sRGB_gAMA_and_cHRM(e.png, e.info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(e.png, e.info);
    for (int y = 0; y < height; ++y)
        e.rows[y] = const_cast<png_bytep>(rgb + std::size_t(y) * width * 3);
    png_write_image(e.png, e.rows);
    png_write_end(e.png, nullptr);
    return true;
}

}  // namespace

bool encodePng(const unsigned char *rgb, int width, int height, int compression,
               std::vector<unsigned char> &out, std::string &why)
{
    if (width <= 0 || height <= 0) {
        why = "an image of no pixels";
        return false;
    }
    Encode e;
    e.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &e.errors, onError, onWarning);
    if (e.png) e.info = png_create_info_struct(e.png);
    e.rows = static_cast<png_bytep *>(std::malloc(sizeof(png_bytep) * std::size_t(height)));
    if (!e.png || !e.info || !e.rows) {
        why = "no memory to write it";
        return false;
    }
    out.clear();
    return encode(e, rgb, width, height, compression, out, why);
}

}  // namespace hostsim

#else  // a build without libpng

namespace hostsim {

static bool noPng(std::string &why)
{
    why = "this build reads and writes no PNG files";
    return false;
}
bool readPngFile(std::FILE *, std::uint64_t, VelmoraPixelSink &, std::string &why)
{
    return noPng(why);
}
bool readPngMemory(const void *, std::size_t, std::uint64_t, VelmoraPixelSink &, std::string &why)
{
    return noPng(why);
}
bool encodePng(const unsigned char *, int, int, int, std::vector<unsigned char> &, std::string &why)
{
    return noPng(why);
}

}  // namespace hostsim

#endif
