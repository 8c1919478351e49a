// The host's image reader: what the image list is filled from, in every format and
// pixel kind, and what it refuses.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "host.h"
#include "model/image_library.h"
#include "model/image_pixels.h"
#include "model/scene.h"

#if VELMORA_OIIO
#include <OpenImageIO/imageio.h>
#include <zlib.h>
#endif
#if VELMORA_PNG
#include <png.h>
#endif

namespace {

[[maybe_unused]] std::string tempPath(const std::string &name)
{
    return ::testing::TempDir() + "velmora-image-" + name;
}

[[maybe_unused]] std::vector<unsigned char> fileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

[[maybe_unused]] void writeBytes(const std::string &path, const std::vector<unsigned char> &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

[[maybe_unused]] void writeText(const std::string &path, const std::string &text)
{
    writeBytes(path, std::vector<unsigned char>(text.begin(), text.end()));
}

#if VELMORA_OIIO
// A 2 x 2 file of the given channels and type, from float values (0..1 for integer
// types), made by the library the host reads it with.
std::string writeImage(const std::string &name, int channels, OIIO::TypeDesc type,
                       const std::vector<float> &values)
{
    std::string path = tempPath(name);
    auto out = OIIO::ImageOutput::create(path);
    EXPECT_TRUE(out) << OIIO::geterror();
    if (!out) return path;
    OIIO::ImageSpec spec(2, 2, channels, type);
    if (channels == 4) spec.alpha_channel = 3;
    if (channels == 2) spec.alpha_channel = 1;
    // Colour as given, not divided by alpha on the way out.
    if (channels == 2 || channels == 4) spec.attribute("oiio:UnassociatedAlpha", 1);
    EXPECT_TRUE(out->open(path, spec)) << out->geterror();
    EXPECT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, values.data())) << out->geterror();
    out->close();
    return path;
}
#endif

// Red, green, blue and a gray of the pixels read as stored, rows from the top.
[[maybe_unused]] std::vector<float> channels(const hostsim::ImagePixels &px)
{
    std::vector<float> v;
    for (std::size_t i = 0; i < static_cast<std::size_t>(px.width) * px.height; ++i)
        for (int c = 0; c < 3; ++c) v.push_back(static_cast<float>(px.stored(i, c)));
    return v;
}

}  // namespace

