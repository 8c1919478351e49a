// A host with the module loaded from its file and a scene to take gradient inputs in:
// a floor facing up (surface "Floor", weight map "Ridge"), a ball box, lights of each
// kind and a camera, optionally a wall and a closed box. The inputs are taken as the
// host takes them: a texture made with the module's texture context, one gradient
// layer on the input by its listed name, the texture's per-time call, evaluation at a
// sample, cleanup. Shared by the end-to-end tests and the benchmarks.
#pragma once

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hostsim.h"
#include "server_name.h"
#include "services/services.h"

namespace velmora_test {

struct GradientSceneOptions {
    bool wall = false;       // x = -1, from the floor up to y = 1, endless along z
    bool closedBox = false;  // a cube of side 2 around (0, 5, 0)
    bool radiosity = false;
    bool embree = false;  // the renderer's kernel, else the exact caster
    std::vector<std::string> withheld;
};

// A scene whose host withholds one service.
inline GradientSceneOptions without(const std::string &service)
{
    GradientSceneOptions o;
    o.withheld = {service};
    return o;
}

class GradientScene {
public:
    hostsim::Host host;
    std::unique_ptr<hostsim::ShaderDriver> driver;
    hostsim::ShaderInstance *instance = nullptr;
    std::unique_ptr<hostsim::ShadingSampler> shading;
    LWItemID floor = nullptr, ball = nullptr, camera = nullptr;
    LWItemID key = nullptr, spot = nullptr, sun = nullptr;
    std::vector<LWSurfaceID> surfaces;  // Floor, Ball, then Wall and Crate when made
    std::string error;

    bool start(const GradientSceneOptions &o = {})
    {
        for (const std::string &name : o.withheld) host.withhold(name);
        hostsim::Scene &scene = host.scene();
        scene.radiosity = o.radiosity;
        scene.ambient[0] = 0.2, scene.ambient[1] = 0.4, scene.ambient[2] = 0.6;
        scene.ambientIntensity = 0.5;

        floor = scene.addObject("Floor", "Floor.lwo");
        hostsim::Mesh plane;
        plane.points = {{{-10, 0, -10}}, {{-10, 0, 10}}, {{10, 0, 10}}, {{10, 0, -10}}};
        plane.polygons = {{{0, 1, 2}, "Floor"}, {{0, 2, 3}, "Floor"}};
        // Ridge: 1 along the floor's x = -10 edge, 0 at x = +10, none at (10, 0, -10).
        plane.vmaps = {{"Ridge", LWVMAP_WGHT, {1.0f, 1.0f, 0.0f, std::nullopt}}};
        scene.addLayer(floor, plane);
        surfaces.push_back(scene.addSurface("Floor.lwo", "Floor"));

        ball = scene.addObject("Ball", "Ball.lwo");
        scene.addLayer(ball, box(0.5, {0, 0, 0}, "Ball"));
        surfaces.push_back(scene.addSurface("Ball.lwo", "Ball"));
        scene.object(ball)->transform.position.value[0] = 4;
        scene.object(ball)->transform.position.value[1] = 3;
        scene.object(ball)->transform.position.value[2] = 0;

        if (o.wall) {
            LWItemID w = scene.addObject("Wall", "Wall.lwo");
            hostsim::Mesh m;
            m.points = {{{-1, 0, -1000}}, {{-1, 1, -1000}}, {{-1, 1, 1000}}, {{-1, 0, 1000}}};
            m.polygons = {{{0, 1, 2}, "Wall"}, {{0, 2, 3}, "Wall"}};
            scene.addLayer(w, m);
            surfaces.push_back(scene.addSurface("Wall.lwo", "Wall"));
        }
        if (o.closedBox) {
            LWItemID b = scene.addObject("Crate", "Crate.lwo");
            scene.addLayer(b, box(1.0, {0, 5, 0}, "Crate"));
            surfaces.push_back(scene.addSurface("Crate.lwo", "Crate"));
        }

        hostsim::Light l;
        l.name = "Key";
        l.type = LWLIGHT_POINT;
        l.shadowType = LWLSHAD_OFF;
        l.transform.position.value[1] = 10;
        key = scene.addLight(l);
        l.name = "Spot";
        l.type = LWLIGHT_SPOT;
        l.transform.position.value[0] = 10, l.transform.position.value[1] = 0;
        l.transform.rotation.value[0] = -1.5707963267948966;  // heading -90: toward -x
        l.coneAngle = 0.3;
        spot = scene.addLight(l);
        l.name = "Sun";
        l.type = LWLIGHT_DISTANT;
        l.transform.position.value[0] = 0;
        l.transform.rotation.value[0] = 0;
        l.transform.rotation.value[1] = 1.5707963267948966;  // pitch 90: shining down
        sun = scene.addLight(l);
        hostsim::Camera c;
        c.name = "Camera";
        c.transform.position.value[1] = 20;
        camera = scene.addCamera(c);

        const char *env = std::getenv("VELMORA_MODULE");
        driver = hostsim::ShaderDriver::load(env && *env ? env : VELMORA_MODULE_PATH,
                                             velmora_tools::kServerName, &error);
        if (!driver || driver->activate() != AFUNC_OK) return false;
        // An instance makes the module's parameters, and with them its texture context.
        instance = driver->create(surfaces.front(), "Floor", &error);
        if (!instance) return false;
        exact_ = !o.embree;
        resample();
        return true;
    }

