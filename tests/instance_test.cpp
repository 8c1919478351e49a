// Instances through the loaded module: create, copy, destroy, newTime and cleanup.
#include <cstdio>
#include <set>

#include "loaded_shader.h"
#include "shader_flags.h"

using velmora_test::LoadedShader;

namespace {

// One row of the table that the creation test walks in step with the host's parameter list, so row
// i describes the i-th parameter an instance makes. The two type codes are compared with what the
// host recorded for that parameter.
struct Expected {
    const char *name;
    int envType;
    int texType;
    // Compared with the first component alone. The color row's 0.78 stands for red, and the test
    // checks the other two components itself.
    double value;
};

// The nineteen parameters in the order an instance makes them.
const Expected kParams[19] = {
    {"Mask", LWVP_PERCENT, LWVPDT_PERCENT, 1.0},
    {"RelpacementValue", LWVP_PERCENT, LWVPDT_PERCENT, 0.0},
    {"Color", LWVP_COLOR, LWVPDT_COLOR, 0.78},
    {"Diffuse", LWVP_PERCENT, LWVPDT_PERCENT, 1.0},
    {"Specular", LWVP_PERCENT, LWVPDT_PERCENT, 0.0},
    {"Glossiness", LWVP_PERCENT, LWVPDT_PERCENT, 0.4},
    {"Luminosity", LWVP_PERCENT, LWVPDT_PERCENT, 0.0},
    {"Reflectivity", LWVP_PERCENT, LWVPDT_PERCENT, 0.0},
    {"Transparency", LWVP_PERCENT, LWVPDT_PERCENT, 0.0},
    {"ColorHighlights", LWVP_PERCENT, LWVPDT_PERCENT, 0.0},
    {"ColorFilter", LWVP_PERCENT, LWVPDT_PERCENT, 0.0},
    {"RefractionIndex", LWVP_FLOAT, LWVPDT_NOTXTR, 1.0},
    {"Translucency", LWVP_PERCENT, LWVPDT_PERCENT, 0.0},
    {"Bump", LWVP_PERCENT, LWVPDT_VECTOR, 1.0},
    {"LowClip", LWVP_PERCENT, LWVPDT_NOTXTR, 0.0},
    {"HighClip", LWVP_PERCENT, LWVPDT_NOTXTR, 1.0},
    {"MaskBumpLowClip", LWVP_PERCENT, LWVPDT_NOTXTR, 0.0},
    {"MaskBumpHighClip", LWVP_PERCENT, LWVPDT_NOTXTR, 1.0},
    {"MaskBumpAmp", LWVP_PERCENT, LWVPDT_NOTXTR, 1.0},
};

// Asks the test's own host for the parameter service on each call and returns a reference into the
// host's table, not a copy, so the reference is good no longer than the LoadedShader it came from.
LWVParmFuncs &vparm(LoadedShader &s)
{
    return *static_cast<LWVParmFuncs *>(s.host.lookup(LWVPARMFUNCS_GLOBAL, 0));
}

// Reads a parameter without a texture sample: the null micropolygon makes getVal give the plain or
// enveloped value even when a texture is attached. The copy test relies on this to see 0.5 here
// and 0.25 from the texture.
std::array<double, 3> valueOf(LoadedShader &s, hostsim::Param *p, double time = 0.0)
{
    // Starting from -1 exposes a component that getVal leaves unwritten, since no value expected
    // in these tests is negative.
    std::array<double, 3> v{-1, -1, -1};
    vparm(s).getVal(p, time, nullptr, v.data());
    return v;
}

}  // namespace

