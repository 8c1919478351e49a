// The host's ray caster: world-space triangles of every object at one time, queried
// for the nearest hit or for any hit. Embree does the work where it is built in; a small
// exact brute-force caster stands in elsewhere.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace hostsim {

// One triangle of the scene and where it came from.
struct RayTriangle {
    int object = 0;             // index into the scene's objects
    int layer = 0;              // mesh layer of the object
    int polygon = 0;            // polygon index within the layer
    int corner[3] = {0, 0, 0};  // positions in the polygon's vertex list
};

struct RayGeometry {
    std::vector<double> positions;       // world positions, three per vertex
    std::vector<std::uint32_t> indices;  // three per triangle
    std::vector<RayTriangle> triangles;
};

struct CastHit {
    double t = 0;         // distance along the unit direction
    int triangle = -1;    // index into the geometry's triangles
    double u = 0, v = 0;  // barycentrics of corners 1 and 2
};

// A position the caster can take: finite, within range.
bool usablePosition(const double position[3]);
// A ray the caster can take: finite components within range, a direction that is not
// zero. Anything else is answered as a miss before it reaches the kernel.
bool rayIsValid(const double origin[3], const double direction[3]);

// Every ray, whoever asks for it (the host's camera, lights and reflections as much as
// a plug-in), is screened here: one the kernel cannot take is a miss.
class RayCaster {
public:
    virtual ~RayCaster() = default;
    // Nearest hit with tnear < t < tfar along a unit direction.
    bool intersect(const double origin[3], const double unitDir[3], double tnear, double tfar,
                   CastHit &hit) const;
    // Any hit with tnear < t < tfar.
    bool occluded(const double origin[3], const double unitDir[3], double tnear, double tfar) const;
    virtual const char *kernel() const = 0;

    // Embree where it is built in, limited to `threads` of its own; else the fallback.
    static std::unique_ptr<RayCaster> create(const RayGeometry &geometry, int threads);
    static std::unique_ptr<RayCaster> createFallback(const RayGeometry &geometry);

protected:
    // The kernel's own queries, on rays already screened.
    virtual bool nearest(const double origin[3], const double unitDir[3], double tnear, double tfar,
                         CastHit &hit) const = 0;
    virtual bool any(const double origin[3], const double unitDir[3], double tnear,
                     double tfar) const = 0;
};

}  // namespace hostsim
