// The services the module asks for, and what it does when the host withholds one.
#include "loaded_shader.h"
#include "shader_flags.h"

using velmora_test::LoadedShader;

namespace {

// The order of the names only sets the order of the Withheld runs. Two of them, LW Scene Info 3
// and LWXPanel, are not among the requests expected of the first create below.
const char *const kServices[] = {
    "LW Item Info 3",  "LW Scene Info 3",     "LWXPanel",
    "LWVParmFuncs 2",  "Animation Envelopes", "Texture Functions 3",
    "Channel Info 2",  "LW Light Info 3",     "LW Object Info 4",
    "LW Image List 3", "Surface Functions 2", "Scene Objects 4",
};

}  // namespace

TEST(Services, FirstCreateRequestsTheLazyServicesInOrder)
{
    LoadedShader s;
    s.start();
    // Whatever start asked for is dropped here, so the list compared below holds the requests of
    // the create alone.
    s.host.clearRequests();
    hostsim::ShaderInstance *inst = s.create(s.addSurface());
    ASSERT_NE(inst, nullptr);
    std::vector<std::string> names;
    for (const auto &r : s.host.requests()) {
        names.push_back(r.name);
        EXPECT_EQ(r.mode, 0) << r.name;
    }
    const std::vector<std::string> expected = {
        "LW Item Info 3",
        "LW Light Info 3",
        "LW Object Info 4",
        "Texture Functions 3",
        "LW Image List 3",
        "LWVParmFuncs 2",
        "Animation Envelopes",
        "Surface Functions 2",
        "Channel Info 2",
        "Scene Objects 4",
        // Asked afresh for the gradient inputs' texture context.
        "Texture Functions 3",
    };
    // Comparing whole vectors checks order and count together: eleven requests for ten different
    // names, so a doubled, missing or swapped request fails.
    EXPECT_EQ(names, expected);

    // A second instance asks for nothing more.
    s.host.clearRequests();
    // The first instance is still alive here, so this shows that nothing is asked again while one
    // exists; it says nothing about a create after the last destroy.
    hostsim::ShaderInstance *second = s.create(nullptr);
    EXPECT_TRUE(s.host.requests().empty());
    s.destroy(inst);
    s.destroy(second);
}

class Withheld : public ::testing::TestWithParam<const char *> {};

TEST_P(Withheld, NothingCrashesAndNothingHalfMadeIsHandedOut)
{
    const std::string name = GetParam();
    LoadedShader s;
    // This has to come before start, so that loading and the create both run without the service.
    s.host.withhold(name);
    s.start();
    LWSurfaceID surface = s.addSurface();
    hostsim::ShaderInstance *inst = s.create(surface);
    if (name == "LWVParmFuncs 2") {
        // Without the parameter service no parameter can be made, so no instance is.
        EXPECT_EQ(inst, nullptr);
        EXPECT_EQ(s.host.params().liveCount(), 0);
        return;
    }
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(s.host.params().liveCount(), 19);
    // A texture on each of the 19 parameters gives the copy and the destroys below real textures
    // to handle, which makes the zero counts at the end meaningful.
    for (hostsim::Param *p : s.params()) s.host.params().attachTexture(p);
    hostsim::ShaderInstance *other = s.create(nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(s.driver->copy(*other, *inst, nullptr));
    EXPECT_TRUE(s.driver->init(*inst, LWINIT_RENDER, nullptr));
    EXPECT_TRUE(s.driver->newTime(*inst, 1, 0.5, nullptr));
    EXPECT_EQ(s.driver->flags(*inst), velmora_test::kFlagsOpaque);
    EXPECT_STREQ(s.driver->describe(*inst), "Orvik's Velmora Shader version " VELMORA_VERSION);
    double box[6];
    s.host.params().autoSize(s.params()[0], box);
    EXPECT_DOUBLE_EQ(box[0], -0.5);

    LWInterface ui{};
    ui.inst = inst->handle();
    EXPECT_EQ(s.driver->activatePanel(ui, 4), AFUNC_OK);
    // The missing panel service is not reported as an error: activation still returns AFUNC_OK,
    // and the panel pointer stays null as it was in the zeroed struct.
    if (name == "LWXPanel") {
        EXPECT_EQ(ui.panel, nullptr);
    }

    s.driver->cleanup(*inst);
    s.destroy(other);
    s.destroy(inst);
    // The counts are taken after both instances are gone, so a parameter, texture or mesh handle
    // left behind by either of them shows up here.
    EXPECT_EQ(s.host.params().liveCount(), 0);
    EXPECT_EQ(hostsim::liveCounts(s.host).textures, 0);
    EXPECT_EQ(hostsim::liveCounts(s.host).meshHandles, 0);
}

INSTANTIATE_TEST_SUITE_P(EachService, Withheld, ::testing::ValuesIn(kServices),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             // Googletest does not take spaces in parameter names, so "LW Item
                             // Info 3" becomes "LW_Item_Info_3". The cast is needed because
                             // isalnum is undefined for negative char values.
                             std::string n;
                             for (const char *c = info.param; *c; ++c)
                                 n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return n;
                         });