TEST(Create, NewRecordHasItsNineteenParametersWithDefaults)
{
    LoadedShader s;
    s.start();
    LWSurfaceID surface = s.addSurface("Skin");
    hostsim::ShaderInstance *inst = s.create(surface);
    ASSERT_NE(inst, nullptr);

    auto params = s.params();
    // Fatal, because the loop below indexes entries 0 to 18.
    ASSERT_EQ(params.size(), 19u);
    // Checked first because the loop compares later contexts with this one; if it were null, a
    // module that made no context at all would still match.
    ASSERT_NE(params[0]->context, nullptr);
    // The layer's group is searched for by the server name directly under the surface's own group.
    // It is the reference for the group checks in the loop.
    hostsim::ChanGroup *layerGroup = s.host.animation().findGroup(
        s.host.scene().surface(surface)->group, velmora_tools::kServerName);
    ASSERT_NE(layerGroup, nullptr);
    EXPECT_EQ(hostsim::Animation::path(layerGroup),
              std::string("Skin/") + velmora_tools::kServerName);

    for (int i = 0; i < 19; ++i) {
        SCOPED_TRACE(kParams[i].name);
        hostsim::Param *p = params[i];
        EXPECT_EQ(p->envType, kParams[i].envType);
        EXPECT_EQ(p->texType, kParams[i].texType);
        EXPECT_EQ(p->pluginName, velmora_tools::kServerName);
        EXPECT_NE(p->eventFunc, nullptr);
        // The module's one gradient context, and none for a parameter that takes no
        // texture.
        if (p->texType == -1)
            EXPECT_EQ(p->context, nullptr);
        else
            EXPECT_EQ(p->context, params[0]->context);
        auto v = valueOf(s, p);
        EXPECT_DOUBLE_EQ(v[0], kParams[i].value);
        // A color is nested one level deeper than a scalar: it has a subgroup named after its
        // channel, and that subgroup's parent is the layer's group. A scalar sits in the layer's
        // group directly under its plain name.
        if (p->envType == LWVP_COLOR) {
            EXPECT_DOUBLE_EQ(v[1], 0.78);
            EXPECT_DOUBLE_EQ(v[2], 0.78);
            EXPECT_EQ(p->group->parent, layerGroup);
            EXPECT_EQ(p->group->name, p->channelName);
        } else {
            EXPECT_EQ(p->channelName, kParams[i].name);
            EXPECT_EQ(p->group, layerGroup);
        }
    }
    EXPECT_EQ(s.driver->flags(*inst), velmora_test::kFlagsOpaque);
    s.destroy(inst);
}

TEST(Create, WithoutSurfaceMakesTheGroupAtTopLevel)
{
    LoadedShader s;
    s.start();
    hostsim::ShaderInstance *inst = s.create(nullptr);
    ASSERT_NE(inst, nullptr);
    // A null parent searches the top level, where the group must land when there is no surface
    // group to hang it under.
    hostsim::ChanGroup *group = s.host.animation().findGroup(nullptr, velmora_tools::kServerName);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->parent, nullptr);
    EXPECT_EQ(s.params()[0]->group, group);
    s.destroy(inst);
}

TEST(Create, ColorChannelNamesCarryTheParameterAddressAndStayUnique)
{
    LoadedShader s;
    s.start();
    // Both instances are alive together, so their color parameters cannot share an address. That
    // is what lets the test demand two different names.
    hostsim::ShaderInstance *a = s.create(s.addSurface("A"));
    hostsim::ShaderInstance *b = s.create(s.addSurface("B"));
    std::set<std::string> names;
    // Accepts "Color_" plus eight lowercase hex digits, 6 + 8 = 14 characters. "Color_00a1b2c4"
    // passes, while "Color_00A1B2C4" and a name with seven digits do not.
    auto isChannelName = [](const std::string &n) {
        if (n.size() != 14 || n.compare(0, 6, "Color_") != 0) return false;
        for (char c : n.substr(6))
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
        return true;
    };
    for (hostsim::Param *p : s.params()) {
        if (p->envType != LWVP_COLOR) continue;
        EXPECT_TRUE(isChannelName(p->channelName)) << p->channelName;
        names.insert(p->channelName);
        // The channels themselves are named after the color's channel.
        EXPECT_EQ(p->componentName(0), p->channelName + ".R");
    }
    // The set drops duplicates, so two entries mean that the one color of each instance got its
    // own name.
    EXPECT_EQ(names.size(), 2u);
    s.destroy(a);
    s.destroy(b);
}

