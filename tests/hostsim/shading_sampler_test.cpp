// The emulated host's shading records and their ray and light functions.
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "hostsim.h"
#include "model/image_projection.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = kPi / 2;

hostsim::Mesh quad(float z, const char *surface)
{
    hostsim::Mesh m;
    m.points = {{{-1, -1, z}}, {{1, -1, z}}, {{1, 1, z}}, {{-1, 1, z}}};
    m.polygons = {{{0, 1, 2, 3}, surface}};
    return m;
}

// The renderer's samples on its exact caster, so that distances hold to 1e-12.
class HostShading : public testing::Test {
protected:
    hostsim::Host host;
    std::unique_ptr<hostsim::ShadingSampler> sampler;
    LWItemID floor = nullptr;
    LWSurfaceID skin = nullptr;

    void SetUp() override
    {
        floor = host.scene().addObject("Floor", "Floor.lwo");
        host.scene().addLayer(floor, quad(0, "Skin"));
        skin = host.scene().addSurface("Floor.lwo", "Skin");
        start();
    }
    // A sampler on the scene as it is now, the floor's surface with these channels.
    hostsim::ShadingSampler &start(const hostsim::RenderChannels &channels = {}, bool exact = true)
    {
        hostsim::RenderSurface s;
        s.id = skin;
        s.channels = channels;
        hostsim::RenderOptions options;
        options.fallbackCaster = exact;
        sampler = std::make_unique<hostsim::ShadingSampler>(
            host.scene(), std::vector<hostsim::RenderSurface>{s}, options);
        return *sampler;
    }
    LWItemID addBlocker(float z)
    {
        LWItemID id = host.scene().addObject("Lid", "Lid.lwo");
        hostsim::Mesh m = quad(z, "Lid");
        for (auto &p : m.points) p.base[0] *= 0.1f, p.base[1] *= 0.1f;  // small, over the origin
        host.scene().addLayer(id, m);
        return id;
    }
};

TEST_F(HostShading, CastFindsTheNearestHitInWorldUnits)
{
    LWItemID lid = addBlocker(1.0f);
    hostsim::ShadingSampler &shading = start();
    EXPECT_STREQ(shading.kernel(), "brute force");
    hostsim::SurfaceHit hit;
    const double origin[3] = {0, 0, 5}, down[3] = {0, 0, -2};  // not of unit length
    ASSERT_TRUE(shading.cast(origin, down, &hit));
    EXPECT_EQ(hit.object, lid);
    EXPECT_NEAR(hit.distance, 4.0, 1e-12);

    const double beside[3] = {0.5, 0.5, 5};
    ASSERT_TRUE(shading.cast(beside, down, &hit));
    EXPECT_EQ(hit.object, floor);
    EXPECT_NEAR(hit.distance, 5.0, 1e-12);
    EXPECT_NEAR(hit.wPos[2], 0.0, 1e-12);

    const double up[3] = {0, 0, 1}, outside[3] = {3, 0, 5};
    EXPECT_FALSE(shading.cast(beside, up, &hit));
    EXPECT_FALSE(shading.cast(outside, down, &hit));
    // A ray leaving the surface it starts on does not hit that surface.
    const double onFloor[3] = {0.5, 0.5, 0.0}, along[3] = {1, 0, 0};
    EXPECT_FALSE(shading.cast(onFloor, along, &hit));
}

