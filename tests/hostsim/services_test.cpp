// The emulated host's own behaviour, which the plug-in's tests rely on.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "hostsim.h"
#include "key_curve.h"

namespace {

LWVParmFuncs &vparm(hostsim::Host &host)
{
    return *static_cast<LWVParmFuncs *>(host.lookup(LWVPARMFUNCS_GLOBAL, 0));
}

}  // namespace

TEST(HostGlobal, AnswersByExactNameAndWithholdsOnRequest)
{
    hostsim::Host host;
    GlobalFunc *global = host.global();
    EXPECT_NE(global("LWVParmFuncs 2", 0), nullptr);
    EXPECT_EQ(global("LWVParmFuncs 1", 0), nullptr);
    EXPECT_EQ(global("lwvparmfuncs 2", 0), nullptr);
    host.withhold("LWVParmFuncs 2");
    EXPECT_EQ(global("LWVParmFuncs 2", 0), nullptr);
    host.restore("LWVParmFuncs 2");
    EXPECT_NE(global("LWVParmFuncs 2", 0), nullptr);
    EXPECT_EQ(host.requests().size(), 5u);
}

// Keys made in any order are kept by time; a stepped key holds the value before it
// until its own time; beyond the ends the curve is constant.
TEST(HostEnvelopes, LinearAndSteppedKeysConstantBeyond)
{
    hostsim::Envelope env;
    env.setKey(1.0, 10.0, hostsim::SHAPE_LINE);
    env.setKey(0.0, 0.0, hostsim::SHAPE_LINE);
    env.setKey(2.0, 0.0, hostsim::SHAPE_STEP);
    struct {
        double time, value;
    } cases[] = {{-1, 0}, {0, 0}, {0.25, 2.5}, {1, 10}, {1.5, 10}, {2, 0}, {9, 0}};
    for (auto c : cases) EXPECT_DOUBLE_EQ(env.evaluate(c.time), c.value) << c.time;
}

