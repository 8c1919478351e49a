// A host with the module loaded from its file through the host's driver and a small
// scene to shade: object "Ball" with a quad on the plane z = 0 facing +z (surface
// "Skin"), a two-vertex polygon, and a triangle on the plane x = 3 facing +x. Settings
// are made as the host makes them: through each instance's options panel (by data
// key) and the parameter service. Shared by the layer's end-to-end tests, its
// allocation test and its benchmarks.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "hostsim.h"
#include "server_name.h"

namespace velmora_test {

class LayerScene {
public:
    using Shader = hostsim::ShaderInstance;

    hostsim::Host host;
    std::unique_ptr<hostsim::ShaderDriver> driver;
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
        driver = hostsim::ShaderDriver::load(env && *env ? env : VELMORA_MODULE_PATH,
                                             velmora_tools::kServerName, &error);
        if (!driver) return false;
        if (driver->activate() != AFUNC_OK) return fail("shading activation failed");

        object = host.scene().addObject("Ball", "Ball.lwo");
        hostsim::Mesh mesh;
        mesh.points = {{{-1, -1, 0}}, {{1, -1, 0}}, {{1, 1, 0}}, {{-1, 1, 0}},
                       {{3, -1, -1}}, {{3, 1, -1}}, {{3, -1, 1}}};
        mesh.polygons = {{{0, 1, 2, 3}, "Skin"}, {{0, 1}, "Skin"}, {{4, 5, 6}, "Skin"}};
        mesh.vmaps = {{"Ridge", LWVMAP_WGHT, {0.0f, 0.5f, 1.0f, 0.5f, 0.0f, 1.0f, std::nullopt}}};
        host.scene().addLayer(object, mesh);
        surface = host.scene().addSurface("Ball.lwo", "Skin");
        // The host's exact caster: records with double-precision hits.
        hostsim::RenderSurface skin;
        skin.id = surface;
        hostsim::RenderOptions options;
        options.fallbackCaster = true;
        shading = std::make_unique<hostsim::ShadingSampler>(
            host.scene(), std::vector<hostsim::RenderSurface>{skin}, options);
        return true;
    }

    // A new instance on "Skin", with its options panel open.
    Shader *create()
    {
        Shader *inst = driver->create(surface, "Skin", &error);
        if (inst) driver->openPanel(*inst, &error);
        return inst;
    }
    void destroy(Shader *inst) { driver->destroy(*inst); }
    // Begins a frame for the instance (init unless one is open, then newTime).
    void newTime(Shader *inst, LWFrame frame, LWTime time)
    {
        if (inst->state() == Shader::State::Created) driver->init(*inst, LWINIT_RENDER, &error);
        driver->newTime(*inst, frame, time, &error);
    }
    void evaluate(Shader *inst, LWShaderAccess *sa) { driver->evaluate(*inst, sa); }

    // The instance's options panel, by data key.
    std::unique_ptr<hostsim::PanelSettings> settings(Shader *inst)
    {
        return hostsim::PanelSettings::open(host.xpanel(), inst->panel());
    }
    // An integer control (toggle or choice) set as the artist sets it; false, with
    // `error`, when the panel refuses.
    bool setInteger(Shader *inst, const std::string &key, int value)
    {
        auto panel = settings(inst);
        return panel && panel->setInteger(key, value, &error);
    }
    // A value handed to the panel's set callback as it is, whatever the controls offer
    // or enable: what a host hands over from settings of another version.
    bool store(Shader *inst, const std::string &key, int value)
    {
        auto panel = settings(inst);
        unsigned long id = panel ? panel->controlId(key) : 0;
        if (!id) return fail("no control for the key");
        return panel->panel().callSet(id, &value) == 1 ||
               fail("the set callback refused the value");
    }
    // A choice picked by its entry's text.
    bool choose(Shader *inst, const std::string &key, const std::string &entry)
    {
        auto panel = settings(inst);
        return panel && panel->choose(key, entry, &error);
    }
    // The host parameter behind a parameter control, as the panel's get callback gives it.
    LWVParmID parameter(Shader *inst, const std::string &key)
    {
        auto panel = settings(inst);
        return panel ? panel->parameter(key, &error) : nullptr;
    }
    bool set(Shader *inst, const std::string &key, double v) { return set(inst, key, v, v, v); }
    bool set(Shader *inst, const std::string &key, double r, double g, double b)
    {
        auto panel = settings(inst);
        return panel && panel->setValue(key, r, g, b, &error);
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
    bool fail(const std::string &what)
    {
        error = what;
        return false;
    }
};

}  // namespace velmora_test
