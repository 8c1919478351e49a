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

namespace velmora_fuzz {

class StoredInstanceHost {
public:
    StoredInstanceHost()
    {
        std::string error;
        const char *env = std::getenv("VELMORA_MODULE");
        module_ = hostsim::Module::load(env && *env ? env : VELMORA_MODULE_PATH, &error);
        if (!module_) fail("cannot load the module: " + error);
        const ServerRecord *server = module_->find(LWSHADER_HCLASS, "Orvik_Velmora");
        if (!server || module_->activate(*server, LWSHADER_VERSION, &record_.handler) != AFUNC_OK)
            fail("cannot activate the shading server");
        host_.scene().addObject("Ball", "Ball.lwo");
        surface_ = host_.scene().addSurface("Ball.lwo", "Skin");
    }

    hostsim::Host &host() { return host_; }

    LWInstance create()
    {
        LWError error = nullptr;
        LWInstance inst = record_.inst.create(record_.inst.priv, surface_, &error);
        if (!inst) fail("create failed");
        return inst;
    }

    // Destroys the instance and drops the channels it left under the surface, as the
    // host does when the shader is taken off the surface.
    void destroy(LWInstance inst)
    {
        record_.inst.destroy(inst);
        hostsim::ChanGroup *group = host_.scene().surface(surface_)->group;
        while (!group->children.empty()) host_.animation().destroyGroup(group->children.back());
    }

    void load(LWInstance inst, hostsim::IoForm form, std::string data)
    {
        hostsim::LoadState state(form, std::move(data));
        record_.inst.load(inst, state.table());
    }

    // The instance as the module saves it; errors are what the host could not write.
    std::string save(LWInstance inst, hostsim::IoForm form, std::string *errors = nullptr)
    {
        hostsim::SaveState state(form);
        record_.inst.save(inst, state.table());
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
    hostsim::Host host_;
    std::unique_ptr<hostsim::Module> module_;
    hostsim::ShaderHandlerRecord record_;
    LWSurfaceID surface_ = nullptr;
};

}  // namespace velmora_fuzz
