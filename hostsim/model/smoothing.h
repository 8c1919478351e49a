// A mesh's normals smoothed across the faces that meet within an angle, as a host
// surface's smoothing threshold does: shared by the renderer and the readers of object
// files that bring smoothing groups.
#pragma once

#include <vector>

namespace hostsim {

struct Mesh;

// Unit normals at every polygon corner, 3 floats each, polygons in order and each one's
// corners in order, in the mesh's own coordinates. A corner takes the mean of the unit
// normals of the polygons round its point that smooth with its polygon: those whose
// normal lies within the polygon's angle of its own and that share a smoothing group
// with it. Angles are in degrees, one per polygon or one for all; 180 or more smooths
// across every edge, 0 or less keeps the polygon flat (and out of its neighbours'
// means). Groups are smoothing-group numbers, one per polygon, as an object file's SMGP
// tags give them: two polygons smooth together only in the same group; empty puts every
// polygon in one group. A polygon that visits a point twice counts once there. A corner
// of a degenerate polygon, or with no neighbour to smooth with that gives a direction,
// is 0, 0, 0: the caller's face normal then.
std::vector<float> smoothNormals(const Mesh &mesh, const std::vector<double> &angleDegrees,
                                 const std::vector<int> &groups = {});
inline std::vector<float> smoothNormals(const Mesh &mesh, double angleDegrees,
                                        const std::vector<int> &groups = {})
{
    return smoothNormals(mesh, std::vector<double>{angleDegrees}, groups);
}

}  // namespace hostsim