    // Places the geometry again after the scene's items moved.
    void resample()
    {
        std::vector<hostsim::RenderSurface> render;
        for (LWSurfaceID id : surfaces) {
            hostsim::RenderSurface rs;
            rs.id = id;
            render.push_back(rs);
        }
        hostsim::RenderOptions options;
        options.fallbackCaster = exact_;
        shading = std::make_unique<hostsim::ShadingSampler>(host.scene(), render, options);
    }

    hostsim::TextureContext *context()
    {
        auto list = host.textures().contexts();
        return list.size() == 1 ? const_cast<hostsim::TextureContext *>(list.front()) : nullptr;
    }

    // A texture of the module's context whose one gradient layer passes the input's
    // value through unchanged (keys far apart on the line value = input).
    hostsim::Texture *inputTexture(const std::string &input, LWItemID pick = nullptr)
    {
        hostsim::Texture *t = host.textures().create(TRT_SCALAR, input, context(), nullptr);
        hostsim::TextureLayer *layer = host.textures().addLayer(t, TLT_GRAD);
        layer->keyed.input = hostsim::gradientInputNumber(context(), input);
        layer->keyed.item = pick;
        layer->keyed.keys = {{-1e3, {-1e3, -1e3, -1e3}}, {1e3, {1e3, 1e3, 1e3}}};
        return t;
    }
    double evaluate(hostsim::Texture *t, LWMicropol &mp)
    {
        double out[3] = {0, 0, 0};
        hostsim::services::textureFuncs()->evaluate(t, &mp, out);
        return out[0];
    }
    // The input at the sample, in one frame at `time`: per-time call, evaluate, cleanup.
    double input(const std::string &name, LWMicropol &mp, LWItemID pick = nullptr,
                 double time = 0.0)
    {
        hostsim::Texture *t = inputTexture(name, pick);
        host.textures().newTime(t, time, 0);
        double v = evaluate(t, mp);
        host.textures().cleanup(t);
        host.textures().destroy(t);
        return v;
    }

    // The texture sample of the surface hit along a ray, as the host fills it for a
    // surface's texture; its ray and light functions are the host's.
    bool sample(const double origin[3], const double dir[3], LWMicropol &mp)
    {
        LWShaderAccess sa{};
        if (!shading->shade(origin, dir, &sa)) return false;
        mp = LWMicropol{};
        std::memcpy(mp.oPos, sa.oPos, sizeof mp.oPos);
        std::memcpy(mp.wPos, sa.wPos, sizeof mp.wPos);
        std::memcpy(mp.gNorm, sa.gNorm, sizeof mp.gNorm);
        std::memcpy(mp.wNorm, sa.wNorm, sizeof mp.wNorm);
        std::memcpy(mp.ray, dir, sizeof mp.ray);
        mp.bumpHeight = sa.bumpHeight;
        mp.spotSize = sa.spotSize;
        mp.rayLength = sa.rayLength;
        mp.cosine = sa.cosine;
        std::memcpy(mp.oXfrm, sa.oXfrm, sizeof mp.oXfrm);
        std::memcpy(mp.wXfrm, sa.wXfrm, sizeof mp.wXfrm);
        mp.objID = sa.objID;
        std::memcpy(mp.verts, sa.verts, sizeof mp.verts);
        std::memcpy(mp.weights, sa.weights, sizeof mp.weights);
        mp.illuminate = sa.illuminate;
        mp.rayTrace = sa.rayTrace;
        mp.rayCast = sa.rayCast;
        mp.rayShade = sa.rayShade;
        return true;
    }
    // Straight down onto the floor at (x, z), from height 5.
    bool floorAt(double x, double z, LWMicropol &mp)
    {
        const double origin[3] = {x, 5, z}, dir[3] = {0, -1, 0};
        return sample(origin, dir, mp);
    }

    ~GradientScene()
    {
        shading.reset();
        if (driver) driver->unload();
    }

private:
    bool exact_ = true;

    static hostsim::Mesh box(double half, std::array<double, 3> c, const std::string &surface)
    {
        hostsim::Mesh m;
        for (int i = 0; i < 8; ++i)
            m.points.push_back({{static_cast<float>(c[0] + (i & 1 ? half : -half)),
                                 static_cast<float>(c[1] + (i & 2 ? half : -half)),
                                 static_cast<float>(c[2] + (i & 4 ? half : -half))}});
        const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                 {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        for (const auto &f : faces) {
            m.polygons.push_back({{f[0], f[1], f[2]}, surface});
            m.polygons.push_back({{f[0], f[2], f[3]}, surface});
        }
        return m;
    }
};

}  // namespace velmora_test
