// Where an image texture layer puts its image, and the colour it reads there.
#include <gtest/gtest.h>

#include <cmath>

#include "model/image_projection.h"

namespace {

// Checks the way from a point to a colour: layerFrame puts the point in a layer's own frame,
// projectImage turns it into s and t, and lookupImage blends the pixels found there. The first
// test chains the first two, the next two start from a ready point and from ready s and t, and the
// last feeds projected s and t to the lookup.
const double kCenter[3] = {3, -1, 1};
// Around kCenter this box spans x 2 to 4, y -3 to 1 and z -3 to 5; the three sizes differ, so a
// swapped axis shows in the result.
const double kSize[3] = {2, 4, 8};

}  // namespace

// Planar and cubic: s across the image from its left, t down from its top, each over
// the layer's size from its centre.
TEST(HostImageProjection, PointsFallAcrossTheLayersBox)
{
    using namespace hostsim;
    // For planar x at {-9, 1, 3}, s = (3 - 1) / 8 + 0.5 = 0.75 and t = 0.5 - (1 + 1) / 4 = 0; the
    // -9 along the projection axis plays no part.
    struct Case {
        const char *name;
        int projection, axis, normalAxis;
        double p[3];
        double s, t;
    } cases[] = {
        {"planar y: low corner", kProjectPlanar, 1, 2, {2, 50, -3}, 0, 1},
        {"planar y: high corner", kProjectPlanar, 1, 0, {4, -50, 5}, 1, 0},
        {"planar y: centre", kProjectPlanar, 1, 0, {3, 7, 1}, 0.5, 0.5},
        {"planar x: s on z, top toward +y", kProjectPlanar, 0, 1, {-9, 1, 3}, 0.75, 0},
        {"planar z: s on x, top toward +y", kProjectPlanar, 2, 1, {2.5, -2, 99}, 0.25, 0.75},
        {"beyond the box it goes on", kProjectPlanar, 2, 1, {6, -1, 0}, 2, 0.5},
        {"cubic follows the normal's axis, not the layer's",
         kProjectCubic,
         2,
         1,
         {4, 0, 3},
         1,
         0.25},
        {"cubic along x", kProjectCubic, 1, 0, {0, -3, -1}, 0.25, 1},
        {"an axis out of range is x", kProjectPlanar, 7, 1, {0, -3, -1}, 0.25, 1},
    };
    const double none[3] = {0, 0, 0}, once[2] = {1, 1};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // No case expects -7, so a projection that succeeds without writing s and t is caught.
        double q[3], st[2] = {-7, -7};
        layerFrame(c.p, kCenter, none, q);
        ASSERT_TRUE(projectImage(c.projection, c.axis, c.normalAxis, q, kSize, once, st));
        EXPECT_DOUBLE_EQ(st[0], c.s);
        EXPECT_DOUBLE_EQ(st[1], c.t);
    }
}

TEST(HostImageProjection, AFlatBoxAndProjectionsNotFromAPoint)
{
    using namespace hostsim;
    // A zero size cannot be divided by, so t stays at 0.5 although q is 6 up on y, while s = 1 / 2
    // + 0.5 = 1.
    const double flat[3] = {2, 0, 4}, once[2] = {1, 1};
    const double q[3] = {1, 6, -1};
    double st[2];
    ASSERT_TRUE(projectImage(kProjectPlanar, 2, 2, q, flat, once, st));
    EXPECT_DOUBLE_EQ(st[0], 1.0);
    EXPECT_DOUBLE_EQ(st[1], 0.5) << "no size on y: the middle";
    // projectImage refuses kProjectUV though projectionSupported accepts it below, so a caller has
    // to check the result of projectImage itself.
    for (int projection : {int(kProjectFront), int(kProjectUV), 42})
        EXPECT_FALSE(projectImage(projection, 1, 1, q, kSize, once, st))
            << projection << ": not from a point";
    for (int projection = kProjectPlanar; projection <= kProjectUV; ++projection)
        EXPECT_TRUE(projectionSupported(projection)) << projection;
    EXPECT_FALSE(projectionSupported(6));
    EXPECT_FALSE(projectionSupported(-1));
}

TEST(HostImageProjection, SamplesBetweenPixelsAndRepeats)
{
    // Top row: red, green; bottom row: blue, white.
    auto px = hostsim::rgb8Pixels(2, 2, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255});
    // Pixel centres lie at 0.25 and 0.75 on a side of two pixels. At s = 0 the lookup is at 0 * 2
    // - 0.5 = -0.5, halfway between column 0, red, and column -1, which wraps to green.
    struct Case {
        const char *name;
        double s, t;
        double rgb[3];
    } cases[] = {
        {"top-left pixel's centre", 0.25, 0.25, {1, 0, 0}},
        {"bottom-right pixel's centre", 0.75, 0.75, {1, 1, 1}},
        {"between all four", 0.5, 0.5, {0.5, 0.5, 0.5}},
        {"halfway along the top row", 0.5, 0.25, {0.5, 0.5, 0}},
        {"repeats to the right", 1.25, 0.25, {1, 0, 0}},
        {"repeats to the left and below", -0.25, 1.75, {1, 1, 1}},
        {"the left edge blends with the right", 0.0, 0.25, {0.5, 0.5, 0}},
        {"far away still repeats", 1e6 + 0.25, 0.25, {1, 0, 0}},
    };
    const hostsim::ImageLookup repeat;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        double out[3];
        EXPECT_EQ(hostsim::lookupImage(px.get(), c.s, c.t, repeat, out), 1.0);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], c.rgb[k], 1e-9) << k;
    }
    // The nines make sure that the lookup itself writes black when there is no image.
    double out[3] = {9, 9, 9};
    EXPECT_EQ(hostsim::lookupImage(nullptr, 0.5, 0.5, repeat, out), 0.0);
    EXPECT_EQ(out[0] + out[1] + out[2], 0.0) << "no image is black";
    hostsim::lookupImage(hostsim::rgb8Pixels(0, 0, {}).get(), 0.5, 0.5, repeat, out);
    EXPECT_EQ(out[0] + out[1] + out[2], 0.0) << "an empty image is black";
    hostsim::lookupImage(px.get(), std::nan(""), 0.5, repeat, out);
    EXPECT_EQ(out[0] + out[1] + out[2], 0.0) << "no point, no colour";
}

// A layer far smaller than the distance to its centre: s and t are finite but past
// where s * width is, and the texel cannot be found. It is black, deterministically.
TEST(HostImageProjection, ATinyLayerSizeGivesNoColour)
{
    auto px = hostsim::rgb8Pixels(2, 2, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255});
    const double tiny[3] = {1e-300, 1e-300, 1e-300}, once[2] = {1, 1};
    // 1e8 / 1e-300 is 1e308, still a double, but times the width of 2 it passes the largest one,
    // about 1.8e308; 1e9 / 1e-300 is infinite already.
    const double points[][3] = {{1e8, 1e8, 0}, {-1e8, 3e7, 0}, {1e9, 0, 0}};
    for (const auto &p : points) {
        double st[2];
        ASSERT_TRUE(hostsim::projectImage(hostsim::kProjectPlanar, 2, 2, p, tiny, once, st));
        double out[3] = {9, 9, 9};
        hostsim::lookupImage(px.get(), st[0], st[1], hostsim::ImageLookup(), out);
        EXPECT_EQ(out[0] + out[1] + out[2], 0.0) << p[0] << " -> s " << st[0];
    }
}
