// The host's renderer seen from a shader's side: what the shading record holds at a
// hit, how the ray functions answer (invalid rays included), and which of a shader's
// changes the host takes.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "hostsim.h"
#include "model/textures.h"
#include "render/render.h"
#include "render/worker_pool.h"
#include "test_shader.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// A square polygon of side 4 in the object's z = 0 plane.
hostsim::Mesh square(const std::string &surface)
{
    // The corners run so that the first two edges, (0, 4, 0) and (4, 0, 0), have a cross product
    // along -z. The face therefore looks towards the camera, as checkRecord expects of the
    // normals.
    hostsim::Mesh m;
    const float c[4][2] = {{-2, -2}, {-2, 2}, {2, 2}, {2, -2}};
    for (auto &p : c) m.points.push_back({{p[0], p[1], 0.0f}});
    m.polygons.push_back({{0, 1, 2, 3}, surface});
    return m;
}

// A test scene: the camera at z = -4 looking along +z at a square at z = 1 (banked 30
// degrees about z and moved off the origin), a wall at z = 3 behind it, a distant
// light from the camera's side and one from behind the wall.
struct Fixture {
    hostsim::Host host;
    LWItemID front, wall, lightFront, lightBack;
    LWSurfaceID frontSurface;

    Fixture()
    {
        hostsim::Scene &s = host.scene();
        hostsim::Camera cam;
        cam.fov = 0.5;
        // The camera and the square share x = 0.3, so the middle of the view meets the middle of
        // the square.
        cam.transform.position.value[0] = 0.3;
        cam.transform.position.value[2] = -4;
        s.addCamera(cam);
        front = s.addObject("Front", "Front.lwo");
        s.object(front)->transform.position.value[0] = 0.3;
        s.object(front)->transform.position.value[2] = 1;
        // The bank turns the square within its own plane: it stays at z = 1 with its normal along
        // z, but its matrix is no longer the identity, so a transposed matrix would be noticed.
        s.object(front)->transform.rotation.value[2] = 30 * 3.14159265358979 / 180;
        s.addLayer(front, square("Face"));
        frontSurface = s.addSurface("Front.lwo", "Face");
        wall = s.addObject("Wall", "Wall.lwo");
        s.object(wall)->transform.position.value[2] = 3;
        // The wall then reaches 20 units to each side, far past the edges of the view.
        s.object(wall)->transform.scale.value[0] = s.object(wall)->transform.scale.value[1] = 10;
        s.addLayer(wall, square("Wall"));
        hostsim::Light l;
        l.type = LWLIGHT_DISTANT;
        l.intensity = 0.5;
        l.color[1] = 0.5;
        lightFront = s.addLight(l);  // forward +z: shines from the camera's side
        // Half a turn of heading reverses the direction. The same description is used for both
        // lights, so they differ in nothing else.
        l.transform.rotation.value[0] = 3.14159265358979;
        lightBack = s.addLight(l);  // forward -z: shines from behind the wall
    }

    hostsim::RenderImage render(const LWShaderHandler *handler, LWInstance inst,
                                hostsim::RenderStats *stats, int size = 8)
    {
        hostsim::RenderSurface rs;
        rs.id = frontSurface;
        rs.channels.color[0] = rs.channels.color[1] = rs.channels.color[2] = 1.0;
        rs.channels.diffuse = 1.0;
        std::unique_ptr<hostsim::ShaderDriver> driver;
        if (handler) {
            testShader = TestShader{handler->evaluate, handler->flags, inst, {}};
            std::string error;
            driver = testDriver(&error);
            hostsim::ShaderInstance *shader =
                driver ? driver->create(frontSurface, "Face", &error) : nullptr;
            EXPECT_TRUE(shader && driver->beginFrame(0, 0.0, &error)) << error;
            if (shader) rs.shaders.push_back({driver.get(), shader});
        }
        hostsim::RenderOptions o;
        o.width = o.height = size;
        o.threads = 1;
        hostsim::RenderImage image = hostsim::Renderer(host.scene(), {rs}, o).render(stats);
        if (driver) driver->endFrame();
        return image;
    }
};

