// The host's one texture engine as its renderer draws it on a surface: every projection
// and axis, wrap modes and counts, blend types, gradient inputs and spans, and bumps.
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "hostsim.h"
#include "model/image_projection.h"
#include "services/services.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr int kW = 64, kH = 32;

// A float image whose every pixel names itself: red (x + 1/2) / width, green
// (y + 1/2) / height, y down from the top row.
std::shared_ptr<const hostsim::ImagePixels> coordinateImage()
{
    auto px = std::make_shared<hostsim::ImagePixels>();
    px->width = kW;
    px->height = kH;
    px->kind = hostsim::PixelKind::F32;
    std::vector<float> v;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            v.push_back((x + 0.5f) / kW);
            v.push_back((y + 0.5f) / kH);
            v.push_back(0.0f);
        }
    px->data.resize(v.size() * sizeof(float));
    std::memcpy(px->data.data(), v.data(), px->data.size());
    return px;
}

// A small square around p facing along n, with UVs from its corners' x and y.
hostsim::Mesh facing(const double p[3], const double n[3])
{
    double a[3] = {0, 0, 0}, b[3];
    a[std::fabs(n[0]) > 0.9 ? 1 : 0] = 1;
    // a, b span the plane: a made normal to n, b = n x a.
    double d = a[0] * n[0] + a[1] * n[1] + a[2] * n[2];
    for (int i = 0; i < 3; ++i) a[i] -= d * n[i];
    hostsim::normalize(a);
    b[0] = n[1] * a[2] - n[2] * a[1];
    b[1] = n[2] * a[0] - n[0] * a[2];
    b[2] = n[0] * a[1] - n[1] * a[0];
    hostsim::Mesh m;
    const double corner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto &c : corner) {
        hostsim::Point pt;
        for (int i = 0; i < 3; ++i)
            pt.base[i] = static_cast<float>(p[i] + 0.1 * (c[0] * a[i] + c[1] * b[i]));
        m.points.push_back(pt);
    }
    m.polygons = {{{0, 1, 2, 3}, "Skin"}};
    return m;
}

// One object made per case, shaded by the renderer's exact caster; its surface carries
// the channel textures given.
class TextureEngine : public testing::Test {
protected:
    hostsim::Host host;
    LWItemID object = nullptr;
    LWSurfaceID skin = nullptr;
    LWImageID coordinates = nullptr;
    std::unique_ptr<hostsim::ShadingSampler> sampler;

    void SetUp() override
    {
        hostsim::Image img;
        img.name = "Coordinates";
        img.width = kW;
        img.height = kH;
        img.pixels = coordinateImage();
        coordinates = host.scene().addImage(img);
        skin = host.scene().addSurface("Probe.lwo", "Skin");
    }
    void place(hostsim::Mesh mesh)
    {
        if (!object) object = host.scene().addObject("Probe", "Probe.lwo");
        host.scene().object(object)->layers.clear();
        host.scene().addLayer(object, std::move(mesh));
    }
    // Shades the point p of a square facing n, seen along -n.
    LWShaderAccess shadeAt(const double p[3], const double n[3], const hostsim::RenderChannels &ch)
    {
        hostsim::RenderSurface s;
        s.id = skin;
        s.channels = ch;
        hostsim::RenderOptions options;
        options.fallbackCaster = true;
        sampler = std::make_unique<hostsim::ShadingSampler>(
            host.scene(), std::vector<hostsim::RenderSurface>{s}, options);
        const double origin[3] = {p[0] + 3 * n[0], p[1] + 3 * n[1], p[2] + 3 * n[2]};
        const double dir[3] = {-n[0], -n[1], -n[2]};
        LWShaderAccess sa;
        EXPECT_TRUE(sampler->shade(origin, dir, &sa));
        return sa;
    }
    hostsim::Texture *colorImage(hostsim::TextureLayer **layer)
    {
        hostsim::Texture *t = host.textures().create(TRT_COLOR, "color", nullptr, nullptr);
        *layer = host.textures().addLayer(t, TLT_IMAGE);
        (*layer)->image = coordinates;
        (*layer)->pixelBlend = false;
        return t;
    }
};