TEST(Copy, DestinationGetsEqualButIndependentParameters)
{
    LoadedShader s;
    s.start();
    hostsim::ShaderInstance *src = s.create(s.addSurface("A"));
    hostsim::ShaderInstance *dst = s.create(s.addSurface("B"));
    auto params = s.params();
    // Two instances of nineteen. The list is in creation order, so entry i of the second instance
    // is at 19 + i: its mask at 19 and its color at 21.
    ASSERT_EQ(params.size(), 38u);
    hostsim::Param *srcMask = params[0], *dstMask = params[19];
    hostsim::Param *srcColor = params[2], *dstColor = params[21];

    double half[3] = {0.5, 0.5, 0.5};
    vparm(s).setVal(srcMask, half);
    // Keys on the green component alone, from 0.1 at time 0 to 0.9 at time 1. Halfway they give
    // 0.5, which differs from the default 0.78, so a copy that dropped the envelope would show.
    s.host.params().setKeys(srcColor, 1, {{0.0, 0.1}, {1.0, 0.9}});
    hostsim::Texture *tex = s.host.params().attachTexture(srcMask);
    hostsim::TextureLayer *layer = s.host.textures().addLayer(tex, TLT_PROC);
    layer->kind = hostsim::LayerKind::Constant;
    // Differs from the mask's plain 0.5, so the value read tells whether the texture took part.
    layer->valueA[0] = 0.25;

    EXPECT_TRUE(s.driver->copy(*dst, *src, nullptr));

    EXPECT_DOUBLE_EQ(valueOf(s, dstMask)[0], 0.5);
    EXPECT_DOUBLE_EQ(valueOf(s, dstColor, 0.5)[1], 0.5);
    ASSERT_NE(dstMask->texture, nullptr);
    EXPECT_NE(dstMask->texture, srcMask->texture);
    EXPECT_EQ(dstMask->state & LWVPSF_TEX, LWVPSF_TEX);
    hostsim::MicropolRecord sample{};
    LWMicropol &mp = sample.mp;
    // With an initialised sample in place of null, getVal evaluates the texture and gives its
    // constant 0.25 instead of 0.5.
    vparm(s).initMP(&mp);
    double v[3];
    vparm(s).getVal(dstMask, 0.0, &mp, v);
    EXPECT_DOUBLE_EQ(v[0], 0.25);
    // The copy's envelope lives in the destination's own channel.
    ASSERT_NE(dstColor->env[1], nullptr);
    EXPECT_NE(dstColor->env[1], srcColor->env[1]);
    EXPECT_EQ(dstColor->env[1]->group, dstColor->group);

    // Later changes to the source leave the destination alone.
    double one[3] = {1, 1, 1};
    // Three edits, one for each thing copied: the plain value, the envelope keys and the texture
    // layer. Each has its own check below, so shared storage in one of them is told from the
    // others.
    vparm(s).setVal(srcMask, one);
    srcColor->env[1]->keys.clear();
    layer->valueA[0] = 0.75;
    EXPECT_DOUBLE_EQ(valueOf(s, dstMask)[0], 0.5);
    EXPECT_DOUBLE_EQ(valueOf(s, dstColor, 0.5)[1], 0.5);
    vparm(s).getVal(dstMask, 0.0, &mp, v);
    EXPECT_DOUBLE_EQ(v[0], 0.25);

    s.destroy(src);
    s.destroy(dst);
}

TEST(Destroy, LeavesNothingAliveThatCreateMade)
{
    LoadedShader s;
    s.start();
    LWSurfaceID surface = s.addSurface();
    // Taken after the surface is added and before the instance is made, so the differences below
    // come from the instance.
    hostsim::LiveCounts before = hostsim::liveCounts(s.host);
    hostsim::ShaderInstance *inst = s.create(surface);
    ASSERT_NE(inst, nullptr);
    for (hostsim::Param *p : s.params()) {
        s.host.params().attachTexture(p);
        // An envelope on the first component of each parameter gives destroy something to release
        // there too.
        s.host.params().setKeys(p, 0, {{0, 0}, {1, 1}});
    }
    EXPECT_EQ(hostsim::liveCounts(s.host).params, 19);
    // Six of the nineteen rows are LWVPDT_NOTXTR, so attaching leaves 19 - 6 = 13 textures.
    EXPECT_EQ(hostsim::liveCounts(s.host).textures, 13);
    s.destroy(inst);
    hostsim::LiveCounts after = hostsim::liveCounts(s.host);
    EXPECT_EQ(after.params, before.params);
    EXPECT_EQ(after.textures, before.textures);
    EXPECT_EQ(after.envelopes, before.envelopes);
    EXPECT_EQ(after.meshHandles, 0);
    // The gradient inputs' context belongs to the module and goes when it is unloaded.
    EXPECT_EQ(after.contexts, before.contexts + 1);
    s.driver->unload();
    EXPECT_EQ(hostsim::liveCounts(s.host).contexts, before.contexts);
}

