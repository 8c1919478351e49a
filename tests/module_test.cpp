// The module file as the host sees it: its descriptor, its servers and activations.
#include <cstring>

#include "loaded_shader.h"
#include "server_name.h"
#include "shader_flags.h"

using velmora_test::LoadedShader;

// Both servers carry the same name, so only the class name tells them apart. The list has no
// count: an entry of null pointers ends it, and that is why the third entry is checked as well.
TEST(Module, DescriptorNamesTwoServersUnderOneName)
{
    LoadedShader s;
    s.load();
    const ModuleDescriptor &d = s.driver->module().descriptor();
    EXPECT_EQ(d.sysSync, 0x04121994u);
    EXPECT_EQ(d.sysVersion, 3);
    EXPECT_EQ(d.sysMachine, 0x300u);
    // Fatal, because the lines below index the list.
    ASSERT_NE(d.serverDefs, nullptr);
    EXPECT_STREQ(d.serverDefs[0].className, "ShaderHandler");
    EXPECT_STREQ(d.serverDefs[0].name, velmora_tools::kServerName);
    EXPECT_EQ(d.serverDefs[0].tagInfo, nullptr);
    EXPECT_STREQ(d.serverDefs[1].className, "ShaderInterface");
    EXPECT_STREQ(d.serverDefs[1].name, velmora_tools::kServerName);
    EXPECT_EQ(d.serverDefs[2].className, nullptr);
    EXPECT_EQ(d.serverDefs[2].name, nullptr);
    EXPECT_EQ(d.serverDefs[2].activate, nullptr);
    ASSERT_NE(d.startup, nullptr);
    // startup is called here for real. It returns a pointer-sized value that is a plain number,
    // hence the cast before comparing.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(d.startup()), 4u);
}

// The LoadedShader is local to the loop body, so the first round's module and host are gone before
// the second begins. State surviving the unload would show up in round two. The zero live count
// shows that destroying an instance released its parameters, even after a frame was begun with it.
TEST(Module, LoadsAgainAfterUnloadWithFreshState)
{
    for (int round = 0; round < 2; ++round) {
        LoadedShader s;
        s.start();
        hostsim::ShaderInstance *inst = s.create(s.addSurface());
        ASSERT_NE(inst, nullptr);
        s.beginFrame(*inst, 5, 2.5);
        s.destroy(inst);
        EXPECT_EQ(s.host.params().liveCount(), 0);
    }
}

TEST(Module, RejectsAFileThatIsNotAModule)
{
    hostsim::Host host;
    std::string error;
    auto module = hostsim::Module::load("/nonexistent/Orvik_Velmora.p", &error);
    EXPECT_EQ(module, nullptr);
    EXPECT_NE(error.find("/nonexistent/Orvik_Velmora.p"), std::string::npos) << error;
}

TEST(ShadingActivation, FillsEveryTableAndRequestsItemAndSceneInfo)
{
    LoadedShader s;
    s.load();
    // Clears what loading may have requested, so the list checked below holds only the
    // activation's own requests, in order.
    s.host.clearRequests();
    ASSERT_EQ(s.activate(4), AFUNC_OK);
    EXPECT_NE(s.record().inst.create, nullptr);
    EXPECT_NE(s.record().inst.destroy, nullptr);
    EXPECT_NE(s.record().inst.copy, nullptr);
    EXPECT_NE(s.record().inst.load, nullptr);
    EXPECT_NE(s.record().inst.save, nullptr);
    EXPECT_NE(s.record().inst.descln, nullptr);
    EXPECT_EQ(s.record().inst.priv, nullptr);  // left as the host gave it
    EXPECT_NE(s.record().item.useItems, nullptr);
    EXPECT_NE(s.record().item.changeID, nullptr);
    EXPECT_NE(s.record().rend.init, nullptr);
    EXPECT_NE(s.record().rend.cleanup, nullptr);
    EXPECT_NE(s.record().rend.newTime, nullptr);
    EXPECT_NE(s.record().handler.evaluate, nullptr);
    EXPECT_NE(s.record().handler.flags, nullptr);

    auto requests = s.host.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].name, "LW Item Info 3");
    EXPECT_EQ(requests[1].name, "LW Scene Info 3");
    EXPECT_EQ(requests[0].mode, 0);
    EXPECT_EQ(requests[1].mode, 0);
}

class UnsupportedVersion : public ::testing::TestWithParam<int> {};

