// The host's trace of one evaluate's service calls, and its replay: the floor under a
// shader's cost must make exactly the calls the shader made.
#include <gtest/gtest.h>

#include <cstring>

#include "hostsim.h"
#include "service_trace.h"
#include "test_shader.h"

namespace {

struct Fixture {
    hostsim::Host host;
    LWItemID object = nullptr;
    LWVParmID parm = nullptr;
    hostsim::ServiceTrace *playing = nullptr;  // replayed by the second shader
};
Fixture *fixture = nullptr;

// A shader whose evaluate asks the host what a layer asks: items, a texture sample, a
// textured parameter at two sample positions, a mesh handle's polygon.
void askHost(LWInstance, LWShaderAccess *sa)
{
    LWVParmFuncs *vp = hostsim::services::parameters();
    LWItemInfo *items = hostsim::services::itemInfo();
    for (LWItemID id = items->first(LWI_OBJECT, nullptr); id; id = items->next(id)) {
    }
    // Room for the newest host's sample, which initMP writes in full.
    hostsim::MicropolRecord sample{};
    LWMicropol &mp = sample.mp;
    vp->initMP(&mp);
    std::memcpy(mp.oPos, sa->oPos, sizeof mp.oPos);
    double v[3];
    vp->getVal(fixture->parm, 0.5, &mp, v);
    mp.oPos[0] += 0.25;
    vp->getVal(fixture->parm, 0.5, &mp, v);
    vp->getVal(fixture->parm, 0.5, nullptr, v);
    LWMeshInfoID mesh = hostsim::services::objectInfo()->meshInfo(fixture->object, 1);
    int n = mesh->polSize(mesh, hostsim::polygonId(0));
    float pos[3];
    mesh->pntBasePos(mesh, mesh->polVertex(mesh, hostsim::polygonId(0), n - 1), pos);
    mesh->destroy(mesh);
}
void replayTrace(LWInstance, LWShaderAccess *) { fixture->playing->replay(); }
unsigned noFlags(LWInstance) { return 0; }

hostsim::ServiceTrace traceOf(void (*evaluate)(LWInstance, LWShaderAccess *),
                              const LWShaderAccess &sa)
{
    testShader = TestShader{evaluate, noFlags, nullptr, {}};
    std::string error;
    auto driver = testDriver(&error);
    EXPECT_TRUE(driver) << error;
    hostsim::ShaderInstance *inst = driver->create(nullptr, "Skin", &error);
    EXPECT_TRUE(inst && driver->beginFrame(1, 0.5, &error)) << error;
    hostsim::ServiceTrace trace = hostsim::ServiceTrace::record(*driver, *inst, sa, &error);
    EXPECT_FALSE(trace.steps().empty()) << error;
    return trace;
}

TEST(ServiceTrace, RecordsEachCallAndReplayMakesTheSameCalls)
{
    Fixture fx;
    fixture = &fx;
    fx.object = fx.host.scene().addObject("Ball", "Ball.lwo");
    hostsim::Mesh mesh;
    mesh.points = {{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}};
    mesh.polygons = {{{0, 1, 2}, "Skin"}};
    fx.host.scene().addLayer(fx.object, mesh);
    fx.parm = fx.host.params().create(LWVP_PERCENT, LWVPDT_NOTXTR);
    LWShaderAccess sa{};
    sa.oPos[0] = 0.5;

    hostsim::ServiceTrace trace = traceOf(askHost, sa);
    EXPECT_EQ(trace.names(),
              (std::vector<std::string>{"item first", "item next", "initMP", "getVal", "getVal",
                                        "getVal", "meshInfo", "polSize", "polVertex", "pntBasePos",
                                        "mesh destroy"}));
    EXPECT_EQ(fx.host.scene().liveMeshHandles(), 0);

    fx.playing = &trace;
    hostsim::ServiceTrace again = traceOf(replayTrace, sa);
    ASSERT_EQ(again.steps().size(), trace.steps().size());
    for (std::size_t k = 0; k < trace.steps().size(); ++k) {
        const auto &a = trace.steps()[k], &b = again.steps()[k];
        EXPECT_EQ(a.op, b.op) << k;
        EXPECT_EQ(a.handle, b.handle) << k;
        EXPECT_EQ(a.mesh, b.mesh) << k;
        EXPECT_EQ(a.index, b.index) << k;
        EXPECT_EQ(a.element, b.element) << k;
        EXPECT_EQ(a.time, b.time) << k;
        EXPECT_EQ(a.sample < 0, b.sample < 0) << k;
    }
    EXPECT_EQ(fx.host.scene().liveMeshHandles(), 0);
    fx.host.params().destroy(hostsim::Params::of(fx.parm));
}

}  // namespace
