// Files of the tests that drive the built module: where it is, a folder of each test's
// own (tests run in parallel processes), and whole files read and written.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "golden_image.h"

namespace velmora_test {

// The module file the build made, or the one VELMORA_MODULE names.
inline std::string modulePath()
{
    const char *env = std::getenv("VELMORA_MODULE");
    return env && *env ? env : VELMORA_MODULE_PATH;
}

// outputDir()/PREFIX-TESTNAME, made if it is not there.
inline std::string caseDir(const std::string &prefix)
{
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string dir = outputDir() + "/" + prefix + "-" + info->name();
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeAll(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace velmora_test