TEST_F(HostShading, RecordOfATransformedObject)
{
    hostsim::Object *o = host.scene().object(floor);
    o->transform.position.value[0] = 10;       // moved along x,
    o->transform.scale.value[0] = 2;           // stretched along its x,
    o->transform.rotation.value[0] = kHalfPi;  // turned so its z points along world x
    hostsim::RenderChannels ch;
    ch.diffuse = 0.42;
    ch.color[1] = 0.1;
    hostsim::ShadingSampler &shading = start(ch);
    shading.setSpotPerDistance(0.01);

    LWShaderAccess sa;
    const double origin[3] = {15, 0.5, 0.3}, dir[3] = {-1, 0, 0};
    ASSERT_TRUE(shading.shade(origin, dir, &sa));

    EXPECT_NEAR(sa.wPos[0], 10.0, 1e-12);
    EXPECT_NEAR(sa.rayLength, 5.0, 1e-12);
    EXPECT_NEAR(sa.spotSize, 0.05, 1e-12);
    EXPECT_EQ(std::memcmp(sa.raySource, origin, sizeof origin), 0);
    // wPos = oPos times oXfrm (points as rows) + position, and wXfrm undoes oXfrm.
    for (int c = 0; c < 3; ++c) {
        double w = sa.oPos[0] * sa.oXfrm[c] + sa.oPos[1] * sa.oXfrm[3 + c] +
                   sa.oPos[2] * sa.oXfrm[6 + c] + (c == 0 ? 10.0 : 0.0);
        EXPECT_NEAR(w, sa.wPos[c], 1e-12) << c;
        for (int r = 0; r < 3; ++r) {
            double e = 0;
            for (int k = 0; k < 3; ++k) e += sa.oXfrm[r * 3 + k] * sa.wXfrm[k * 3 + c];
            EXPECT_NEAR(e, r == c ? 1.0 : 0.0, 1e-12);
        }
    }
    EXPECT_NEAR(sa.oPos[2], 0.0, 1e-12);
    // The quad faces its object's +z, now world +x; the ray comes head on.
    EXPECT_NEAR(sa.gNorm[0], 1.0, 1e-12);
    EXPECT_NEAR(sa.cosine, 1.0, 1e-12);
    EXPECT_EQ(std::memcmp(sa.wNorm, sa.gNorm, sizeof sa.wNorm), 0);
    EXPECT_EQ(std::memcmp(sa.wNorm0, sa.gNorm, sizeof sa.wNorm0), 0);
    EXPECT_EQ(sa.objID, floor);
    EXPECT_EQ(sa.polygon, hostsim::polygonId(0));
    EXPECT_EQ(sa.polNum, 0);
    EXPECT_EQ(sa.diffuse, 0.42);
    EXPECT_EQ(sa.color[1], 0.1);
    // The hit triangle's corners, weighted, give the hit.
    double sum = 0, p[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        sum += sa.weights[i];
        for (int j = 0; j < 3; ++j) p[j] += sa.weights[i] * sa.vertsWPos[i][j];
    }
    EXPECT_NEAR(sum, 1.0, 1e-6);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(p[j], sa.wPos[j], 1e-5);
    EXPECT_EQ(sa.verts[3], nullptr);
    EXPECT_NE(sa.illuminate, nullptr);
    EXPECT_NE(sa.rayTrace, nullptr);
    EXPECT_NE(sa.rayShade, nullptr);
}

// The normals an object's file gives its corners shade it, smoothing or not, turned by
// the object's inverse transpose: stretched twice along x, a normal tilted 0.6 towards
// x leans half as far.
TEST_F(HostShading, TheFilesNormalsShadeTheSurface)
{
    hostsim::Mesh m = quad(0, "Skin");
    for (std::size_t v = 0; v < 4; ++v)
        m.polygons[0].normals.insert(m.polygons[0].normals.end(), {0.6f, 0, 0.8f});
    host.scene().object(floor)->layers[0] = m;
    host.scene().object(floor)->transform.scale.value[0] = 2;
    const double origin[3] = {0.5, 0.5, 5}, down[3] = {0, 0, -1};
    const double lean = std::hypot(0.3, 0.8);
    for (bool smoothing : {false, true}) {
        SCOPED_TRACE(smoothing ? "smoothing" : "flat");
        hostsim::RenderChannels ch;
        ch.smoothing = smoothing;
        LWShaderAccess sa;
        ASSERT_TRUE(start(ch).shade(origin, down, &sa));
        EXPECT_NEAR(sa.gNorm[2], 1.0, 1e-12);
        EXPECT_NEAR(sa.wNorm[0], 0.3 / lean, 1e-6);
        EXPECT_NEAR(sa.wNorm[1], 0.0, 1e-12);
        EXPECT_NEAR(sa.wNorm[2], 0.8 / lean, 1e-6);
        EXPECT_EQ(std::memcmp(sa.wNorm0, sa.wNorm, sizeof sa.wNorm), 0);
    }
}