TEST(HostImages, ReadsEveryFormatAndPixelKindAsStored)
{
#if !VELMORA_OIIO
    GTEST_SKIP() << "this build reads no image files (no OpenImageIO for it)";
#else
    using hostsim::ColorSpace;
    using hostsim::PixelKind;
    const std::vector<float> rgb = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0.2f, 0.4f, 0.6f};
    const std::vector<float> bright = {4, 0.5f, 0, 0, 1, 0, 0, 0, 1, 0.25f, 0.5f, 16};
    struct Case {
        const char *name;
        int channels;
        OIIO::TypeDesc type;
        std::vector<float> written;
        PixelKind kind;
        std::vector<float> read;
        float tolerance;
        ColorSpace space = ColorSpace::Srgb;  // what the file is taken as
        bool inMemory = true;                 // SGI's reader reads only files
    } cases[] = {
        {"rgb8.png", 3, OIIO::TypeDesc::UINT8, rgb, PixelKind::U8, rgb, 0.51f / 255},
        {"rgb16.png", 3, OIIO::TypeDesc::UINT16, rgb, PixelKind::U16, rgb, 0.51f / 65535},
        {"gray.png",
         1,
         OIIO::TypeDesc::UINT8,
         {0, 0.25f, 0.5f, 1},
         PixelKind::U8,
         {0, 0, 0, 0.25f, 0.25f, 0.25f, 0.5f, 0.5f, 0.5f, 1, 1, 1},
         0.51f / 255},
        // Alpha is laid over black: opaque pixels keep their colour, clear ones are black.
        {"rgba.png",
         4,
         OIIO::TypeDesc::UINT8,
         {0.8f, 0.4f, 0.2f, 1, 0.8f, 0.4f, 0.2f, 0, 0, 0.4f, 1, 0.5f, 1, 1, 1, 0},
         PixelKind::U8,
         {0.8f, 0.4f, 0.2f, 0, 0, 0, 0, 0.2f, 0.5f, 0, 0, 0},
         1.5f / 255},
        {"gray-alpha.png",
         2,
         OIIO::TypeDesc::UINT8,
         {1, 1, 1, 0, 0.5f, 1, 1, 0.5f},
         PixelKind::U8,
         {1, 1, 1, 0, 0, 0, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
         1.5f / 255},
        // JPEG is lossy: near enough, not exact.
        {"rgb.jpg",
         3,
         OIIO::TypeDesc::UINT8,
         {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
         PixelKind::U8,
         {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
         3.0f / 255},
        {"rgb8.tif", 3, OIIO::TypeDesc::UINT8, rgb, PixelKind::U8, rgb, 0.51f / 255},
        {"rgb16.tif", 3, OIIO::TypeDesc::UINT16, rgb, PixelKind::U16, rgb, 0.51f / 65535},
        {"float.tif", 3, OIIO::TypeDesc::FLOAT, bright, PixelKind::F32, bright, 0,
         ColorSpace::Linear},
        {"rgb.tga", 3, OIIO::TypeDesc::UINT8, rgb, PixelKind::U8, rgb, 0.51f / 255},
        // The other still formats artists keep: each read by its own reader.
        {"rgb.bmp", 3, OIIO::TypeDesc::UINT8, rgb, PixelKind::U8, rgb, 0.51f / 255},
        {"rgb.gif", 3, OIIO::TypeDesc::UINT8, rgb, PixelKind::U8, rgb, 0.51f / 255},
        {"rgb.sgi", 3, OIIO::TypeDesc::UINT8, rgb, PixelKind::U8, rgb, 0.51f / 255,
         ColorSpace::Srgb, false},
        {"rgb16.sgi", 3, OIIO::TypeDesc::UINT16, rgb, PixelKind::U16, rgb, 0.51f / 65535,
         ColorSpace::Srgb, false},
        {"rgb.ppm", 3, OIIO::TypeDesc::UINT8, rgb, PixelKind::U8, rgb, 0.51f / 255},
        // Float files keep values above 1.
        {"half.exr", 3, OIIO::TypeDesc::HALF, bright, PixelKind::F32, bright, 0,
         ColorSpace::Linear},
        {"float.exr", 3, OIIO::TypeDesc::FLOAT, bright, PixelKind::F32, bright, 0,
         ColorSpace::Linear},
        // Radiance's shared exponent keeps about 8 bits of each channel.
        {"rgbe.hdr",
         3,
         OIIO::TypeDesc::FLOAT,
         {4, 2, 1, 0.5f, 0.25f, 0.125f, 1, 1, 1, 8, 8, 8},
         PixelKind::F32,
         {4, 2, 1, 0.5f, 0.25f, 0.125f, 1, 1, 1, 8, 8, 8},
         0.05f,
         ColorSpace::Linear},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = writeImage(c.name, c.channels, c.type, c.written);
        hostsim::ImagePixels px;
        std::string error;
        // From memory (as the fuzz target reads) the same as from the file.
        std::vector<unsigned char> bytes = fileBytes(path);
        const bool fromMemory = hostsim::readImageMemory(bytes.data(), bytes.size(), c.name,
                                                         hostsim::kDefaultImageBudget, px, &error);
        ASSERT_EQ(fromMemory, c.inMemory) << error;
        std::vector<float> memoryRead = channels(px);
        ASSERT_TRUE(hostsim::readImage(path, hostsim::kDefaultImageBudget, px, &error)) << error;
        if (fromMemory) EXPECT_EQ(channels(px), memoryRead);
        EXPECT_EQ(px.width, 2);
        EXPECT_EQ(px.height, 2);
        EXPECT_EQ(static_cast<int>(px.kind), static_cast<int>(c.kind));
        EXPECT_STREQ(hostsim::colorSpaceName(px.space), hostsim::colorSpaceName(c.space));
        EXPECT_EQ(px.bytes(), 12 * hostsim::channelBytes(c.kind));
        std::vector<float> got = channels(px);
        ASSERT_EQ(got.size(), c.read.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.read[i], c.tolerance) << "value " << i;
        std::remove(path.c_str());
    }
#endif
}

// Photoshop's composite image and an uncompressed DDS texture, made here byte by byte
// (the library writes neither), read as the others are.
TEST(HostImages, ReadsPhotoshopAndDdsFiles)
{
#if !VELMORA_OIIO
    GTEST_SKIP() << "this build reads no image files (no OpenImageIO for it)";
#else
    const unsigned char px[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {51, 102, 153}};
    auto be = [](std::vector<unsigned char> &out, std::uint32_t v, int bytes) {
        for (int b = bytes - 1; b >= 0; --b) out.push_back(static_cast<unsigned char>(v >> 8 * b));
    };
    auto le = [](std::vector<unsigned char> &out, std::uint32_t v) {
        for (int b = 0; b < 4; ++b) out.push_back(static_cast<unsigned char>(v >> 8 * b));
    };
    // PSD: header (3 channels, 2 x 2, 8 bits, RGB), no colour data, resources or layers,
    // then the raw composite, channel by channel.
    std::vector<unsigned char> psd = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
    be(psd, 3, 2), be(psd, 2, 4), be(psd, 2, 4), be(psd, 8, 2), be(psd, 3, 2);
    be(psd, 0, 4), be(psd, 0, 4), be(psd, 0, 4), be(psd, 0, 2);
    for (int c = 0; c < 3; ++c)
        for (const auto &p : px) psd.push_back(p[c]);
    // DDS: the header of a 2 x 2 texture of 24-bit RGB by masks, then its pixels as BGR.
    std::vector<unsigned char> dds = {'D', 'D', 'S', ' '};
    for (std::uint32_t v : {124u, 0x100Fu, 2u, 2u, 6u, 0u, 0u}) le(dds, v);
    for (int i = 0; i < 11; ++i) le(dds, 0);
    for (std::uint32_t v : {32u, 0x40u, 0u, 24u, 0xff0000u, 0xff00u, 0xffu, 0u}) le(dds, v);
    for (std::uint32_t v : {0x1000u, 0u, 0u, 0u, 0u}) le(dds, v);
    for (const auto &p : px) dds.insert(dds.end(), {p[2], p[1], p[0]});
    for (const auto &[name, bytes] :
         {std::pair{"layered.psd", psd}, std::pair{"texture.dds", dds}}) {
        SCOPED_TRACE(name);
        const std::string path = tempPath(name);
        writeBytes(path, bytes);
        hostsim::ImagePixels read;
        std::string error;
        ASSERT_TRUE(hostsim::readImage(path, hostsim::kDefaultImageBudget, read, &error)) << error;
        ASSERT_EQ(read.width, 2);
        ASSERT_EQ(read.height, 2);
        EXPECT_EQ(read.data, std::vector<unsigned char>(&px[0][0], &px[0][0] + 12));
        EXPECT_STREQ(hostsim::colorSpaceName(read.space), "srgb");
        std::remove(path.c_str());
    }
#endif
}

// A file that is not a readable image, or is too big, or is no regular file, is refused
// with a message naming it and saying why, and the pixels already held are kept. None
// of them blocks, and none takes memory for what its header claims.
TEST(HostImages, RefusesHostileFilesAndKeepsThePixelsHeld)
{
#if !VELMORA_OIIO
    GTEST_SKIP() << "this build reads no image files (no OpenImageIO for it)";
#else
    struct File {
        std::string what, path, says;
    };
    std::vector<File> files;
    const std::vector<float> rgbZero(12, 0.0f);
    files.push_back({"missing", tempPath("missing.png"), "No such file"});
    std::string text = tempPath("text.png");
    writeText(text, "not a png\n");
    files.push_back({"not an image", text, ""});
    std::string folder = tempPath("folder.png");
    ::mkdir(folder.c_str(), 0700);
    files.push_back({"a folder", folder, "not a regular file"});
    std::string fifo = tempPath("fifo.png");
    std::remove(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    files.push_back({"a FIFO (opening one would block)", fifo, "not a regular file"});
    // A sparse file just past the limit: no disk is taken for it.
    std::string large = tempPath("large.exr");
    {
        std::FILE *f = std::fopen(large.c_str(), "wb");
        ASSERT_TRUE(f);
        ASSERT_EQ(::ftruncate(::fileno(f), static_cast<off_t>(hostsim::kMaxImageFileBytes + 1)), 0);
        std::fclose(f);
    }
    files.push_back({"larger than a file may be", large, "bytes is more than the"});
    // Found by fuzzing: a Photoshop header whose colour data claims 4 GiB (the library's
    // reader took memory for it), and a DDS format whose alpha has no mask (its reader
    // shifted the mask for ever).
    {
        std::vector<unsigned char> psd = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0,
                                          3,   0,   0,   0,   2, 0, 0, 0, 2, 0, 8, 0, 3};
        psd.insert(psd.end(), {0xff, 0xff, 0xff, 0xf0, 0, 0, 0, 0});
        const std::string path = tempPath("greedy.psd");
        writeBytes(path, psd);
        files.push_back({"a Photoshop section larger than the file", path,
                         "its colour data claims 4294967280 bytes, more than the file has"});
        std::vector<unsigned char> dds(128 + 16, 0);
        const auto le = [&](std::size_t at, std::uint32_t v) {
            for (int b = 0; b < 4; ++b) dds[at + b] = static_cast<unsigned char>(v >> 8 * b);
        };
        dds[0] = 'D', dds[1] = 'D', dds[2] = 'S', dds[3] = ' ';
        le(4, 124), le(8, 0x100F), le(12, 2), le(16, 2), le(20, 8), le(76, 32);
        le(80, 0x41), le(88, 32), le(92, 0xff0000), le(96, 0xff00), le(100, 0xff), le(104, 0);
        le(108, 0x1000);
        const std::string ddsPath = tempPath("maskless.dds");
        writeBytes(ddsPath, dds);
        files.push_back({"a DDS alpha without a mask", ddsPath,
                         "a DDS pixel format of 32 bits with a channel that has no mask"});
    }
    // A film scan: a format of the library's that artists do not keep textures in.
    files.push_back({"a DPX file", writeImage("scan.dpx", 3, OIIO::TypeDesc::UINT8, rgbZero),
                     "not an image file this host reads (PNG, JPEG, TIFF, Targa, OpenEXR, "
                     "Radiance HDR, BMP, GIF, Photoshop, SGI, PNM, DDS)"});
    // A min-is-white TIFF of 179 samples a pixel, found by fuzzing: the library's reader
    // wrote past its rows inverting it.
    std::string miniswhite = tempPath("miniswhite.tif");
    {
        static const char bytes[] =
            "\x49\x49\x2a\x00\x08\x00\x00\x00\x0e\x00\x00\x01\x03\x00\x01\x00\x00\x00\x03\x00\x00"
            "\x00\x01\x01"
            "\x03\x00\x01\x00\x00\x00\x02\x23\x3f\x00\x00\x00\x01\x00\x03\x00\x00\x00\xb6\x00\x00"
            "\x00\x03\x01"
            "\x03\x00\x01\x00\x00\x00\x08\x00\x00\x00\x06\x01\x03\x00\x01\x00\x00\x00\x00\x00\x00"
            "\x00\x11\x01"
            "\x04\x00\x01\x00\x00\x00\xd6\x00\x00\x00\x12\x47\x41\x00\x01\x00\x00\x00\x01\x00\x00"
            "\x00\x15\x01"
            "\x03\x00\x01\x00\x00\x00\xb3\x00\x00\x00\x16\x01\x03\x00\x01\x00\x00\x00\x20\x00\x00"
            "\x00\x17\x01"
            "\x04\x00\x01\x00\x00\x00\xff\xff\xff\xff\xff\xff\xff\xff\xff\x0f\xff\xff\xff\xff\xff"
            "\xff\xff\xff"
            "\xff\xff\xff\x8f\x48\x0b\xc8\x83\x55\x00\x00\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff"
            "\xff\xff\xff"
            "\xff\xff\xff\xff\xff\xff\xff\xff\x00\xf8\xae\x0d\xcf";
        std::FILE *f = std::fopen(miniswhite.c_str(), "wb");
        ASSERT_TRUE(f);
        ASSERT_EQ(std::fwrite(bytes, 1, sizeof bytes - 1, f), sizeof bytes - 1);
        std::fclose(f);
    }
    files.push_back(
        {"a min-is-white TIFF of many samples", miniswhite, "a min-is-white TIFF of 179 samples"});
    // Headers that claim sizes beyond the side limit, or none.
    std::string hdr = tempPath("huge.hdr");
    writeText(hdr, "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 100000 +X 100000\n");
    files.push_back({"huge Radiance header", hdr, "100000 x 100000 pixels"});
    // Targa: 18-byte header, width and height little-endian at 12 and 14.
    auto targa = [](unsigned w, unsigned h) {
        std::vector<unsigned char> t(18, 0);
        t[2] = 2;  // uncompressed true colour
        t[12] = static_cast<unsigned char>(w & 0xff);
        t[13] = static_cast<unsigned char>(w >> 8);
        t[14] = static_cast<unsigned char>(h & 0xff);
        t[15] = static_cast<unsigned char>(h >> 8);
        t[16] = 24;
        t.resize(18 + 3 * 4, 0x7f);
        return t;
    };
    std::string wideTga = tempPath("wide.tga");
    writeBytes(wideTga, targa(65535, 2));
    files.push_back({"huge Targa header", wideTga, ""});
    // An OpenEXR header whose first attribute claims 1.8 GB from a file of 30 bytes.
    std::string greedyExr = tempPath("greedy.exr");
    {
        std::vector<unsigned char> exr = {0x76, 0x2f, 0x31, 0x01, 2, 0, 0, 0};
        for (const char *t : {"channels", "chlist"})
            exr.insert(exr.end(), t, t + std::strlen(t) + 1);
        exr.insert(exr.end(), {0x00, 0x60, 0x60, 0x70, 0, 0});
        writeBytes(greedyExr, exr);
    }
    files.push_back(
        {"OpenEXR attribute larger than its file", greedyExr, "claims 1885364224 bytes"});
    std::string emptyTga = tempPath("empty.tga");
    writeBytes(emptyTga, targa(0, 0));
    files.push_back({"Targa of no pixels", emptyTga, ""});
    const std::vector<float> grey(12, 0.5f);
    for (const char *name : {"cut.png", "cut.exr", "cut.tif", "cut.jpg"}) {
        std::string good = writeImage(std::string("whole-") + name, 3, OIIO::TypeDesc::UINT8, grey);
        std::vector<unsigned char> bytes = fileBytes(good);
        std::remove(good.c_str());
        ASSERT_GT(bytes.size(), 40u) << name;
        std::string cut = tempPath(name);
        writeBytes(cut, std::vector<unsigned char>(
                            bytes.begin(), bytes.begin() + static_cast<long>(bytes.size()) / 2));
        files.push_back({std::string("cut in half: ") + name, cut, ""});
    }
    // A PNG whose header claims a width far beyond what is read; its checksum is made
    // right, so only the size refuses it.
    std::string good = writeImage("good.png", 3, OIIO::TypeDesc::UINT8, grey);
    std::vector<unsigned char> huge = fileBytes(good);
    std::remove(good.c_str());
    ASSERT_GT(huge.size(), 33u) << "the PNG written has its header";
    const unsigned width = 20000;
    for (int i = 0; i < 4; ++i) huge[16 + i] = static_cast<unsigned char>(width >> (24 - 8 * i));
    unsigned long crc = crc32(0, &huge[12], 17);
    for (int i = 0; i < 4; ++i) huge[29 + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
    std::string tooWide = tempPath("too-wide.png");
    writeBytes(tooWide, huge);
    files.push_back({"too wide", tooWide, "20000 x 2 pixels"});
    for (const File &f : files) {
        SCOPED_TRACE(f.what);
        hostsim::ImagePixels px;
        px.width = 1;
        px.height = 1;
        px.data = {1, 2, 3};
        std::string error;
        EXPECT_FALSE(hostsim::readImage(f.path, hostsim::kDefaultImageBudget, px, &error));
        EXPECT_EQ(error.rfind("cannot read " + f.path + ": ", 0), 0u) << error;
        EXPECT_GT(error.size(), ("cannot read " + f.path + ": ").size()) << "says why";
        EXPECT_NE(error.find(f.says), std::string::npos) << error;
        EXPECT_EQ(px.width, 1);
        EXPECT_EQ(px.height, 1);
        EXPECT_EQ(px.data, (std::vector<unsigned char>{1, 2, 3}));
    }
    for (const File &f : files) std::remove(f.path.c_str());
    ::rmdir(folder.c_str());

    // Read from memory, a damaged OpenEXR file whose chunk's data runs past its end:
    // the library's own memory reader then read past the buffer.
    const std::string damaged(
        "\x76\x2f\x31\x01\x02\x00\x00\x00\x63\x61\x70\x44\x61\x74\x65\x00\x73\x74\x72\x69\x6e\x67"
        "\x00\x13\x00\x00\x00\x32\x30\x32\x36\x3a\x31\x32\x3a\x31\x39\x20\x30\x30\x3a\x32\x33\x3a"
        "\x35\x39\x63\x68\x61\x6e\x6e\x65\x6c\x73\x00\x63\x68\x6c\x69\x73\x74\x00\x37\x00\x00\x00"
        "\x42\x00\x01\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x01\x00\x00\x00\x47\x00\x01\x00"
        "\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x01\x00\x00\x00\x52\x00\x01\x00\x00\x00\x00\x00"
        "\x00\x00\x01\x00\x00\x00\x01\x00\x00\x00\x00\x63\x6f\x6d\x70\x72\x65\x73\x73\x69\x6f\x6e"
        "\x00\x63\x6f\x6d\x70\x72\x65\x73\x00\x00\x00\x00\x00\x00\x00\x00\x00\x24\x00\x00\x00\x55"
        "\x35\xab\x3a\x55\x31\x55\x31\x00\xf9\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff"
        "\xff\xff\x00\x02\x00\x00\x00\x01\x00\x00\x00\x64\x69\x73\x70\x6c\x61\x79\x57\x69\x6e\x64"
        "\x6f\x77\x00\x62\x6f\x78\x32\x69\x00\x10\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02"
        "\x00\x00\x00\x01\x00\x00\x00\x6c\x69\x6e\x65\x4f\x72\x64\x65\x72\x00\x6c\x69\x6e\x65\x4f"
        "\x72\x64\x65\x72\x00\x01\x00\x00\x00\x00\x70\x69\x78\x65\x6c\x41\x73\x70\x65\x63\x74\x52"
        "\x61\x74\x69\x75\x00\x66\x6c\x6f\x61\x74\x00\x04\x00\x00\x00\x00\x00\x80\x3f\x73\x63\x72"
        "\x65\x65\x6e\x57\x69\x6e\x64\x6f\x77\x43\x65\x6e\x74\x65\x72\x00\x76\x32\x66\x00\x08\x00"
        "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x73\x63\x72\x65\x65\x6e\x57\x69\x6e\x64\x6f\x77"
        "\x57\x69\x64\x74\x68\x00\x66\x6c\x6f\x61\x74\x00\x04\x00\x00\x00\x00\x00\x80\x3f\x00\x67"
        "\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x24\x00\x00\x00\x55\x35\xab\x3a\x55\x31\x55"
        "\x31\x00\xf9\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff"
        "\xff\xff\xff\xff\x55\x35\xab\x3a\x55\x31",
        406);
    hostsim::ImagePixels px;
    std::string error;
    EXPECT_FALSE(hostsim::readImageMemory(damaged.data(), damaged.size(), "damaged.exr",
                                          hostsim::kDefaultImageBudget, px, &error));
    EXPECT_FALSE(error.empty());
#endif
}

// One file is decoded once however many names reach it (a hard link, a symbolic link,
// the same name again), and the scene's images together stay within its budget.
TEST(HostImages, OneFileIsDecodedOnceAndTheSceneKeepsToItsBudget)
{
#if !VELMORA_OIIO
    GTEST_SKIP() << "this build reads no image files (no OpenImageIO for it)";
#else
    const std::vector<float> grey(12, 0.5f);
    std::string file = writeImage("shared.png", 3, OIIO::TypeDesc::UINT8, grey);
    std::string hard = tempPath("shared-hard.png"), soft = tempPath("shared-soft.png");
    std::remove(hard.c_str());
    std::remove(soft.c_str());
    ASSERT_EQ(::link(file.c_str(), hard.c_str()), 0);
    ASSERT_EQ(::symlink(file.c_str(), soft.c_str()), 0);
    std::string other = writeImage("other.exr", 3, OIIO::TypeDesc::FLOAT, grey);

    hostsim::Host host;
    hostsim::Scene &scene = host.scene();
    std::string error;
    LWImageID a = scene.loadImage("A", file, &error);
    LWImageID b = scene.loadImage("B", hard, &error);
    LWImageID c = scene.loadImage("C", soft, &error);
    LWImageID d = scene.loadImage("D", file, &error);
    ASSERT_TRUE(a && b && c && d) << error;
    EXPECT_EQ(scene.image(a)->pixels, scene.image(b)->pixels);
    EXPECT_EQ(scene.image(a)->pixels, scene.image(c)->pixels);
    EXPECT_EQ(scene.image(a)->pixels, scene.image(d)->pixels);
    EXPECT_EQ(scene.images().size(), 4u) << "each name is an image of the list";
    EXPECT_EQ(scene.imageBytes(), 12u) << "one 2 x 2 RGB picture of bytes";

    // The float picture needs 48 bytes; with 12 used and a budget of 40, it is refused.
    scene.setImageBudget(40);
    EXPECT_FALSE(scene.loadImage("E", other, &error));
    EXPECT_NE(error.find("48 bytes, more than the 28 left of the scene's image budget"),
              std::string::npos)
        << error;
    EXPECT_TRUE(scene.loadImage("F", soft, &error))
        << "a picture already decoded costs nothing more";
    scene.setImageBudget(60);
    EXPECT_TRUE(scene.loadImage("E", other, &error)) << error;
    EXPECT_EQ(scene.imageBytes(), 60u);
    for (const std::string &p : {file, hard, soft, other}) std::remove(p.c_str());
#endif
}

// What each image is taken as and what its textures and the image list then read: 8-
// and 16-bit files as sRGB (decoded to linear light), unless the file says it holds
// linear light; float files as they are; a scene's word over the file's. The same file
// taken two ways is two pictures; taken the same way twice, one.
// A later scene of the run (as a gallery's next tile is), while the pictures decoded
// are held, takes them instead of decoding the file again; a file changed since is
// decoded again.
TEST(HostImages, ALaterSceneTakesThePicturesHeldDecoded)
{
#if !VELMORA_OIIO
    GTEST_SKIP() << "this build reads no image files (no OpenImageIO for it)";
#else
    std::string file =
        writeImage("held.png", 3, OIIO::TypeDesc::UINT8, std::vector<float>(12, 0.5f));
    std::string error;
    auto pixelsIn = [&](const std::string &path) {
        hostsim::Host host;
        LWImageID id = host.scene().loadImage("A", path, &error);
        EXPECT_TRUE(id) << error;
        return id ? host.scene().image(id)->pixels : nullptr;
    };
    std::shared_ptr<const hostsim::ImagePixels> held = pixelsIn(file);
    ASSERT_TRUE(held);
    EXPECT_EQ(pixelsIn(file), held);
    ASSERT_EQ(writeImage("held.png", 3, OIIO::TypeDesc::UINT8, std::vector<float>(12, 0.25f)),
              file);
    std::shared_ptr<const hostsim::ImagePixels> changed = pixelsIn(file);
    ASSERT_TRUE(changed);
    EXPECT_NE(changed, held);
    EXPECT_NE(changed->data, held->data);
    std::remove(file.c_str());
#endif
}

// A progressive JPEG is read scan by scan; one of thousands of scans (each a pass of the
// decoder over the picture) is refused before it is decoded, from a file or from memory.
TEST(HostImages, AJpegOfThousandsOfScansIsRefusedUndecoded)
{
#if !VELMORA_OIIO
    GTEST_SKIP() << "this build reads no image files (no OpenImageIO for it)";
#else
    std::string path = tempPath("progressive.jpg");
    {
        auto out = OIIO::ImageOutput::create(path);
        ASSERT_TRUE(out);
        OIIO::ImageSpec spec(64, 64, 3, OIIO::TypeDesc::UINT8);
        spec.attribute("jpeg:progressive", 1);
        std::vector<unsigned char> pixels(64 * 64 * 3, 128);
        ASSERT_TRUE(out->open(path, spec) &&
                    out->write_image(OIIO::TypeDesc::UINT8, pixels.data()));
        out->close();
    }
    const std::vector<unsigned char> written = fileBytes(path);
    // The last scan, from its marker to the end of the picture, given again and again.
    std::size_t last = 0;
    for (std::size_t i = 0; i + 1 < written.size(); ++i)
        if (written[i] == 0xff && written[i + 1] == 0xda) last = i;
    ASSERT_GT(last, 0u);
    const std::size_t end = written.size() - 2;
    ASSERT_EQ(written[end], 0xff);
    ASSERT_EQ(written[end + 1], 0xd9);
    struct Case {
        const char *name;
        int repeats;
        bool read;
    };
    for (const Case &c : {Case{"as written", 0, true}, Case{"1,500 scans more", 1500, false}}) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> bytes(written.begin(), written.begin() + static_cast<long>(end));
        for (int k = 0; k < c.repeats; ++k)
            bytes.insert(bytes.end(), written.begin() + static_cast<long>(last),
                         written.begin() + static_cast<long>(end));
        bytes.insert(bytes.end(), {0xff, 0xd9});
        writeBytes(path, bytes);
        hostsim::ImagePixels px;
        std::string error;
        EXPECT_EQ(hostsim::readImage(path, hostsim::kDefaultImageBudget, px, &error), c.read)
            << error;
        std::string fromMemory;
        EXPECT_EQ(hostsim::readImageMemory(bytes.data(), bytes.size(), "x.jpg",
                                           hostsim::kDefaultImageBudget, px, &fromMemory),
                  c.read)
            << fromMemory;
        if (!c.read) {
            EXPECT_EQ(error, "cannot read " + path +
                                 ": a progressive JPEG of more than 1000 scans (a decoder would "
                                 "take minutes over it)");
            EXPECT_NE(fromMemory.find("a progressive JPEG of more than 1000 scans"),
                      std::string::npos)
                << fromMemory;
        }
    }
    std::remove(path.c_str());
#endif
}

// A PNG whose rows are not three channels is decoded through a copy of its rows beside
// the pixels: the budget counts both, as the header gives them, before either is taken.
TEST(HostImages, APngIsBudgetedForAllItTakesToDecode)
{
#if !VELMORA_OIIO
    GTEST_SKIP() << "this build reads no image files (no OpenImageIO for it)";
#else
    const std::string path =
        writeImage("rgba16.png", 4, OIIO::TypeDesc::UINT16, std::vector<float>(16, 0.5f));
    struct Case {
        std::uint64_t budget;
        bool read;
    };
    // Its pixels held take 2 x 2 x 3 x 2 = 24 bytes; its rows as stored 32 more.
    for (const Case &c : {Case{56, true}, Case{55, false}, Case{24, false}}) {
        SCOPED_TRACE(c.budget);
        hostsim::ImagePixels px;
        std::string error;
        EXPECT_EQ(hostsim::readImage(path, c.budget, px, &error), c.read) << error;
        if (!c.read)
            EXPECT_NE(error.find("2 x 2 pixels take 56 bytes to decode"), std::string::npos)
                << error;
    }
    std::remove(path.c_str());
#endif
}

TEST(HostImages, ColourSpacesAsTheFileOrTheSceneSays)
{
#if !VELMORA_OIIO
    GTEST_SKIP() << "this build reads no image files (no OpenImageIO for it)";
#else
    using hostsim::ColorSpace;
    const std::vector<float> half(12, 0.5f);
    const double decoded = std::pow((0.5 + 0.055) / 1.055, 2.4);  // 0.214
    const std::string png8 = writeImage("cs8.png", 3, OIIO::TypeDesc::UINT8, half);
    const std::string png16 = writeImage("cs16.png", 3, OIIO::TypeDesc::UINT16, half);
    const std::string exr = writeImage("cs.exr", 3, OIIO::TypeDesc::HALF, half);
    // A PNG whose gAMA says 1: linear light in 8 bits.
    std::string linear = tempPath("cs-linear.png");
    {
        auto out = OIIO::ImageOutput::create(linear);
        OIIO::ImageSpec spec(2, 2, 3, OIIO::TypeDesc::UINT8);
        spec.attribute("oiio:ColorSpace", "Linear");
        ASSERT_TRUE(out && out->open(linear, spec));
        ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, half.data()));
        out->close();
    }
    struct Case {
        const char *name;
        std::string file;
        std::optional<ColorSpace> scene;
        ColorSpace taken;
        double value;  // a texture's and the image list's read of the stored 0.5
    } cases[] = {
        {"8-bit PNG", png8, std::nullopt, ColorSpace::Srgb, decoded},
        {"16-bit PNG", png16, std::nullopt, ColorSpace::Srgb, decoded},
        {"8-bit PNG that says linear", linear, std::nullopt, ColorSpace::Linear, 0.5},
        {"half-float EXR", exr, std::nullopt, ColorSpace::Linear, 0.5},
        {"8-bit PNG, the scene's linear", png8, ColorSpace::Linear, ColorSpace::Linear, 0.5},
        {"8-bit PNG, the scene's raw", png8, ColorSpace::Raw, ColorSpace::Raw, 0.5},
        {"EXR, the scene's srgb", exr, ColorSpace::Srgb, ColorSpace::Srgb, decoded},
    };
    hostsim::Host host;
    hostsim::Scene &scene = host.scene();
    LWImageList *list =
        static_cast<LWImageList *>(host.global()(LWIMAGELIST_GLOBAL, GFUSE_TRANSIENT));
    ASSERT_NE(list, nullptr);
    for (const Case &c : cases) {
        std::string error;
        LWImageID id = scene.loadImage(c.name, c.file, &error, c.scene);
        ASSERT_TRUE(id) << c.name << ": " << error;
        const hostsim::ImagePixels &px = *scene.image(id)->pixels;
        EXPECT_STREQ(hostsim::colorSpaceName(px.space), hostsim::colorSpaceName(c.taken)) << c.name;
        const double tolerance = px.kind == hostsim::PixelKind::U8 ? 0.003 : 1e-4;
        EXPECT_NEAR(px.stored(3, 1), 0.5, tolerance) << c.name << ": kept as stored";
        EXPECT_NEAR(px.channel(3, 1), c.value, tolerance) << c.name;
        float rgb[3];
        list->RGB(id, 1, 1, rgb);
        EXPECT_NEAR(rgb[0], c.value, tolerance) << c.name << ": the image list's pixel";
    }
    EXPECT_NE(scene.image(scene.images()[0].get())->pixels,
              scene.image(scene.images()[4].get())->pixels)
        << "one file taken two ways";
    EXPECT_EQ(scene.loadImage("again", png8, nullptr) ? scene.images().back()->pixels : nullptr,
              scene.images()[0]->pixels)
        << "taken the same way again";
    for (const std::string &p : {png8, png16, exr, linear}) std::remove(p.c_str());
#endif
}

