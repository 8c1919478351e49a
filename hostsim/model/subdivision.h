// Subpatch cages as the host renders them: Catmull-Clark surfaces (OpenSubdiv), refined
// uniformly to a level, with the mesh's vertex maps carried onto the refined points.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "model/scene.h"

namespace hostsim {

// Whether this build subdivides (OpenSubdiv is not built for every platform).
bool subdivisionAvailable();

// The polygons that refine into how many faces at a level: a cage polygon of n corners
// gives n quads at level 1 and each quad four at every level after.
std::size_t subdividedFaces(const Mesh &mesh, const std::vector<char> &patch, int level);

// Replaces the polygons marked in `patch` (one flag a polygon) by their Catmull-Clark
// surface refined `level` times (boundary edges stay smooth curves through their ends).
// Each refined face keeps its cage polygon's surface; its points are new, after the
// mesh's own. Per-point vertex maps are interpolated as the points are (a point the map
// leaves out counts as 0, a weight's default); texture UVs, seams included, are
// interpolated linearly across each cage face. The mesh's other polygons keep their
// order and come first. False, with the reason, when the build cannot subdivide, the
// topology is refused, or the result would hold more than maxPolygons; the mesh is then
// unchanged. `origin`, when given, gets each resulting polygon's index before.
bool subdividePatches(Mesh &mesh, const std::vector<char> &patch, int level,
                      std::size_t maxPolygons, std::string *error,
                      std::vector<int> *origin = nullptr);

}  // namespace hostsim