// What a test shader saw, one record at a time (one render thread).
struct Seen {
    Fixture *fx = nullptr;
    int records = 0;
    std::vector<std::string> faults;
    // Faults are gathered here and reported by the test after the render. The limit of 20 keeps a
    // fault shared by many pixels from flooding the output.
    void expect(bool ok, const std::string &what)
    {
        if (!ok && faults.size() < 20) faults.push_back(what);
    }
};

// A NaN on either side makes the comparison false, so it counts as a fault.
bool near(double a, double b, double tol = 1e-9) { return std::fabs(a - b) <= tol; }

void checkRecord(LWInstance inst, LWShaderAccess *sa)
{
    Seen &seen = *static_cast<Seen *>(inst);
    ++seen.records;
    Fixture &fx = *seen.fx;
    seen.expect(near(sa->wPos[2], 1.0, 1e-9), "wPos lies on the square");
    double m[9], pos[3];
    fx.host.scene().objectMatrix(fx.front, 0.0, m, pos);
    for (int c = 0; c < 3; ++c) {
        double w = pos[c];
        for (int r = 0; r < 3; ++r) w += sa->oPos[r] * sa->oXfrm[r * 3 + c];
        seen.expect(near(w, sa->wPos[c], 1e-9), "oPos times oXfrm plus the position is wPos");
        for (int k = 0; k < 3; ++k) {
            double p = 0;
            for (int r = 0; r < 3; ++r) p += sa->wXfrm[c * 3 + r] * sa->oXfrm[r * 3 + k];
            seen.expect(near(p, c == k ? 1.0 : 0.0, 1e-12), "wXfrm is the inverse of oXfrm");
        }
    }
    seen.expect(near(sa->oPos[2], 0.0, 1e-6), "oPos lies in the object's plane");
    seen.expect(near(sa->gNorm[2], -1.0) && near(sa->wNorm[2], -1.0) && near(sa->wNorm0[2], -1.0),
                "normals face the camera");
    double d[3], len = 0;
    for (int i = 0; i < 3; ++i) {
        d[i] = sa->wPos[i] - sa->raySource[i];
        len += d[i] * d[i];
    }
    len = std::sqrt(len);
    seen.expect(near(sa->raySource[2], -4.0) && near(sa->raySource[0], 0.3),
                "the ray starts at the camera");
    seen.expect(near(sa->rayLength, len, 1e-5), "rayLength is the distance from the source");
    seen.expect(near(sa->cosine, -(d[2] / len) * sa->wNorm[2], 1e-6),
                "cosine is between ray and normal");
    seen.expect(near(sa->spotSize, sa->rayLength * 2 * std::tan(0.25) / 8, 1e-9),
                "spot size is the pixel footprint");
    double wsum = 0, rebuilt[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        seen.expect(sa->verts[k] != nullptr, "three vertices");
        wsum += sa->weights[k];
        for (int i = 0; i < 3; ++i) rebuilt[i] += sa->weights[k] * sa->vertsWPos[k][i];
    }
    seen.expect(sa->verts[3] == nullptr && sa->weights[3] == 0.0f, "no fourth vertex");
    seen.expect(near(wsum, 1.0, 1e-6), "weights sum to 1");
    for (int i = 0; i < 3; ++i)
        seen.expect(near(rebuilt[i], sa->wPos[i], 1e-5), "weights rebuild wPos");
    seen.expect(sa->objID == fx.front && sa->polNum == 0 && sa->polygon == hostsim::polygonId(0),
                "the hit's object and polygon");
    seen.expect(sa->illuminate && sa->rayCast && sa->rayTrace && sa->rayShade,
                "the four functions");
    seen.expect(sa->bounces == 0 && sa->flags == 0, "a camera ray");
    seen.expect(sa->diffuse == 1.0 && sa->color[0] == 1.0, "the surface's own channels");
}

// Sets the ten low bits and the ray tracing flag. Without that flag the host leaves the ray
// functions null, which checkRecord and askRays cannot work with.
unsigned allFlags(LWInstance) { return 0x3ff | LWSHF_RAYTRACE; }

