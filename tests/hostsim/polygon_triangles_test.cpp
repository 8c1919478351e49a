// Polygons cut into triangles as drawn: a concave polygon's triangles cover each point it
// encloses (filled even-odd) once and nothing else; crossing ones are fanned and said so.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "model/host_math.h"
#include "model/polygon_triangles.h"

namespace {

using Outline = std::vector<std::array<double, 2>>;

// The outline filled even-odd: a ray toward +x crosses its edges an odd number of times.
bool evenOdd(const Outline &o, double x, double y)
{
    bool in = false;
    for (std::size_t i = 0, j = o.size() - 1; i < o.size(); j = i++) {
        const auto &a = o[i], &b = o[j];
        if ((a[1] > y) != (b[1] > y) && x < a[0] + (y - a[1]) * (b[0] - a[0]) / (b[1] - a[1]))
            in = !in;
    }
    return in;
}

double area2(const std::array<double, 2> &a, const std::array<double, 2> &b,
             const std::array<double, 2> &c)
{
    return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

bool inTriangle(const std::array<double, 2> &a, const std::array<double, 2> &b,
                const std::array<double, 2> &c, double x, double y)
{
    std::array<double, 2> p{x, y};
    double d1 = area2(a, b, p), d2 = area2(b, c, p), d3 = area2(c, a, p);
    return (d1 >= 0 && d2 >= 0 && d3 >= 0) || (d1 <= 0 && d2 <= 0 && d3 <= 0);
}

Outline reversed(Outline o) { return Outline(o.rbegin(), o.rend()); }

// A square ring drawn as one polygon: round the outside, along a bridge to the hole, round
// the hole the other way, back along the bridge. The bridge's ends are met twice.
Outline ring()
{
    return {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}, {1, 1}, {1, 3}, {3, 3}, {3, 1}, {1, 1}};
}

// The polygon's corners placed in space: in the plane z = 0, or turned about the x axis
// by `tilt` radians and moved, so that it is seen along another axis.
std::vector<double> place(const Outline &o, double tilt)
{
    std::vector<double> p;
    for (const auto &c : o) {
        double y = c[1] * std::cos(tilt), z = c[1] * std::sin(tilt);
        p.insert(p.end(), {c[0] + 10, y - 5, z + 2});
    }
    return p;
}

struct Cut {
    hostsim::PolygonCut how;
    std::vector<std::array<int, 3>> triangles;
};

Cut cut(const Outline &o, double tilt = 0)
{
    std::vector<double> points = place(o, tilt);
    std::vector<int> corners(o.size());
    for (std::size_t i = 0; i < o.size(); ++i) corners[i] = static_cast<int>(i);
    double n[3];
    hostsim::newellNormal(points.data(), corners.data(), corners.size(), n);
    Cut c;
    hostsim::PolygonCutter scratch;
    c.how =
        hostsim::cutPolygon(points.data(), corners.data(), corners.size(), n, c.triangles, scratch);
    return c;
}

}  // namespace

