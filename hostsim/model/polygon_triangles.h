// A polygon as the triangles that cover it as drawn: convex ones as a fan, concave ones
// by clipping ears, so that a ring drawn as one polygon with a bridge stays a ring.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace hostsim {

// How a polygon was cut.
enum class PolygonCut {
    kConvex,   // a fan from its first corner
    kClipped,  // ears clipped: the triangles cover exactly what it encloses
    // Its edges cross, it is concave past kMostClippedCorners, or it touches itself where
    // no ear can be told: fanned from a corner, as it is given.
    kFanned,
};

// A concave polygon of more corners than this is fanned: clipping and the crossing check
// take time that grows with the square of its corners.
constexpr std::size_t kMostClippedCorners = 4096;

// Reused between polygons, so that cutting many allocates once.
struct PolygonCutter {
    std::vector<double> xy;
    std::vector<int> prev, next;
    std::vector<char> reflex;
};

// The triangles of a polygon (`count` corners, given by index into `points`, three
// coordinates each) seen along `normal` (its Newell normal, not zero), as positions in its
// own corner list, appended to `out` in the polygon's winding. Corners on a straight line
// give no triangle of their own.
PolygonCut cutPolygon(const double *points, const int *corners, std::size_t count,
                      const double normal[3], std::vector<std::array<int, 3>> &out,
                      PolygonCutter &scratch);

}  // namespace hostsim