TEST(RenderHost, RecordIsFilledFromTheHit)
{
    Fixture fx;
    Seen seen;
    seen.fx = &fx;
    LWShaderHandler handler{};
    handler.evaluate = checkRecord;
    handler.flags = allFlags;
    fx.render(&handler, &seen, nullptr);
    // One record for each of the 8 x 8 pixels, so the square has to fill the view. At distance 5
    // the view's corners lie about 1.81 from the centre, inside the circle of radius 2 that fits
    // in the square at any bank.
    EXPECT_EQ(seen.records, 64);
    for (const auto &f : seen.faults) ADD_FAILURE() << f;
}

// The ray functions a shader calls, invalid rays among them.
struct RayAnswers {
    std::mutex lock;
    double castUnit = 0, castDouble = 0, castThroughWall = 0;
    // Starts at -1, which is neither of the expected answers 0 and 1, so a shader that was not
    // called shows up.
    int litFront = -1, litBack = -1;
    double frontColor[3] = {0, 0, 0}, frontDir[3] = {0, 0, 0};
    double traceDist = 0, shadeDist = 0;
    LWItemID shadeObject = nullptr;
    std::vector<double> invalidAnswers;
    Fixture *fx = nullptr;
};

void askRays(LWInstance inst, LWShaderAccess *sa)
{
    RayAnswers &a = *static_cast<RayAnswers *>(inst);
    std::lock_guard<std::mutex> lock(a.lock);
    if (sa->sx != 4 || sa->sy != 4) return;
    const double back[3] = {0, 0, 1}, backTwice[3] = {0, 0, 2};
    a.castUnit = sa->rayCast(sa->wPos, back);
    a.castDouble = sa->rayCast(sa->wPos, backTwice);
    const double toCamera[3] = {0, 0, -1};
    a.castThroughWall = sa->rayCast(sa->wPos, toCamera);
    a.litFront = sa->illuminate(a.fx->lightFront, sa->wPos, a.frontDir, a.frontColor);
    double dir[3], col[3];
    a.litBack = sa->illuminate(a.fx->lightBack, sa->wPos, dir, col);
    a.traceDist = sa->rayTrace(sa->wPos, back, col);
    LWShaderAccess other;
    std::memset(&other, 0, sizeof other);
    a.shadeDist = sa->rayShade(sa->wPos, back, &other);
    a.shadeObject = other.objID;

    const double nan3[3] = {kNaN, 0, 0}, inf3[3] = {0, kInf, 0}, zero3[3] = {0, 0, 0},
                 huge3[3] = {2e18, 0, 0};
    a.invalidAnswers = {
        sa->rayCast(nan3, back),
        sa->rayCast(sa->wPos, nan3),
        sa->rayCast(sa->wPos, inf3),
        sa->rayCast(sa->wPos, zero3),
        sa->rayCast(huge3, back),
        sa->rayCast(sa->wPos, huge3),
        sa->rayTrace(nan3, back, col),
        sa->rayTrace(sa->wPos, inf3, col),
        sa->rayShade(sa->wPos, nan3, &other),
        sa->rayShade(inf3, back, &other),
        static_cast<double>(sa->illuminate(a.fx->lightFront, nan3, dir, col)),
        static_cast<double>(sa->illuminate(a.fx->lightFront, huge3, dir, col)),
    };
}

