#include "model/polygon_triangles.h"

#include <cmath>

namespace hostsim {

namespace {

// Twice the signed area of the triangle a, b, c in the plane.
double turn(const double *a, const double *b, const double *c)
{
    return (b[0] - a[0]) * (c[1] - b[1]) - (b[1] - a[1]) * (c[0] - b[0]);
}

bool same(const double *a, const double *b) { return a[0] == b[0] && a[1] == b[1]; }

// p inside the triangle a, b, c of winding `sign`, or on its edges.
bool inside(const double *a, const double *b, const double *c, const double *p, double sign)
{
    return sign * turn(a, b, p) >= 0 && sign * turn(b, c, p) >= 0 && sign * turn(c, a, p) >= 0;
}

// The segments a-b and c-d cross at a point inside both. Touching and overlapping along a
// line are not crossing: a ring drawn with a bridge runs along its bridge twice.
bool cross(const double *a, const double *b, const double *c, const double *d)
{
    double d1 = turn(a, b, c), d2 = turn(a, b, d), d3 = turn(c, d, a), d4 = turn(c, d, b);
    return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

// A fan from corner `first` (a position in the polygon's list) round the corners still
// linked from it; triangles of no area (corners in line with the first) are left out.
void fan(const std::vector<double> &xy, const std::vector<int> &next, int first,
         std::vector<std::array<int, 3>> &out)
{
    auto at = [&](int i) { return &xy[2 * static_cast<std::size_t>(i)]; };
    for (int p = next[first]; next[p] != first; p = next[p])
        if (turn(at(first), at(p), at(next[p])) != 0) out.push_back({first, p, next[p]});
}

}  // namespace

PolygonCut cutPolygon(const double *points, const int *corners, std::size_t count,
                      const double normal[3], std::vector<std::array<int, 3>> &out,
                      PolygonCutter &s)
{
    if (count < 3) return PolygonCut::kConvex;
    // Seen along the normal's largest axis, in the plane of the other two (in turn), so
    // that the polygon's winding there has the sign of that component.
    int axis = 0;
    for (int k = 1; k < 3; ++k)
        if (std::fabs(normal[k]) > std::fabs(normal[axis])) axis = k;
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    const double sign = normal[axis] < 0 ? -1.0 : 1.0;
    s.xy.resize(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        const double *p = &points[3 * static_cast<std::size_t>(corners[i])];
        s.xy[2 * i] = p[u];
        s.xy[2 * i + 1] = p[v];
    }
    auto at = [&](std::size_t i) { return &s.xy[2 * i]; };
    s.prev.resize(count);
    s.next.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        s.prev[i] = static_cast<int>((i + count - 1) % count);
        s.next[i] = static_cast<int>((i + 1) % count);
    }

    // Convex: every corner turns the polygon's way (or goes straight on), and the corners
    // go round once: a star's turn all one way too, but twice round.
    bool convex = true;
    double around = 0;
    for (std::size_t i = 0; i < count && convex; ++i) {
        const double *a = at((i + count - 1) % count), *b = at(i), *c = at((i + 1) % count);
        double t = sign * turn(a, b, c);
        if (t < 0) convex = false;
        double dot = (b[0] - a[0]) * (c[0] - b[0]) + (b[1] - a[1]) * (c[1] - b[1]);
        around += std::atan2(t, dot);
    }
    if (convex && around < 3 * 3.14159265358979323846) {
        fan(s.xy, s.next, 0, out);
        return PolygonCut::kConvex;
    }
    if (count > kMostClippedCorners) {
        fan(s.xy, s.next, 0, out);
        return PolygonCut::kFanned;
    }
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t j = i + 2; j < count; ++j) {
            if (i == 0 && j == count - 1) continue;  // neighbours through the last edge
            if (cross(at(i), at(i + 1), at(j), at((j + 1) % count))) {
                fan(s.xy, s.next, 0, out);
                return PolygonCut::kFanned;
            }
        }

    // Ears clipped one by one: a corner that turns the polygon's way and whose triangle
    // holds no reflex corner is cut off. Corners at the same place as the triangle's own
    // (a bridge's two ends, met twice) are not inside it.
    s.reflex.resize(count);
    auto turnAt = [&](int i) { return sign * turn(at(s.prev[i]), at(i), at(s.next[i])); };
    for (std::size_t i = 0; i < count; ++i) s.reflex[i] = turnAt(static_cast<int>(i)) < 0;
    auto isEar = [&](int b) {
        int a = s.prev[b], c = s.next[b];
        for (int p = s.next[c]; p != a; p = s.next[p]) {
            if (!s.reflex[p]) continue;
            const double *q = at(p);
            if (same(q, at(a)) || same(q, at(b)) || same(q, at(c))) continue;
            if (inside(at(a), at(b), at(c), q, sign)) return false;
        }
        return true;
    };
    std::size_t left = count;
    int ear = 0, stop = 0;
    bool started = false;
    while (left > 3) {
        if (started && ear == stop) {
            // No ear is left: the polygon touches itself where numbers cannot tell its
            // sides apart. The rest is fanned from where the search stopped.
            fan(s.xy, s.next, ear, out);
            return PolygonCut::kFanned;
        }
        started = true;
        double t = turnAt(ear);
        if (t < 0 || (t > 0 && !isEar(ear))) {
            ear = s.next[ear];
            continue;
        }
        // An ear, or a corner on a straight line (or doubling back) that encloses nothing.
        int a = s.prev[ear], c = s.next[ear];
        if (t > 0) out.push_back({a, ear, c});
        s.next[a] = c;
        s.prev[c] = a;
        --left;
        s.reflex[a] = turnAt(a) < 0;
        s.reflex[c] = turnAt(c) < 0;
        ear = a;  // the corner before may have become an ear
        stop = a;
        started = false;
    }
    int a = s.prev[ear], c = s.next[ear];
    if (turnAt(ear) != 0) out.push_back({a, ear, c});
    return PolygonCut::kClipped;
}

}  // namespace hostsim