// A surface's smoothing crosses only the edges whose faces meet within its angle: the
// floor meets a face rising at 60 degrees, so smoothing within 45 leaves the floor flat
// by the shared edge, within 90 tilts it as smoothing everywhere does.
TEST_F(HostShading, SmoothingCrossesOnlyEdgesWithinItsAngle)
{
    hostsim::Mesh m = quad(0, "Skin");
    // Points 1 and 2 are the floor's edge at x = 1; the face rises from it, wound alike.
    m.points.push_back({{1.5f, -1, 0.8660254f}});
    m.points.push_back({{1.5f, 1, 0.8660254f}});
    m.polygons.push_back({{1, 4, 5, 2}, "Skin"});
    host.scene().object(floor)->layers[0] = m;
    const double origin[3] = {0.98, 0.0, 5}, down[3] = {0, 0, -1};
    struct Case {
        const char *name;
        bool smoothing;
        double angle;
        bool tilted;
    } cases[] = {{"no smoothing", false, 180, false},
                 {"within 45", true, 45, false},
                 {"within 90", true, 90, true},
                 {"everywhere", true, 180, true}};
    double tilt = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        hostsim::RenderChannels ch;
        ch.smoothing = c.smoothing;
        ch.smoothingAngle = c.angle;
        LWShaderAccess sa;
        ASSERT_TRUE(start(ch).shade(origin, down, &sa));
        EXPECT_NEAR(sa.gNorm[2], 1.0, 1e-12);
        if (!c.tilted) {
            EXPECT_NEAR(sa.wNorm[0], 0.0, 1e-12);
            EXPECT_NEAR(sa.wNorm[2], 1.0, 1e-12);
            continue;
        }
        // Near the edge the normal leans almost halfway (30 degrees) towards the face's.
        EXPECT_LT(sa.wNorm[0], -0.4);
        if (tilt != 0) {
            EXPECT_DOUBLE_EQ(sa.wNorm[0], tilt) << "the same as smoothing everywhere";
        }
        tilt = sa.wNorm[0];
    }
}

// Polygon IDs are those of the object's first mesh layer, which meshInfo serves.
TEST_F(HostShading, OnlyTheFirstLayersPolygonsCarryAnID)
{
    host.scene().addLayer(floor, quad(-1, "Skin"));
    hostsim::ShadingSampler &shading = start();
    const double origin[3] = {0.5, 0.5, 5}, under[3] = {0.5, 0.5, -0.5}, down[3] = {0, 0, -1};
    LWShaderAccess sa;
    ASSERT_TRUE(shading.shade(origin, down, &sa));
    EXPECT_NEAR(sa.wPos[2], 0.0, 1e-12);
    EXPECT_EQ(sa.polygon, hostsim::polygonId(0));
    // From between the layers down onto the second layer's quad.
    ASSERT_TRUE(shading.shade(under, down, &sa));
    EXPECT_NEAR(sa.wPos[2], -1.0, 1e-12);
    EXPECT_EQ(sa.polNum, 0);
    EXPECT_EQ(sa.polygon, nullptr);
}

TEST_F(HostShading, RecordFunctionsCastAndShade)
{
    hostsim::ShadingSampler &shading = *sampler;
    LWShaderAccess sa;
    const double origin[3] = {0.5, 0.5, 5}, down[3] = {0, 0, -1}, up[3] = {0, 0, 1};
    ASSERT_TRUE(shading.shade(origin, down, &sa));
    EXPECT_NEAR(sa.rayCast(origin, down), 5.0, 1e-12);
    EXPECT_EQ(sa.rayCast(origin, up), -1.0);

    LWShaderAccess other;
    EXPECT_NEAR(sa.rayShade(origin, down, &other), 5.0, 1e-12);
    EXPECT_EQ(other.objID, floor);
    EXPECT_NEAR(other.wPos[0], 0.5, 1e-12);
}

// The functions work on the thread that shaded the record, while its sampler lives;
// elsewhere they answer as misses rather than reach a sampler that is not theirs.
TEST_F(HostShading, RecordFunctionsAnswerOnlyWhereTheirSamplerLives)
{
    LWShaderAccess sa;
    const double origin[3] = {0.5, 0.5, 5}, down[3] = {0, 0, -1};
    ASSERT_TRUE(sampler->shade(origin, down, &sa));
    double elsewhere = 0;
    std::thread([&] { elsewhere = sa.rayCast(origin, down); }).join();
    EXPECT_EQ(elsewhere, -1.0);
    EXPECT_NEAR(sa.rayCast(origin, down), 5.0, 1e-12);

    sampler.reset();
    double color[3] = {1, 1, 1};
    EXPECT_EQ(sa.rayCast(origin, down), -1.0);
    EXPECT_EQ(sa.rayTrace(origin, down, color), -1.0);
    EXPECT_EQ(color[0], 0.0);
}