TEST(RenderHost, RayFunctionsAnswerAndRefuseInvalidRays)
{
    Fixture fx;
    RayAnswers a;
    a.fx = &fx;
    LWShaderHandler handler{};
    handler.evaluate = askRays;
    handler.flags = allFlags;
    hostsim::RenderStats stats;
    fx.render(&handler, &a, &stats);

    EXPECT_NEAR(a.castUnit, 2.0, 1e-3) << "the wall is 2 units behind the square";
    // Distances are multiples of the direction passed in: 2 units of travel along a vector of
    // length 2 give 1.
    EXPECT_NEAR(a.castDouble, 1.0, 1e-3) << "in units of the caller's direction";
    // This also shows that a ray leaving the square does not hit the square itself.
    EXPECT_EQ(a.castThroughWall, -1.0) << "nothing between the square and the camera";
    EXPECT_EQ(a.litFront, 1);
    EXPECT_NEAR(a.frontDir[2], 1.0, 1e-12) << "the light's travel direction";
    EXPECT_NEAR(a.frontColor[0], 0.5, 1e-12);
    // Intensity 0.5 times the light's green of 0.5.
    EXPECT_NEAR(a.frontColor[1], 0.25, 1e-12);
    EXPECT_EQ(a.litBack, 0) << "the wall shadows the light from behind";
    EXPECT_NEAR(a.traceDist, 2.0, 1e-3);
    EXPECT_NEAR(a.shadeDist, 2.0, 1e-3);
    EXPECT_EQ(a.shadeObject, fx.wall);
    ASSERT_EQ(a.invalidAnswers.size(), 12u);
    for (std::size_t i = 0; i < a.invalidAnswers.size(); ++i)
        EXPECT_LE(a.invalidAnswers[i], 0.0) << "invalid ray " << i << " is a miss";
    // Exactly the shader's own 12 calls, so the camera rays of this scene add none.
    EXPECT_EQ(stats.invalidRays, 12);
}

// Writes channels, declaring only some of them.
unsigned colorOnly(LWInstance) { return LWSHF_COLOR; }
void paintRed(LWInstance, LWShaderAccess *sa)
{
    sa->color[0] = 1.0;
    sa->color[1] = sa->color[2] = 0.0;
    sa->diffuse = 0.0;   // not declared: the host keeps its own
    sa->luminous = 5.0;  // not declared either
}
// Used with allFlags, so these channels are declared and the flags alone do not keep the values
// out.
void writeNaN(LWInstance, LWShaderAccess *sa)
{
    sa->diffuse = kNaN;
    sa->color[1] = kInf;
    sa->roughness = 0.0;
    sa->wNorm[0] = kNaN;
}

TEST(RenderHost, TakesOnlyDeclaredChannelsAndNoNonFiniteValue)
{
    Fixture fx;
    LWShaderHandler red{};
    red.evaluate = paintRed;
    red.flags = colorOnly;
    // The shader also wrote diffuse 0 and luminous 5. Had the host taken them, the red value would
    // not be the plain 0.5 of the front light.
    hostsim::RenderImage img = fx.render(&red, nullptr, nullptr);
    // Lit head-on by the front light (0.5, 0.25, 0.25); the back light is shadowed.
    EXPECT_NEAR(img.at(4, 4)[0], 0.5f, 1e-6f);
    EXPECT_EQ(img.at(4, 4)[1], 0.0f);

    LWShaderHandler bad{};
    bad.evaluate = writeNaN;
    bad.flags = allFlags;
    img = fx.render(&bad, nullptr, nullptr);
    for (float v : img.rgb) ASSERT_TRUE(std::isfinite(v));
}

// The host hands the ray functions only to shaders that declare they use them; the
// light function is every shader's.
std::atomic<int> withRays{0}, withoutRays{0}, withLight{0};
void countFunctions(LWInstance, LWShaderAccess *sa)
{
    bool all = sa->rayTrace && sa->rayCast && sa->rayShade,
         none = !sa->rayTrace && !sa->rayCast && !sa->rayShade;
    if (all) ++withRays;
    if (none) ++withoutRays;
    if (sa->illuminate) ++withLight;
}

