// Smoothing by angle and by group: each corner's normal from the faces round its point
// that smooth with its own.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/scene.h"
#include "model/smoothing.h"

namespace {

// A unit cube's six faces, wound outward, sharing its eight points: top (+y) first.
hostsim::Mesh cube()
{
    hostsim::Mesh m;
    for (int i = 0; i < 8; ++i)
        m.points.push_back({{static_cast<float>(i & 1), static_cast<float>((i >> 1) & 1),
                             static_cast<float>((i >> 2) & 1)}});
    const std::vector<std::vector<int>> faces = {
        {2, 6, 7, 3},  // +y
        {0, 1, 5, 4},  // -y
        {1, 3, 7, 5},  // +x
        {0, 4, 6, 2},  // -x
        {4, 5, 7, 6},  // +z
        {0, 2, 3, 1},  // -z
    };
    for (const auto &f : faces) m.polygons.push_back({f, "Box"});
    return m;
}

const double kFaces[6][3] = {{0, 1, 0}, {0, -1, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};

// The corner's expected normal: the mean of the listed faces' normals.
std::vector<double> meanOf(const std::vector<int> &faces)
{
    double s[3] = {0, 0, 0};
    for (int f : faces)
        for (int r = 0; r < 3; ++r) s[r] += kFaces[f][r];
    double len = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    return {s[0] / len, s[1] / len, s[2] / len};
}

}  // namespace

TEST(Smoothing, CornersMeanTheFacesThatMeetWithinTheAngleAndShareAGroup)
{
    const hostsim::Mesh m = cube();
    // Corner 0 of the top face is point 2: it touches the top, -x and -z faces.
    const std::vector<int> round = {0, 3, 5};
    struct Case {
        const char *name;
        std::vector<double> angles;
        std::vector<int> groups;
        std::vector<int> top;   // faces the top face's first corner means
        std::vector<int> side;  // and the -x face's corner at point 2
    } cases[] = {
        {"every edge (180)", {180}, {}, round, round},
        {"faces at the angle itself are within it (90)", {90}, {}, round, round},
        {"square edges beyond the angle stay sharp (89.5)", {89.5}, {}, {0}, {3}},
        {"no smoothing (0)", {0}, {}, {0}, {3}},
        {"a group of its own keeps the top sharp", {180}, {2, 1, 1, 1, 1, 1}, {0}, {3, 5}},
        {"only polygons of one group smooth together", {180}, {2, 1, 1, 1, 1, 2}, {0, 5}, {3}},
        {"a flat face stays out of its neighbours' means",
         {0, 180, 180, 180, 180, 180},
         {},
         {0},
         {3, 5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> n = hostsim::smoothNormals(m, c.angles, c.groups);
        ASSERT_EQ(n.size(), 6u * 4 * 3);
        const float *top = &n[0], *side = &n[3 * (3 * 4 + 3)];  // -x face, its corner at point 2
        std::vector<double> wantTop = meanOf(c.top), wantSide = meanOf(c.side);
        for (int r = 0; r < 3; ++r) {
            EXPECT_NEAR(top[r], wantTop[r], 1e-6) << r;
            EXPECT_NEAR(side[r], wantSide[r], 1e-6) << r;
        }
    }
}

// A degenerate polygon has no normal to give: its corners are zero (the face normal of
// the caller then), and it adds nothing to its neighbours'. A point index outside the
// mesh makes a polygon degenerate too.
TEST(Smoothing, DegeneratePolygonsGiveAndTakeNothing)
{
    hostsim::Mesh m = cube();
    m.polygons.push_back({{2, 3, 2}, "Box"});
    m.polygons.push_back({{2, 3, 99}, "Box"});
    std::vector<float> n = hostsim::smoothNormals(m, 180.0);
    ASSERT_EQ(n.size(), (6u * 4 + 3 + 3) * 3);
    for (std::size_t i = 6 * 4 * 3; i < n.size(); ++i) EXPECT_EQ(n[i], 0.0f) << i;
    std::vector<double> want = meanOf({0, 3, 5});
    for (int r = 0; r < 3; ++r) EXPECT_NEAR(n[r], want[r], 1e-6);
}

namespace {

// A cone of `n` triangles round its apex (point 0), each from the apex to two points of
// the rim below it; the faces lean out from the axis by `lean` degrees.
hostsim::Mesh cone(int n, double lean)
{
    hostsim::Mesh m;
    const double pi = 3.14159265358979323846, drop = std::tan(lean * pi / 180.0);
    m.points.push_back({{0, 0, 0}});
    for (int i = 0; i < n; ++i)
        m.points.push_back(
            {{static_cast<float>(std::cos(2 * pi * i / n)), static_cast<float>(-drop),
              static_cast<float>(std::sin(2 * pi * i / n))}});
    for (int i = 0; i < n; ++i) m.polygons.push_back({{0, 1 + (i + 1) % n, 1 + i}, "Cone"});
    return m;
}

}  // namespace

// Many faces round one point: within the angle of each other they all give the apex the
// axis; beyond it each face keeps its own normal there, whatever the number of faces.
TEST(Smoothing, ManyFacesRoundOnePointSmoothAsAPairDoes)
{
    struct Case {
        const char *name;
        int faces;
        double lean, angle;
        bool toAxis;
    };
    const Case cases[] = {
        {"a wide threshold over a shallow cone", 64, 10, 45, true},
        {"a shallow cone of many faces", 4096, 10, 45, true},
        {"smoothing across everything", 64, 60, 180, true},
        {"a threshold narrower than the cone", 64, 40, 30, false},
        {"a threshold between neighbours and opposites", 64, 30, 45, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const hostsim::Mesh m = cone(c.faces, c.lean);
        const std::vector<float> normals = hostsim::smoothNormals(m, c.angle);
        const std::vector<float> flat = hostsim::smoothNormals(m, 0.0);
        ASSERT_EQ(normals.size(), 9u * c.faces);
        for (int k = 0; k < c.faces; ++k) {
            const float *apex = &normals[9 * k];
            if (c.toAxis) {
                EXPECT_NEAR(apex[0], 0.0, 1e-5) << k;
                EXPECT_NEAR(apex[1], 1.0, 1e-5) << k;
                EXPECT_NEAR(apex[2], 0.0, 1e-5) << k;
            } else {
                // Its neighbours within the angle, its opposites not: between its own
                // normal and the axis, not at either.
                const float *own = &flat[9 * k];
                EXPECT_GT(apex[1], own[1] + 1e-4f) << k;
                EXPECT_LT(apex[1], 1.0f - 1e-4f) << k;
            }
        }
    }
}
