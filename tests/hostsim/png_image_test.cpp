// The host's PNG reader: what the image list is filled from.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "png_image.h"

#if VELMORA_PNG
#include <png.h>
#include <zlib.h>
#endif

namespace {

// The prefix keeps these files apart from others in the shared temporary directory.
std::string tempPath(const std::string &name) { return ::testing::TempDir() + "velmora-png-" + name; }

// Called only in builds with libpng, so the attribute keeps other builds free of an unused
// function warning. A file that cannot be opened gives an empty vector.
[[maybe_unused]] std::vector<unsigned char> fileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Binary mode matters here: translated line ends would change the bytes on some platforms.
void writeBytes(const std::string &path, const std::vector<unsigned char> &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

#if VELMORA_PNG
// Writes pixels of the given libpng format (2 x 2 unless told otherwise).
std::string writePng(const std::string &name, png_uint_32 format, const std::vector<unsigned char> &px,
                     int w = 2, int h = 2)
{
    std::string path = tempPath(name);
    // libpng expects the structure zeroed and its version set before use. A row stride of 0 lets
    // it work out tightly packed rows, so px must hold width times height times the channel count.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    image.format = format;
    // An ASSERT would not compile here, since it returns without a value and this function returns
    // a string.
    EXPECT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, px.data(), 0, nullptr)) << image.message;
    return path;
}
#endif

}  // namespace

TEST(HostPng, ReadsEveryPixelKindAsRgbRowsFromTheTop)
{
#if !VELMORA_PNG
    GTEST_SKIP() << "this build reads no PNG files (no libpng for it)";
#else
    struct Case {
        const char *name;
        png_uint_32 format;
        std::vector<unsigned char> written;
        std::vector<unsigned char> read;
    } cases[] = {
        {"rgb", PNG_FORMAT_RGB,
         {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30},
         {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30}},
        {"gray", PNG_FORMAT_GRAY, {0, 64, 128, 255}, {0, 0, 0, 64, 64, 64, 128, 128, 128, 255, 255, 255}},
        // Alpha is laid over black: opaque pixels keep their colour, clear ones are black.
        {"rgba", PNG_FORMAT_RGBA,
         {200, 100, 50, 255, 200, 100, 50, 0, 1, 2, 3, 255, 9, 9, 9, 0},
         {200, 100, 50, 0, 0, 0, 1, 2, 3, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = writePng(c.name, c.format, c.written);
        hostsim::PngPixels px;
        std::string error;
        ASSERT_TRUE(hostsim::readPng(path, px, &error)) << error;
        EXPECT_EQ(px.width, 2);
        EXPECT_EQ(px.height, 2);
        // Row order is part of the check: the third pixel opens the second row, so a reader going
        // from the bottom would return it first.
        EXPECT_EQ(px.rgb, c.read);
        std::remove(path.c_str());
    }
#endif
}

// A file that is not a readable PNG is refused with a message naming it, and the
// pixels already held are kept.
TEST(HostPng, RefusesWhatItCannotReadAndKeepsThePixelsHeld)
{
    struct File {
        std::string what, path, says;
    };
    std::vector<File> files;
    files.push_back({"missing", tempPath("missing.png"), ""});
    std::string text = tempPath("text.png");
    writeBytes(text, {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g', '\n'});
    files.push_back({"not a PNG", text, ""});
#if VELMORA_PNG
    std::string good = writePng("good.png", PNG_FORMAT_RGB, std::vector<unsigned char>(12, 7));
    std::vector<unsigned char> bytes = fileBytes(good);
    // Guards the fixed offsets used below, the furthest being the 45 bytes kept for the truncated
    // file.
    ASSERT_GT(bytes.size(), 60u);

    std::string truncated = tempPath("truncated.png");
    // The signature takes 8 bytes and the header chunk 25, so a cut at 45 leaves a whole header
    // but no complete pixel data.
    writeBytes(truncated, std::vector<unsigned char>(bytes.begin(), bytes.begin() + 45));
    files.push_back({"truncated", truncated, ""});

    // The header claims a width far beyond what is read; its checksum is made right, so
    // only the size refuses it.
    std::vector<unsigned char> huge = bytes;
    const unsigned width = 20000;
    // The width sits at offset 16, after the signature, the chunk length and the chunk type, high
    // byte first. 20000 is 0x4E20, so the bytes become 0, 0, 0x4E, 0x20.
    for (int i = 0; i < 4; ++i) huge[16 + i] = static_cast<unsigned char>(width >> (24 - 8 * i));
    // The checksum covers the 4 type bytes and 13 data bytes, 17 from offset 12, and is stored
    // right after them at 29.
    unsigned long crc = crc32(0, &huge[12], 17);
    for (int i = 0; i < 4; ++i) huge[29 + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
    std::string tooWide = tempPath("too-wide.png");
    writeBytes(tooWide, huge);
    files.push_back({"too wide", tooWide, "20000 x 2 pixels"});
#endif
    for (const File &f : files) {
        SCOPED_TRACE(f.what);
        hostsim::PngPixels px;
        // A recognisable 1 x 1 picture that must come back unchanged from the failed read.
        px.width = 1;
        px.height = 1;
        px.rgb = {1, 2, 3};
        std::string error;
        EXPECT_FALSE(hostsim::readPng(f.path, px, &error));
        // rfind with position 0 succeeds only if the message starts with this text.
        EXPECT_EQ(error.rfind("cannot read " + f.path + ": ", 0), 0u) << error;
        EXPECT_GT(error.size(), ("cannot read " + f.path + ": ").size()) << "says why";
        EXPECT_NE(error.find(f.says), std::string::npos) << error;
        EXPECT_EQ(px.width, 1);
        EXPECT_EQ(px.height, 1);
        EXPECT_EQ(px.rgb, (std::vector<unsigned char>{1, 2, 3}));
        // For the missing file this simply fails, and the result is ignored.
        std::remove(f.path.c_str());
    }
}