TEST(RenderHost, RayFunctionsOnlyForShadersThatAskForThem)
{
    struct Case {
        const char *name;
        unsigned (*flags)(LWInstance);
        bool rays;
    };
    const Case cases[] = {
        {"every channel and the ray functions", allFlags, true},
        {"every channel, no ray functions", [](LWInstance) -> unsigned { return 0x3ff; }, false},
        {"colour alone", colorOnly, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fx;
        withRays = withoutRays = withLight = 0;
        LWShaderHandler handler{};
        handler.evaluate = countFunctions;
        handler.flags = c.flags;
        fx.render(&handler, nullptr, nullptr);
        // Keeps the two checks below from passing as 0 == 0 when the shader was never called.
        EXPECT_GT(withLight.load(), 0);
        EXPECT_EQ(withRays.load(), c.rays ? withLight.load() : 0);
        EXPECT_EQ(withoutRays.load(), c.rays ? 0 : withLight.load());
    }
}

TEST(RenderHost, PlacesGeometryAgainOnlyWhenItChanged)
{
    Fixture fx;
    hostsim::RenderSurface rs;
    rs.id = fx.frontSurface;
    rs.channels.color[1] = rs.channels.color[2] = 0.0;  // red, beside the grey wall
    hostsim::RenderOptions o;
    o.width = o.height = 8;
    o.threads = 1;
    hostsim::Renderer renderer(fx.host.scene(), {rs}, o);
    hostsim::RenderStats st;
    struct Step {
        const char *what;
        std::function<void()> change;
        bool placed, built, sameImage;
    };
    hostsim::RenderImage last = renderer.render(o, &st);
    EXPECT_TRUE(st.placed && st.casterBuilt);
    const Step steps[] = {
        {"nothing changed", [] {}, false, false, true},
        {"another thread count", [&] { o.threads = 2; }, false, true, true},
        // Edits to an item's keys need no announcement: each frame's placement is compared.
        {"an object moved",
         [&] { fx.host.scene().object(fx.front)->transform.position.value[0] = 10; }, true, true,
         false},
        {"a mesh edited and announced",
         [&] {
             auto &wall = *fx.host.scene().object(fx.wall)->layers[0];
             for (auto &p : wall.points) p.base[0] *= 0.01f;  // a narrow strip
             fx.host.scene().changed();
         },
         true, true, false},
        {"nothing changed since", [] {}, false, false, true},
    };
    for (const Step &step : steps) {
        step.change();
        hostsim::RenderImage image = renderer.render(o, &st);
        EXPECT_EQ(st.placed, step.placed) << step.what;
        EXPECT_EQ(st.casterBuilt, step.built) << step.what;
        EXPECT_EQ(image.rgb == last.rgb, step.sameImage) << step.what;
        last = image;
    }
}

// The host screens its own rays too: a camera too far out for the kernel sees only the
// background, each of its rays counted as invalid, and the program goes on.
TEST(RenderHost, OwnRaysTheKernelCannotTakeAreMisses)
{
    Fixture fx;
    hostsim::Camera *cam = fx.host.scene().camera(hostsim::itemId(hostsim::kCameraTag, 0));
    ASSERT_NE(cam, nullptr);
    // Still an ordinary double, but past the largest float of about 3.4e38.
    cam->transform.position.value[2] = -1e39;  // beyond float range
    hostsim::RenderStats stats;
    hostsim::RenderImage img = fx.render(nullptr, nullptr, &stats, 4);
    for (float v : img.rgb) EXPECT_EQ(v, 0.0f);
    // One ray for each of the 4 x 4 pixels, and no shader to add more.
    EXPECT_EQ(stats.invalidRays, 16);
}

// Geometry placed beyond what the kernel's single-precision positions hold is left out
// of the caster (no conversion overflows); what is near is hit as before.
TEST(RenderHost, GeometryTooFarForTheKernelIsLeftOut)
{
    Fixture fx;
    hostsim::Object *wall = fx.host.scene().object(fx.wall);
    // The corners land at 2e300, which a double still holds.
    wall->transform.scale.value[0] = 1e300;  // the wall's corners beyond any float
    RayAnswers a;
    a.fx = &fx;
    LWShaderHandler handler{};
    handler.evaluate = askRays;
    handler.flags = allFlags;
    hostsim::RenderImage img = fx.render(&handler, &a, nullptr);
    EXPECT_GT(img.at(4, 4)[0], 0.0f) << "the square in front is still seen and shaded";
    // The same cast gives 2 when the wall is in place, as the ray function test above expects.
    EXPECT_EQ(a.castUnit, -1.0) << "no wall behind it to hit";
}

// The checker's cells by parity, in floating point: far positions and tiny cells give a
// plain answer, never an integer overflow.
TEST(HostTextures, CheckerParityHoldsAtAnyScale)
{
    struct Case {
        const char *name;
        double p[3];
        double size;
        double expect;
    };
    const Case cases[] = {
        {"origin cell", {0.5, 0.5, 0.5}, 1, 0},       {"one step in x", {1.5, 0.5, 0.5}, 1, 1},
        {"two steps", {1.5, 1.5, 0.5}, 1, 0},         {"negative cell", {-0.5, 0.5, 0.5}, 1, 1},
        {"far out, odd", {1e15 + 1, 0.5, 0.5}, 1, 1}, {"beyond integers", {1e300, 0.5, 0.5}, 1, 0},
        {"tiny cells", {0.5, 0.5, 0.5}, 1e-300, 0},   {"infinite position", {kInf, 0.5, 0.5}, 1, 0},
        {"not a number", {kNaN, 1.5, 0.5}, 1, 1},
    };
    for (const Case &c : cases) {
        hostsim::TextureLayer layer;
        layer.kind = hostsim::LayerKind::Checker;
        layer.size[0] = layer.size[1] = layer.size[2] = c.size;
        EXPECT_EQ(layer.blend01(c.p), c.expect) << c.name;
    }
}

}  // namespace

