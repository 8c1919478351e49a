// Shading normals as the host smooths a surface: at each polygon corner, the mean of the
// unit normals of the polygons around its point that meet this polygon within the
// smoothing angle and share its smoothing group. Written into the polygons' corner
// normals, which the renderer interpolates in place of the flat facet.
#pragma once

#include <vector>

#include "scene.h"

namespace hostsim {

// Per polygon: its surface's smoothing angle in radians (0 or less: flat, its corner
// normals cleared) and its smoothing group (polygons smooth only with their own group).
// Neighbours are the polygons that share the corner's point; each is compared with this
// polygon alone, so smoothing does not creep round a sharp corner. A polygon whose normal
// cannot be taken (fewer than three corners, no area) stays flat and smooths no other.
// Both vectors hold one entry per polygon.
void smoothNormals(Mesh &mesh, const std::vector<double> &maxAngle, const std::vector<int> &group);
// One angle for the whole mesh, one group.
void smoothNormals(Mesh &mesh, double maxAngle);

}  // namespace hostsim
