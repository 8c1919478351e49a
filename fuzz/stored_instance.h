// The host's side of a stored instance for the fuzz targets: the module loaded from its
// file and activated once, a surface on a floor with a light above, loading and saving
// an instance through the handler as the host does when it reads and writes a scene,
// and one shading sample of an instance as the host renders it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "hostsim.h"
#include "io/block_io.h"
#include "render/render.h"
#include "server_name.h"

namespace velmora_fuzz {

class StoredInstanceHost {
public:
    StoredInstanceHost()
    {
        std::string error;
        const char *env = std::getenv("VELMORA_MODULE");
        driver_ = hostsim::ShaderDriver::load(env && *env ? env : VELMORA_MODULE_PATH,
                                              velmora_tools::kServerName, &error);
        if (!driver_) fail("cannot load the module: " + error);
        if (driver_->activate() != AFUNC_OK) fail("cannot activate the shading server");
        hostsim::Scene &scene = host_.scene();
        LWItemID ball = scene.addObject("Ball", "Ball.lwo");
        // A floor with a weight map and UVs, so that every input a shader reads has a value.
        hostsim::Mesh floor;
        floor.points = {{{-1, 0, -1}}, {{-1, 0, 1}}, {{1, 0, 1}}, {{1, 0, -1}}};
        floor.polygons = {{{0, 1, 2, 3}, "Skin"}};
        floor.vmaps = {{"Weight", LWVMAP_WGHT, {1.0f, 0.5f, 0.0f, 0.25f}},
                       {"UV", hostsim::kUvMapType, {0.f, 0.f, 0.f, 1.f, 1.f, 1.f, 1.f, 0.f}, 2}};
        scene.addLayer(ball, floor);
        surface_ = scene.addSurface("Ball.lwo", "Skin");
        hostsim::Light light;
        light.name = "Key";
        light.type = LWLIGHT_POINT;
        light.transform.position.value[1] = 4;
        scene.addLight(light);
        hostsim::Camera camera;
        camera.name = "Camera";
        camera.transform.position.value[1] = 5;
        scene.addCamera(camera);
        hostsim::RenderSurface rs;
        rs.id = surface_;
        hostsim::RenderOptions options;
        options.fallbackCaster = true;  // the same hits everywhere, no kernel threads
        sampler_ = std::make_unique<hostsim::ShadingSampler>(
            scene, std::vector<hostsim::RenderSurface>{rs}, options);
    }

    ~StoredInstanceHost() { sampler_.reset(); }

    hostsim::Host &host() { return host_; }

    // Short names keep the driver's call log from allocating as inputs go by.
    hostsim::ShaderInstance &create(const char *name = "S")
    {
        std::string error;
        hostsim::ShaderInstance *inst = driver_->create(surface_, name, &error);
        if (!inst) fail("create failed: " + error);
        return *inst;
    }

    // The instance made new again: the settings of a record just made copied into it.
    void renew(hostsim::ShaderInstance &inst)
    {
        if (!pristine_) pristine_ = &create("P");
        std::string error;
        if (!driver_->copy(inst, *pristine_, &error)) fail(error);
    }

    // Destroys the instance and drops the channels it left under the surface, as the
    // host does when the shader is taken off the surface.
    void destroy(hostsim::ShaderInstance &inst)
    {
        driver_->destroy(inst);
        hostsim::ChanGroup *group = host_.scene().surface(surface_)->group;
        while (!group->children.empty()) host_.animation().destroyGroup(group->children.back());
    }

    void load(hostsim::ShaderInstance &inst, hostsim::IoForm form, std::string data)
    {
        hostsim::LoadState state(form, std::move(data));
        std::string error;
        if (!driver_->load(inst, state.table(), &error)) fail(error);
    }

    // The instance as the module saves it; errors are what the host could not write.
    std::string save(hostsim::ShaderInstance &inst, hostsim::IoForm form,
                     std::string *errors = nullptr)
    {
        hostsim::SaveState state(form);
        std::string error;
        if (!driver_->save(inst, state.table(), &error)) fail(error);
        if (errors)
            for (const std::string &e : state.errors()) *errors += e + "\n";
        return state.data();
    }

    // One frame of the instance with one sample, looking down on the floor: what it
    // loaded meets its evaluation. The logs of the driver's calls, the host's requests
    // and the textures' frame calls are emptied after it, so that they do not grow from
    // input to input.
    void sample(hostsim::ShaderInstance &inst)
    {
        std::string error;
        if (!driver_->init(inst, LWINIT_RENDER, &error) || !driver_->newTime(inst, 0, 0.0, &error))
            fail("the loaded instance cannot begin a frame: " + error);
        const double origin[3] = {0.25, 3, 0.125}, down[3] = {0, -1, 0};
        LWShaderAccess sa;
        if (!sampler_->shade(origin, down, &sa)) fail("the sample misses the floor");
        if (!driver_->evaluate(inst, &sa)) fail("the loaded instance's evaluation was refused");
        driver_->cleanup(inst);
        driver_->clearCalls();
        host_.clearRequests();
        host_.textures().clearTimeCalls();
    }

    [[noreturn]] static void fail(const std::string &what)
    {
        std::fprintf(stderr, "%s\n", what.c_str());
        std::abort();
    }

private:
    // The host outlives the driver: the module's unload still talks to it.
    hostsim::Host host_;
    std::unique_ptr<hostsim::ShaderDriver> driver_;
    std::unique_ptr<hostsim::ShadingSampler> sampler_;
    LWSurfaceID surface_ = nullptr;
    hostsim::ShaderInstance *pristine_ = nullptr;
};

}  // namespace velmora_fuzz
