// The box a parameter's texture gets when the artist sizes it automatically: the
// geometry that carries the instance's surface, measured through the host's scene.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "loaded_shader.h"

namespace {

using velmora_test::LoadedShader;
using Box = std::array<double, 6>;  // min x, max x, min y, max y, min z, max z
using P = std::array<float, 3>;

const Box kFallback = {-0.5, 0.5, -0.5, 0.5, -0.5, 0.5};

// One polygon over its own points.
hostsim::Mesh polygon(const std::vector<P> &points, const std::string &surface)
{
    hostsim::Mesh m;
    hostsim::Polygon poly;
    for (const P &p : points) {
        poly.vertices.push_back(static_cast<int>(m.points.size()));
        m.points.push_back({{p[0], p[1], p[2]}});
    }
    poly.surface = surface;
    m.polygons.push_back(poly);
    return m;
}

hostsim::Mesh merged(std::vector<hostsim::Mesh> parts)
{
    hostsim::Mesh m;
    for (const hostsim::Mesh &part : parts) {
        int base = static_cast<int>(m.points.size());
        m.points.insert(m.points.end(), part.points.begin(), part.points.end());
        for (hostsim::Polygon poly : part.polygons) {
            for (int &v : poly.vertices) v += base;
            m.polygons.push_back(poly);
        }
    }
    return m;
}

// A square at height z, from (x0, y0) to (x1, y1), as two triangles that share the
// diagonal's points.
hostsim::Mesh sharedSquare(float x0, float y0, float x1, float y1, float z,
                           const std::string &surface)
{
    hostsim::Mesh m;
    m.points = {{{x0, y0, z}}, {{x1, y0, z}}, {{x1, y1, z}}, {{x0, y1, z}}};
    hostsim::Polygon a, b;
    a.vertices = {0, 1, 2};
    b.vertices = {0, 2, 3};
    a.surface = b.surface = surface;
    m.polygons = {a, b};
    return m;
}

struct ObjectDesc {
    std::string file;
    std::vector<std::string> surfaces;               // the surfaces the object lists
    std::vector<std::vector<hostsim::Mesh>> layers;  // an empty entry leaves a gap
    std::array<double, 3> position = {0, 0, 0};
};

struct Case {
    const char *name;
    std::vector<ObjectDesc> objects;
    int object;           // whose surface the instance is made for
    const char *surface;  // by that name
    Box box;
};

const P kTri[3] = {{0, 0, 0}, {1, 0, 0}, {0, 2, 0}};

std::vector<Case> cases()
{
    std::vector<hostsim::Mesh> tri = {polygon({kTri[0], kTri[1], kTri[2]}, "Skin")};
    return {
        {"NoPolygonCarriesTheSurface",
         {{"Ball.lwo", {"Skin", "Bark"}, {{polygon({{2, 2, 2}, {3, 3, 3}, {2, 3, 2}}, "Bark")}}}},
         0,
         "Skin",
         kFallback},
        {"OneTriangleIsFlatOnZ", {{"Ball.lwo", {"Skin"}, {tri}}}, 0, "Skin", {0, 1, 0, 2, 0, 0}},
        // Objects loaded from one file share its surfaces; each is measured in its own
        // coordinates, wherever it stands.
        {"TwoObjectsEachInTheirOwnCoordinates",
         {{"Ball.lwo", {"Skin"}, {tri}, {10, 0, 0}},
          {"Ball.lwo", {}, {{polygon({{-4, 1, 5}, {-3, 1, 5}, {-3, 1, 6}}, "Skin")}}, {0, -7, 3}}},
         0,
         "Skin",
         {-4, 1, 0, 2, 0, 6}},
        {"AnObjectWhosePolygonsCarryOtherNamesAddsNothing",
         {{"Ball.lwo", {"Skin"}, {tri}},
          {"Crate.lwo",
           {"Skin", "Lid"},
           {{polygon({{-9, -9, -9}, {9, 9, 9}, {9, -9, 9}}, "Lid")}}}},
         0,
         "Skin",
         {0, 1, 0, 2, 0, 0}},
        // Each coordinate is held against both ends: here every point lowers the
        // minimum, and the first is the maximum.
        {"APointCanSetBothEnds",
         {{"Ball.lwo", {"Skin"}, {{polygon({{3, 3, 3}, {2, 2, 2}, {1, 1, 1}}, "Skin")}}}},
         0,
         "Skin",
         {1, 3, 1, 3, 1, 3}},
        {"NamesAreCaseSensitive",
         {{"Ball.lwo", {"Skin"}, {tri, {polygon({{5, 5, 5}, {6, 6, 6}, {5, 6, 5}}, "skin")}}}},
         0,
         "Skin",
         {0, 1, 0, 2, 0, 0}},
        {"SharedPointsCountTheSameEachTime",
         {{"Ball.lwo", {"Skin"}, {{sharedSquare(-1, -2, 3, 4, 0.5f, "Skin")}}}},
         0,
         "Skin",
         {-1, 3, -2, 4, 0.5, 0.5}},
        {"EveryLayerCountsAcrossAGap",
         {{"Ball.lwo",
           {"Skin"},
           {tri, {}, {polygon({{0, 0, -3}, {0, 1, -3}, {1, 0, -3}}, "Skin")}}}},
         0,
         "Skin",
         {0, 1, 0, 2, -3, 0}},
        {"EveryPolygonOfALayerCounts",
         {{"Ball.lwo",
           {"Skin"},
           {{merged({polygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, "Skin"),
                     polygon({{7, 7, 7}, {8, 7, 7}, {8, 8, 9}}, "Bark"),
                     polygon({{-2, 0, 0}, {-2, 1, 0}, {-2, 1, 1}, {-2, 0, 1}}, "Skin")})}}}},
         0,
         "Skin",
         {-2, 1, 0, 1, 0, 1}},
        // Surfaces of equal names in two objects are two surfaces: the object is matched
        // by the surface's handle, so the other object's polygons do not count.
        {"AnObjectMatchesBySurfaceNotByName",
         {{"Ball.lwo", {"Skin"}, {tri}},
          {"Crate.lwo", {"Skin"}, {{polygon({{20, 20, 20}, {21, 20, 20}, {20, 21, 20}}, "Skin")}}}},
         1,
         "Skin",
         {20, 21, 20, 21, 20, 20}},
        {"AnObjectWithoutFileNameIsPassedOver", {{"", {"Skin"}, {tri}}}, 0, "Skin", kFallback},
    };
}

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class SurfaceBounds : public ::testing::TestWithParam<Case> {};