TEST_P(UnsupportedVersion, ReturnsOneAndTouchesNothing)
{
    LoadedShader s;
    s.load();
    s.host.clearRequests();
    // A record no module has touched. Comparing whole tables byte by byte catches a write to any
    // of their members, not just to the ones a test names.
    hostsim::ShaderHandlerRecord pristine;
    EXPECT_EQ(s.activate(GetParam()), AFUNC_BADVERSION);
    EXPECT_EQ(std::memcmp(&s.record().inst, &pristine.inst, sizeof pristine.inst), 0);
    EXPECT_EQ(std::memcmp(&s.record().item, &pristine.item, sizeof pristine.item), 0);
    EXPECT_EQ(std::memcmp(&s.record().rend, &pristine.rend, sizeof pristine.rend), 0);
    EXPECT_EQ(s.record().handler.evaluate, nullptr);
    EXPECT_EQ(s.record().handler.flags, nullptr);
    EXPECT_TRUE(s.host.requests().empty());

    LWInterface ui{};
    // The address of marker is a recognisable non-null value. If the refused activation stored
    // anything in ui.panel, even null, the comparison would fail.
    int marker = 0;
    ui.inst = &marker;
    ui.panel = &marker;
    EXPECT_EQ(s.driver->activatePanel(ui, GetParam()), AFUNC_BADVERSION);
    EXPECT_EQ(ui.panel, &marker);
    EXPECT_TRUE(s.host.requests().empty());
}

// The neighbours on both sides of version 4, which the other tests activate successfully.
INSTANTIATE_TEST_SUITE_P(Versions, UnsupportedVersion, ::testing::Values(3, 5));

// A host may offer no item table. Activation must then leave the table alone and the instance must
// still go through init, newTime, flags and cleanup.
TEST(ShadingActivation, HandlerWithoutItemTableStillWorks)
{
    LoadedShader s(/*withItemTable=*/false);
    s.start();
    EXPECT_EQ(s.record().handler.item, nullptr);
    EXPECT_EQ(s.record().item.useItems, nullptr);
    hostsim::ShaderInstance *inst = s.create(s.addSurface());
    ASSERT_NE(inst, nullptr);
    EXPECT_TRUE(s.driver->init(*inst, LWINIT_RENDER, nullptr));
    EXPECT_TRUE(s.driver->newTime(*inst, 1, 0.5, nullptr));
    EXPECT_EQ(s.driver->flags(*inst), velmora_test::kFlagsOpaque);
    s.driver->cleanup(*inst);
    s.destroy(inst);
}

TEST(ShadingHandler, TrivialOperationsReportNothing)
{
    LoadedShader s;
    s.start();
    hostsim::ShaderInstance *inst = s.create(s.addSurface());
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(s.driver->useItems(*inst), nullptr);
    s.driver->changeID(*inst, nullptr);
    EXPECT_TRUE(s.driver->init(*inst, LWINIT_PREVIEW, nullptr));
    EXPECT_STREQ(s.driver->describe(*inst), "Orvik's Velmora Shader version " VELMORA_VERSION);
    s.destroy(inst);
}

TEST(ShadingHandler, EveryInstanceDescribesItselfTheSame)
{
    LoadedShader s;
    s.start();
    hostsim::ShaderInstance *a = s.create(s.addSurface("A"));
    // An instance need not belong to a surface; this one is created without.
    hostsim::ShaderInstance *b = s.create(nullptr);
    const char *ta = s.driver->describe(*a);
    const char *tb = s.driver->describe(*b);
    EXPECT_STREQ(ta, tb);
    // Compares addresses, where the line above compares text. With one shared buffer the two
    // pointers would be equal.
    EXPECT_NE(ta, tb);  // each instance's own buffer
    s.destroy(a);
    s.destroy(b);
}

TEST(InterfaceActivation, WithoutPanelServiceLeavesPanelNone)
{
    LoadedShader s;
    s.host.withhold("LWXPanel");
    s.start();
    hostsim::ShaderInstance *inst = s.create(s.addSurface());
    // Must come after create(), so that the first request seen is the one made by activating the
    // panel.
    s.host.clearRequests();
    LWInterface ui{};
    ui.inst = inst->handle();
    EXPECT_EQ(s.driver->activatePanel(ui, 4), AFUNC_OK);
    auto requests = s.host.requests();
    ASSERT_GE(requests.size(), 1u);
    EXPECT_EQ(requests[0].name, "LWXPanel");
    // The instance handle is the host's input and must come back unchanged, while the panel stays
    // null and the activation still reports success.
    EXPECT_EQ(ui.inst, inst->handle());
    EXPECT_EQ(ui.panel, nullptr);
    EXPECT_EQ(ui.options, nullptr);
    EXPECT_EQ(ui.command, nullptr);
    s.destroy(inst);
}
