// What the renderer's pieces share: the placed geometry, the per-thread state, and the
// shading context through which a record's ray and light functions find the ray they
// were handed on. Inside the render room only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/gloss_curve.h"
#include "model/host_math.h"
#include "render/raycast.h"
#include "render/render.h"
#include "render/worker_pool.h"

namespace hostsim {

struct Mesh;
struct VertexMap;

constexpr int kMaxDepthLimit = 16;
// Rays the host gathers one estimate of indirect light with: rings x sectors.
constexpr int kRadiosityRings = 4, kRadiositySectors = 8;

// One object's mesh layer as placed in the world for this frame.
struct PlacedLayer {
    int object = 0;
    int layer = 0;  // of the object's mesh layers
    const Mesh *mesh = nullptr;
    // 3 per point: its block of the caster's geometry positions, the one copy held.
    const double *world = nullptr;
    std::size_t firstPoint = 0;      // where that block starts, in points
    std::vector<double> polyNormal;  // 3 per polygon, unit (0 for degenerate)
    // The corners' normals in the world (the file's, else the surface's smoothing), 3
    // per polygon corner, from cornerFirst[polygon]; both empty for a mesh without them,
    // kNoCorners for a polygon without them (its face normal then).
    std::vector<double> cornerNormal;
    std::vector<std::uint32_t> cornerFirst;
    static constexpr std::uint32_t kNoCorners = ~0u;
    std::vector<int> polySurface;  // index into the render surfaces, -1 default
    bool firstLayer = false;       // the object's first mesh layer, which meshInfo serves
    // The layer's vertex-colour maps by the render surface they colour (-1 the
    // default), sorted, only those there are: kept per layer, not per surface of the
    // scene, so that many objects do not each cost every surface.
    std::vector<std::pair<int, const VertexMap *>> vertexColors;
    const VertexMap *vertexColorsOf(int surface) const
    {
        const int key = surface >= 0 ? surface : -1;
        auto at = std::lower_bound(
            vertexColors.begin(), vertexColors.end(), key,
            [](const std::pair<int, const VertexMap *> &e, int k) { return e.first < k; });
        return at != vertexColors.end() && at->first == key ? at->second : nullptr;
    }
};

// A render thread's own; on lines of its own, since every sample writes it at both ends.
struct alignas(64) ThreadState {
    LWShaderAccess records[kMaxDepthLimit + 2];
    double path[kMaxDepthLimit + 2] = {};  // camera to the hit at each depth, for spot sizes
    double shadowFrom[kMaxDepthLimit + 2][3] = {};  // where the hit's shadow rays start
    double shaderSeconds = 0;
    double buffer = 0;  // the buffer channel of the last camera ray's hit
    long long evaluations = 0;
    long long invalidRays = 0;
    // Rays this thread cast: shadow rays toward lights, and those a shader asked for
    // through its record's ray functions; shaded points some light reached.
    long long shadowRays = 0;
    long long shaderRays = 0;
    long long litPoints = 0;
    int sx = 0, sy = 0;
};

struct Context;

// An object's transforms as the shading record carries them, for the placed time.
struct ObjectTransforms {
    double oXfrm[9];
    double wXfrm[9];
};

struct Renderer::Impl {
    Scene &scene;
    std::vector<RenderSurface> surfaces;
    std::vector<unsigned> flags;  // per surface
    RenderOptions opt;
    RayGeometry geometry;
    std::vector<PlacedLayer> layers;
    long long fannedPolygons = 0;              // placed as fans: they cross themselves
    std::vector<ObjectTransforms> transforms;  // per object, at the placed time
    // Per light in a frame: world position and unit forward axis, as the scene gives
    // them, and its intensity and cone at the frame's time.
    struct LightFrame {
        double position[3];
        double forward[3];
        double intensity, cone, edge;
    };
    void frameLight(LWItemID id, LightFrame &f) const;
    std::vector<LightFrame> lightFrames;
    // Per surface, then the default channels last: the roughness the record starts from.
    std::vector<double> roughness;
    // What the placement was built from: the scene's revision and every object's
    // matrix rows, position and whether it is dissolved away (kPlacedStride doubles
    // each) at the placed time.
    static constexpr std::size_t kPlacedStride = 13;
    std::uint64_t placedRevision = 0;
    std::vector<double> placedMatrices;
    bool placedNow = false, builtNow = false;  // by the last place()
    std::unique_ptr<RayCaster> caster;
    int casterThreads = 0;
    bool casterFallback = false;
    double pixelAngle = 0.0;
    bool raysAlways = false;  // records carry the ray functions whatever the shaders' flags
    RenderChannels defaultChannels;
    WorkerPool pool;  // the render threads, kept between frames