#if VELMORA_OIIO && VELMORA_PNG
namespace {

// A 7 x 5 PNG of the given kind, its samples from a fixed sequence, made by libpng.
struct PngKind {
    const char *name;
    int colorType, depth;
    bool interlaced = false;
    double gamma = 0;  // a gAMA chunk of this (1 / 2.2 for most files), none when 0
    bool srgb = false;
    bool transparentColour = false;  // a tRNS chunk: a palette's alphas or one colour
};

void appendBytes(png_structp png, png_bytep from, png_size_t n)
{
    auto *out = static_cast<std::vector<unsigned char> *>(png_get_io_ptr(png));
    out->insert(out->end(), from, from + n);
}

std::vector<unsigned char> makePng(const PngKind &k)
{
    const int w = 7, h = 5;
    std::vector<unsigned char> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        ADD_FAILURE() << "libpng could not write " << k.name;
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, appendBytes, nullptr);
    png_set_IHDR(png, info, w, h, k.depth, k.colorType,
                 k.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    const int entries = k.colorType == PNG_COLOR_TYPE_PALETTE ? 1 << k.depth : 0;
    std::vector<png_color> palette(static_cast<std::size_t>(entries));
    std::vector<png_byte> alphas(static_cast<std::size_t>(entries));
    for (int i = 0; i < entries; ++i) {
        palette[i] = {static_cast<png_byte>(37 * i + 11), static_cast<png_byte>(91 * i),
                      static_cast<png_byte>(255 - 13 * i)};
        alphas[i] = static_cast<png_byte>(29 * i + 3);
    }
    if (entries) png_set_PLTE(png, info, palette.data(), entries);
    png_color_16 colour{};
    colour.red = colour.green = colour.blue = colour.gray = 1;
    if (k.transparentColour)
        png_set_tRNS(png, info, entries ? alphas.data() : nullptr, entries, &colour);
    if (k.gamma > 0) png_set_gAMA(png, info, k.gamma);
    if (k.srgb) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    const int channels = k.colorType == PNG_COLOR_TYPE_RGB    ? 3
                         : k.colorType == PNG_COLOR_TYPE_RGBA ? 4
                         : k.colorType == PNG_COLOR_TYPE_GA   ? 2
                                                              : 1;
    const std::size_t rowBytes = (std::size_t(w) * channels * k.depth + 7) / 8;
    std::vector<unsigned char> rows(rowBytes * h);
    unsigned state = 12345;
    for (unsigned char &b : rows) {
        state = state * 1103515245u + 12345u;
        b = static_cast<unsigned char>(state >> 16);
    }
    if (k.colorType == PNG_COLOR_TYPE_PALETTE && k.depth == 8)
        for (unsigned char &b : rows) b = static_cast<unsigned char>(b % entries);
    // Some samples at the ends of the range, and the transparent colour.
    rows[0] = 0;
    rows[rowBytes - 1] = 255;
    std::vector<png_bytep> at(h);
    for (int y = 0; y < h; ++y) at[y] = &rows[y * rowBytes];
    png_write_image(png, at.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// What the image library read: its pixels and the colour space the file named.
struct LibraryRead {
    hostsim::ImagePixels px;
    std::string named;
    double gamma = 0;
};

void namedInto(void *context, const char *colorSpace, double gamma)
{
    auto &r = *static_cast<LibraryRead *>(context);
    r.named = colorSpace;
    r.gamma = gamma;
}

unsigned char *takeInto(void *context, int width, int height, int type)
{
    auto &px = static_cast<LibraryRead *>(context)->px;
    px.width = width;
    px.height = height;
    px.kind = static_cast<hostsim::PixelKind>(type);
    px.data.resize(std::size_t(width) * height * 3 * hostsim::channelBytes(px.kind));
    return px.data.data();
}

}  // namespace
#endif

// PNG files are read through libpng, not the image library, and come out exactly as the
// image library reads them: palettes, low depths, 16 bits, interlacing, transparency and
// the gamma its alpha is laid over black by.
TEST(HostImages, PngFilesReadAsTheImageLibraryReadsThem)
{
#if !(VELMORA_OIIO && VELMORA_PNG)
    GTEST_SKIP() << "this build has no libpng or no image library to compare";
#else
    const PngKind kinds[] = {
        {"grey 1-bit", PNG_COLOR_TYPE_GRAY, 1},
        {"grey 2-bit", PNG_COLOR_TYPE_GRAY, 2},
        {"grey 4-bit", PNG_COLOR_TYPE_GRAY, 4},
        {"grey 8-bit", PNG_COLOR_TYPE_GRAY, 8},
        {"grey 16-bit", PNG_COLOR_TYPE_GRAY, 16},
        {"grey, one colour transparent", PNG_COLOR_TYPE_GRAY, 8, false, 0, false, true},
        {"grey and alpha", PNG_COLOR_TYPE_GA, 8},
        {"grey and alpha, 16-bit", PNG_COLOR_TYPE_GA, 16},
        {"grey and alpha, linear gamma", PNG_COLOR_TYPE_GA, 8, false, 1.0},
        {"palette 4-bit", PNG_COLOR_TYPE_PALETTE, 4},
        {"palette 8-bit with alphas", PNG_COLOR_TYPE_PALETTE, 8, false, 0, false, true},
        {"RGB", PNG_COLOR_TYPE_RGB, 8},
        {"RGB 16-bit", PNG_COLOR_TYPE_RGB, 16},
        {"RGB interlaced", PNG_COLOR_TYPE_RGB, 8, true},
        {"RGB, one colour transparent", PNG_COLOR_TYPE_RGB, 8, false, 0, false, true},
        {"RGBA", PNG_COLOR_TYPE_RGBA, 8},
        {"RGBA 16-bit", PNG_COLOR_TYPE_RGBA, 16},
        {"RGBA interlaced", PNG_COLOR_TYPE_RGBA, 8, true},
        {"RGBA, gamma 2.2", PNG_COLOR_TYPE_RGBA, 8, false, 1 / 2.2},
        {"RGBA 16-bit, gamma 1.8", PNG_COLOR_TYPE_RGBA, 16, false, 1 / 1.8},
        {"RGBA, sRGB", PNG_COLOR_TYPE_RGBA, 8, false, 0, true},
        {"RGBA, sRGB and gamma 2.2", PNG_COLOR_TYPE_RGBA, 8, false, 1 / 2.2, true},
        {"grey and alpha 16-bit, sRGB", PNG_COLOR_TYPE_GA, 16, false, 0, true},
    };
    std::string error;
    const VelmoraImages *library = hostsim::imageLibrary(&error);
    ASSERT_TRUE(library) << error;
    for (const PngKind &k : kinds) {
        SCOPED_TRACE(k.name);
        std::vector<unsigned char> bytes = makePng(k);
        ASSERT_FALSE(bytes.empty());
        hostsim::ImagePixels ours;
        LibraryRead fromLibrary;
        ASSERT_TRUE(hostsim::readImageMemory(bytes.data(), bytes.size(), "x.png",
                                             hostsim::kDefaultImageBudget, ours, &error))
            << error;
        VelmoraPixelSink sink{&fromLibrary, takeInto, namedInto};
        char said[512] = "";
        ASSERT_TRUE(library->readMemory(bytes.data(), bytes.size(), "x.png",
                                        hostsim::kDefaultImageBudget, &sink, said, sizeof said))
            << said;
        const hostsim::ImagePixels &theirs = fromLibrary.px;
        EXPECT_EQ(ours.width, theirs.width);
        EXPECT_EQ(ours.height, theirs.height);
        EXPECT_EQ(static_cast<int>(ours.kind), static_cast<int>(theirs.kind));
        EXPECT_EQ(ours.data, theirs.data);
        // And taken as the same colour space: sRGB unless its gAMA says linear light.
        EXPECT_STREQ(hostsim::colorSpaceName(ours.space),
                     hostsim::colorSpaceName(hostsim::fileColorSpace(theirs.kind, fromLibrary.named,
                                                                     fromLibrary.gamma)));
        EXPECT_STREQ(hostsim::colorSpaceName(ours.space),
                     k.gamma == 1.0 && !k.srgb ? "linear" : "srgb");
    }
#endif
}

// Found by fuzzing: the library's GIF reader takes memory for the file's whole logical
// screen on opening it, four bytes a pixel, before a frame is read. A screen larger than
// the budget is refused from the header, even where the decoded picture would fit.
TEST(HostImages, GifScreenCountedAgainstTheBudgetBeforeOpening)
{
#if !VELMORA_OIIO
    GTEST_SKIP() << "this build reads no image files (no OpenImageIO for it)";
#else
    // 1200 x 1000: 3.6 MB decoded, a 4.8 MB screen; the budget is 4 MiB. The reader takes
    // a file of any version after "GIF".
    for (const char *version : {"89a", "87a", "\xc8\xc6\x9e"}) {
        unsigned char gif[] = {'G', 'I', 'F', 0, 0, 0, 0xb0, 0x04, 0xe8, 0x03, 0, 0, 0, 0x3b};
        std::memcpy(gif + 3, version, 3);
        hostsim::ImagePixels px;
        std::string error;
        EXPECT_FALSE(hostsim::readImageMemory(gif, sizeof gif, "screen.gif", std::uint64_t(4) << 20,
                                              px, &error));
        EXPECT_NE(error.find("1200 x 1000 pixels: the GIF screen takes 4800000 bytes, more than "
                             "the 4194304 left"),
                  std::string::npos)
            << error;
    }
#endif
}
