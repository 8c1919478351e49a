// A host with the module loaded from its file, the shading server activated and a
// small scene to shade: object "Ball" with a quad on the plane z = 0 facing +z (surface
// "Skin"), a two-vertex polygon, and a triangle on the plane x = 3 facing +x. Shared by
// the layer's end-to-end tests, its allocation test and its benchmarks.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "hostsim.h"
#include "layer/instance.h"

namespace velmora_test {

class LayerScene {
public:
    hostsim::Host host;
    std::unique_ptr<hostsim::Module> module;
    hostsim::ShaderHandlerRecord record;
    std::unique_ptr<hostsim::ShadingSampler> shading;
    LWItemID object = nullptr;
    LWSurfaceID surface = nullptr;
    std::string error;

    enum : int { kQuad = 0, kLine = 1, kTriangle = 2 };

    // Withholds the named services, loads the module, activates the shading server and
    // builds the scene. False, with `error` set, when any step fails.
    bool start(const std::vector<std::string> &withheld = {})
    {
        for (const std::string &name : withheld) host.withhold(name);
        const char *env = std::getenv("VELMORA_MODULE");
        module = hostsim::Module::load(env && *env ? env : VELMORA_MODULE_PATH, &error);
        if (!module) return false;
        const ServerRecord *server = module->find(LWSHADER_HCLASS, "Orvik_Velmora");
        if (!server) return fail("no shading server");
        if (module->activate(*server, LWSHADER_VERSION, &record.handler) != AFUNC_OK)
            return fail("shading activation failed");

        object = host.scene().addObject("Ball", "Ball.lwo");
        hostsim::Mesh mesh;
        mesh.points = {{{-1, -1, 0}}, {{1, -1, 0}}, {{1, 1, 0}}, {{-1, 1, 0}},
                       {{3, -1, -1}}, {{3, 1, -1}}, {{3, -1, 1}}};
        mesh.polygons = {{{0, 1, 2, 3}, "Skin"}, {{0, 1}, "Skin"}, {{4, 5, 6}, "Skin"}};
        host.scene().addLayer(object, mesh);
        surface = host.scene().addSurface("Ball.lwo", "Skin");
        // The host's exact caster: records with double-precision hits.
        hostsim::RenderSurface skin;
        skin.id = surface;
        hostsim::RenderOptions options;
        options.fallbackCaster = true;
        shading = std::make_unique<hostsim::ShadingSampler>(host.scene(), std::vector<hostsim::RenderSurface>{skin},
                                                            options);
        return true;
    }

    LWInstance create()
    {
        LWError err = nullptr;
        return record.inst.create(record.inst.priv, surface, &err);
    }
    void destroy(LWInstance inst) { record.inst.destroy(inst); }
    void newTime(LWInstance inst, LWFrame frame, LWTime time) { record.rend.newTime(inst, frame, time); }
    void evaluate(LWInstance inst, LWShaderAccess *sa) { record.handler.evaluate(inst, sa); }

    // The instance record the module made; its fields are what the options panel edits.
    static velmora::LayerInstance *layer(LWInstance inst) { return static_cast<velmora::LayerInstance *>(inst); }

    LWVParmFuncs *vparm() { return static_cast<LWVParmFuncs *>(host.lookup(LWVPARMFUNCS_GLOBAL, 0)); }
    // The host parameter behind one of the instance's parameters: the host knows its
    // owner as the user data the module gave at setup.
    LWVParmID handle(const velmora::AnimParam *p)
    {
        for (hostsim::Param *param : host.params().all())
            if (param->userData == p) return param;
        return nullptr;
    }
    void set(const velmora::AnimParam *p, double v) { set(p, v, v, v); }
    void set(const velmora::AnimParam *p, double r, double g, double b)
    {
        double value[3] = {r, g, b};
        vparm()->setVal(handle(p), value);
    }

    // The record of a camera ray straight down onto the quad at (x, y).
    bool shadeQuad(double x, double y, LWShaderAccess *sa)
    {
        const double origin[3] = {x, y, 5}, dir[3] = {0, 0, -1};
        return shading->shade(origin, dir, sa);
    }
    // The record of a ray along -x onto the triangle at (y, z).
    bool shadeTriangle(double y, double z, LWShaderAccess *sa)
    {
        const double origin[3] = {10, y, z}, dir[3] = {-1, 0, 0};
        return shading->shade(origin, dir, sa);
    }

private:
    bool fail(const char *what)
    {
        error = what;
        return false;
    }
};

}  // namespace velmora_test