TEST_P(SurfaceBounds, AutomaticSizeMeasuresTheSurfacesPolygons)
{
    const Case &c = GetParam();
    LoadedShader s;
    s.start();
    hostsim::Scene &scene = s.host.scene();
    LWSurfaceID target = nullptr;
    for (std::size_t i = 0; i < c.objects.size(); ++i) {
        const ObjectDesc &o = c.objects[i];
        LWItemID id = scene.addObject("Object" + std::to_string(i), o.file);
        for (int a = 0; a < 3; ++a) scene.object(id)->transform.position.value[a] = o.position[a];
        for (const auto &layer : o.layers) {
            if (layer.empty()) {
                scene.object(id)->layers.emplace_back();
                continue;
            }
            scene.addLayer(id, merged(layer));
        }
        for (const std::string &name : o.surfaces) {
            LWSurfaceID surf = scene.addSurface(o.file, name);
            if (static_cast<int>(i) == c.object && name == c.surface) target = surf;
        }
    }
    ASSERT_NE(target, nullptr);
    hostsim::ShaderInstance *inst = s.create(target);
    ASSERT_NE(inst, nullptr);

    // Every parameter of the instance answers with the same box.
    for (hostsim::Param *p : s.params()) {
        double box[6] = {7, 7, 7, 7, 7, 7};
        EXPECT_EQ(s.host.params().autoSize(p, box), 1);
        for (int k = 0; k < 6; ++k)
            EXPECT_DOUBLE_EQ(box[k], c.box[k]) << p->channelName << " " << k;
    }
    EXPECT_EQ(hostsim::liveCounts(s.host).meshHandles, 0) << "every mesh opened is released";
    s.destroy(inst);
}