// The pixel a colour names holds s, t: s * width lies in its column, t * height in its row.
void expectPixel(const double rgb[3], double s, double t)
{
    const double col = std::floor(rgb[0] * kW), row = std::floor(rgb[1] * kH);
    EXPECT_GE(s * kW, col - 1e-6) << "s " << s << " read column " << col;
    EXPECT_LE(s * kW, col + 1 + 1e-6) << "s " << s << " read column " << col;
    EXPECT_GE(t * kH, row - 1e-6) << "t " << t << " read row " << row;
    EXPECT_LE(t * kH, row + 1 + 1e-6) << "t " << t << " read row " << row;
}

// Each projection and axis at points named by their place round the layer's centre
// (3, -1, 2) of size (2, 4, 8): planar and cubic s, t over the size on the image's axes,
// cylindrical and spherical by the turn round the axis from the seam and the height or
// latitude along it.
TEST_F(TextureEngine, EveryProjectionAndAxisPutsThePointWhereTheFormulaSays)
{
    const double center[3] = {3, -1, 2}, size[3] = {2, 4, 8};
    struct Case {
        const char *name;
        int projection, axis;
        double q[3];  // from the centre
        double n[3];  // the surface's facing there
        double s, t;
    } cases[] = {
        {"planar x: s = z/Sz + 1/2, t = -y/Sy + 1/2", 0, 0, {0, 1, 2}, {1, 0, 0}, 0.75, 0.25},
        {"planar y: s = x/Sx + 1/2, t = -z/Sz + 1/2", 0, 1, {-0.5, 0, 2}, {0, 1, 0}, 0.25, 0.25},
        {"planar z: s = x/Sx + 1/2, t = -y/Sy + 1/2", 0, 2, {0.5, -1, 0}, {0, 0, -1}, 0.75, 0.75},
        {"cylindrical y: -X is a quarter turn", 1, 1, {-1, 0.8, 0}, {-1, 0, 0}, 0.25, 0.3},
        {"cylindrical y: -Z faces the camera at half",
         1,
         1,
         {0.3, -0.4, -1},
         {0, 0, -1},
         std::fmod(1 - std::atan2(0.3, -1) / (2 * kPi), 1.0),
         0.6},
        {"cylindrical y: +X at three quarters",
         1,
         1,
         {1, 0.4, 0.1},
         {1, 0, 0},
         std::fmod(1 - std::atan2(1, 0.1) / (2 * kPi), 1.0),
         0.4},
        {"cylindrical x: +Z a quarter, t on x", 1, 0, {0.4, 0, 1}, {0, 0, 1}, 0.25, 0.3},
        {"cylindrical x: +Y at half",
         1,
         0,
         {-0.2, 1, 0.05},
         {0, 1, 0},
         std::atan2(0.05, -1) / (2 * kPi) + 1 - std::floor(std::atan2(0.05, -1) / (2 * kPi) + 1),
         0.6},
        {"cylindrical z: -X a quarter, t on z",
         1,
         2,
         {-1, 0.05, 3.2},
         {-1, 0, 0},
         std::atan2(1, -0.05) / (2 * kPi),
         0.1},
        {"spherical y: on the equator at -X",
         2,
         1,
         {-1, 0, 0.1},
         {-1, 0, 0},
         std::fmod(1 - std::atan2(-1, 0.1) / (2 * kPi), 1.0),
         0.5},
        {"spherical y: 45 degrees up at -Z",
         2,
         1,
         {0.01, 1, -1},
         {0, 0, -1},
         std::fmod(1 - std::atan2(0.01, -1) / (2 * kPi), 1.0),
         0.5 - std::atan(1 / std::hypot(0.01, 1)) / kPi},
        {"spherical y: size is not used",
         2,
         1,
         {1, -1, 0.01},
         {1, 0, 0},
         std::fmod(1 - std::atan2(1, 0.01) / (2 * kPi), 1.0),
         0.5 + std::atan(1 / std::hypot(1, 0.01)) / kPi},
        {"spherical x: +Z a quarter, 45 degrees toward +X",
         2,
         0,
         {1, -0.01, 1},
         {0, 0, 1},
         std::atan2(1, 0.01) / (2 * kPi),
         0.5 - std::atan(1 / std::hypot(1, 0.01)) / kPi},
        {"spherical z: +Y at half, 45 degrees toward -Z",
         2,
         2,
         {0.01, 1, -1},
         {0, 1, 0},
         std::atan2(-0.01, -1) / (2 * kPi) + 1,
         0.5 + std::atan(1 / std::hypot(0.01, 1)) / kPi},
        {"cubic facing x: the planar x row", 3, 2, {-0.2, 1, 2}, {-1, 0, 0}, 0.75, 0.25},
        {"cubic facing y: the planar y row", 3, 0, {-0.5, 0.1, 2}, {0, 1, 0}, 0.25, 0.25},
        {"cubic facing z: the planar z row", 3, 1, {0.5, -1, 0.3}, {0, 0, 1}, 0.75, 0.75},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        double p[3];
        for (int i = 0; i < 3; ++i) p[i] = c.q[i] + center[i];
        place(facing(p, c.n));
        hostsim::TextureLayer *layer;
        hostsim::RenderChannels ch;
        ch.textures[hostsim::kChannelColor] = colorImage(&layer);
        layer->projection = c.projection;
        layer->axis = c.axis;
        std::copy_n(center, 3, layer->center);
        std::copy_n(size, 3, layer->size);
        LWShaderAccess sa = shadeAt(p, c.n, ch);
        expectPixel(sa.color, c.s, c.t);
        host.textures().destroy(ch.textures[hostsim::kChannelColor]);
    }
}

