// Golden-image comparison with an explicit tolerance. A pixel differs when any channel
// differs by more than `threshold` (of 255); an image passes while no more than
// `share` of its pixels differ. On failure the actual image and a difference image are
// written to the test output folder. VELMORA_UPDATE_GOLDEN=1 rewrites the references.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "image_file.h"

namespace velmora_test {

struct Tolerance {
    int threshold = 10;
    double share = 0.01;
};

struct Difference {
    int pixelsOver = 0;
    int maxDelta = 0;
    double share = 0;
    preview::Rgb8 image;  // |a - b| times 8
};

inline Difference difference(const preview::Rgb8 &a, const preview::Rgb8 &b, int threshold)
{
    Difference d;
    d.image.width = a.width;
    d.image.height = a.height;
    d.image.rgb.assign(a.rgb.size(), 0);
    for (std::size_t p = 0; p + 2 < a.rgb.size(); p += 3) {
        int worst = 0;
        for (int c = 0; c < 3; ++c) {
            int delta = std::abs(int(a.rgb[p + c]) - int(b.rgb[p + c]));
            worst = std::max(worst, delta);
            d.image.rgb[p + c] = static_cast<unsigned char>(std::min(255, delta * 8));
        }
        d.maxDelta = std::max(d.maxDelta, worst);
        if (worst > threshold) ++d.pixelsOver;
    }
    d.share = a.rgb.empty() ? 0 : d.pixelsOver / (a.rgb.size() / 3.0);
    return d;
}

inline std::string outputDir()
{
    std::string dir = VELMORA_TEST_OUTPUT_DIR;
    std::filesystem::create_directories(dir);
    return dir;
}

inline void expectGolden(const std::string &name, const preview::Rgb8 &actual, Tolerance tol = {})
{
    std::string ref = std::string(VELMORA_GOLDEN_DIR) + "/" + name + ".png";
    std::string error;
    const char *update = std::getenv("VELMORA_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        ASSERT_TRUE(preview::writePng(ref, actual, &error)) << error;
        std::printf("regenerated %s\n", ref.c_str());
        return;
    }
    preview::Rgb8 expected;
    ASSERT_TRUE(preview::readRgb8(ref, expected, &error))
        << error << " (regenerate on purpose with scripts/update-goldens.sh)";
    ASSERT_EQ(expected.width, actual.width);
    ASSERT_EQ(expected.height, actual.height);
    Difference d = difference(expected, actual, tol.threshold);
    if (d.share > tol.share) {
        std::string stem = outputDir() + "/" + name;
        preview::writePng(stem + "-actual.png", actual, &error);
        preview::writePng(stem + "-diff.png", d.image, &error);
        ADD_FAILURE() << name << ": " << d.pixelsOver << " pixels (" << 100 * d.share
                      << " %) differ by more than " << tol.threshold << "/255, " << 100 * tol.share
                      << " % allowed; largest difference " << d.maxDelta << ". Wrote " << stem
                      << "-actual.png and " << stem << "-diff.png";
    }
}

}  // namespace velmora_test