INSTANTIATE_TEST_SUITE_P(Cases, SurfaceBounds, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             return info.param.name;
                         });

// A point's coordinates enter the box as the single-precision values the mesh holds,
// not as the decimal numbers they were written from.
TEST(SurfaceBoundsValues, CoordinatesAreSinglePrecisionWidened)
{
    LoadedShader s;
    s.start();
    LWItemID id = s.host.scene().addObject("Ball", "Ball.lwo");
    s.host.scene().addLayer(
        id, polygon({{0.1f, 0.2f, 0.3f}, {0.7f, 1.1f, 1e-3f}, {0.1f, 0.2f, 0.3f}}, "Skin"));
    hostsim::ShaderInstance *inst = s.create(s.host.scene().addSurface("Ball.lwo", "Skin"));
    double box[6];
    s.host.params().autoSize(s.params()[0], box);
    const double expected[6] = {double(0.1f), double(0.7f),  double(0.2f),
                                double(1.1f), double(1e-3f), double(0.3f)};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(box[k], expected[k]) << k;
    }
    EXPECT_NE(box[0], 0.1);
    s.destroy(inst);
}

// Automatic size of a parameter without a surface is the unit box, whatever the scene
// holds; with a withheld scene service there is nothing to measure.
TEST(SurfaceBoundsValues, WithoutSurfaceOrSceneServicesTheBoxIsTheFallback)
{
    for (const char *withheld : {"", "Scene Objects 4", "Surface Functions 2"}) {
        SCOPED_TRACE(withheld);
        LoadedShader s;
        if (*withheld) s.host.withhold(withheld);
        s.start();
        LWItemID id = s.host.scene().addObject("Ball", "Ball.lwo");
        s.host.scene().addLayer(id, polygon({kTri[0], kTri[1], kTri[2]}, "Skin"));
        hostsim::ShaderInstance *with = s.create(s.host.scene().addSurface("Ball.lwo", "Skin"));
        std::size_t first = s.params().size();
        hostsim::ShaderInstance *without = s.create(nullptr);
        ASSERT_TRUE(with && without);
        double box[6];
        s.host.params().autoSize(s.params()[first], box);
        for (int k = 0; k < 6; ++k) EXPECT_DOUBLE_EQ(box[k], kFallback[k]) << "no surface " << k;
        s.host.params().autoSize(s.params()[0], box);
        const Box measured = {0, 1, 0, 2, 0, 0};
        const Box &expected = *withheld ? kFallback : measured;
        for (int k = 0; k < 6; ++k) EXPECT_DOUBLE_EQ(box[k], expected[k]) << "with surface " << k;
        s.destroy(with);
        s.destroy(without);
    }
}

}  // namespace

namespace {

// A host that owns the meshes it hands out gives them no destroy; they are measured all
// the same and left to the host.
TEST(SurfaceBoundsValues, MeshesWithoutDestroyAreMeasuredAndLeftToTheHost)
{
    LoadedShader s;
    s.start();
    s.host.scene().setKeepsMeshes(true);
    LWItemID id = s.host.scene().addObject("Ball", "Ball.lwo");
    s.host.scene().addLayer(id, polygon({kTri[0], kTri[1], kTri[2]}, "Skin"));
    s.host.scene().addLayer(id, polygon({{0, 0, -3}, {0, 1, -3}, {1, 0, -3}}, "Skin"));
    hostsim::ShaderInstance *inst = s.create(s.host.scene().addSurface("Ball.lwo", "Skin"));
    ASSERT_NE(inst, nullptr);
    for (int ask = 0; ask < 2; ++ask) {
        double box[6];
        s.host.params().autoSize(s.params()[0], box);
        const Box expected = {0, 1, 0, 2, -3, 0};
        for (int k = 0; k < 6; ++k) EXPECT_DOUBLE_EQ(box[k], expected[k]) << ask << " " << k;
    }
    EXPECT_EQ(hostsim::liveCounts(s.host).meshHandles, 0);
    s.destroy(inst);
}

}  // namespace
