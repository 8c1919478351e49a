// The host's module loader against files it must refuse: a module file cut short at
// many lengths, and modules whose descriptor or server list would make the host read or
// call outside them. Each is reported; nothing in it is called.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "driver/module.h"
#include "driver/module_file.h"
#include "host.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a folder named after itself, so two tests that both write files cannot collide.
// It asks for the running test's name, so it must be called from inside a test body. The folder is
// not removed afterwards, which is why the callers overwrite what an earlier run may have left
// there.
std::string testDir()
{
    // The build's own temporary folder: another build's run of the same test would
    // write the same names in the system's.
    fs::path dir = fs::path(::testing::TempDir()) /
                   ("velmora-loader-" +
                    std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Succeeds quietly when the folder already exists, as it does on a second run.
    fs::create_directories(dir);
    return dir.string();
}

std::vector<char> moduleBytes()
{
    // Binary mode matters on Windows, where text mode would translate line ends and stop at a
    // control character. A file that cannot be opened yields an empty vector.
    std::ifstream in(VELMORA_MODULE_PATH, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// Every cut of the real module is refused by the file check, naming what is missing.
TEST(ModuleLoader, ATruncatedModuleIsReportedNotMapped)
{
    std::vector<char> whole = moduleBytes();
    // Also keeps the subtraction of 4096 in the lengths below from wrapping around, and catches a
    // module file that could not be read.
    ASSERT_GT(whole.size(), 4096u);
    std::string dir = testDir();
    hostsim::Host host;
    // The lengths go from nothing, through cuts around the 64 bytes of an ELF64 header (63 is one
    // short, 64 holds it but no program headers), to a file that lacks only its last byte. That
    // last cut shows that a nearly whole file is refused too.
    const std::size_t lengths[] = {0,
                                   1,
                                   3,
                                   63,
                                   64,
                                   200,
                                   1000,
                                   whole.size() / 4,
                                   whole.size() / 2,
                                   whole.size() - 4096,
                                   whole.size() - 1};
    for (std::size_t n : lengths) {
        SCOPED_TRACE("cut at " + std::to_string(n) + " bytes");
        std::string path = dir + "/cut.p";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the loader opens the file. Opening for output also empties the previous, shorter
        // cut.
        std::ofstream(path, std::ios::binary).write(whole.data(), static_cast<std::streamsize>(n));
        std::string error;
        EXPECT_EQ(hostsim::Module::load(path, &error), nullptr);
        EXPECT_NE(error.find("cannot load " + path + ": "), std::string::npos) << error;
        // Either word will do: length 0 may be reported as empty rather than as truncated.
        bool named = error.find("truncated") != std::string::npos ||
                     error.find("empty") != std::string::npos;
        EXPECT_TRUE(named) << error;
    }
    // And the whole file passes the same check.
    hostsim::ModuleImage image;
    // An empty string means the image is accepted. This guards against a check that refuses
    // everything, which would pass the whole loop above.
    EXPECT_EQ(hostsim::checkModuleImage(reinterpret_cast<const unsigned char *>(whole.data()),
                                        whole.size(), hostsim::nativeModuleFormat(), &image),
              "");
    EXPECT_FALSE(image.ranges.empty());
}

// Files that are no module of this platform, by their headers.
TEST(ModuleLoader, MalformedHeadersAreNamed)
{
    std::vector<char> whole = moduleBytes();
    // Returns a changed copy and leaves the whole module as it was, so each case carries exactly
    // one wrong byte.
    auto patched = [&](std::size_t at, unsigned char value) {
        std::vector<char> b = whole;
        b[at] = static_cast<char>(value);
        return b;
    };
    // The header cases depend on the format of the platform the test runs on; the text file case
    // applies to both with a different message.
    bool elf = hostsim::nativeModuleFormat() == hostsim::ModuleFormat::Elf64;
    struct Case {
        const char *name;
        std::vector<char> bytes;
        const char *says;
    };
    std::vector<Case> cases = {
        {"text", std::vector<char>(100, 'x'), elf ? "not an ELF file" : "not a PE file"},
    };
    if (elf) {
        // The offsets are those of the ELF64 header: byte 4 is the class, where 1 means 32-bit, 16
        // is the low byte of the file type, 18 the low byte of the machine, and 39 the top byte of
        // the eight-byte program header offset that starts at 32. Writing 0x7f there makes the
        // offset enormous.
        cases.push_back({"32-bit", patched(4, 1), "not a 64-bit little-endian ELF file"});
        cases.push_back({"an executable", patched(16, 2), "not a shared object"});
        cases.push_back({"another machine", patched(18, 183), "not built for x86-64"});
        cases.push_back(
            {"program headers far out", patched(39, 0x7f), "program headers lie beyond"});
    } else {
        // The PE header's offset is a four-byte little-endian field at 0x3c, so 0x3f is its top
        // byte and 0x7f puts the header about two gigabytes into the file.
        cases.push_back({"PE header far out", patched(0x3f, 0x7f), "PE header lies beyond"});
    }
    for (const Case &c : cases) {
        std::string why =
            hostsim::checkModuleImage(reinterpret_cast<const unsigned char *>(c.bytes.data()),
                                      c.bytes.size(), hostsim::nativeModuleFormat());
        EXPECT_NE(why.find(c.says), std::string::npos) << c.name << ": " << why;
    }
}

// Little-endian fields of a module's bytes, for patching one fault into a copy.
std::uint64_t field(const std::vector<char> &b, std::size_t at, int bytes)
{
    // Reads from the highest byte down, so the bytes 34 12 (hex) give 0x1234. The cast to unsigned
    // char keeps a byte of 0x80 or more from being sign-extended over the bits already gathered.
    // The caller must keep the whole field inside the vector.
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}
void setField(std::vector<char> &b, std::size_t at, int bytes, std::uint64_t v)
{
    // Writes the lowest byte first, the inverse of field(). Bits of the value beyond the field's
    // width are dropped, and the neighbouring bytes stay as they were.
    for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// Where the fields the system's loader relies on lie in an ELF module.
struct ElfLayout {
    std::vector<std::size_t> loads;  // program headers of loadable segments, in order
    std::size_t dynamicHeader = 0;   // the dynamic segment's program header
    std::map<std::uint64_t, std::size_t>
        entry;  // dynamic tag -> file offset of its entry (first one)
    // File offset of the entry with tag 0 that ends the dynamic section; the case without an end
    // cuts the section off right here.
    std::size_t nullEntry = 0;
    std::uint64_t dynamicAddr = 0;

    // Must be given the unpatched module: it follows the offsets it reads without checking them,
    // and the walk over the dynamic section ends only at a tag of 0.
    explicit ElfLayout(const std::vector<char> &b)
    {
        // The header holds the program header table's offset at 32 and its entry count at 56; each
        // entry is 56 bytes long and starts with its type, 1 for a loadable segment and 2 for the
        // dynamic one.
        std::uint64_t phoff = field(b, 32, 8), phnum = field(b, 56, 2);
        for (std::uint64_t i = 0; i < phnum; ++i) {
            std::size_t ph = phoff + 56 * i;
            if (field(b, ph, 4) == 1) loads.push_back(ph);
            if (field(b, ph, 4) == 2) dynamicHeader = ph;
        }
        std::uint64_t off = field(b, dynamicHeader + 8, 8);
        dynamicAddr = field(b, dynamicHeader + 16, 8);
        // A dynamic entry is 16 bytes, an eight-byte tag followed by an eight-byte value.
        for (std::size_t at = off;; at += 16) {
            std::uint64_t tag = field(b, at, 8);
            if (tag == 0) {
                nullEntry = at;
                break;
            }
            // emplace does not replace an existing key, so a tag that occurs several times, such
            // as the one for needed libraries, keeps its first entry.
            entry.emplace(tag, at);
        }
    }
    // The file offset of an address inside a loadable segment's file part.
    std::size_t fileOffset(const std::vector<char> &b, std::uint64_t addr) const
    {
        // Maps an address to the file by its distance from the segment's start. With a segment at
        // address 0x2000 and file offset 0x1000, address 0x2010 gives 0x1010. Memory past the
        // segment's file size has no bytes in the file, so it does not match and the result is 0.
        for (std::size_t ph : loads) {
            std::uint64_t vaddr = field(b, ph + 16, 8), offset = field(b, ph + 8, 8),
                          filesz = field(b, ph + 32, 8);
            if (addr >= vaddr && addr < vaddr + filesz) return offset + (addr - vaddr);
        }
        return 0;
    }
};

// A module file whose headers pass but whose program headers or dynamic section would
// send the system's loader outside the file or the image: each is named, and the loader
// never sees it.
TEST(ModuleLoader, WhatTheSystemLoaderReliesOnIsChecked)
{
    if (hostsim::nativeModuleFormat() != hostsim::ModuleFormat::Elf64)
        GTEST_SKIP() << "ELF modules only";
    const std::vector<char> whole = moduleBytes();
    const ElfLayout elf(whole);
    // The cases below change the first and the second loadable segment, so both must exist.
    ASSERT_GE(elf.loads.size(), 2u);
    ASSERT_NE(elf.dynamicHeader, 0u);
    // Every tag the patches look up is listed here, so a module built without one fails with a
    // readable message instead of an exception from at().
    for (std::uint64_t tag :
         {1ull, 5ull, 6ull, 7ull, 10ull, 12ull, 25ull, 28ull, 0x6ffffef5ull, 0x6ffffffeull})
        ASSERT_EQ(elf.entry.count(tag), 1u) << "the module has no dynamic entry " << tag;
    // One terabyte: far past the end of the module, yet small enough that adding it to an address
    // does not wrap around 64 bits.
    const std::uint64_t far = 1ull << 40;
    // Skips the eight-byte tag to reach the entry's value, which is an address, a size or a string
    // offset depending on the tag.
    auto dynValue = [&](std::uint64_t tag) { return elf.entry.at(tag) + 8; };
    struct Case {
        const char *name;
        std::function<void(std::vector<char> &)> patch;
        const char *says;
    };
    // In a program header the file offset lies at +8, the address at +16, the size in the file at
    // +32, the size in memory at +40 and the alignment at +48. An alignment of 8 is a power of two
    // but below a page, while 0x3000 is page-sized but has two bits set, so the two alignment
    // cases test different conditions. Tag 28 holds the finaliser list's size, not its address, so
    // that case makes a list with a valid start run too far.
    const Case cases[] = {
        {"a segment aligned below a page", [&](auto &b) { setField(b, elf.loads[0] + 48, 8, 8); },
         "malformed ELF segment (alignment)"},
        {"a segment aligned to no power of two",
         [&](auto &b) { setField(b, elf.loads[0] + 48, 8, 0x3000); },
         "malformed ELF segment (alignment)"},
        {"a segment's address and offset a part page apart",
         [&](auto &b) { setField(b, elf.loads[1] + 8, 8, field(b, elf.loads[1] + 8, 8) + 8); },
         "malformed ELF segment (address and offset disagree)"},
        {"segments out of order",
         [&](auto &b) {
             // Swaps the first two loadable headers whole; the copy is needed because the next
             // statement overwrites the first one.
             std::vector<char> first(b.begin() + elf.loads[0], b.begin() + elf.loads[0] + 56);
             std::copy(b.begin() + elf.loads[1], b.begin() + elf.loads[1] + 56,
                       b.begin() + elf.loads[0]);
             std::copy(first.begin(), first.end(), b.begin() + elf.loads[1]);
         },
         "the loadable segments overlap or are out of order"},
        {"an image of a terabyte", [&](auto &b) { setField(b, elf.loads.back() + 40, 8, far); },
         "the loaded image would be larger than any module's"},
        {"the dynamic section outside the image",
         [&](auto &b) { setField(b, elf.dynamicHeader + 16, 8, elf.dynamicAddr + far); },
         "the dynamic section lies outside the loaded segments"},
        {"a dynamic section without its end",
         [&](auto &b) {
             // Shrinks the section's size in the file so that it stops just before the null entry.
             // The entry itself stays in the file, but lies outside the section.
             setField(b, elf.dynamicHeader + 32, 8,
                      elf.nullEntry - field(b, elf.dynamicHeader + 8, 8));
         },
         "the dynamic section has no end"},
        {"the entry point in data", [&](auto &b) { setField(b, 24, 8, elf.dynamicAddr); },
         "the entry point lies outside the executable segments"},
        {"the initialiser in data", [&](auto &b) { setField(b, dynValue(12), 8, elf.dynamicAddr); },
         "the initialiser lies outside the executable segments"},
        {"the initialiser list outside the image",
         [&](auto &b) { setField(b, dynValue(25), 8, far); },
         "the initialiser list lies outside the loaded segments"},
        {"the finaliser list running past the image",
         [&](auto &b) { setField(b, dynValue(28), 8, far); },
         "the finaliser list lies outside the loaded segments"},
        {"the string table outside the image", [&](auto &b) { setField(b, dynValue(5), 8, far); },
         "the string table lies outside the loaded segments"},
        {"the symbol table outside the image", [&](auto &b) { setField(b, dynValue(6), 8, far); },
         "the symbol table lies outside the loaded segments"},
        {"a needed library's name past the string table",
         [&](auto &b) { setField(b, dynValue(1), 8, field(b, dynValue(10), 8)); },
         "a needed library's name lies outside the string table"},
        {"a relocation writing outside the image",
         [&](auto &b) { setField(b, elf.fileOffset(b, field(b, dynValue(7), 8)), 8, far); },
         "a relocation writes outside the loaded segments"},
        {"the data's segment read-only, its relocations written there",
         [&](auto &b) {
             // Clears the write bit (2) on all loadable segments that have it, since the
             // relocations do not say which segment they fall in.
             for (std::size_t ph : elf.loads)
                 if (field(b, ph + 4, 4) & 2) setField(b, ph + 4, 4, field(b, ph + 4, 4) & ~2ull);
         },
         "a relocation writes into a read-only segment"},
        {"a hash filter of no power of two",
         [&](auto &b) {
             // The third four-byte word of the GNU hash table, at +8, is the number of filter
             // words, which has to be a power of two; 3 is not.
             setField(b, elf.fileOffset(b, field(b, dynValue(0x6ffffef5), 8)) + 8, 4, 3);
         },
         "malformed symbol hash table"},
        {"the needed versions outside the image",
         [&](auto &b) { setField(b, dynValue(0x6ffffffe), 8, far); },
         "the needed versions lie outside the loaded segments"},
    };
    std::string dir = testDir();
    hostsim::Host host;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> bytes = whole;
        c.patch(bytes);
        // A patch that happened to write the value already there would test nothing.
        ASSERT_NE(bytes, whole);
        std::string why =
            hostsim::checkModuleImage(reinterpret_cast<const unsigned char *>(bytes.data()),
                                      bytes.size(), hostsim::ModuleFormat::Elf64);
        // Compared whole, not searched for: the damage must be caught by the check meant for it
        // and not by another one that happens to come first.
        EXPECT_EQ(why, c.says);
        // And through the loader: refused with the same reason, before the system's
        // loader maps anything.
        std::string path = dir + "/hostile.p";
        // The same file name serves each case, so the previous contents have to go.
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        std::string error;
        EXPECT_EQ(hostsim::Module::load(path, &error), nullptr);
        EXPECT_EQ(error, "cannot load " + path + ": " + c.says);
    }
}

// The same for the Windows build's modules, on a small PE file made here: a code section
// and a data section, the entry point in the code and the import table in the data.
TEST(ModuleLoader, WhatTheWindowsLoaderReliesOnIsChecked)
{
    // The PE signature (4 bytes) and the file header (20) come before the optional header, whose
    // 240 bytes are followed by the section table. That puts the table at 64 + 24 + 240 = 328, and
    // its two 40-byte entries end at 408, below the code's bytes at 0x200. The data's bytes follow
    // at 0x400 and end with the file at 0x600.
    const std::size_t pe = 0x40, opt = pe + 24, table = opt + 240;
    std::vector<char> good(0x600, 0);
    good[0] = 'M', good[1] = 'Z';
    setField(good, 0x3c, 4, pe);
    std::copy_n("PE\0\0", 4, good.begin() + pe);
    setField(good, pe + 4, 2, 0x8664);
    setField(good, pe + 6, 2, 2);        // sections
    setField(good, pe + 20, 2, 240);     // optional header size
    setField(good, pe + 22, 2, 0x2022);  // a DLL
    setField(good, opt, 2, 0x20b);
    // Inside the code section, which covers 0x1000 to 0x10ff.
    setField(good, opt + 16, 4, 0x1010);       // entry point
    setField(good, opt + 32, 4, 0x1000);       // section alignment
    setField(good, opt + 36, 4, 0x200);        // file alignment
    // The data section ends at 0x2100, rounded up to the section alignment.
    setField(good, opt + 56, 4, 0x3000);       // image size
    // Sixteen entries of 8 bytes starting at offset 112 fill the 240 bytes of the optional header
    // exactly.
    setField(good, opt + 108, 4, 16);          // directories
    // Directory 1, hence the 8 added to the start of the table; the address comes first and the
    // size four bytes later. The range 0x2000 to 0x203f lies in the data section.
    setField(good, opt + 112 + 8, 4, 0x2000);  // imports
    setField(good, opt + 116 + 8, 4, 0x40);
    // Fills one section header. Both sections take 0x100 bytes in memory and 0x200 in the file,
    // one unit of file alignment.
    auto section = [&](int i, std::uint64_t vaddr, std::uint64_t raw, std::uint64_t flags) {
        std::size_t s = table + 40 * i;
        setField(good, s + 8, 4, 0x100);
        setField(good, s + 12, 4, vaddr);
        setField(good, s + 16, 4, 0x200);
        setField(good, s + 20, 4, raw);
        setField(good, s + 36, 4, flags);
    };
    // The flag 0x20000000 marks a section executable; it is set here and not on the data section,
    // which is what the entry point cases turn on.
    section(0, 0x1000, 0x200, 0x60000020);  // code, executable
    section(1, 0x2000, 0x400, 0xc0000040);  // data
    auto check = [](const std::vector<char> &b) {
        return hostsim::checkModuleImage(reinterpret_cast<const unsigned char *>(b.data()),
                                         b.size(), hostsim::ModuleFormat::Pe64);
    };
    // The cases below mean something only if the file is accepted before its one field is changed.
    ASSERT_EQ(check(good), "");
    struct Case {
        const char *name;
        std::size_t at;
        int bytes;
        std::uint64_t value;
        const char *says;
    };
    // Each value breaks one rule. Forty directories would need 112 + 320 = 432 bytes of a 240-byte
    // header. An image size of 0x2000 ends where the data section begins. An import table at
    // 0x2f00 is still inside the image of 0x3000 but past the data section's end at 0x2100. The
    // thread storage case sets only the address and leaves the size at zero, and must be refused
    // all the same.
    const Case cases[] = {
        {"a section alignment of no power of two", opt + 32, 4, 0x1800,
         "malformed PE optional header (alignment)"},
        {"a file alignment above the section alignment", opt + 36, 4, 0x2000,
         "malformed PE optional header (alignment)"},
        {"more directories than the header holds", opt + 108, 4, 40,
         "malformed PE optional header (directories)"},
        {"a section past the image's size", opt + 56, 4, 0x2000,
         "the sections overlap, are out of order or lie outside the image"},
        {"sections out of order", table + 40 + 12, 4, 0x1000,
         "the sections overlap, are out of order or lie outside the image"},
        {"a section off its alignment", table + 40 + 12, 4, 0x2100,
         "the sections overlap, are out of order or lie outside the image"},
        {"the entry point in data", opt + 16, 4, 0x2010,
         "the entry point lies outside the executable sections"},
        {"the entry point outside the image", opt + 16, 4, 0x7fff0000,
         "the entry point lies outside the executable sections"},
        {"the import table outside the sections", opt + 112 + 8, 4, 0x2f00,
         "a table the loader reads lies outside the sections (directory 1)"},
        {"the thread storage table outside the sections", opt + 112 + 8 * 9, 4, 0x10000,
         "a table the loader reads lies outside the sections (directory 9)"},
    };
    for (const Case &c : cases) {
        std::vector<char> bytes = good;
        setField(bytes, c.at, c.bytes, c.value);
        EXPECT_EQ(check(bytes), c.says) << c.name;
    }
}

// Modules whose descriptor the host must not follow: each refused with its reason.
TEST(ModuleLoader, DescriptorAndServerListAreCheckedBeforeAnyCall)
{
    struct Case {
        const char *name;
        const char *path;
        const char *says;
    };
    // The paths come from macros set by the build, one module file for each fault. The short
    // descriptor case is compiled in only where the build defines its macro.
    const Case cases[] = {
        {"null activation", HOSTILE_MODULE_NULL_ACTIVATE,
         "server 1 (Hostile) has no activation function"},
        {"server list outside", HOSTILE_MODULE_SERVERS_OUTSIDE,
         "the server list lies outside the module or is misaligned"},
        {"misaligned server list", HOSTILE_MODULE_MISALIGNED_SERVERS,
         "the server list lies outside the module or is misaligned"},
        {"startup in data", HOSTILE_MODULE_STARTUP_IN_DATA,
         "the module's startup lies outside the module's code"},
        {"activation in data", HOSTILE_MODULE_ACTIVATE_IN_DATA,
         "server 1 (Hostile)'s activation lies outside the module's code"},
#if defined(HOSTILE_MODULE_SHORT_DESCRIPTOR)
        {"descriptor shorter than the record", HOSTILE_MODULE_SHORT_DESCRIPTOR,
         "the module descriptor is shorter than the host's record"},
#endif
    };
    hostsim::Host host;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_EQ(hostsim::Module::load(c.path, &error), nullptr);
        // Only the reason is looked for, so the text around it in the message may vary.
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

// A name without a folder is the file in the current folder, never one found on the
// system's library path.
TEST(ModuleLoader, ANameWithoutAFolderMeansTheCurrentFolder)
{
    std::string dir = testDir();
    // Overwriting is needed because the folder outlives the run.
    fs::copy_file(VELMORA_MODULE_PATH, dir + "/Here.p", fs::copy_options::overwrite_existing);
    // The current folder belongs to the whole process, so it is put back at the end for the tests
    // that follow. The checks in between are EXPECT and not ASSERT, because a failing ASSERT would
    // return before that.
    fs::path before = fs::current_path();
    fs::current_path(dir);
    hostsim::Host host;
    std::string error;
    auto here = hostsim::Module::load("Here.p", &error);
    EXPECT_NE(here, nullptr) << error;
    here.reset();
#if defined(_WIN32)
    // A library the system's loader would find by its bare name, but which is not in the test's
    // folder. A null result therefore shows that the search path was not used.
    const char *systemLibrary = "kernel32.dll";
#else
    const char *systemLibrary = "libc.so.6";
#endif
    EXPECT_EQ(hostsim::Module::load(systemLibrary, &error), nullptr);
    EXPECT_NE(error.find(std::string("cannot load ") + systemLibrary + ": "), std::string::npos)
        << error;
    fs::current_path(before);
}

}  // namespace