// A rotated layer reads the point turned back by its heading, pitch and bank; a
// reference object carries the layer with it.
TEST_F(TextureEngine, RotationAndReferenceObjectMoveTheLayersFrame)
{
    const double n[3] = {0, 0, -1};
    struct Case {
        const char *name;
        double rotation[3];
        bool reference;
        double p[3];
        double s, t;
    } cases[] = {
        {"unturned", {0, 0, 0}, false, {0.5, -1, 0}, 0.75, 0.75},
        {"banked a quarter turn: the world's x down the image",
         {0, 0, kPi / 2},
         false,
         {0.5, 0, 0},
         0.5,
         0.625},
        {"a reference object one unit along x", {0, 0, 0}, true, {1.5, -1, 0}, 0.75, 0.75},
    };
    LWItemID ref = host.scene().addObject("Null", "Null.lwo");
    host.scene().object(ref)->transform.position.value[0] = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        place(facing(c.p, n));
        hostsim::TextureLayer *layer;
        hostsim::RenderChannels ch;
        ch.textures[hostsim::kChannelColor] = colorImage(&layer);
        layer->axis = 2;
        layer->size[0] = 2, layer->size[1] = 4, layer->size[2] = 8;
        std::copy_n(c.rotation, 3, layer->rotation);
        if (c.reference) layer->reference = ref;
        LWShaderAccess sa = shadeAt(c.p, n, ch);
        expectPixel(sa.color, c.s, c.t);
        host.textures().destroy(ch.textures[hostsim::kChannelColor]);
    }
}

// UV: the polygon's UVs at the hit, v running up the image. Front: where the render
// camera sees the point in its frame, s across from the left, t down from the top.
TEST_F(TextureEngine, UvAndFrontProjectionsFollowTheMeshAndTheCamera)
{
    const double n[3] = {0, 0, -1}, p[3] = {0.03, 0.07, 0};
    hostsim::Mesh m = facing(p, n);
    hostsim::VertexMap uv;
    uv.name = "UV";
    uv.type = hostsim::kUvMapType;
    uv.dim = 2;
    for (const hostsim::Point &pt : m.points) {
        uv.values.push_back((pt.base[0] + 1) / 2);
        uv.values.push_back((pt.base[1] + 1) / 2);
    }
    m.vmaps.push_back(uv);
    place(m);

    hostsim::Camera cam;
    cam.fov = 0.9;
    cam.transform.position.value[2] = -3;
    host.scene().addCamera(cam);
    host.scene().info().frameWidth = 40;
    host.scene().info().frameHeight = 30;

    hostsim::TextureLayer *layer;
    hostsim::RenderChannels ch;
    ch.textures[hostsim::kChannelColor] = colorImage(&layer);
    layer->projection = hostsim::kProjectUV;
    LWShaderAccess sa = shadeAt(p, n, ch);
    expectPixel(sa.color, (p[0] + 1) / 2, 1 - (p[1] + 1) / 2);

    layer->projection = hostsim::kProjectFront;
    sa = shadeAt(p, n, ch);
    const double tanHalf = std::tan(0.45), aspect = 40.0 / 30.0;
    expectPixel(sa.color, 0.5 + 0.5 * p[0] / (3 * tanHalf * aspect),
                0.5 - 0.5 * p[1] / (3 * tanHalf));
    host.textures().destroy(ch.textures[hostsim::kChannelColor]);
}

