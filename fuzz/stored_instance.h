// The host's side of a stored instance for the fuzz targets: the module loaded from its
// file and activated once, a surface, and loading and saving an instance through the
// handler as the host does when it reads and writes a scene.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "hostsim.h"
#include "io/block_io.h"
#include "server_name.h"

namespace velmora_fuzz {

class StoredInstanceHost {
public:
    StoredInstanceHost()
    {
        std::string error;
        const char *env = std::getenv("VELMORA_MODULE");
        driver_ = hostsim::ShaderDriver::load(env && *env ? env : VELMORA_MODULE_PATH, velmora_tools::kServerName,
                                              &error);
        if (!driver_) fail("cannot load the module: " + error);
        if (driver_->activate() != AFUNC_OK) fail("cannot activate the shading server");
        host_.scene().addObject("Ball", "Ball.lwo");
        surface_ = host_.scene().addSurface("Ball.lwo", "Skin");
    }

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
    std::string save(hostsim::ShaderInstance &inst, hostsim::IoForm form, std::string *errors = nullptr)
    {
        hostsim::SaveState state(form);
        std::string error;
        if (!driver_->save(inst, state.table(), &error)) fail(error);
        if (errors)
            for (const std::string &e : state.errors()) *errors += e + "\n";
        return state.data();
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
    LWSurfaceID surface_ = nullptr;
    hostsim::ShaderInstance *pristine_ = nullptr;
};

}  // namespace velmora_fuzz
