// Shading samples as the host makes them: rays cast against the scene's meshes, the
// shading record LWShaderAccess filled at a hit from the surface's own channels, and
// the record's ray and light functions (illuminate, rayTrace, rayCast, rayShade).
// Rays are intersected exactly, polygon by polygon (fans of triangles), which is
// enough for the small scenes of tests and benchmarks.
#pragma once

#include <map>
#include <mutex>

#include "lwsdk.h"

namespace hostsim {

class Host;

// The host's own values of a surface's channels, before any shader runs.
struct SurfaceChannels {
    double color[3] = {200.0 / 255, 200.0 / 255, 200.0 / 255};
    double luminous = 0.0;
    double diffuse = 1.0;
    double specular = 0.0;
    double mirror = 0.0;
    double transparency = 0.0;
    double eta = 1.0;
    double roughness = 1.0 / 64;  // glossiness 40%
    double bumpHeight = 0.0;
    double translucency = 0.0;
    double colorHL = 0.0;
    double colorFL = 0.0;
    double addTransparency = 0.0;
    double difSharpness = 0.0;
};

// The nearest hit of a ray.
struct SurfaceHit {
    LWItemID object = nullptr;
    int layer = -1;
    int polygon = -1;       // index in the layer's mesh
    int corner[3] = {0, 0, 0};  // the polygon's vertex indices of the hit triangle
    double weight[3] = {0, 0, 0};  // barycentric weights of those corners
    double distance = -1.0;  // along the ray, in world units
    double oPos[3] = {0, 0, 0};
    double wPos[3] = {0, 0, 0};
};

class Shading {
public:
    // One Shading serves the ray functions at a time, like the Host.
    explicit Shading(Host &host);
    ~Shading();
    Shading(const Shading &) = delete;
    Shading &operator=(const Shading &) = delete;
    static Shading *current();

    // The time at which items are placed for casting and records.
    void setTime(double time) { time_ = time; }
    double time() const { return time_; }
    // The spot size of a sample per unit of ray length (the pixel's angular size).
    void setSpotPerDistance(double s) { spotPerDistance_ = s; }

    void setChannels(LWSurfaceID surface, const SurfaceChannels &channels);
    SurfaceChannels channels(LWSurfaceID surface) const;

    // The nearest hit farther than minDistance along direction (any length; distances
    // are in world units). False when nothing is hit.
    bool cast(const double origin[3], const double direction[3], SurfaceHit *hit,
              double minDistance = 1e-6) const;
    // Fills every field of a shading record for a hit of a ray from origin, as the host
    // does before a shader's evaluate.
    void fill(const SurfaceHit &hit, const double origin[3], const double direction[3],
              LWShaderAccess *sa) const;
    // cast, then fill; false (record untouched) when nothing is hit.
    bool shadeRay(const double origin[3], const double direction[3], LWShaderAccess *sa) const;

    // What a light gives at a world position: false when it does not reach it (out of
    // range or cone, or shadowed); direction is the light's travel direction (from the
    // light toward the position), color is color times intensity.
    bool illuminate(LWItemID light, const double position[3], double direction[3],
                    double color[3]) const;

    // The surface a polygon's SURF tag names on the object, or null.
    LWSurfaceID surfaceOf(LWItemID object, int layer, int polygon) const;

private:
    Host &host_;
    double time_ = 0.0;
    double spotPerDistance_ = 0.002;
    mutable std::mutex mutex_;
    std::map<LWSurfaceID, SurfaceChannels> channels_;
};

}  // namespace hostsim