// Beyond the image: Reset drops the layer (the surface's colour shows), Repeat tiles,
// Mirror flips every other tile, Edge holds the edge pixel. Wrap counts repeat the image
// round a cylinder or sphere.
TEST_F(TextureEngine, WrapModesAndCounts)
{
    const double n[3] = {0, 0, -1};
    struct Case {
        const char *name;
        int projection, wrap;
        double wraps;
        double q[3];
        double s, t;  // negative: the surface's own colour
    } cases[] = {
        {"repeat", 0, hostsim::kWrapRepeat, 1, {0.6, -0.2, 0}, 0.1, 0.7},
        {"mirror: the next tile flipped", 0, hostsim::kWrapMirror, 1, {0.6, -0.2, 0}, 0.9, 0.7},
        {"mirror: two tiles on, unflipped", 0, hostsim::kWrapMirror, 1, {1.6, -0.2, 0}, 0.1, 0.7},
        {"edge holds the last column", 0, hostsim::kWrapEdge, 1, {0.6, -0.2, 0}, 0.999, 0.7},
        {"edge holds the first column", 0, hostsim::kWrapEdge, 1, {-3, -0.2, 0}, 0.001, 0.7},
        {"reset: the layer drops out", 0, hostsim::kWrapReset, 1, {0.6, -0.2, 0}, -1, -1},
        {"reset inside the image", 0, hostsim::kWrapReset, 1, {0.3, -0.2, 0}, 0.8, 0.7},
        {"cylinder twice round: a quarter turn is half the image",
         1,
         hostsim::kWrapReset,
         2,
         {-1, -0.2, 0.001},
         2 * (0.25 - std::atan2(0.001, 1) / (2 * kPi)),
         0.7},
        {"cylinder: its turn repeats under any mode",
         1,
         hostsim::kWrapEdge,
         3,
         {0.01, -0.2, -1},
         3 * (0.5 + std::atan2(0.01, 1) / (2 * kPi)) - 1,
         0.7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        place(facing(c.q, n));
        hostsim::TextureLayer *layer;
        hostsim::RenderChannels ch;
        ch.color[0] = ch.color[1] = ch.color[2] = 7;
        ch.textures[hostsim::kChannelColor] = colorImage(&layer);
        layer->projection = c.projection;
        layer->axis = c.projection == 0 ? 2 : 1;
        layer->wrap[0] = layer->wrap[1] = c.wrap;
        layer->wraps[0] = layer->wraps[1] = c.wraps;
        LWShaderAccess sa = shadeAt(c.q, n, ch);
        if (c.s < 0)
            EXPECT_EQ(sa.color[0], 7.0);
        else
            expectPixel(sa.color, c.s, c.t);
        host.textures().destroy(ch.textures[hostsim::kChannelColor]);
    }
}

// A layer L over what is below, B, at coverage a (opacity 0.5 here), each blend type as
// the host's texture editor names it.
TEST_F(TextureEngine, EveryBlendType)
{
    const double B = 0.6, L = 0.3, a = 0.5;
    struct Case {
        int blend;
        double expect;
    } cases[] = {
        {hostsim::kBlendNormal, B + (L - B) * a},
        {hostsim::kBlendSubtractive, B - L * a},
        {hostsim::kBlendDifference, B + (std::fabs(B - L) - B) * a},
        {hostsim::kBlendMultiply, B + (B * L - B) * a},
        {hostsim::kBlendDivide, B + (B / L - B) * a},
        {hostsim::kBlendAlpha, 0.1 + (B - 0.1) * (1 - a + a * L)},
        {hostsim::kBlendDisplacement, B},
        {hostsim::kBlendAdditive, B + L * a},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(hostsim::kBlendNames[c.blend]);
        hostsim::Texture *t = host.textures().create(TRT_SCALAR, "t", nullptr, nullptr);
        hostsim::TextureLayer *below = host.textures().addLayer(t, TLT_PROC);
        below->valueA[0] = B;
        hostsim::TextureLayer *over = host.textures().addLayer(t, TLT_PROC);
        over->valueA[0] = L;
        over->opacity = a;
        over->blend = c.blend;
        LWMicropol mp{};
        const double base[3] = {0.1, 0, 0};
        double out[3];
        t->composite(&mp, base, out);
        EXPECT_NEAR(out[0], c.expect, 1e-12);
        EXPECT_EQ(over->drawn(), c.blend != hostsim::kBlendDisplacement);
        host.textures().destroy(t);
    }
    EXPECT_EQ(hostsim::blendValue(hostsim::kBlendDivide, B, 0.0, 1.0, 0.0), B)
        << "by zero: as below";
}

// The host's own gradient inputs at a sample, each read through keys that give the
// input back: degrees for the angles, scene units for the distances.
TEST_F(TextureEngine, GradientsOnEachInput)
{
    hostsim::Scene &scene = host.scene();
    const double p[3] = {1, 2, 3}, n[3] = {0, 0, -1};
    hostsim::Mesh m = facing(p, n);
    hostsim::VertexMap w;
    w.name = "Weight";
    w.type = LWVMAP_WGHT;
    // The same across either diagonal, so the middle reads 0.25 however it is cut.
    for (float v : {0.0f, 0.25f, 0.5f, 0.25f}) w.values.push_back(v);
    m.vmaps.push_back(w);
    place(m);
    hostsim::Light light;
    light.type = LWLIGHT_POINT;
    light.transform.position.value[0] = 1;
    light.transform.position.value[1] = 2;
    light.transform.position.value[2] = 1;  // straight in front of the point
    LWItemID lamp = scene.addLight(light);
    hostsim::Camera cam;
    cam.transform.position.value[0] = 1;
    cam.transform.position.value[1] = 2;
    cam.transform.position.value[2] = -2;  // 5 from the point
    scene.addCamera(cam);
    LWItemID other = scene.addObject("Other", "Other.lwo");
    scene.object(other)->transform.position.value[0] = -2;  // 3 along x from the point
    scene.object(other)->transform.position.value[1] = 6;   // 4 along y
    scene.object(other)->transform.position.value[2] = 3;

    struct Case {
        const char *input;
        LWItemID item;
        double expect;
    } cases[] = {
        {"Bump", nullptr, 0.0},
        {"Slope", nullptr, 90.0},
        {"Incidence Angle", nullptr, 45.0},
        {"Light Incidence", lamp, 0.0},
        {"Distance to Camera", nullptr, 5.0},
        {"Distance to Object", other, 5.0},
        {"X Distance to Object", other, 3.0},
        {"Y Distance to Object", other, 4.0},
        {"Z Distance to Object", other, 0.0},
        {"Weight Map", static_cast<LWItemID>(scene.vertexMapId(LWVMAP_WGHT, "Weight")), 0.25},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        hostsim::Texture *t = host.textures().create(TRT_SCALAR, "g", nullptr, nullptr);
        hostsim::TextureLayer *g = host.textures().addLayer(t, TLT_GRAD);
        g->keyed.input = hostsim::gradientInputNumber(nullptr, c.input);
        ASSERT_GT(g->keyed.input, 0);
        g->keyed.item = c.item;
        g->keyed.keys = {{-1000, {-1000, 0, 0}}, {1000, {1000, 0, 0}}};
        hostsim::RenderChannels ch;
        ch.textures[hostsim::kChannelDiffuse] = t;
        hostsim::RenderSurface s;
        s.id = skin;
        s.channels = ch;
        hostsim::RenderOptions options;
        options.fallbackCaster = true;
        hostsim::ShadingSampler sampler(scene, {s}, options);
        // Seen from 45 degrees off the normal, from the camera's side.
        const double origin[3] = {p[0], p[1] + 3, p[2] - 3}, dir[3] = {0, -1, 1};
        LWShaderAccess sa;
        ASSERT_TRUE(sampler.shade(origin, dir, &sa));
        EXPECT_NEAR(sa.diffuse, c.expect, 1e-4);
        host.textures().destroy(t);
    }
}

// Spans end at a key: linear, a spline through the keys around (smooth, through each
// key), or a step holding the lower key; the key alpha is the layer's coverage.
TEST(HostGradientKeys, SpansAndKeyAlpha)
{
    using hostsim::GradientKey;
    std::vector<GradientKey> keys = {{0, {0, 0, 0}, 1.0, hostsim::kSpanLinear},
                                     {1, {1, 0, 0}, 0.5, hostsim::kSpanLinear},
                                     {2, {0, 0, 0}, 1.0, hostsim::kSpanSpline},
                                     {3, {4, 0, 0}, 1.0, hostsim::kSpanStep}};
    // The spline from (1, 1) to (2, 0) runs Catmull-Rom: tangents (0 - 0) / 2 at the
    // low key and (4 - 1) / 2 at the high one, over a unit span; the alpha likewise.
    struct Case {
        const char *name;
        double at, value, alpha;
    } cases[] = {
        {"linear between", 0.5, 0.5, 0.75},
        {"a key's own", 1, 1, 0.5},
        {"spline through the keys around", 1.5, 0.5 - 0.125 * 1.5, 0.25 + 0.5 - 0.125 * 0.25},
        {"step holds the lower key", 2.9, 0, 1},
        {"held before the first", -3, 0, 1},
        {"held beyond the last", 7, 4, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        double out[3];
        const double alpha = hostsim::gradientKeysAt(keys, c.at, out);
        EXPECT_NEAR(out[0], c.value, 1e-12);
        EXPECT_NEAR(alpha, c.alpha, 1e-12);
    }
}

// A bump image mapped through the UV map tilts the normal exactly as the same image
// planar-mapped over the same square does: the UVs run with x and y.
TEST_F(TextureEngine, AUvBumpTiltsTheNormalAsThePlanarOneDoes)
{
    const double n[3] = {0, 0, 1}, p[3] = {0.02, -0.03, 0};
    hostsim::Mesh m = facing(p, n);
    hostsim::VertexMap uv;
    uv.name = "UV";
    uv.type = hostsim::kUvMapType;
    uv.dim = 2;
    for (const hostsim::Point &pt : m.points) {
        uv.values.push_back((pt.base[0] + 1) / 2);
        uv.values.push_back((pt.base[1] + 1) / 2);
    }
    m.vmaps.push_back(uv);
    place(m);
    double normals[2][3];
    for (int projection : {int(hostsim::kProjectPlanar), int(hostsim::kProjectUV)}) {
        SCOPED_TRACE(projection);
        hostsim::Texture *t = host.textures().create(TRT_VECTOR, "bump", nullptr, nullptr);
        hostsim::TextureLayer *layer = host.textures().addLayer(t, TLT_IMAGE);
        layer->image = coordinates;
        layer->projection = projection;
        layer->axis = 2;
        layer->size[0] = layer->size[1] = 2;
        hostsim::RenderChannels ch;
        ch.textures[hostsim::kChannelBump] = t;
        LWShaderAccess sa = shadeAt(p, n, ch);
        std::copy_n(sa.wNorm, 3, normals[projection == hostsim::kProjectUV]);
        host.textures().destroy(t);
    }
    // Brighter to the right (red) and down (green): the normal leans left and up.
    EXPECT_LT(normals[0][0], -0.01);
    EXPECT_GT(normals[0][1], 0.01);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(normals[1][k], normals[0][k], 1e-6) << k;
}

}  // namespace