// The render threads kept between frames: each frame's tiles are all done when run
// returns, by the calling thread and the pool's threads that woke in time, whatever the
// thread count from frame to frame; no index at or past the count is given work.
TEST(RenderThreads, PoolDoesEveryTileOfEachFrameBeforeItReturns)
{
    hostsim::WorkerPool pool;
    for (int frame = 0; frame < 200; ++frame) {
        const int threads = 1 + frame % 9, tiles = 1 + frame % 37;
        std::atomic<int> next{0}, done{0}, beyond{0};
        std::vector<std::atomic<int>> byIndex(16);
        const std::function<void(int)> work = [&](int index) {
            if (index >= threads) beyond.fetch_add(1);
            byIndex[index].fetch_add(1);
            while (next.fetch_add(1) < tiles) done.fetch_add(1);
        };
        pool.run(threads, work, [&] { work(0); });
        ASSERT_EQ(done.load(), tiles) << "frame " << frame;
        EXPECT_EQ(beyond.load(), 0) << "frame " << frame;
        for (int i = 0; i < threads; ++i) EXPECT_LE(byIndex[i].load(), 1) << "frame " << frame;
    }
}

// Rays from inside a closed mesh toward each of its vertices and the middle of each of
// its edges, where two or more triangles meet, meet it: Embree's robust traversal lets
// about one in a thousand of these through, without it about one in eight (which a
// render shows as pinholes of background along a mesh's edges).
TEST(RenderKernels, RaysFromInsideAClosedMeshMeetItsEdges)
{
    const int kSegments = 48, kRings = 24;
    const double kPi = 3.14159265358979323846;
    hostsim::RayGeometry g;
    for (int r = 0; r <= kRings; ++r)
        for (int s = 0; s < kSegments; ++s) {
            const double theta = kPi * r / kRings, phi = 2 * kPi * s / kSegments;
            // In floats, as the kernel holds them, so that the targets lie on its edges.
            for (double c : {std::sin(theta) * std::cos(phi), std::cos(theta),
                             std::sin(theta) * std::sin(phi)})
                g.positions.push_back(static_cast<float>(c));
        }
    for (int r = 0; r < kRings; ++r)
        for (int s = 0; s < kSegments; ++s) {
            const std::uint32_t a = r * kSegments + s, b = r * kSegments + (s + 1) % kSegments,
                                c = a + kSegments, e = b + kSegments;
            for (std::uint32_t i : {a, b, e, a, e, c}) g.indices.push_back(i);
            g.triangles.push_back({});
            g.triangles.push_back({});
        }
    {
        auto caster = hostsim::RayCaster::create(g, 1);
        if (std::string(caster->kernel()) != "Embree") GTEST_SKIP() << "no Embree in this build";
        const double origin[3] = {0.013, -0.021, 0.007};
        int misses = 0, rays = 0;
        for (std::size_t t = 0; t < g.indices.size(); t += 3)
            for (int k = 0; k < 3; ++k) {
                const double *p = &g.positions[3 * g.indices[t + k]];
                const double *q = &g.positions[3 * g.indices[t + (k + 1) % 3]];
                for (double f : {0.0, 0.5}) {
                    double d[3];
                    for (int i = 0; i < 3; ++i) d[i] = p[i] + f * (q[i] - p[i]) - origin[i];
                    const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                    for (double &x : d) x /= len;
                    hostsim::CastHit hit;
                    ++rays;
                    if (!caster->intersect(origin, d, 0.0, 10.0, hit)) ++misses;
                }
            }
        EXPECT_LE(misses * 1000, rays) << misses << " of " << rays << " rays slipped through";
    }
}