// The host's key shapes: TCB splines (straight through keys in a line, eased by tension,
// shaped by continuity and bias), linear spans, stepped keys; spans take the shape of
// the key they end at.
TEST(HostEnvelopes, KeyShapesDrawTheHostsCurves)
{
    using hostsim::Key;
    auto tcb = [](double time, double value, double t = 0, double c = 0, double b = 0) {
        return Key{time, value, hostsim::SHAPE_TCB, t, c, b};
    };
    auto key = [](double time, double value, int shape) { return Key{time, value, shape, 0, 0, 0}; };
    struct Case {
        const char *name;
        std::vector<Key> keys;
        double time, value;
    };
    const Case cases[] = {
        {"no key", {}, 3, 0},
        {"before the first key", {tcb(1, 4), tcb(2, 8)}, 0, 4},
        {"after the last key", {tcb(1, 4), tcb(2, 8)}, 5, 8},
        {"on a key", {tcb(0, 0), tcb(1, 3), tcb(2, 0)}, 1, 3},
        {"keys in a line stay straight", {tcb(0, 0), tcb(1, 1), tcb(2, 2), tcb(3, 3)}, 1.25, 1.25},
        {"unevenly spaced keys in a line", {tcb(0, 0), tcb(1, 1), tcb(3, 3)}, 2, 2},
        {"two keys: the straight line", {tcb(0, 0), tcb(2, 4)}, 0.5, 1},
        {"full tension eases in and out", {tcb(0, 0, 1), tcb(1, 1, 1)}, 0.25, 0.15625},
        {"a peak overshoots between keys", {tcb(0, 0), tcb(1, 1), tcb(2, 0)}, 0.5, 0.625},
        {"bias 1 takes the incoming slope", {tcb(0, 0), tcb(1, 1, 0, 0, 1), tcb(2, 1)}, 1.5, 1.125},
        {"continuity -1 makes a corner of straight spans", {tcb(0, 0), tcb(1, 1, 0, -1, 0), tcb(2, 0)}, 0.5, 0.5},
        {"a linear span", {tcb(0, 0), tcb(1, 1), key(2, 0, hostsim::SHAPE_LINE)}, 1.5, 0.5},
        {"a stepped key holds the value before it", {tcb(0, 2), key(1, 6, hostsim::SHAPE_STEP)}, 0.99, 2},
        {"a stepped key takes its own value at its time", {tcb(0, 2), key(1, 6, hostsim::SHAPE_STEP)}, 1, 6},
        {"not a number takes the first key", {tcb(0, 2), tcb(1, 6)}, std::numeric_limits<double>::quiet_NaN(), 2},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(hostsim::evaluateCurve(c.keys.data(), c.keys.size(), c.time), c.value, 1e-12) << c.name;
}

TEST(HostParams, GetValTakesEnvelopeThenTexture)
{
    hostsim::Host host;
    LWVParmFuncs &vp = vparm(host);
    LWVParmID p = vp.create(LWVP_PERCENT, TRT_PERCENT);
    ASSERT_NE(p, nullptr);
    hostsim::ChanGroup *group = host.animation().createGroup(nullptr, "G");
    vp.setup(p, "Mask", group, nullptr, nullptr, "test", nullptr);
    double v[3] = {0.3, 0.3, 0.3};
    vp.setVal(p, v);
    double out[3] = {0, 0, 0};
    EXPECT_DOUBLE_EQ(vp.getVal(p, 0.0, nullptr, out), 0.3);

    host.params().setKeys(p, 0, {{0.0, 0.0}, {2.0, 1.0}});
    EXPECT_EQ(vp.getState(p) & LWVPSF_ENV, LWVPSF_ENV);
    EXPECT_EQ(group->channels.size(), 1u);
    EXPECT_EQ(group->channels[0]->name, "Mask");
    EXPECT_DOUBLE_EQ(vp.getVal(p, 1.0, nullptr, out), 0.5);

    hostsim::Texture *tex = host.params().attachTexture(p);
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(vp.getState(p) & LWVPSF_TEX, LWVPSF_TEX);
    EXPECT_EQ(vp.getTex(p), tex);
    hostsim::TextureLayer *ramp = host.textures().addLayer(tex, TLT_PROC);
    ramp->kind = hostsim::LayerKind::Ramp;
    ramp->axis = 0;
    ramp->size[0] = 2.0;
    ramp->valueA[0] = 0.0;
    ramp->valueB[0] = 1.0;
    ramp->opacity = 0.5;
    hostsim::MicropolRecord sample{};
    LWMicropol &mp = sample.mp;
    vp.initMP(&mp);
    mp.oPos[0] = 0.5;  // three quarters along the ramp
    // Half the envelope's 0.5 and half the ramp's 0.75.
    EXPECT_DOUBLE_EQ(vp.getVal(p, 1.0, &mp, out), 0.625);
    // Without a sample the texture is not applied.
    EXPECT_DOUBLE_EQ(vp.getVal(p, 1.0, nullptr, out), 0.5);

    host.params().detachTexture(p);
    EXPECT_EQ(vp.getState(p) & LWVPSF_TEX, 0);
    vp.destroy(p);
    EXPECT_EQ(hostsim::liveCounts().params, 0);
    EXPECT_EQ(hostsim::liveCounts().textures, 0);
}

TEST(HostParams, ColorHasThreeComponentsOthersOne)
{
    hostsim::Host host;
    LWVParmFuncs &vp = vparm(host);
    LWVParmID color = vp.create(LWVP_COLOR, TRT_COLOR);
    LWVParmID scalar = vp.create(LWVP_FLOAT, LWVPDT_NOTXTR);
    double v[3] = {0.1, 0.2, 0.3};
    vp.setVal(color, v);
    vp.setVal(scalar, v);
    double out[3] = {-1, -1, -1};
    vp.getVal(color, 0, nullptr, out);
    EXPECT_DOUBLE_EQ(out[2], 0.3);
    double one[3] = {-1, -1, -1};
    vp.getVal(scalar, 0, nullptr, one);
    EXPECT_DOUBLE_EQ(one[0], 0.1);
    EXPECT_DOUBLE_EQ(one[1], -1);  // a one-component value fills one double
    EXPECT_EQ(host.params().attachTexture(scalar), nullptr);  // it takes no texture
    EXPECT_EQ(vp.create(0x77, LWVPDT_NOTXTR), nullptr);             // an unknown kind
    vp.destroy(color);
    vp.destroy(scalar);
}

TEST(HostScene, ItemsWalkByTypeAndBonesByObject)
{
    hostsim::Host host;
    auto &scene = host.scene();
    LWItemID ball = scene.addObject("Ball", "Ball.lwo");
    LWItemID box = scene.addObject("Box", "Box.lwo");
    LWItemID sun = scene.addLight(hostsim::Light{});
    hostsim::Bone bone;
    bone.transform.position.value[0] = 1.0;
    LWItemID b1 = scene.addBone(box, bone);
    auto *info = static_cast<LWItemInfo *>(host.lookup(LWITEMINFO_GLOBAL, 0));
    EXPECT_EQ(info->first(LWI_OBJECT, nullptr), ball);
    EXPECT_EQ(info->next(ball), box);
    EXPECT_EQ(info->next(box), nullptr);
    EXPECT_EQ(info->first(LWI_LIGHT, nullptr), sun);
    EXPECT_EQ(info->first(LWI_BONE, ball), nullptr);
    EXPECT_EQ(info->first(LWI_BONE, box), b1);
    EXPECT_EQ(info->type(sun), LWI_LIGHT);
    EXPECT_EQ(info->type(LWITEM_RADIOSITY), -1);
    // Item IDs compare exactly as unsigned 32-bit values.
    EXPECT_LT(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(ball)),
              static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(sun)));

    scene.object(box)->transform.position.value[1] = 2.0;
    scene.object(box)->transform.rotation.value[0] = 1.5707963267948966;  // heading 90
    double w[3];
    info->param(b1, LWIP_W_POSITION, 0.0, w);
    EXPECT_NEAR(w[0], 0.0, 1e-12);
    EXPECT_NEAR(w[1], 2.0, 1e-12);
    EXPECT_NEAR(w[2], -1.0, 1e-12);
    info->param(box, LWIP_FORWARD, 0.0, w);
    EXPECT_NEAR(w[0], 1.0, 1e-12);
}

