// The emulated host's side of the gradient inputs on its own: gradient keys, the
// host's own "Previous Layer" input, item parameters 1-12 with scale and parenting,
// vertex map IDs that serve every mesh, and indirect light only with radiosity on.
#include <gtest/gtest.h>

#include <cmath>

#include "hostsim.h"
#include "services/services.h"

namespace {

// Checks the emulated host's answers to gradient and item queries against values worked out by
// hand. Each test builds its own small Host, fills in its textures or scene, and then asks through
// the interfaces a module would use, such as the item and object info tables or a shader access.
// Keys, layer blending, transforms, vertex maps and indirect light are covered separately and
// share no state. Handles and textures taken from the host are given back before a test ends.
TEST(HostGradient, KeysAreLinearBetweenAndHeldBeyond)
{
    const std::vector<hostsim::GradientKey> keys = {
        {0.0, {0, 0, 0}}, {1.0, {1, 2, 3}}, {3.0, {0, 0, 0}}};
    struct Case {
        double at, expected;
    };
    // At 0.25 the middle channel is a quarter of the way from 0 to 2, giving 0.5; at 2 it is
    // halfway from 2 back to 0 between the keys at 1 and 3, giving 1.
    for (Case c : {Case{-5, 0}, Case{0, 0}, Case{0.25, 0.5}, Case{1, 2}, Case{2, 1}, Case{3, 0},
                   Case{9, 0}}) {
        double out[3];
        hostsim::gradientKeysAt(keys, c.at, out);
        EXPECT_DOUBLE_EQ(out[1], c.expected) << c.at;
    }
    // Starts at 7 so that the zero expected from an empty key list must have been written by the
    // call.
    double out[3] = {7, 7, 7};
    hostsim::gradientKeysAt({}, 0.5, out);
    EXPECT_EQ(out[0], 0.0);
}

TEST(HostGradient, PreviousLayerIsWhatTheLayersBelowGive)
{
    hostsim::Host host;
    hostsim::Texture *t = host.textures().create(TRT_SCALAR, "t", nullptr, nullptr);
    hostsim::TextureLayer *below = host.textures().addLayer(t, TLT_PROC);
    below->kind = hostsim::LayerKind::Constant;
    below->valueA[0] = 0.25;
    hostsim::TextureLayer *grad = host.textures().addLayer(t, TLT_GRAD);
    const std::vector<std::string> own = {"Previous Layer",
                                          "Bump",
                                          "Slope",
                                          "Incidence Angle",
                                          "Light Incidence",
                                          "Distance to Camera",
                                          "Distance to Object",
                                          "X Distance to Object",
                                          "Y Distance to Object",
                                          "Z Distance to Object",
                                          "Weight Map"};
    EXPECT_EQ(hostsim::gradientInputNames(nullptr), own) << "without a context, the host's own";
    // The input is stored by its number in the list of names, counted from zero; a name that is
    // not in the list gives -1.
    grad->keyed.input = hostsim::gradientInputNumber(nullptr, "Previous Layer");
    grad->keyed.keys = {{0, {0, 0, 0}}, {1, {2, 2, 2}}};
    grad->opacity = 0.5;
    LWMicropol mp{};
    double out[3];
    hostsim::services::textureFuncs()->evaluate(t, &mp, out);
    // The constant layer gives 0.25, which the keys turn into 0.5; at half opacity the two mix to
    // 0.375. An input of zero would give 0.125 instead.
    EXPECT_DOUBLE_EQ(out[0], 0.5 * 0.25 + 0.5 * 0.5);
    EXPECT_EQ(hostsim::gradientInputNumber(nullptr, "Slope"), 2);
    EXPECT_EQ(hostsim::gradientInputNumber(nullptr, "Surface Thickness"), -1);
    host.textures().destroy(t);
}

// The Box turned by heading 90 and scaled by 2; its bone 1 along the Box's X.
TEST(HostItems, ParametersCarryScaleAndTheirInverse)
{
    hostsim::Host host;
    auto &scene = host.scene();
    LWItemID box = scene.addObject("Box", "Box.lwo");
    hostsim::Transform &t = scene.object(box)->transform;
    // A quarter turn of heading carries the item's X axis to world -Z and its Z axis to world X.
    t.rotation.value[0] = 1.5707963267948966;
    t.scale.value[0] = t.scale.value[1] = t.scale.value[2] = 2;
    t.position.keys = {{0.0, {0, 0, 0}}, {1.0, {4, 0, 0}}};
    hostsim::Bone bone;
    bone.transform.position.value[0] = 1;
    LWItemID b = scene.addBone(box, bone);
    auto *info = static_cast<LWItemInfo *>(host.lookup(LWITEMINFO_GLOBAL, 0));
    struct Case {
        const char *name;
        LWItemID item;
        int code;
        double time;
        double expected[3];
    };
    // The LWIP_W_ directions use the inverse transform: item Z becomes twice world X, so world X
    // is half of item Z. The bone's offset of 1 becomes (0, 0, -2) in world, and the Box's
    // position at time 0.5 adds (2, 0, 0).
    const Case cases[] = {
        {"right, scaled", box, LWIP_RIGHT, 0, {0, 0, -2}},
        {"forward, scaled", box, LWIP_FORWARD, 0, {2, 0, 0}},
        {"world X in the item's coordinates", box, LWIP_W_RIGHT, 0, {0, 0, 0.5}},
        {"world Z in the item's coordinates", box, LWIP_W_FORWARD, 0, {-0.5, 0, 0}},
        {"keyed position halfway", box, LWIP_W_POSITION, 0.5, {2, 0, 0}},
        {"bone in world, through its object", b, LWIP_W_POSITION, 0.5, {2, 0, -2}},
        {"bone's own position", b, LWIP_POSITION, 0.5, {1, 0, 0}},
        {"scaling", box, LWIP_SCALING, 0, {2, 2, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        double out[3];
        info->param(c.item, c.code, c.time, out);
        // The rotation is only the double nearest a quarter turn, so terms that should vanish can
        // leave a tiny remainder.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], c.expected[i], 1e-12) << i;
    }
}

TEST(HostMeshes, AVertexMapIdServesEveryMeshWithThatMap)
{
    hostsim::Host host;
    auto &scene = host.scene();
    LWItemID a = scene.addObject("A", "A.lwo"), b = scene.addObject("B", "B.lwo"),
             c = scene.addObject("C", "C.lwo");
    hostsim::Mesh m;
    m.points = {{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}};
    m.polygons = {{{0, 1, 2}, "S"}};
    // Copied before the Ridge map is added, so this mesh has the same points but no map.
    hostsim::Mesh withOther = m;
    m.vmaps = {{"Ridge", LWVMAP_WGHT, {0.5f, std::nullopt, 1.0f}}};
    hostsim::Mesh second = m;
    // Puts another map in front, so Ridge is at index 1 here and at index 0 in the first mesh. An
    // ID that merely stood for a position would read the 9s.
    second.vmaps.insert(second.vmaps.begin(), {"Other", LWVMAP_WGHT, {9.0f, 9.0f, 9.0f}});
    second.vmaps[1].values = {0.25f, 0.75f, std::nullopt};
    scene.addLayer(a, m);
    scene.addLayer(b, second);
    scene.addLayer(c, withOther);
    void *ridge = scene.vertexMapId(LWVMAP_WGHT, "Ridge");
    ASSERT_NE(ridge, nullptr);
    EXPECT_EQ(scene.vertexMapId(LWVMAP_WGHT, "Nope"), nullptr);
    auto *objects = static_cast<LWObjectInfo *>(host.lookup(LWOBJECTINFO_GLOBAL, 0));
    struct Case {
        LWItemID object;
        int dimension;
        // No real weight here is negative, so -1 can mark a point that the map leaves out.
        float values[3];  // -1: no value
    };
    for (Case k :
         {Case{a, 1, {0.5f, -1, 1.0f}}, Case{b, 1, {0.25f, 0.75f, -1}}, Case{c, 0, {-1, -1, -1}}}) {
        LWMeshInfoID mesh = objects->meshInfo(k.object, 1);
        ASSERT_NE(mesh, nullptr);
        // Selecting the map comes first because pntVGet reads from the selected one; a mesh
        // without it answers with dimension 0.
        EXPECT_EQ(mesh->pntVSelect(mesh, ridge), k.dimension);
        EXPECT_EQ(mesh->pntVLookup(mesh, LWVMAP_WGHT, "Ridge"), k.dimension ? ridge : nullptr);
        for (int p = 0; p < 3; ++p) {
            float v = -1;
            int has = mesh->pntVGet(mesh, hostsim::pointId(p), &v);
            EXPECT_EQ(has != 0, k.values[p] >= 0) << p;
            if (has) {
                EXPECT_EQ(v, k.values[p]) << p;
            }
        }
        // Each handle from meshInfo is given back by the caller, and the live count after the loop
        // must return to zero.
        mesh->destroy(mesh);
    }
    EXPECT_EQ(scene.liveMeshHandles(), 0);
}

TEST(HostLight, IndirectLightOnlyWithRadiosityOn)
{
    hostsim::Host host;
    auto &scene = host.scene();
    LWItemID floor = scene.addObject("Floor", "Floor.lwo");
    hostsim::Mesh m;
    m.points = {{{-5, 0, -5}}, {{-5, 0, 5}}, {{5, 0, 5}}, {{5, 0, -5}}};
    m.polygons = {{{0, 1, 2}, "S"}, {{0, 2, 3}, "S"}};
    scene.addLayer(floor, m);
    hostsim::RenderSurface rs;
    // The file and surface names must match the object and its polygons for the surface to apply
    // to the floor.
    rs.id = scene.addSurface("Floor.lwo", "S");
    hostsim::RenderOptions o;
    o.fallbackCaster = true;
    o.background[0] = o.background[1] = o.background[2] = 0.5;  // a grey sky
    for (bool on : {false, true}) {
        SCOPED_TRACE(on ? "radiosity on" : "radiosity off");
        scene.radiosity = on;
        // Built anew in each pass, after the radiosity switch is set.
        hostsim::ShadingSampler sampler(scene, {rs}, o);
        LWShaderAccess sa{};
        // Straight down from one unit above, the ray meets the floor at the origin, on the
        // diagonal that both triangles share.
        const double from[3] = {0, 1, 0}, down[3] = {0, -1, 0};
        ASSERT_TRUE(sampler.shade(from, down, &sa));
        // The colour starts at 9, so the zeros expected with radiosity off show that illuminate
        // clears it even when it returns 0.
        double dir[3] = {0, 0, 0}, color[3] = {9, 9, 9};
        int lit = sa.illuminate(LWITEM_RADIOSITY, sa.wPos, dir, color);
        EXPECT_EQ(lit, on ? 1 : 0);
        // The open sky all round: the mean of what the gathered rays saw is the sky.
        for (double v : color) EXPECT_NEAR(v, on ? 0.5 : 0.0, 1e-12);
        // Excluding the radiosity item from the floor gives no light even with radiosity on; the
        // list is cleared again before the next pass.
        scene.object(floor)->excluded = {LWITEM_RADIOSITY};
        EXPECT_EQ(sa.illuminate(LWITEM_RADIOSITY, sa.wPos, dir, color), 0);
        scene.object(floor)->excluded.clear();
    }
}

}  // namespace