// A thread's records answer for the sampler that shaded on it last, on many threads at
// once, and again after it turns from one sampler to another and back.
TEST_F(HostShading, RecordFunctionsFollowEachThreadsSampler)
{
    const double down[3] = {0, 0, -1};
    std::unique_ptr<hostsim::ShadingSampler> open = std::move(sampler);
    addBlocker(1.0f);
    hostsim::ShadingSampler &covered = start();  // sees the lid at z = 1 over the origin
    constexpr int kThreads = 8;
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> pool;
    for (int t = 0; t < kThreads; ++t)
        pool.emplace_back([&, t] {
            const double origin[3] = {0.001 * t, 0, 5};
            LWShaderAccess sa;
            for (int round = 0; round < 50; ++round) {
                const bool lid = round % 2 == 1;
                if (!(lid ? covered : *open).shade(origin, down, &sa)) ++wrong[t];
                for (int k = 0; k < 20; ++k)
                    if (std::fabs(sa.rayCast(origin, down) - (lid ? 4.0 : 5.0)) > 1e-9) ++wrong[t];
            }
        });
    for (auto &th : pool) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;

    // The sampler a thread turned away from may go: its records answer for the other.
    const double origin[3] = {0, 0, 5};
    LWShaderAccess sa;
    ASSERT_TRUE(open->shade(origin, down, &sa));
    ASSERT_TRUE(covered.shade(origin, down, &sa));
    open.reset();
    EXPECT_NEAR(sa.rayCast(origin, down), 4.0, 1e-9);
}

TEST_F(HostShading, RaysTheHostCannotTakeAreMisses)
{
    const double nan = std::nan(""), inf = HUGE_VAL;
    struct Case {
        const char *name;
        double origin[3], direction[3];
    } cases[] = {
        {"zero direction", {0.5, 0.5, 5}, {0, 0, 0}},
        {"NaN direction", {0.5, 0.5, 5}, {0, nan, -1}},
        {"infinite origin", {0.5, inf, 5}, {0, 0, -1}},
        {"origin beyond range", {0.5, 0.5, 1e20}, {0, 0, -1}},
    };
    for (const Case &c : cases) {
        hostsim::SurfaceHit hit;
        LWShaderAccess sa;
        sa.objID = floor;
        EXPECT_FALSE(sampler->cast(c.origin, c.direction, &hit)) << c.name;
        EXPECT_FALSE(sampler->shade(c.origin, c.direction, &sa)) << c.name;
        EXPECT_EQ(sa.objID, floor) << c.name << ": the record is left as it was";
    }
    const double origin[3] = {0.5, 0.5, 5}, down[3] = {0, 0, -1};
    LWShaderAccess sa;
    ASSERT_TRUE(sampler->shade(origin, down, &sa));
    for (const Case &c : cases) EXPECT_EQ(sa.rayCast(c.origin, c.direction), -1.0) << c.name;
}

TEST_F(HostShading, LightsReachUnlessBlocked)
{
    hostsim::Light sun;
    sun.type = LWLIGHT_DISTANT;
    sun.intensity = 0.5;
    sun.transform.rotation.value[0] = kPi;  // turned to shine along -z, onto the floor
    LWItemID sunId = host.scene().addLight(sun);
    hostsim::Light lamp;
    lamp.type = LWLIGHT_POINT;
    lamp.flags = LWLFL_LIMITED_RANGE;
    lamp.range = 3.0;
    lamp.transform.position.value[2] = 2.0;
    lamp.transform.position.value[0] = 0.5;
    LWItemID lampId = host.scene().addLight(lamp);
    hostsim::ShadingSampler &shading = start();

    double dir[3], color[3];
    const double open[3] = {0.5, 0, 0}, shaded[3] = {0, 0, 0};
    ASSERT_TRUE(shading.illuminate(sunId, open, dir, color));
    EXPECT_NEAR(dir[2], -1.0, 1e-12);  // the light's travel direction
    EXPECT_NEAR(color[0], 0.5, 1e-12);
    ASSERT_TRUE(shading.illuminate(lampId, open, dir, color));
    EXPECT_NEAR(dir[2], -1.0, 1e-12);
    const double far[3] = {0.5, 3.0, 0.0};
    EXPECT_FALSE(shading.illuminate(lampId, far, dir, color));  // beyond its range
    EXPECT_FALSE(shading.illuminate(LWITEM_RADIOSITY, open, dir, color));

    addBlocker(1.0f);
    shading.update();
    EXPECT_FALSE(shading.illuminate(sunId, shaded, dir, color));
    EXPECT_TRUE(shading.illuminate(sunId, open, dir, color));

    // rayTrace shades what it hits with those lights (Lambert, diffuse 1): the sun head
    // on, the lamp from 2 up and 0.5 aside.
    LWShaderAccess sa;
    const double origin[3] = {0.5, 0.5, 5}, down[3] = {0, 0, -1};
    ASSERT_TRUE(shading.shade(origin, down, &sa));
    double traced[3];
    EXPECT_NEAR(sa.rayTrace(origin, down, traced), 5.0, 1e-12);
    const double base = hostsim::RenderChannels{}.color[0];
    EXPECT_NEAR(traced[0], base * (0.5 + 2.0 / std::sqrt(4.25)), 1e-9);
}