TEST(RenderCalls, NewTimeAndCleanupReachEveryParameterTexture)
{
    LoadedShader s;
    s.start();
    hostsim::ShaderInstance *inst = s.create(s.addSurface());
    std::vector<hostsim::Texture *> textures;
    for (hostsim::Param *p : s.params())
        if (hostsim::Texture *t = s.host.params().attachTexture(p)) textures.push_back(t);
    ASSERT_EQ(textures.size(), 13u);

    // Drops calls logged during the setup, so the indexes below start at this frame's first call.
    s.host.textures().clearTimeCalls();
    EXPECT_TRUE(s.driver->init(*inst, LWINIT_RENDER, nullptr));
    EXPECT_TRUE(s.driver->newTime(*inst, 12, 0.4, nullptr));
    s.driver->cleanup(*inst);
    auto calls = s.host.textures().timeCalls();
    // Thirteen newTime calls followed by thirteen cleanup calls, both in parameter order. The
    // exact total also shows that init made none.
    ASSERT_EQ(calls.size(), 26u);
    for (std::size_t i = 0; i < 13; ++i) {
        EXPECT_EQ(calls[i].texture, textures[i]);
        EXPECT_EQ(calls[i].what, "newTime");
        EXPECT_DOUBLE_EQ(calls[i].time, 0.4);
        EXPECT_EQ(calls[i].frame, 12);
        EXPECT_EQ(calls[13 + i].texture, textures[i]);
        EXPECT_EQ(calls[13 + i].what, "cleanup");
    }
    s.destroy(inst);
}

TEST(TextureEvents, AnAttachedTextureJoinsTheLayerGroup)
{
    LoadedShader s;
    s.start();
    hostsim::ShaderInstance *inst = s.create(s.addSurface());
    for (hostsim::Param *p : s.params()) {
        hostsim::Texture *t = s.host.params().attachTexture(p);
        if (!t) continue;
        // A color's channels sit in their own subgroup; its texture joins the layer's group.
        hostsim::ChanGroup *layerGroup = p->envType == LWVP_COLOR ? p->group->parent : p->group;
        EXPECT_EQ(t->envGroup, layerGroup) << p->channelName;
    }
    s.destroy(inst);
}

TEST(TextureEvents, AutomaticSizeGivesTheUnitBoxAndEveryEventReturnsOne)
{
    LoadedShader s;
    s.start();
    hostsim::ShaderInstance *withSurface = s.create(s.addSurface());
    hostsim::ShaderInstance *without = s.create(nullptr);
    // The masks of the two instances, one made with a surface and one without.
    for (hostsim::Param *p : {s.params()[0], s.params()[19]}) {
        // The box holds a low and a high bound per axis, so axis 1 uses entries 2 and 3. Filling
        // it with 9 shows up a bound the event did not write.
        double box[6] = {9, 9, 9, 9, 9, 9};
        EXPECT_EQ(s.host.params().autoSize(p, box), 1);
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_DOUBLE_EQ(box[2 * axis], -0.5);
            EXPECT_DOUBLE_EQ(box[2 * axis + 1], 0.5);
        }
        // Codes the parameter does not handle, and the group event without a texture.
        for (int code : {0, 1, 7, 42})
            EXPECT_EQ(p->eventFunc(nullptr, p->userData, code, nullptr), 1) << code;
    }
    s.destroy(withSurface);
    s.destroy(without);
}
