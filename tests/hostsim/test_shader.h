// The host's own test shader: a built-in server that the driver runs as it runs a
// module file's. Evaluate and flags are the test's; every handler call is recorded.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "hostsim.h"

namespace {

struct TestShader {
    void (*evaluate)(LWInstance, LWShaderAccess *) = nullptr;
    unsigned (*flags)(LWInstance) = nullptr;
    void *context = nullptr;  // the instance create hands out; the record itself when null
    std::vector<std::string> calls;
};
TestShader testShader;

LWInstance testCreate(void *, void *, LWError *)
{
    testShader.calls.push_back("create");
    return testShader.context ? testShader.context : &testShader;
}
void testDestroy(LWInstance) { testShader.calls.push_back("destroy"); }
LWError testCopy(LWInstance, LWInstance)
{
    testShader.calls.push_back("copy");
    return nullptr;
}
const char *testDescln(LWInstance) { return "test shader"; }
LWError testInit(LWInstance, int)
{
    testShader.calls.push_back("init");
    return nullptr;
}
void testCleanup(LWInstance) { testShader.calls.push_back("cleanup"); }
LWError testNewTime(LWInstance, LWFrame, LWTime)
{
    testShader.calls.push_back("newTime");
    return nullptr;
}

int testActivate(int, GlobalFunc *, void *local, void *)
{
    auto *handler = static_cast<LWShaderHandler *>(local);
    handler->inst->create = testCreate;
    handler->inst->destroy = testDestroy;
    handler->inst->copy = testCopy;
    handler->inst->descln = testDescln;
    handler->rend->init = testInit;
    handler->rend->cleanup = testCleanup;
    handler->rend->newTime = testNewTime;
    handler->evaluate = testShader.evaluate;
    handler->flags = testShader.flags;
    return AFUNC_OK;
}

ServerRecord testServers[] = {{LWSHADER_HCLASS, "Test", testActivate, nullptr},
                              {nullptr, nullptr, nullptr, nullptr}};
ModuleDescriptor testModule = {MOD_SYSSYNC, 3, 0, nullptr, nullptr, testServers};

std::unique_ptr<hostsim::ShaderDriver> testDriver(std::string *error)
{
    return hostsim::ShaderDriver::fromModule(hostsim::Module::builtIn(testModule), "Test", error);
}

}  // namespace