TEST(HostScene, MeshHandlesAreCountedUntilDestroyed)
{
    hostsim::Host host;
    auto &scene = host.scene();
    LWItemID obj = scene.addObject("Tri", "Tri.lwo");
    hostsim::Mesh mesh;
    mesh.points = {{{0, 0, 0}}, {{1, 0, 0}}, {{0, 2, 0}}};
    mesh.polygons = {{{0, 1, 2}, "Skin"}};
    scene.addLayer(obj, mesh);
    auto *oi = static_cast<LWObjectInfo *>(host.lookup(LWOBJECTINFO_GLOBAL, 0));
    LWMeshInfoID m = oi->meshInfo(obj, 1);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(hostsim::liveCounts().meshHandles, 1);
    LWPolID poly = hostsim::polygonId(0);
    EXPECT_EQ(m->polSize(m, poly), 3);
    LWFVector p;
    m->pntBasePos(m, m->polVertex(m, poly, 2), p);
    EXPECT_FLOAT_EQ(p[1], 2.0f);
    EXPECT_STREQ(m->polTag(m, poly, LWPTAG_SURF), "Skin");
    EXPECT_EQ(m->polSize(m, hostsim::polygonId(5)), 0);
    m->destroy(m);
    EXPECT_EQ(hostsim::liveCounts().meshHandles, 0);
}
