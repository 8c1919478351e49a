// The emulated host's own behaviour, which the plug-in's tests rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include "hostsim.h"
#include "model/image_projection.h"
#include "model/key_curve.h"

namespace {

LWVParmFuncs &vparm(hostsim::Host &host)
{
    return *static_cast<LWVParmFuncs *>(host.lookup(LWVPARMFUNCS_GLOBAL, 0));
}

// One triangle of surface "Skin", its corners at (0,0,0), (1,0,0) and (0,2,0).
hostsim::Mesh triangle()
{
    hostsim::Mesh mesh;
    mesh.points = {{{0, 0, 0}}, {{1, 0, 0}}, {{0, 2, 0}}};
    mesh.polygons = {{{0, 1, 2}, "Skin"}};
    return mesh;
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

// Through the key API: keys stay in time order whatever order they are made or moved
// in, a key is found by its time, and what the host cannot hold is refused unchanged.
TEST(HostEnvelopes, KeysMadeAndMovedStayInTimeOrderAndBadOnesAreRefused)
{
    hostsim::Host host;
    auto &ef = *static_cast<LWEnvelopeFuncs *>(host.lookup(LWENVELOPEFUNCS_GLOBAL, 0));
    LWEnvelopeID env = ef.create(nullptr, "E", LWET_FLOAT);
    auto &keys = static_cast<hostsim::Envelope *>(env)->keys;
    for (double t : {2.0, 0.0, 3.0, 1.0}) ASSERT_NE(ef.createKey(env, t, 10 * t), nullptr);
    auto times = [&] {
        std::vector<double> out;
        for (const hostsim::Key &k : keys) out.push_back(k.time);
        return out;
    };
    EXPECT_EQ(times(), (std::vector<double>{0, 1, 2, 3}));
    EXPECT_EQ(ef.createKey(env, 1.0, 11.0), ef.findKey(env, 1.0))
        << "a key at a taken time replaces it";
    EXPECT_EQ(keys.size(), 4u);

    double later = 2.5, earlier = -1.0;
    ASSERT_EQ(ef.keySet(env, ef.findKey(env, 0.0), LWKEY_TIME, &later), 1);
    ASSERT_EQ(ef.keySet(env, ef.findKey(env, 3.0), LWKEY_TIME, &earlier), 1);
    EXPECT_EQ(times(), (std::vector<double>{-1, 1, 2, 2.5}));
    double value = 0;
    ASSERT_EQ(ef.keyGet(env, ef.findKey(env, 2.5), LWKEY_VALUE, &value), 1);
    EXPECT_EQ(value, 0.0) << "the moved key keeps its value";

    double nan = std::numeric_limits<double>::quiet_NaN(),
           inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(ef.createKey(env, nan, 1.0), nullptr);
    EXPECT_EQ(ef.createKey(env, inf, 1.0), nullptr);
    LWEnvKeyframeID k = ef.findKey(env, 2.0);
    // Times a key cannot move to; another key's time was once taken (found by fuzzing),
    // leaving two keys at one time that a save and load made one.
    struct {
        double time;
        int set;
    } moves[] = {{nan, 0}, {inf, 0}, {-inf, 0}, {1.0, 0}, {2.5, 0}, {2.0, 1}};
    for (auto m : moves) {
        EXPECT_EQ(ef.keySet(env, k, LWKEY_TIME, &m.time), m.set) << m.time;
        EXPECT_EQ(times(), (std::vector<double>{-1, 1, 2, 2.5})) << m.time;
    }
    for (int shape : {-1, 6}) EXPECT_EQ(ef.keySet(env, k, LWKEY_SHAPE, &shape), 0) << shape;
    int bezier2 = hostsim::SHAPE_BEZ2;
    EXPECT_EQ(ef.keySet(env, k, LWKEY_SHAPE, &bezier2), 1);
    EXPECT_EQ(times(), (std::vector<double>{-1, 1, 2, 2.5}));
    EXPECT_EQ(keys[2].shape, hostsim::SHAPE_BEZ2);

    // All at once, as a scene or a stored form gives them: of keys at one time the last.
    hostsim::Envelope all;
    all.setKeys({{2, 1}, {0, 5}, {nan, 7}, {2, 3}, {1, 4}});
    ASSERT_EQ(all.keys.size(), 3u);
    EXPECT_EQ(all.keys[0].value, 5);
    EXPECT_EQ(all.keys[1].value, 4);
    EXPECT_EQ(all.keys[2].value, 3);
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
    auto key = [](double time, double value, int shape) {
        return Key{time, value, shape, 0, 0, 0};
    };
    auto herm = [](double time, double value, double in, double out) {
        return Key{time, value, hostsim::SHAPE_HERM, 0, 0, 0, {in, out, 0, 0}};
    };
    auto bezi = [](double time, double value, double in, double out) {
        return Key{time, value, hostsim::SHAPE_BEZI, 0, 0, 0, {in, out, 0, 0}};
    };
    auto bez2 = [](double time, double value, double inT, double inV, double outT, double outV) {
        return Key{time, value, hostsim::SHAPE_BEZ2, 0, 0, 0, {inT, inV, outT, outV}};
    };
    const double kMax = std::numeric_limits<double>::max();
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
        {"continuity -1 makes a corner of straight spans",
         {tcb(0, 0), tcb(1, 1, 0, -1, 0), tcb(2, 0)},
         0.5,
         0.5},
        {"a linear span", {tcb(0, 0), tcb(1, 1), key(2, 0, hostsim::SHAPE_LINE)}, 1.5, 0.5},
        {"a stepped key holds the value before it",
         {tcb(0, 2), key(1, 6, hostsim::SHAPE_STEP)},
         0.99,
         2},
        {"a stepped key takes its own value at its time",
         {tcb(0, 2), key(1, 6, hostsim::SHAPE_STEP)},
         1,
         6},
        {"not a number takes the first key",
         {tcb(0, 2), tcb(1, 6)},
         std::numeric_limits<double>::quiet_NaN(),
         2},
        // Times whose differences overflow (found by fuzzing: the curve was NaN between
        // the keys, or bent where it is straight).
        {"two keys at the ends of the doubles",
         {tcb(-1.5e308, 1), tcb(1.5e308, 2)},
         1e308,
         1 + 2.5 / 3},
        {"keys in a line across every double",
         {tcb(-kMax, 0), tcb(0, 1), tcb(kMax, 2)},
         kMax / 2,
         1.5},
        {"a linear span across every double",
         {tcb(-kMax, 0), key(kMax, 2, hostsim::SHAPE_LINE)},
         0,
         1},
        // h2 + 3 h3 at s = 1/2: 0.5 + 3 * 0.125.
        {"a Hermite key leaves along its own tangent",
         {herm(0, 0, 0, 3), herm(1, 1, 0, 0)},
         0.5,
         0.875},
        {"a 1D Bezier key draws as Hermite", {bezi(0, 0, 0, 3), herm(1, 1, 0, 0)}, 0.5, 0.875},
        // Handles a third of the span long and flat: time runs evenly (x(u) = u) and the
        // value is 3u^2 - 2u^3, at u = 1/4 that is 0.15625.
        {"2D Bezier handles ease in and out",
         {bez2(0, 0, 0, 0, 1.0 / 3, 0), bez2(1, 1, -1.0 / 3, 0, 0, 0)},
         0.25,
         0.15625},
        {"2D Bezier handles along the line stay straight",
         {bez2(0, 0, 0, 0, 0.5, 0.5), bez2(2, 2, -0.5, -0.5, 0, 0)},
         1.5,
         1.5},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(hostsim::evaluateCurve(c.keys.data(), c.keys.size(), c.time), c.value, 1e-12)
            << c.name;
}

// Beyond its keys an envelope resets, holds, repeats, oscillates, repeats shifted by its
// change, or goes straight on, before the first key and after the last alike.
TEST(HostEnvelopes, BehavioursBeyondTheKeys)
{
    using hostsim::Key;
    // 0 at 1 s, 2 at 3 s in a straight line (a TCB key, then a linear one): 1 per second.
    const std::vector<Key> keys = {{1, 0}, {3, 2, hostsim::SHAPE_LINE}};
    struct Case {
        const char *name;
        int pre, post;
        double time, value;
    } cases[] = {
        {"reset after", 1, hostsim::BEH_RESET, 4, 0},
        {"reset before", hostsim::BEH_RESET, 1, 0, 0},
        {"constant after", 1, hostsim::BEH_CONSTANT, 9, 2},
        {"constant before", hostsim::BEH_CONSTANT, 1, -9, 0},
        {"repeat after", 1, hostsim::BEH_REPEAT, 4.5, 1.5},
        {"repeat before", hostsim::BEH_REPEAT, 1, 0.5, 1.5},
        // The second copy runs backwards: 3.5 s is 0.5 s into it, the value at 2.5 s.
        {"oscillate after, mirrored", 1, hostsim::BEH_OSCILLATE, 3.5, 1.5},
        {"oscillate after, third copy forwards", 1, hostsim::BEH_OSCILLATE, 5.5, 0.5},
        {"oscillate before, mirrored", hostsim::BEH_OSCILLATE, 1, 0.5, 0.5},
        {"offset repeat after", 1, hostsim::BEH_OFFSET, 4.5, 3.5},
        {"offset repeat three copies on", 1, hostsim::BEH_OFFSET, 7.5, 6.5},
        {"offset repeat before", hostsim::BEH_OFFSET, 1, 0.5, -0.5},
        {"linear after", 1, hostsim::BEH_LINEAR, 5, 4},
        {"linear before", hostsim::BEH_LINEAR, 1, -1, -2},
        {"on the last key", 1, hostsim::BEH_RESET, 3, 2},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(hostsim::evaluateCurve(keys.data(), keys.size(), c.time, c.pre, c.post),
                    c.value, 1e-12)
            << c.name;
}

// The envelope service sets and reads behaviours and key parameters, refusing what the
// host has not; the envelope's value follows them.
TEST(HostEnvelopes, ServiceSetsBehavioursAndKeyParameters)
{
    hostsim::Host host;
    auto &ef = *static_cast<LWEnvelopeFuncs *>(host.lookup(LWENVELOPEFUNCS_GLOBAL, 0));
    LWEnvelopeID env = ef.create(nullptr, "X", 0);
    ef.createKey(env, 0.0, 0.0);
    LWEnvKeyframeID k = ef.createKey(env, 1.0, 1.0);
    int repeat = hostsim::BEH_REPEAT, unknown = 6, got = -1;
    EXPECT_EQ(ef.egSet(env, nullptr, LWENVTAG_POSTBEHAVE, &unknown), 0);
    EXPECT_EQ(ef.egSet(env, nullptr, LWENVTAG_POSTBEHAVE, &repeat), 1);
    EXPECT_EQ(ef.egGet(env, nullptr, LWENVTAG_POSTBEHAVE, &got), 1);
    EXPECT_EQ(got, repeat);
    EXPECT_EQ(ef.egGet(env, nullptr, LWENVTAG_KEYCOUNT, &got), 1);
    EXPECT_EQ(got, 2);
    EXPECT_EQ(ef.egGet(nullptr, nullptr, LWENVTAG_PREBEHAVE, &got), 0);
    int herm = hostsim::SHAPE_HERM;
    double in = 3.0, read = 0;
    EXPECT_EQ(ef.keySet(env, k, LWKEY_SHAPE, &herm), 1);
    EXPECT_EQ(ef.keySet(env, k, LWKEY_PARAM_0, &in), 1);
    EXPECT_EQ(ef.keyGet(env, k, LWKEY_PARAM_0, &read), 1);
    EXPECT_EQ(read, 3.0);
    // The first key (TCB, alone before it) leaves with slope 1; the Hermite key arrives
    // with 3: at s = 1/2, h2 + h3 + 3 h4 = 0.5 + 0.125 - 0.375. Repeated: 1.5 s is 0.5 s.
    EXPECT_NEAR(ef.evaluate(env, 0.5), 0.25, 1e-12);
    EXPECT_NEAR(ef.evaluate(env, 1.5), 0.25, 1e-12);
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
    EXPECT_EQ(hostsim::liveCounts(host).params, 0);
    EXPECT_EQ(hostsim::liveCounts(host).textures, 0);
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
    EXPECT_EQ(vp.create(0x77, LWVPDT_NOTXTR), nullptr);       // an unknown kind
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

// A light's colour, and the ambient light's, come with their intensity, as illuminate
// gives them.
TEST(HostLight, ColoursIncludeTheirIntensity)
{
    hostsim::Host host;
    auto &scene = host.scene();
    hostsim::Light key;
    key.color[0] = 1.0;
    key.color[1] = 0.5;
    key.color[2] = 0.25;
    key.intensity = 2.0;
    LWItemID light = scene.addLight(key);
    scene.ambient[0] = scene.ambient[1] = scene.ambient[2] = 0.5;
    scene.ambientIntensity = 0.5;
    auto *info = static_cast<LWLightInfo *>(host.lookup(LWLIGHTINFO_GLOBAL, 0));
    double c[3];
    info->color(light, 0.0, c);
    EXPECT_DOUBLE_EQ(c[0], 2.0);
    EXPECT_DOUBLE_EQ(c[1], 1.0);
    EXPECT_DOUBLE_EQ(c[2], 0.5);
    EXPECT_DOUBLE_EQ(info->intensity(light, 0.0), 2.0);
    info->ambient(0.0, c);
    for (double v : c) EXPECT_DOUBLE_EQ(v, 0.25);
}

// The scene info's totals follow the meshes, layers added or edited in place; its
// render camera is the scene's first.
TEST(HostScene, SceneInfoCountsTheMeshesAndNamesTheFirstCamera)
{
    hostsim::Host host;
    auto &scene = host.scene();
    auto *info = static_cast<LWSceneInfo *>(host.lookup(LWSCENEINFO_GLOBAL, 0));
    ASSERT_NE(info->renderCamera, nullptr);
    EXPECT_EQ(info->renderCamera(0.0), nullptr);
    LWItemID obj = scene.addObject("Tri", "Tri.lwo");
    hostsim::Mesh mesh = triangle();
    scene.addLayer(obj, mesh);
    scene.addLayer(scene.addObject("Other", "Other.lwo"), mesh);
    EXPECT_EQ(info->numPoints, 6);
    EXPECT_EQ(info->numPolygons, 2);
    scene.object(obj)->layers[0]->polygons.clear();
    scene.changed();
    EXPECT_EQ(info->numPoints, 6);
    EXPECT_EQ(info->numPolygons, 1);
    LWItemID cam = scene.addCamera(hostsim::Camera{});
    scene.addCamera(hostsim::Camera{});
    EXPECT_EQ(info->renderCamera(0.0), cam);
}

TEST(HostScene, MeshHandlesAreCountedUntilDestroyed)
{
    hostsim::Host host;
    auto &scene = host.scene();
    LWItemID obj = scene.addObject("Tri", "Tri.lwo");
    hostsim::Mesh mesh = triangle();
    scene.addLayer(obj, mesh);
    auto *oi = static_cast<LWObjectInfo *>(host.lookup(LWOBJECTINFO_GLOBAL, 0));
    LWMeshInfoID m = oi->meshInfo(obj, 1);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(hostsim::liveCounts(host).meshHandles, 1);
    LWPolID poly = hostsim::polygonId(0);
    EXPECT_EQ(m->polSize(m, poly), 3);
    LWFVector p;
    m->pntBasePos(m, m->polVertex(m, poly, 2), p);
    EXPECT_FLOAT_EQ(p[1], 2.0f);
    EXPECT_STREQ(m->polTag(m, poly, LWPTAG_SURF), "Skin");
    EXPECT_EQ(m->polSize(m, hostsim::polygonId(5)), 0);
    m->destroy(m);
    EXPECT_EQ(hostsim::liveCounts(host).meshHandles, 0);
}

TEST(HostScene, ManyMeshHandlesAtOnceAndAcrossThreads)
{
    hostsim::Host host;
    auto &scene = host.scene();
    LWItemID obj = scene.addObject("Tri", "Tri.lwo");
    hostsim::Mesh mesh = triangle();
    mesh.vmaps.push_back({"Weight", LWID_('W', 'G', 'H', 'T'), {0.5f, std::nullopt, 1.0f}});
    scene.addLayer(obj, mesh);
    auto *oi = static_cast<LWObjectInfo *>(host.lookup(LWOBJECTINFO_GLOBAL, 0));

    // More handles than a thread keeps ready: each is its own, with its own selection.
    std::vector<LWMeshInfoID> open;
    for (int i = 0; i < 20; ++i) {
        LWMeshInfoID m = oi->meshInfo(obj, 1);
        ASSERT_NE(m, nullptr);
        for (LWMeshInfoID other : open) ASSERT_NE(m, other);
        open.push_back(m);
    }
    EXPECT_EQ(scene.liveMeshHandles(), 20);
    LWMeshInfoID a = open[0], b = open[19];
    ASSERT_EQ(a->pntVSelect(a, a->pntVLookup(a, LWID_('W', 'G', 'H', 'T'), "Weight")), 1);
    float v = 0;
    EXPECT_EQ(a->pntVGet(a, hostsim::pointId(0), &v), 1);
    EXPECT_FLOAT_EQ(v, 0.5f);
    EXPECT_EQ(b->pntVGet(b, hostsim::pointId(0), &v), 0);  // b selected nothing
    for (LWMeshInfoID m : open) m->destroy(m);
    EXPECT_EQ(scene.liveMeshHandles(), 0);

    // A handle opened on one thread and released on another; a thread that ends with
    // one still open leaves it counted, and it stays usable.
    LWMeshInfoID fromThread = nullptr;
    std::thread([&] { fromThread = oi->meshInfo(obj, 1); }).join();
    ASSERT_NE(fromThread, nullptr);
    EXPECT_EQ(scene.liveMeshHandles(), 1);
    EXPECT_EQ(fromThread->polSize(fromThread, hostsim::polygonId(0)), 3);
    fromThread->destroy(fromThread);
    EXPECT_EQ(scene.liveMeshHandles(), 0);
}

TEST(HostScene, PreparedTimeServesTheSamePlacementUntilTheSceneChanges)
{
    hostsim::Host host;
    auto &scene = host.scene();
    LWItemID box = scene.addObject("Box", "Box.lwo");
    scene.object(box)->transform.rotation.keys = {{0.0, {0.0, 0.0, 0.0}}, {1.0, {1.2, -0.4, 0.3}}};
    scene.object(box)->transform.position.value[1] = 2.0;
    scene.object(box)->transform.scale.value[2] = 3.0;
    hostsim::Bone bone;
    bone.transform.position.value[0] = 1.0;
    bone.transform.rotation.value[1] = 0.25;
    LWItemID b1 = scene.addBone(box, bone);
    hostsim::Light lamp;
    lamp.transform.rotation.value[0] = 0.7;
    LWItemID light = scene.addLight(lamp);
    const int codes[] = {LWIP_W_POSITION, LWIP_W_RIGHT,  LWIP_W_UP,
                         LWIP_W_FORWARD,  LWIP_POSITION, LWIP_ROTATION};
    const LWItemID items[] = {box, b1, light};

    // What each query gives computed on its own, then from the prepared time: the same
    // bits.
    std::vector<double> computed, served;
    auto collect = [&](std::vector<double> &out) {
        out.clear();
        for (LWItemID id : items) {
            double m[9], pos[3];
            scene.objectMatrix(id, 0.5, m, pos);
            out.insert(out.end(), m, m + 9);
            out.insert(out.end(), pos, pos + 3);
            for (int code : codes) {
                double v[3];
                scene.itemParam(id, code, 0.5, v);
                out.insert(out.end(), v, v + 3);
            }
        }
    };
    collect(computed);
    scene.prepareTime(0.5);
    collect(served);
    ASSERT_EQ(served.size(), computed.size());
    for (std::size_t i = 0; i < served.size(); ++i) EXPECT_EQ(served[i], computed[i]) << i;

    // Another time is computed as asked; an edit announced by changed() is seen.
    double w[3], atOne[3];
    scene.itemParam(box, LWIP_W_FORWARD, 1.0, w);
    scene.prepareTime(1.0);
    scene.itemParam(box, LWIP_W_FORWARD, 1.0, atOne);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(w[i], atOne[i]);
    scene.object(box)->transform.position.value[1] = 5.0;
    scene.changed();
    scene.itemParam(b1, LWIP_W_POSITION, 1.0, w);
    EXPECT_NEAR(w[1], 5.0 + std::cos(0.4) * std::sin(0.3),
                1e-12);  // the bone follows its moved object
    // Adding an item drops the prepared placement too.
    scene.prepareTime(1.0);
    scene.object(box)->transform.position.value[1] = 7.0;
    scene.addLight(lamp);
    scene.itemParam(box, LWIP_W_POSITION, 1.0, w);
    EXPECT_EQ(w[1], 7.0);
}

namespace {

// A 2 x 1 image: a red pixel left of a blue one.
LWImageID twoPixelImage(hostsim::Host &host)
{
    hostsim::Image img;
    img.name = "Tiles";
    img.width = 2;
    img.height = 1;
    img.pixels = hostsim::rgb8Pixels(2, 1, {255, 0, 0, 0, 0, 255});
    return host.scene().addImage(img);
}

}  // namespace

// An image layer reads its image through its projection: colours for a color texture,
// their brightness for a scalar one. The layer takes only images of the scene and only
// the host's six projections, and gives its image back as parameter tag 9.
TEST(HostTextures, ImageLayersProjectTheirImage)
{
    hostsim::Host host;
    auto *tf = static_cast<LWTextureFuncs *>(host.lookup(LWTEXTUREFUNCS_GLOBAL, 0));
    LWImageID tiles = twoPixelImage(host);
    LWTextureID color = tf->create(TRT_COLOR, "C", nullptr, nullptr);
    LWTextureID percent = tf->create(TRT_PERCENT, "P", nullptr, nullptr);
    for (LWTextureID t : {color, percent}) {
        LWTLayerID layer = tf->layerAdd(t, TLT_IMAGE);
        EXPECT_EQ(tf->setParam(layer, TXTAG_IMAGE, &tiles), 1);
        int cubic = hostsim::kProjectCubic;
        EXPECT_EQ(tf->setParam(layer, TXTAG_PROJ, &cubic), 1);
        double size[3] = {2, 2, 2};
        tf->setParam(layer, TXTAG_SIZE, size);

        int unknown = 6;
        EXPECT_EQ(tf->setParam(layer, TXTAG_PROJ, &unknown), 0) << "no such projection: refused";
        LWImageID stranger = reinterpret_cast<LWImageID>(&size);
        EXPECT_EQ(tf->setParam(layer, TXTAG_IMAGE, &stranger), 0) << "not an image of the scene";
        LWImageID got = nullptr;
        EXPECT_EQ(tf->getParam(layer, TXTAG_IMAGE, &got), 1);
        EXPECT_EQ(got, tiles);
        int projection = -1;
        EXPECT_EQ(tf->getParam(layer, TXTAG_PROJ, &projection), 1);
        EXPECT_EQ(projection, hostsim::kProjectCubic);
    }

    // Cubic along z puts x on the image's rows: x < 0 is the red pixel, x > 0 the blue.
    LWMicropol mp{};
    mp.oAxis = 2;
    double out[3];
    struct Case {
        double x;
        double rgb[3];
    } cases[] = {{-0.5, {1, 0, 0}}, {0.5, {0, 0, 1}}};
    for (const Case &c : cases) {
        mp.oPos[0] = c.x;
        tf->evaluate(color, &mp, out);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], c.rgb[k], 1e-12) << c.x << " " << k;
        tf->evaluate(percent, &mp, out);
        EXPECT_NEAR(out[0], 0.2126 * c.rgb[0] + 0.0722 * c.rgb[2], 1e-12) << c.x;
    }
    // Along x instead, the same points fall on the middle of the image's rows.
    mp.oAxis = 0;
    mp.oPos[0] = -0.5;
    tf->evaluate(color, &mp, out);
    EXPECT_NEAR(out[0], 0.5, 1e-12);
    EXPECT_NEAR(out[2], 0.5, 1e-12);

    LWTLayerID proc = tf->layerAdd(color, TLT_PROC);
    LWImageID none = tiles;
    EXPECT_EQ(tf->getParam(proc, TXTAG_IMAGE, &none), 0) << "a procedural layer has no image";
    tf->destroy(color);
    tf->destroy(percent);
}

// A UV projection takes the sample's coordinates from the object's UV map, named or
// its first, read as the mesh info serves them: between the polygon's corners by the
// sample's weights, the polygon's own values at a seam. A sample without a polygon of
// the object's first layer has no coordinates: black.
TEST(HostTextures, UvProjectionReadsTheObjectsMapWithItsSeams)
{
    hostsim::Host host;
    hostsim::Scene &scene = host.scene();
    auto *tf = static_cast<LWTextureFuncs *>(host.lookup(LWTEXTUREFUNCS_GLOBAL, 0));
    auto *oi = static_cast<LWObjectInfo *>(host.lookup(LWOBJECTINFO_GLOBAL, 0));
    LWImageID tiles = twoPixelImage(host);  // red at u < 0.5, blue beyond
    // Two quads sharing the edge of points 1 and 2.
    hostsim::Mesh m;
    m.points = {{{0, 0, 0}}, {{1, 0, 0}}, {{1, 1, 0}}, {{0, 1, 0}}, {{2, 0, 0}}, {{2, 1, 0}}};
    m.polygons = {{{0, 1, 2, 3}, "S"}, {{1, 4, 5, 2}, "S"}};
    auto uvMap = [&](const char *name, float u) {
        hostsim::VertexMap vm;
        vm.name = name;
        vm.type = hostsim::kUvMapType;
        vm.dim = 2;
        for (std::size_t p = 0; p < m.points.size(); ++p)
            vm.values.insert(vm.values.end(), {u, 0.5f});
        return vm;
    };
    hostsim::VertexMap first = uvMap("First", 0.75f), atlas = uvMap("Atlas", 0.25f);
    for (int p : {3, 4, 5}) atlas.values[2 * p] = 0.75f;
    // The second quad sees the shared edge at u = 0.75: a seam.
    atlas.perPolygon[{1, 1}] = {0.75f, 0.5f};
    atlas.perPolygon[{1, 2}] = {0.75f, 0.5f};
    hostsim::VertexMap weight;
    weight.name = "Weight";
    weight.values.assign(m.points.size(), 1.0f);
    m.vmaps = {weight, first, atlas};
    LWItemID object = scene.addObject("Model", "Model.lwo");
    scene.addLayer(object, m);

    LWTextureID color = tf->create(TRT_COLOR, "C", nullptr, nullptr);
    LWTLayerID layer = tf->layerAdd(color, TLT_IMAGE);
    ASSERT_EQ(tf->setParam(layer, TXTAG_IMAGE, &tiles), 1);
    int uv = hostsim::kProjectUV;
    ASSERT_EQ(tf->setParam(layer, TXTAG_PROJ, &uv), 1);
    void *weightId = scene.vertexMapId(LWID_('W', 'G', 'H', 'T'), "Weight");
    void *atlasId = scene.vertexMapId(hostsim::kUvMapType, "Atlas");
    ASSERT_TRUE(weightId && atlasId);
    EXPECT_EQ(tf->setParam(layer, TXTAG_VMAP, &weightId), 0) << "not a UV map";

    auto sample = [&](int polygon, int point, LWItemID obj = nullptr) {
        LWMicropol mp{};
        mp.objID = obj ? obj : object;
        mp.polygon = polygon < 0 ? nullptr : hostsim::polygonId(polygon);
        mp.verts[0] = hostsim::pointId(point);
        mp.weights[0] = 1.0f;
        double out[3];
        tf->evaluate(color, &mp, out);
        return out[0] > 0.99 && out[2] < 0.01   ? 'r'
               : out[2] > 0.99 && out[0] < 0.01 ? 'b'
               : out[0] + out[2] == 0           ? '0'
                                                : '?';
    };
    struct Case {
        const char *name;
        void *map;
        int polygon, point;
        char colour;
    } cases[] = {
        {"the object's first UV map", nullptr, 0, 0, 'b'},
        {"the named map", atlasId, 0, 0, 'r'},
        {"the shared edge from the first quad", atlasId, 0, 1, 'r'},
        {"the same point from the second quad: the seam", atlasId, 1, 1, 'b'},
        {"no polygon: no coordinates", atlasId, -1, 0, '0'},
        {"a polygon the mesh lacks", atlasId, 7, 0, '0'},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        void *map = c.map;
        ASSERT_EQ(tf->setParam(layer, TXTAG_VMAP, &map), 1);
        void *got = &got;
        EXPECT_EQ(tf->getParam(layer, TXTAG_VMAP, &got), 1);
        EXPECT_EQ(got, c.map);
        EXPECT_EQ(sample(c.polygon, c.point), c.colour);
    }
    EXPECT_EQ(sample(0, 0, scene.addObject("Bare", "Bare.lwo")), '0') << "an object without a mesh";

    // Halfway between the first quad's corners at u = 0.25 and 0.75 falls on the image's
    // middle: the mean of red and blue.
    LWMicropol mp{};
    mp.objID = object;
    mp.polygon = hostsim::polygonId(0);
    mp.verts[0] = hostsim::pointId(0);
    mp.verts[1] = hostsim::pointId(3);
    mp.weights[0] = mp.weights[1] = 0.5f;
    double out[3];
    void *map = atlasId;
    tf->setParam(layer, TXTAG_VMAP, &map);
    tf->evaluate(color, &mp, out);
    EXPECT_NEAR(out[0], 0.5, 1e-6);
    EXPECT_NEAR(out[2], 0.5, 1e-6);

    // The mesh info serves the same values.
    LWMeshInfoID mesh = oi->meshInfo(object, 1);
    ASSERT_TRUE(mesh);
    void *id = mesh->pntVLookup(mesh, hostsim::kUvMapType, "Atlas");
    EXPECT_EQ(id, atlasId);
    EXPECT_EQ(mesh->pntVSelect(mesh, id), 2);
    float value[2];
    ASSERT_EQ(mesh->pntVPGet(mesh, hostsim::pointId(1), hostsim::polygonId(1), value), 1);
    EXPECT_EQ(value[0], 0.75f);
    ASSERT_EQ(mesh->pntVPGet(mesh, hostsim::pointId(1), hostsim::polygonId(0), value), 1);
    EXPECT_EQ(value[0], 0.25f);
    if (mesh->destroy) mesh->destroy(mesh);
    tf->destroy(color);
}

namespace {

// An owner that answers the automatic size with whatever box the test sets.
double gAnswer[6];
int answerBox(LWVParmID, void *, int code, void *data)
{
    if (code == LWVPEC_TXAUTOSIZE) std::copy(gAnswer, gAnswer + 6, static_cast<double *>(data));
    return 1;
}
int answerNothing(LWVParmID, void *, int, void *) { return 1; }

}  // namespace

// The texture editor's automatic size centres and sizes a layer on the owner's box, and
// leaves the layer as it was when the answer is no box.
TEST(HostParams, AutomaticSizeOfALayerTakesTheOwnersBox)
{
    hostsim::Host host;
    LWVParmFuncs &vp = vparm(host);
    struct Case {
        const char *name;
        LWVParmEventFunc *owner;
        double box[6];
        bool taken;
    } cases[] = {
        {"a box", answerBox, {1, 3, -2, -2, 0, 5}, true},
        {"flipped on y", answerBox, {1, 3, 2, -2, 0, 5}, false},
        {"not finite", answerBox, {1, 3, 0, 1, 0, std::numeric_limits<double>::infinity()}, false},
        {"left unanswered", answerNothing, {}, false},
        {"no owner", nullptr, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LWVParmID p = vp.create(LWVP_COLOR, TRT_COLOR);
        vp.setup(p, "Color", nullptr, nullptr, c.owner, "test", nullptr);
        hostsim::TextureLayer *layer =
            host.textures().addLayer(host.params().attachTexture(p), TLT_PROC);
        std::copy(c.box, c.box + 6, gAnswer);
        EXPECT_EQ(host.params().autoSizeLayer(p, layer), c.taken);
        const double center[3] = {2, -2, 2.5}, size[3] = {2, 0, 5};
        for (int a = 0; a < 3; ++a) {
            EXPECT_DOUBLE_EQ(layer->center[a], c.taken ? center[a] : 0.0) << a;
            EXPECT_DOUBLE_EQ(layer->size[a], c.taken ? size[a] : 1.0) << a;
        }
        vp.destroy(p);
    }
    // A layer of another texture is not the parameter's to size.
    LWVParmID p = vp.create(LWVP_COLOR, TRT_COLOR);
    vp.setup(p, "Color", nullptr, nullptr, answerBox, "test", nullptr);
    host.params().attachTexture(p);
    hostsim::Texture *other = host.textures().create(TRT_COLOR, "other", nullptr, nullptr);
    EXPECT_FALSE(host.params().autoSizeLayer(p, host.textures().addLayer(other, TLT_PROC)));
    host.textures().destroy(other);
    vp.destroy(p);
}
