// A host with the plug-in module loaded from its file through the host's driver, and
// its shading server activated, as a test's starting point.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "hostsim.h"
#include "server_name.h"

namespace velmora_test {

inline std::string modulePath()
{
    const char *env = std::getenv("VELMORA_MODULE");
    return env && *env ? env : VELMORA_MODULE_PATH;
}

struct LoadedShader {
    hostsim::Host host;
    std::unique_ptr<hostsim::ShaderDriver> driver;
    bool withItemTable;

    explicit LoadedShader(bool withItemTable = true) : withItemTable(withItemTable) {}

    // Loads the module file; fails the test when it cannot.
    void load()
    {
        std::string error;
        driver = hostsim::ShaderDriver::load(modulePath(), velmora_tools::kServerName, &error);
        ASSERT_TRUE(driver) << error;
    }

    int activate(int version = LWSHADER_VERSION)
    {
        return driver->activate(version, withItemTable);
    }
    const hostsim::ShaderHandlerRecord &record() const { return driver->record(); }

    // Load and activate, the usual start of a test.
    void start()
    {
        load();
        ASSERT_EQ(activate(), AFUNC_OK);
    }

    // An instance on the surface (null for none), named after it in the driver's log.
    hostsim::ShaderInstance *create(LWSurfaceID surface)
    {
        hostsim::Surface *s = surface ? host.scene().surface(surface) : nullptr;
        return driver->create(surface, s ? s->name : "(no surface)", nullptr);
    }
    // init and newTime, as the host begins a frame for the instance.
    bool beginFrame(hostsim::ShaderInstance &inst, LWFrame frame, LWTime time)
    {
        std::string error;
        bool ok =
            driver->init(inst, LWINIT_RENDER, &error) && driver->newTime(inst, frame, time, &error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }
    void destroy(hostsim::ShaderInstance *inst)
    {
        if (inst) driver->destroy(*inst);
    }

    // A surface on a one-object scene, as the host hands it to create.
    LWSurfaceID addSurface(const std::string &name = "Skin", const std::string &object = "Ball.lwo")
    {
        if (host.scene().objects().empty()) host.scene().addObject("Ball", object);
        return host.scene().addSurface(object, name);
    }

    // The parameters the instance made, in the order they were made.
    std::vector<hostsim::Param *> params() { return host.params().all(); }
};

}  // namespace velmora_test