TEST(PolygonTriangles, TrianglesCoverThePolygonFilledEvenOdd)
{
    struct Case {
        const char *name;
        Outline outline;
        hostsim::PolygonCut how;
        double tilt = 0;
    } cases[] = {
        {"a triangle", {{0, 0}, {3, 0}, {0, 3}}, hostsim::PolygonCut::kConvex},
        {"a square", {{0, 0}, {3, 0}, {3, 3}, {0, 3}}, hostsim::PolygonCut::kConvex},
        {"a convex hexagon with a corner on a straight edge",
         {{0, 0}, {2, 0}, {4, 0}, {5, 2}, {4, 4}, {0, 4}},
         hostsim::PolygonCut::kConvex},
        {"an L", {{0, 0}, {4, 0}, {4, 1}, {1, 1}, {1, 4}, {0, 4}}, hostsim::PolygonCut::kClipped},
        {"an L whose reflex corner comes first",
         {{1, 1}, {1, 4}, {0, 4}, {0, 0}, {4, 0}, {4, 1}},
         hostsim::PolygonCut::kClipped},
        {"an L wound the other way", reversed({{0, 0}, {4, 0}, {4, 1}, {1, 1}, {1, 4}, {0, 4}}),
         hostsim::PolygonCut::kClipped},
        {"a comb",
         {{0, 0},
          {5, 0},
          {5, 4},
          {4, 4},
          {4, 1},
          {3, 1},
          {3, 4},
          {2, 4},
          {2, 1},
          {1, 1},
          {1, 4},
          {0, 4}},
         hostsim::PolygonCut::kClipped},
        {"a five-pointed star outline",
         {{0, 3},
          {0.9, 1.2},
          {2.9, 0.9},
          {1.4, -0.5},
          {1.8, -2.4},
          {0, -1.5},
          {-1.8, -2.4},
          {-1.4, -0.5},
          {-2.9, 0.9},
          {-0.9, 1.2}},
         hostsim::PolygonCut::kClipped},
        {"a ring drawn with a bridge", ring(), hostsim::PolygonCut::kClipped},
        {"the ring wound the other way", reversed(ring()), hostsim::PolygonCut::kClipped},
        {"the ring on a tilted plane", ring(), hostsim::PolygonCut::kClipped, 1.2},
        {"the ring seen from below", ring(), hostsim::PolygonCut::kClipped, 3.0},
        {"a U with a corner that goes straight on",
         {{0, 0}, {3, 0}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 2}, {1, 3}, {0, 3}},
         hostsim::PolygonCut::kClipped},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Cut got = cut(c.outline, c.tilt);
        EXPECT_EQ(got.how, c.how);
        const Outline &o = c.outline;
        double whole = 0;  // twice the outline's signed area
        for (std::size_t i = 0; i < o.size(); ++i) {
            const auto &a = o[i], &b = o[(i + 1) % o.size()];
            whole += a[0] * b[1] - b[0] * a[1];
        }
        for (const auto &t : got.triangles) {
            for (int k : t) ASSERT_TRUE(k >= 0 && k < static_cast<int>(o.size()));
            EXPECT_GT(area2(o[t[0]], o[t[1]], o[t[2]]) * whole, 0)
                << "each triangle is wound as the polygon, and encloses something";
        }
        // Points off every edge and corner (the outlines' corners are on a 0.1 grid).
        int wrong = 0, inside = 0;
        for (double y = -3.03; y < 5; y += 0.113)
            for (double x = -3.07; x < 6; x += 0.097) {
                int covered = 0;
                for (const auto &t : got.triangles)
                    covered += inTriangle(o[t[0]], o[t[1]], o[t[2]], x, y);
                int want = evenOdd(o, x, y) ? 1 : 0;
                inside += want;
                if (covered != want && ++wrong <= 3)
                    ADD_FAILURE() << "(" << x << ", " << y << ") covered " << covered
                                  << " times, filled " << want;
            }
        EXPECT_GT(inside, 0);
    }
}

TEST(PolygonTriangles, PolygonsThatCrossThemselvesAreFannedAsGiven)
{
    const std::vector<std::array<int, 3>> fan4 = {{0, 1, 2}, {0, 2, 3}};
    const std::vector<std::array<int, 3>> fan5 = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}};
    struct Case {
        const char *name;
        Outline outline;
        std::vector<std::array<int, 3>> triangles;
    } cases[] = {
        {"a bow tie", {{0, 0}, {3, 3}, {3, 0}, {0, 1}}, fan4},
        {"a concave polygon with one edge through another",
         {{0, 0}, {4, 0}, {4, 3}, {2, 1}, {0, 3}, {5, -1}},
         {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}}},
        {"a pentagram, every corner turning one way but twice round",
         {{0, 3}, {1.8, -2.4}, {-2.9, 0.9}, {2.9, 0.9}, {-1.8, -2.4}},
         fan5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Cut got = cut(c.outline);
        EXPECT_EQ(got.how, hostsim::PolygonCut::kFanned);
        EXPECT_EQ(got.triangles, c.triangles);
    }
}
