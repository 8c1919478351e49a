// A host with the plug-in module loaded from its file and its shading server
// activated, as a test's starting point.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "hostsim.h"

namespace velmora_test {

inline std::string modulePath()
{
    const char *env = std::getenv("VELMORA_MODULE");
    return env && *env ? env : VELMORA_MODULE_PATH;
}

struct LoadedShader {
    hostsim::Host host;
    std::unique_ptr<hostsim::Module> module;
    hostsim::ShaderHandlerRecord record;

    explicit LoadedShader(bool withItemTable = true) : record(withItemTable) {}

    // Loads the module file; fails the test when it cannot.
    void load()
    {
        std::string error;
        module = hostsim::Module::load(modulePath(), &error);
        ASSERT_TRUE(module) << error;
    }

    const ServerRecord &server(const char *className)
    {
        const ServerRecord *s = module->find(className, "Orvik_Velmora");
        EXPECT_NE(s, nullptr) << className;
        return *s;
    }

    int activate(int version = LWSHADER_VERSION)
    {
        return module->activate(server(LWSHADER_HCLASS), version, &record.handler);
    }

    // Load and activate, the usual start of a test.
    void start()
    {
        load();
        ASSERT_EQ(activate(), AFUNC_OK);
    }

    LWInstance create(LWSurfaceID surface)
    {
        LWError error = nullptr;
        return record.inst.create(record.inst.priv, surface, &error);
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