// A one-sided surface is met only from its front (the quad's +z, its corners running
// counter-clockwise seen from there) by every ray: a camera's, a plug-in's and a shadow
// ray toward a light; a double-sided one from both sides. A mirrored object keeps its
// front where its normal goes. Both casters answer alike.
TEST_F(HostShading, OneSidedSurfacesAreSeenOnlyFromTheFront)
{
    hostsim::Light sun;  // shining down -z, onto the front
    sun.transform.rotation.value[0] = kPi;
    LWItemID down = host.scene().addLight(sun);
    hostsim::Light moon;  // shining up +z, onto the back
    LWItemID up = host.scene().addLight(moon);
    struct Case {
        const char *name;
        bool doubleSided, mirrored;
        bool fromAbove, fromBelow;        // a ray met from z = 5 going down, from z = -5 going up
        bool shadowsBelow, shadowsAbove;  // the sun shadowed at z = -1, the moon at z = 1
    } cases[] = {
        {"one-sided", false, false, true, false, false, true},
        {"double-sided", true, false, true, true, true, true},
        {"one-sided, mirrored", false, true, false, true, true, false},
        {"double-sided, mirrored", true, true, true, true, true, true},
    };
    for (const Case &c : cases)
        for (bool exact : {true, false}) {
            std::string name = std::string(c.name) + (exact ? ", exact caster" : ", kernel");
            host.scene().object(floor)->transform.scale.value[2] = c.mirrored ? -1 : 1;
            host.scene().changed();
            hostsim::RenderChannels ch;
            ch.doubleSided = c.doubleSided;
            hostsim::ShadingSampler &shading = start(ch, exact);
            hostsim::SurfaceHit hit;
            const double above[3] = {0.5, 0.5, 5}, below[3] = {0.5, 0.5, -5};
            const double downward[3] = {0, 0, -1}, upward[3] = {0, 0, 1};
            EXPECT_EQ(shading.cast(above, downward, &hit), c.fromAbove) << name;
            EXPECT_EQ(shading.cast(below, upward, &hit), c.fromBelow) << name;
            double dir[3], color[3];
            const double under[3] = {0.5, 0.5, -1}, over[3] = {0.5, 0.5, 1};
            EXPECT_EQ(!shading.illuminate(down, under, dir, color), c.shadowsBelow) << name;
            EXPECT_EQ(!shading.illuminate(up, over, dir, color), c.shadowsAbove) << name;
            // A plug-in's ray from a record shaded on the side it sees.
            LWShaderAccess sa;
            ASSERT_TRUE(
                shading.shade(c.fromAbove ? above : below, c.fromAbove ? downward : upward, &sa))
                << name;
            EXPECT_EQ(sa.rayCast(above, downward) > 0, c.fromAbove) << name;
            EXPECT_EQ(sa.rayCast(below, upward) > 0, c.fromBelow) << name;
        }
}

