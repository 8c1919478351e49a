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
    int placed = 0;             // the placed mesh layer it is of (the renderer's own list)
    int polygon = 0;            // polygon index within the layer
    int corner[3] = {0, 0, 0};  // positions in the polygon's vertex list
};

struct RayGeometry {
    std::vector<double> positions;       // world positions, three per vertex
    std::vector<std::uint32_t> indices;  // three per triangle
    std::vector<RayTriangle> triangles;
    // Per triangle, the side a ray may meet it from: 0 either, +1 only where the ray runs
    // against (p1 - p0) x (p2 - p0), -1 only where it runs along it. Empty: every
    // triangle from either side. Every ray, the host's and a plug-in's alike, passes
    // through the back of a one-sided polygon as the host's renderer does.
    std::vector<signed char> sides;
};

// Whether a ray along `dir` may meet the triangle p0 p1 p2 whose side is `side` (as
// RayGeometry::sides): never when it meets the back of a one-sided one, or its edge.
template <class T, class U>
bool meetsSide(signed char side, const T *p0, const T *p1, const T *p2, const U *dir)
{
    if (side == 0) return true;
    const double e1[3] = {double(p1[0]) - p0[0], double(p1[1]) - p0[1], double(p1[2]) - p0[2]};
    const double e2[3] = {double(p2[0]) - p0[0], double(p2[1]) - p0[1], double(p2[2]) - p0[2]};
    const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                         e1[0] * e2[1] - e1[1] * e2[0]};
    return side * (n[0] * dir[0] + n[1] * dir[1] + n[2] * dir[2]) < 0;
}

// The rays a caster answered and the triangles it answered them with, as the kernel
// takes them, for casting the same rays again elsewhere (a benchmark's floor). Filled
// by a frame rendered on one thread.
struct RayLog {
    struct Ray {
        float origin[3], dir[3];
        float tnear, tfar;
        bool any;  // an occlusion query, else the nearest hit
    };
    std::vector<float> vertices;  // three per vertex
    std::vector<std::uint32_t> indices;
    std::vector<Ray> rays;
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
    // The nearest hit along a ray that its caller has screened already (rayIsValid, or
    // an origin that passed it moved by a surface offset and a unit direction), over a
    // span from 0: each ray is screened once on its way in, not again here.
    bool intersectScreened(const double origin[3], const double unitDir[3], double tfar,
                           CastHit &hit) const
    {
        if (log_) note(origin, unitDir, 0.0, tfar, false);
        return nearest(origin, unitDir, 0.0, tfar, hit);
    }
    // The nearest hits of n such rays together, where the kernel takes them as a stream
    // (the same answers as one at a time): found[i] says whether ray i met a surface,
    // hits[i] where.
    void intersectScreenedMany(int n, const double (*origins)[3], const double (*unitDirs)[3],
                               double tfar, CastHit *hits, bool *found) const
    {
        if (log_)
            for (int i = 0; i < n; ++i) note(origins[i], unitDirs[i], 0.0, tfar, false);
        nearestMany(n, origins, unitDirs, tfar, hits, found);
    }
    // Every ray answered from now on is noted in `log` (null: none); one thread only.
    void setLog(RayLog *log) { log_ = log; }
    virtual const char *kernel() const = 0;

    // Embree where it is built in, limited to `threads` of its own; else the fallback.
    // Embree reads the geometry's indices where they are: they must stay, unchanged,
    // while the caster lives.
    static std::unique_ptr<RayCaster> create(const RayGeometry &geometry, int threads);
    static std::unique_ptr<RayCaster> createFallback(const RayGeometry &geometry);

protected:
    void note(const double origin[3], const double dir[3], double tnear, double tfar,
              bool any) const;
    RayLog *log_ = nullptr;
    // The kernel's own queries, on rays already screened.
    virtual bool nearest(const double origin[3], const double unitDir[3], double tnear, double tfar,
                         CastHit &hit) const = 0;
    virtual bool any(const double origin[3], const double unitDir[3], double tnear,
                     double tfar) const = 0;
    // One at a time unless the kernel does better.
    virtual void nearestMany(int n, const double (*origins)[3], const double (*unitDirs)[3],
                             double tfar, CastHit *hits, bool *found) const
    {
        for (int i = 0; i < n; ++i) found[i] = nearest(origins[i], unitDirs[i], 0.0, tfar, hits[i]);
    }
};

}  // namespace hostsim
