// The host's module loader against files it must refuse: a module file cut short at
// many lengths, and modules whose descriptor or server list would make the host read or
// call outside them. Each is reported; nothing in it is called.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host.h"
#include "module.h"
#include "module_file.h"

namespace {

namespace fs = std::filesystem;

std::string testDir()
{
    fs::path dir = fs::temp_directory_path() / ("velmora-loader-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(dir);
    return dir.string();
}

std::vector<char> moduleBytes()
{
    std::ifstream in(VELMORA_MODULE_PATH, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// Every cut of the real module is refused by the file check, naming what is missing.
TEST(ModuleLoader, ATruncatedModuleIsReportedNotMapped)
{
    std::vector<char> whole = moduleBytes();
    ASSERT_GT(whole.size(), 4096u);
    std::string dir = testDir();
    hostsim::Host host;
    const std::size_t lengths[] = {0, 1, 3, 63, 64, 200, 1000, whole.size() / 4, whole.size() / 2,
                                   whole.size() - 4096, whole.size() - 1};
    for (std::size_t n : lengths) {
        SCOPED_TRACE("cut at " + std::to_string(n) + " bytes");
        std::string path = dir + "/cut.p";
        std::ofstream(path, std::ios::binary).write(whole.data(), static_cast<std::streamsize>(n));
        std::string error;
        EXPECT_EQ(hostsim::Module::load(path, &error), nullptr);
        EXPECT_NE(error.find("cannot load " + path + ": "), std::string::npos) << error;
        bool named = error.find("truncated") != std::string::npos || error.find("empty") != std::string::npos;
        EXPECT_TRUE(named) << error;
    }
    // And the whole file passes the same check.
    hostsim::ModuleImage image;
    EXPECT_EQ(hostsim::checkModuleImage(reinterpret_cast<const unsigned char *>(whole.data()), whole.size(),
                                        hostsim::nativeModuleFormat(), &image),
              "");
    EXPECT_FALSE(image.ranges.empty());
}

// Files that are no module of this platform, by their headers.
TEST(ModuleLoader, MalformedHeadersAreNamed)
{
    std::vector<char> whole = moduleBytes();
    auto patched = [&](std::size_t at, unsigned char value) {
        std::vector<char> b = whole;
        b[at] = static_cast<char>(value);
        return b;
    };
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
        cases.push_back({"32-bit", patched(4, 1), "not a 64-bit little-endian ELF file"});
        cases.push_back({"an executable", patched(16, 2), "not a shared object"});
        cases.push_back({"another machine", patched(18, 183), "not built for x86-64"});
        cases.push_back({"program headers far out", patched(39, 0x7f), "program headers lie beyond"});
    } else {
        cases.push_back({"PE header far out", patched(0x3f, 0x7f), "PE header lies beyond"});
    }
    for (const Case &c : cases) {
        std::string why = hostsim::checkModuleImage(reinterpret_cast<const unsigned char *>(c.bytes.data()),
                                                    c.bytes.size(), hostsim::nativeModuleFormat());
        EXPECT_NE(why.find(c.says), std::string::npos) << c.name << ": " << why;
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
    const Case cases[] = {
        {"null activation", HOSTILE_MODULE_NULL_ACTIVATE, "server 1 (Hostile) has no activation function"},
        {"server list outside", HOSTILE_MODULE_SERVERS_OUTSIDE, "the server list lies outside the module or is misaligned"},
        {"misaligned server list", HOSTILE_MODULE_MISALIGNED_SERVERS, "the server list lies outside the module or is misaligned"},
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
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

// A name without a folder is the file in the current folder, never one found on the
// system's library path.
TEST(ModuleLoader, ANameWithoutAFolderMeansTheCurrentFolder)
{
    std::string dir = testDir();
    fs::copy_file(VELMORA_MODULE_PATH, dir + "/Here.p", fs::copy_options::overwrite_existing);
    fs::path before = fs::current_path();
    fs::current_path(dir);
    hostsim::Host host;
    std::string error;
    auto here = hostsim::Module::load("Here.p", &error);
    EXPECT_NE(here, nullptr) << error;
    here.reset();
#if defined(_WIN32)
    const char *systemLibrary = "kernel32.dll";
#else
    const char *systemLibrary = "libc.so.6";
#endif
    EXPECT_EQ(hostsim::Module::load(systemLibrary, &error), nullptr);
    EXPECT_NE(error.find(std::string("cannot load ") + systemLibrary + ": "), std::string::npos) << error;
    fs::current_path(before);
}

}  // namespace