// Vertex colours multiply the surface's colour: each corner's colour by its alpha, a
// corner without a value by nothing, blended across the polygon and taken at the
// surface's intensity; a polygon's own corner value (a VMAD) over its point's.
TEST_F(HostShading, VertexColoursMultiplyTheColour)
{
    hostsim::Mesh &mesh = *host.scene().object(floor)->layers[0];
    hostsim::VertexMap rgb;
    rgb.name = "Paint";
    rgb.type = hostsim::kRgbMapType;
    rgb.dim = 3;
    // Corners (-1,-1), (1,-1), (1,1), (-1,1): red, green, blue; the last has none.
    rgb.values = {1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f};
    rgb.values.resize(12);
    hostsim::VertexMap rgba = rgb;
    rgba.name = "Faded";
    rgba.type = hostsim::kRgbaMapType;
    rgba.dim = 4;
    rgba.values = {1.f, 0.f, 0.f, 1.f, 0.f, 1.f, 0.f, 0.5f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f};
    hostsim::VertexMap seam = rgb;
    seam.name = "Seam";
    seam.perPolygon[{0, 0}] = {0.f, 0.f, 0.f};
    mesh.vmaps = {rgb, rgba, seam};
    host.scene().changed();
    struct Case {
        const char *name, *map;
        double intensity;
        double at[2];      // x, y on the quad
        double factor[3];  // what the base colour is multiplied by
    } cases[] = {
        {"at a red corner", "Paint", 1, {-1, -1}, {1, 0, 0}},
        {"half way to green", "Paint", 1, {0, -1}, {0.5, 0.5, 0}},
        {"at the corner without a value", "Paint", 1, {-1, 1}, {1, 1, 1}},
        {"half intensity", "Paint", 0.5, {-1, -1}, {1, 0.5, 0.5}},
        {"alpha 0.5", "Faded", 1, {1, -1}, {0.5, 1, 0.5}},
        {"alpha 0", "Faded", 1, {1, 1}, {1, 1, 1}},
        {"a polygon's own corner", "Seam", 1, {-1, -1}, {0, 0, 0}},
        {"a name no map has", "Nothing", 1, {-1, -1}, {1, 1, 1}},
    };
    for (const Case &c : cases) {
        hostsim::RenderChannels ch;
        ch.color[0] = 0.8, ch.color[1] = 0.6, ch.color[2] = 0.4;
        ch.vertexColors = c.map;
        ch.vertexColorIntensity = c.intensity;
        hostsim::ShadingSampler &shading = start(ch);
        // Just inside the quad, so that the hit lies on a triangle of the corner.
        const double origin[3] = {c.at[0] * 0.999999, c.at[1] * 0.999999, 5}, down[3] = {0, 0, -1};
        LWShaderAccess sa;
        ASSERT_TRUE(shading.shade(origin, down, &sa)) << c.name;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(sa.color[k], ch.color[k] * c.factor[k], 1e-5) << c.name << " " << k;
    }
}

// The host's own bump texture gets the normal's dominant axes in its sample, so a cubic
// image layer lies across the face it shades: the bump tilts the normal along the
// image's rows (here a dark-to-light ramp along x), whichever way the object is turned.
TEST_F(HostShading, HostBumpOfACubicImageFollowsTheFace)
{
    hostsim::Image ramp;
    ramp.width = 2;
    ramp.height = 1;
    ramp.pixels = hostsim::rgb8Pixels(2, 1, {0, 0, 0, 255, 255, 255});
    LWImageID image = host.scene().addImage(ramp);
    struct Case {
        const char *name;
        double pitch;
        bool world;
        double origin[3], dir[3];
    } cases[] = {
        {"facing +z, object coordinates", 0, false, {0.1, 0.1, 5}, {0, 0, -1}},
        {"pitched to face -y, world coordinates", kHalfPi, true, {0.1, -5, 0.1}, {0, 1, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        host.scene().object(floor)->transform.rotation.value[1] = c.pitch;
        hostsim::Texture *tex = host.textures().create(TRT_VECTOR, "bump", nullptr, nullptr);
        hostsim::TextureLayer *layer = host.textures().addLayer(tex, TLT_IMAGE);
        layer->image = image;
        layer->projection = hostsim::kProjectCubic;
        layer->worldCoords = c.world;
        for (double &s : layer->size) s = 2;
        hostsim::RenderChannels ch;
        ch.textures[hostsim::kChannelBump] = tex;
        ch.bump = 1;
        LWShaderAccess sa;
        ASSERT_TRUE(start(ch).shade(c.origin, c.dir, &sa));
        EXPECT_LT(sa.wNorm[0], -0.1) << "tilted along the image's rows";
        EXPECT_NEAR(sa.wNorm[2] * std::fabs(c.dir[1]), 0.0, 1e-9) << "not across them";
        sampler.reset();
        host.textures().destroy(tex);
    }
}

}  // namespace