// The renderer's camera rays go to the caster a pixel's samples at a time: the answers
// are those of the same rays one at a time, bit for bit, however many go together.
TEST(RenderKernels, RaysTogetherMeetWhatEachMeetsAlone)
{
    const int kSegments = 64, kRings = 32;
    const double kPi = 3.14159265358979323846;
    hostsim::RayGeometry g;
    for (int r = 0; r <= kRings; ++r)
        for (int s = 0; s < kSegments; ++s) {
            const double theta = kPi * r / kRings, phi = 2 * kPi * s / kSegments;
            for (double c : {std::sin(theta) * std::cos(phi), std::cos(theta),
                             std::sin(theta) * std::sin(phi)})
                g.positions.push_back(c);
        }
    for (int r = 0; r < kRings; ++r)
        for (int s = 0; s < kSegments; ++s) {
            const std::uint32_t a = r * kSegments + s, b = r * kSegments + (s + 1) % kSegments,
                                c = a + kSegments, e = b + kSegments;
            for (std::uint32_t i : {a, b, e, a, e, c}) g.indices.push_back(i);
            g.triangles.push_back({});
            g.triangles.push_back({});
        }
    for (bool fallback : {false, true}) {
        auto caster =
            fallback ? hostsim::RayCaster::createFallback(g) : hostsim::RayCaster::create(g, 1);
        SCOPED_TRACE(caster->kernel());
        // A camera's fan of rays, some past the sphere's edge.
        for (int n : {1, 16, 100}) {
            SCOPED_TRACE(n);
            std::vector<std::array<double, 3>> origins(n), dirs(n);
            for (int i = 0; i < n; ++i) {
                origins[i] = {0.01 * i, -0.02, -3.0};
                double d[3] = {0.45 * std::sin(0.7 * i), 0.35 * std::sin(1.3 * i + 0.5) - 0.1, 1.0};
                const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                dirs[i] = {d[0] / len, d[1] / len, d[2] / len};
            }
            std::vector<hostsim::CastHit> together(n);
            std::unique_ptr<bool[]> found(new bool[n]);
            caster->intersectScreenedMany(n, reinterpret_cast<const double(*)[3]>(origins.data()),
                                          reinterpret_cast<const double(*)[3]>(dirs.data()), 10.0,
                                          together.data(), found.get());
            int met = 0;
            for (int i = 0; i < n; ++i) {
                hostsim::CastHit alone;
                const bool hit =
                    caster->intersectScreened(origins[i].data(), dirs[i].data(), 10.0, alone);
                ASSERT_EQ(found[i], hit) << "ray " << i;
                if (!hit) continue;
                ++met;
                EXPECT_EQ(together[i].t, alone.t) << "ray " << i;
                EXPECT_EQ(together[i].u, alone.u) << "ray " << i;
                EXPECT_EQ(together[i].v, alone.v) << "ray " << i;
                EXPECT_EQ(together[i].triangle, alone.triangle) << "ray " << i;
            }
            EXPECT_GT(met, 0);
        }
    }
}