    Impl(Scene &s, std::vector<RenderSurface> surf, const RenderOptions &o)
        : scene(s), surfaces(std::move(surf))
    {
        setOptions(o);
        flags.resize(surfaces.size(), 0);
        for (const RenderSurface &s : surfaces) roughness.push_back(roughnessOf(s.channels));
        roughness.push_back(roughnessOf(defaultChannels));
    }
    // The options as given, the bounces limited to what a thread's records hold.
    void setOptions(const RenderOptions &o)
    {
        opt = o;
        opt.maxDepth = std::max(0, std::min(o.maxDepth, kMaxDepthLimit));
    }
    static double roughnessOf(double glossiness) { return roughnessOfGlossiness(glossiness); }
    static double roughnessOf(const RenderChannels &ch) { return roughnessOf(ch.glossiness); }

    void readFlags();
    // A frame: the scene's items prepared at opt.time and each light's placement kept
    // until its end. Outside a frame (a sampler's records) lights and record transforms
    // are taken from the scene as it is at each call.
    void beginFrame();
    void endFrame();
    bool inFrame = false;
    // The geometry at opt.time, placed again only when it or its objects' transforms
    // changed.
    void place();
    // An object's transforms as its records carry them, from its matrix rows.
    static void recordTransforms(const double m[9], ObjectTransforms &t);
    void placeGeometry();
    void buildCaster();
    // One mesh layer of object oi at the frame's placement (m, pos); its triangles join
    // the caster's geometry.
    void placeCornerNormals(PlacedLayer &pl, const double m[9]);
    void placeLayer(int oi, int li, bool first, const double m[9], const double pos[3],
                    const std::map<std::string, int, std::less<>> &surfaceIndex);
    // What a ray that met `hit` (null: nothing) sees: the hit's record filled, its
    // shaders run and its lighting taken; the background on a miss.
    double shade(ThreadState &ts, const CastHit *hit, const double origin[3], const double dir[3],
                 int depth, double pathLength, LWItemID source, double out[3]);
    double trace(ThreadState &ts, const double origin[3], const double dir[3], int depth,
                 double pathLength, LWItemID source, double out[3]);
    void fill(ThreadState &ts, LWShaderAccess &sa, const CastHit &hit, const double origin[3],
              const double dir[3], double pathLength, int depth, LWItemID source, int &surfaceIndex,
              double rawNormal[3]);
    void runShaders(ThreadState &ts, LWShaderAccess &sa, int surfaceIndex);
    void fillTransforms(LWShaderAccess &sa, int object);
    static void fillChannels(const RenderChannels &ch, double roughness, LWShaderAccess &sa);
    // The host's own textures before any shader sees the record: the color texture over
    // the record's color, then the bump on its wNorm.
    void hostTextures(const RenderChannels &ch, LWShaderAccess &sa) const;
    void light(ThreadState &ts, const LWShaderAccess &sa, const double dir[3],
               const double rawNormal[3], int depth, double out[3]);
    // The direction toward the light, and its color at pos; 0 where it does not reach.
    // c: the shading context asking, for the object's exclusions and the shadow ray's
    // start off its surface; null for none.
    // shadowFrom: where the shadow ray starts when not at pos (the host's own lighting).
    int illuminate(const Context *c, LWItemID light, const double pos[3], double toLight[3],
                   double colorOut[3], const double *shadowFrom = nullptr);
    // The indirect light reaching pos from the hemisphere around `around` (the record's
    // normal when zero): the mean of kRadiosityRings x kRadiositySectors traced rays.
    // Gathered from first hits only; 0 with radiosity off, without a context or for an
    // excluded object.
    int indirect(const Context *c, const double pos[3], const double around[3], double colorOut[3]);
    double offset(const double p[3]) const
    {
        // Beyond the kernel's float rounding at that distance from the origin.
        double m = std::max({std::fabs(p[0]), std::fabs(p[1]), std::fabs(p[2])});
        return 1e-5 * (1.0 + m);
    }
};

// The calling thread's shading context: which record it shades, on which thread
// state, at which depth. The ray functions of a record carry no context of their own.
struct Context {
    Renderer::Impl *impl;
    ThreadState *ts;
    const LWShaderAccess *sa;  // the record being shaded
    double gNorm[3];           // facing the incoming ray
    int depth;
};

// Makes a context the calling thread's for its lifetime (the shader call in progress).
struct ContextScope {
    Context *saved;
    explicit ContextScope(Context *c);
    ~ContextScope();
};

// A thread's context for the records a ShadingSampler filled on it: the last record,
// kept while the sampler lives, so that its functions work outside any shader call.
struct SamplerThread {
    std::weak_ptr<Renderer::Impl> owner;
    ThreadState ts;
    LWShaderAccess record;
    Context ctx;
};
SamplerThread &samplerThread();

// Starts a ray handed over by a plug-in off the surface being shaded, on the side the
// ray leaves towards, so that it does not hit the surface it starts on.
void offsetStart(const Context &c, const double pos[3], const double dir[3], double out[3]);
// Normalises a caller's direction; false for a ray the host must answer as a miss
// (counted on the context's thread when there is one).
bool checkedRay(Context *c, const double pos[3], const double dir[3], double unit[3], double &len);

}  // namespace hostsim
