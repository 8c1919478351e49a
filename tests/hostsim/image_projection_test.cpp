// Where an image texture layer puts its image, and the colour it reads there.
#include <gtest/gtest.h>

#include <cmath>

#include "model/image_projection.h"

namespace {

const double kCenter[3] = {3, -1, 1};
const double kSize[3] = {2, 4, 8};

}  // namespace

TEST(HostImageProjection, PointsFallAcrossTheLayersBox)
{
    using namespace hostsim;
    struct Case {
        const char *name;
        int projection, axis, normalAxis;
        double p[3];
        double u, v;
    } cases[] = {
        {"planar y: low corner", kProjectPlanar, 1, 2, {2, 50, -3}, 0, 0},
        {"planar y: high corner", kProjectPlanar, 1, 0, {4, -50, 5}, 1, 1},
        {"planar y: centre", kProjectPlanar, 1, 0, {3, 7, 1}, 0.5, 0.5},
        {"planar x: u on z, v on y", kProjectPlanar, 0, 1, {-9, 1, 3}, 0.75, 1},
        {"planar z: u on x, v on y", kProjectPlanar, 2, 1, {2.5, -2, 99}, 0.25, 0.25},
        {"beyond the box it goes on", kProjectPlanar, 2, 1, {6, -1, 0}, 2, 0.5},
        {"cubic follows the normal's axis, not the layer's",
         kProjectCubic,
         2,
         1,
         {4, 0, 3},
         1,
         0.75},
        {"cubic along x", kProjectCubic, 1, 0, {0, -3, -1}, 0.25, 0},
        {"an axis out of range is x", kProjectPlanar, 7, 1, {0, -3, -1}, 0.25, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        double uv[2] = {-7, -7};
        ASSERT_TRUE(imageCoordinates(c.projection, c.axis, c.normalAxis, c.p, kCenter, kSize, uv));
        EXPECT_DOUBLE_EQ(uv[0], c.u);
        EXPECT_DOUBLE_EQ(uv[1], c.v);
    }
}

TEST(HostImageProjection, AFlatBoxAndUndrawnProjections)
{
    using namespace hostsim;
    const double flat[3] = {2, 0, 4};
    const double p[3] = {4, 5, 0};
    double uv[2];
    ASSERT_TRUE(imageCoordinates(kProjectPlanar, 2, 2, p, kCenter, flat, uv));
    EXPECT_DOUBLE_EQ(uv[0], 1.0);
    EXPECT_DOUBLE_EQ(uv[1], 0.5) << "no size on y: the middle";
    for (int projection : {int(kProjectCylindrical), int(kProjectSpherical), int(kProjectFront),
                           int(kProjectUV), 42}) {
        EXPECT_EQ(projectionSupported(projection), projection == kProjectUV) << projection;
        EXPECT_FALSE(imageCoordinates(projection, 1, 1, kCenter, kCenter, kSize, uv))
            << projection << ": not from a point";
    }
    EXPECT_TRUE(projectionSupported(kProjectPlanar));
    EXPECT_TRUE(projectionSupported(kProjectCubic));
    EXPECT_TRUE(projectionSupported(kProjectUV));
}

TEST(HostImageProjection, SamplesBetweenPixelsAndRepeats)
{
    // Top row: red, green; bottom row: blue, white.
    auto px = hostsim::rgb8Pixels(2, 2, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255});
    struct Case {
        const char *name;
        double u, v;
        double rgb[3];
    } cases[] = {
        {"top-left pixel's centre", 0.25, 0.75, {1, 0, 0}},
        {"bottom-right pixel's centre", 0.75, 0.25, {1, 1, 1}},
        {"between all four", 0.5, 0.5, {0.5, 0.5, 0.5}},
        {"halfway along the top row", 0.5, 0.75, {0.5, 0.5, 0}},
        {"repeats to the right", 1.25, 0.75, {1, 0, 0}},
        {"repeats to the left and below", -0.25, -0.75, {1, 1, 1}},
        {"the left edge blends with the right", 0.0, 0.75, {0.5, 0.5, 0}},
        {"far away still repeats", 1e6 + 0.25, 0.75, {1, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        double out[3];
        hostsim::sampleImage(px.get(), c.u, c.v, out);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], c.rgb[k], 1e-9) << k;
    }
    double out[3] = {9, 9, 9};
    hostsim::sampleImage(nullptr, 0.5, 0.5, out);
    EXPECT_EQ(out[0] + out[1] + out[2], 0.0) << "no image is black";
    hostsim::sampleImage(hostsim::rgb8Pixels(0, 0, {}).get(), 0.5, 0.5, out);
    EXPECT_EQ(out[0] + out[1] + out[2], 0.0) << "an empty image is black";
    hostsim::sampleImage(px.get(), std::nan(""), 0.5, out);
    EXPECT_EQ(out[0] + out[1] + out[2], 0.0) << "no point, no colour";
}

// A layer far smaller than the distance to its centre: u and v are finite but past
// where u * width is, and the texel cannot be found. It is black, deterministically.
TEST(HostImageProjection, ATinyLayerSizeGivesNoColour)
{
    auto px = hostsim::rgb8Pixels(2, 2, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255});
    const double center[3] = {0, 0, 0}, tiny[3] = {1e-300, 1e-300, 1e-300};
    const double points[][3] = {{1e8, 1e8, 0}, {-1e8, 3e7, 0}, {1e9, 0, 0}};
    for (const auto &p : points) {
        double uv[2];
        ASSERT_TRUE(hostsim::imageCoordinates(hostsim::kProjectPlanar, 2, 2, p, center, tiny, uv));
        double out[3] = {9, 9, 9};
        hostsim::sampleImage(px.get(), uv[0], uv[1], out);
        EXPECT_EQ(out[0] + out[1] + out[2], 0.0) << p[0] << " -> u " << uv[0];
    }
}
