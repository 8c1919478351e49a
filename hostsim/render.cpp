/*
 * Renders a scene by ray tracing and runs plug-in shaders at each hit. A render first collects the
 * shaders' flags and places the meshes as world-space triangles for the ray caster; then worker
 * threads take tiles and trace camera rays through them. A hit fills a shading record, runs the
 * surface's shaders on it and lights it, and mirror and transparency trace further rays one depth
 * down. Shaders call back through function pointers in the record, which find their context in
 * thread-local storage. The sampler at the end uses the same machinery for single rays, without
 * making an image.
 */
#include "render.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>

#if defined(__SSE__) || defined(_M_X64)
#include <pmmintrin.h>
#include <xmmintrin.h>
#endif

#include "scene.h"
#include "textures.h"

namespace hostsim {

namespace {

using Clock = std::chrono::steady_clock;

// Bounds the recursion and with it the per-depth arrays of ThreadState. Both places that take a
// depth from the options clamp it to this limit.
constexpr int kMaxDepthLimit = 16;

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double length(const double a[3]) { return std::sqrt(dot(a, a)); }
// Returns false and leaves the vector as it was when its length is zero, infinite or NaN; the
// negated comparison is what catches NaN. Callers rely on the unchanged vector or choose a
// fallback.
bool normalize(double a[3])
{
    double l = length(a);
    if (!(l > 0) || !std::isfinite(l)) return false;
    for (int i = 0; i < 3; ++i) a[i] /= l;
    return true;
}

// Flush-to-zero and denormals-are-zero: the host's render threads run so.
void setFloatMode()
{
#if defined(__SSE__) || defined(_M_X64)
    // These modes belong to the calling thread, so each worker sets them for itself before it
    // traces.
    _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
    _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON);
#endif
}

// Per-pixel random numbers, so an image does not depend on which thread drew it.
struct Rng {
    std::uint64_t s;
    // Neighbouring pixels have nearby seeds; the large odd multiplier and the added constant
    // spread them over the 64 bits before the first step.
    explicit Rng(std::uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
    double next()
    {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        // Keeps the top 53 bits, as many as a double holds exactly, and divides by 2^53, so the
        // result is at least 0 and below 1.
        return static_cast<double>((s * 0x2545F4914F6CDD1Dull) >> 11) * (1.0 / 9007199254740992.0);
    }
};

// One object's mesh layer as placed in the world for this frame.
struct PlacedLayer {
    int object = 0;
    int layer = 0;
    // Points into the scene's object and is not owned, so the layer has to stay in place until
    // place() runs again.
    const Mesh *mesh = nullptr;
    std::uint32_t firstVertex = 0;           // into the caster's positions
    std::vector<double> world;               // 3 per point
    std::vector<double> polyNormal;          // 3 per polygon, unit (0 for degenerate)
    std::vector<double> pointNormal;         // 3 per point, over smoothing surfaces
    std::vector<int> polySurface;            // index into the render surfaces, -1 default
    bool firstLayer = false;                 // the object's first mesh layer, which meshInfo serves
};

// Each worker has its own, so nothing here needs a lock. The arrays are indexed by depth: the
// camera's hit is 0, and a ray goes on to depth + 1 only below the maximum, so 16 is the highest
// index used and 18 entries are enough.
struct ThreadState {
    LWShaderAccess records[kMaxDepthLimit + 2];
    double path[kMaxDepthLimit + 2] = {};  // camera to the hit at each depth, for spot sizes
    double shadowFrom[kMaxDepthLimit + 2][3] = {};  // where the hit's shadow rays start
    double shaderSeconds = 0;
    long long evaluations = 0;
    long long invalidRays = 0;
    int sx = 0, sy = 0;
};

struct Context;
// Null outside shader and lighting calls. It is the only way the record's functions learn which
// renderer and record they serve.
thread_local Context *tlsContext = nullptr;

}  // namespace

struct Renderer::Impl {
    Scene &scene;
    std::vector<RenderSurface> surfaces;
    // One entry per surface, the shaders' flags joined; runShaders() uses it to decide which
    // channels to keep.
    std::vector<unsigned> flags;  // per surface
    RenderOptions opt;
    RayGeometry geometry;
    std::vector<PlacedLayer> layers;
    // Runs parallel to geometry.triangles, so one triangle number from a hit finds both the
    // polygon and its layer.
    std::vector<int> triangleLayer;  // per triangle: index into layers
    std::unique_ptr<RayCaster> caster;
    int casterThreads = 0;
    bool casterFallback = false;
    // The width a pixel covers at distance 1; multiplied by the path length it gives the record's
    // spot size.
    double pixelAngle = 0.0;
    LWItemID cameraId = nullptr;
    // Used for polygons whose surface name matches none of the surfaces given, that is, where
    // polySurface is -1.
    RenderChannels defaultChannels;

    Impl(Scene &s, std::vector<RenderSurface> surf, RenderOptions o)
        : scene(s), surfaces(std::move(surf)), opt(o)
    {
        opt.maxDepth = std::max(0, std::min(opt.maxDepth, kMaxDepthLimit));
        // The flags start at 0, meaning no channel may change, until readFlags() has asked the
        // shaders.
        flags.resize(surfaces.size(), 0);
    }

    void readFlags();
    void place();
    // Returns the distance to the hit and its lit color in out, or -1 with the background color on
    // a miss. pathLength is what the ray's forerunners have already covered since the camera.
    double trace(ThreadState &ts, const double origin[3], const double dir[3], int depth,
                 int rayFlags, double pathLength, LWItemID source, double out[3]);
    bool fill(ThreadState &ts, LWShaderAccess &sa, const CastHit &hit, const double origin[3],
              const double dir[3], double pathLength, int depth, int rayFlags, LWItemID source,
              int &surfaceIndex, double rawNormal[3]);
    void runShaders(ThreadState &ts, LWShaderAccess &sa, int surfaceIndex);
    void light(ThreadState &ts, const LWShaderAccess &sa, const double dir[3],
               const double rawNormal[3], int depth, double out[3]);
    // The direction toward the light, and its color at pos; 0 where it does not reach.
    // c: the shading context asking, for the object's exclusions and the shadow ray's
    // start off its surface; null for none.
    // shadowFrom: where the shadow ray starts when not at pos (the host's own lighting).
    int illuminate(const Context *c, LWItemID light, const double pos[3], double toLight[3],
                   double colorOut[3], const double *shadowFrom = nullptr);
    double offset(const double p[3]) const
    {
        // Beyond the kernel's float rounding at that distance from the origin.
        double m = std::max({std::fabs(p[0]), std::fabs(p[1]), std::fabs(p[2])});
        // Grows with the largest coordinate: near the origin it is about 0.00001, at 1000 it is
        // 0.00001 * 1001, about 0.01.
        return 1e-5 * (1.0 + m);
    }
};

namespace {

// The calling thread's shading context: which record it shades, on which thread
// state, at which depth. The ray functions of a record carry no context of their own.
struct Context {
    // Holds bare pointers to a record and a thread state, so it must not outlive either. The
    // normal is a copy, so a shader that rewrites the record does not change where rays start.
    Renderer::Impl *impl;
    ThreadState *ts;
    const LWShaderAccess *sa;  // the record being shaded
    double gNorm[3];            // facing the incoming ray
    int depth;
};

// Saves the context before it and puts it back on leaving. A shader may trace a ray whose hit runs
// other shaders; when they are done, the outer shader's own context is current again.
struct ContextScope {
    Context *saved;
    explicit ContextScope(Context *c) : saved(tlsContext) { tlsContext = c; }
    ~ContextScope() { tlsContext = saved; }
};

// A thread's context for the records a ShadingSampler filled on it: the last record,
// kept while the sampler lives, so that its functions work outside any shader call.
struct SamplerThread {
    // A weak pointer, so an idle thread does not keep a dropped sampler's renderer alive. ctx may
    // be used only after lock() on this has succeeded.
    std::weak_ptr<Renderer::Impl> owner;
    ThreadState ts;
    LWShaderAccess record;
    Context ctx;
};
thread_local SamplerThread samplerThread;

// The context of the calling thread: the shader call in progress, else the record a
// sampler filled here; null for none. Holds the sampler alive for the call.
struct ActiveContext {
    std::shared_ptr<Renderer::Impl> keep;
    Context *c = nullptr;
    // A shader call in progress comes first. Otherwise the lock must succeed, and keep then holds
    // the renderer until the calling function returns, even if the sampler is destroyed meanwhile
    // on another thread.
    ActiveContext()
    {
        if (tlsContext) {
            c = tlsContext;
        } else if ((keep = samplerThread.owner.lock())) {
            c = &samplerThread.ctx;
        }
    }
};

// Starts a ray handed over by a plug-in off the surface being shaded, on the side the
// ray leaves towards, so that it does not hit the surface it starts on.
void offsetStart(const Context &c, const double pos[3], const double dir[3], double out[3])
{
    // gNorm faces the incoming ray, so a reflected ray starts on its side and a refracted ray,
    // with a negative dot product, starts behind the surface.
    double side = dot(dir, c.gNorm) >= 0 ? 1.0 : -1.0;
    double e = c.impl->offset(pos);
    for (int i = 0; i < 3; ++i) out[i] = pos[i] + side * e * c.gNorm[i];
}

// The distance along the caller's ray from its own start, for a hit at t from the
// offset start.
double fromCaller(const double pos[3], const double start[3], const double unit[3], double t)
{
    // If the start was moved 0.001 along the ray and the hit is 4.999 from there, the caller gets
    // 5. A start moved against the ray makes the correction negative.
    double back = 0;
    for (int i = 0; i < 3; ++i) back += (start[i] - pos[i]) * unit[i];
    return t + back;
}

// Normalises a caller's direction; false for a ray the host must answer as a miss.
bool checkedRay(Context *c, const double pos[3], const double dir[3], double unit[3], double &len)
{
    // Null pointers are refused before rayIsValid() reads them. c may be null, as it is for the
    // sampler's own rays, and then nothing is counted. len returns the original length, which the
    // callers need to convert distances back.
    if (!pos || !dir || !rayIsValid(pos, dir)) {
        if (c) ++c->ts->invalidRays;
        return false;
    }
    for (int i = 0; i < 3; ++i) unit[i] = dir[i];
    len = length(unit);
    if (!normalize(unit)) {
        if (c) ++c->ts->invalidRays;
        return false;
    }
    return true;
}

// Shading record function: the light's direction and color reaching a point, shadowed
// by the ray caster; called by plug-ins from any render thread.
int hostIlluminate(LWItemID light, const LWDVector position, LWDVector direction, LWDVector color)
{
    ActiveContext active;
    Context *c = active.c;
    // Color is cleared before the checks, so a caller that ignores the return value adds black.
    if (color) color[0] = color[1] = color[2] = 0.0;
    if (!c || !position || !direction || !color) return 0;
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(position[i]) || std::fabs(position[i]) > 1e18) {
            ++c->ts->invalidRays;
            return 0;
        }
    // The host writes the light's travel direction: from the light toward the point.
    double toLight[3] = {0, 0, 0};
    int lit = c->impl->illuminate(c, light, position, toLight, color);
    // The direction is written even when the result is 0: for a point in shadow it still tells
    // where the light would come from, while the color stays black.
    for (int i = 0; i < 3; ++i) direction[i] = -toLight[i];
    return lit;
}

// Shading record function: distance to the nearest surface along a ray, -1 for none;
// in units of the caller's direction. Any render thread.
double hostRayCast(const LWDVector position, const LWDVector direction)
{
    ActiveContext active;
    Context *c = active.c;
    double unit[3], len;
    if (!c || !checkedRay(c, position, direction, unit, len)) return -1.0;
    double start[3];
    offsetStart(*c, position, unit, start);
    CastHit hit;
    if (!c->impl->caster->intersect(start, unit, 0.0, 1e30, hit)) return -1.0;
    // Dividing by the length gives multiples of the caller's vector: with direction (0, 0, 2) and
    // a hit 10 units away the result is 5.
    return fromCaller(position, start, unit, hit.t) / len;
}

// Shading record function: the color seen along a ray, shaded in full; returns the
// distance (in units of the caller's direction), -1 on a miss. Any render thread.
double hostRayTrace(const LWDVector position, const LWDVector direction, LWDVector color)
{
    ActiveContext active;
    Context *c = active.c;
    double unit[3], len;
    if (color) color[0] = color[1] = color[2] = 0.0;
    if (!c || !color || !checkedRay(c, position, direction, unit, len)) return -1.0;
    // At the depth limit the ray counts as a miss with black, not with the background color. This
    // ends shaders that trace rays from within each other.
    if (c->depth >= c->impl->opt.maxDepth) return -1.0;
    double start[3];
    offsetStart(*c, position, unit, start);
    // The new hit uses the record at depth + 1, so the one the calling shader is working on stays
    // as it is.
    double t = c->impl->trace(*c->ts, start, unit, c->depth + 1, LWSAF_REFLECT, c->ts->path[c->depth],
                              c->sa ? c->sa->objID : nullptr, color);
    return t < 0 ? -1.0 : fromCaller(position, start, unit, t) / len;
}

// Shading record function: fills a record at the surface a ray hits, with the hit's
// shaders run but no lighting; returns the distance or -1. Any render thread.
double hostRayShade(const LWDVector position, const LWDVector direction, LWShaderAccess *sa)
{
    ActiveContext active;
    Context *c = active.c;
    double unit[3], len;
    if (!c || !sa || !checkedRay(c, position, direction, unit, len)) return -1.0;
    // The limit is needed here too, because the shaders run on the hit may themselves call
    // rayShade.
    if (c->depth >= c->impl->opt.maxDepth) return -1.0;
    double start[3];
    offsetStart(*c, position, unit, start);
    CastHit hit;
    if (!c->impl->caster->intersect(start, unit, 0.0, 1e30, hit)) return -1.0;
    int surface;
    double raw[3];
    // Fills the caller's own record, not one of the thread's. Of the thread state it writes the
    // path and shadow start at depth + 1, so the calling record's entries are left alone.
    if (!c->impl->fill(*c->ts, *sa, hit, start, unit, c->ts->path[c->depth], c->depth + 1,
                       LWSAF_REFLECT, c->sa ? c->sa->objID : nullptr, surface, raw))
        return -1.0;
    c->impl->runShaders(*c->ts, *sa, surface);
    return fromCaller(position, start, unit, hit.t) / len;
}

}  // namespace

// Joins the flags of a surface's shaders with a bitwise or, so a channel counts as changeable if
// one of them declares it. A handler without a flags function adds nothing. Must run before
// tracing, since runShaders() reads the result.
void Renderer::Impl::readFlags()
{
    // The host asks each shader which channels it changes, once per frame.
    for (std::size_t i = 0; i < surfaces.size(); ++i) {
        unsigned f = 0;
        for (const ShaderBinding &b : surfaces[i].shaders)
            if (b.handler && b.handler->flags) f |= b.handler->flags(b.instance);
        flags[i] = f;
    }
}

void Renderer::Impl::place()
{
    // The old geometry is kept aside to be compared at the end, where an unchanged scene can keep
    // its ray caster.
    RayGeometry previous = std::move(geometry);
    geometry = RayGeometry();
    layers.clear();
    triangleLayer.clear();
    const auto &objects = scene.objects();
    for (std::size_t oi = 0; oi < objects.size(); ++oi) {
        const Object &o = *objects[oi];
        // The object's surfaces by name, for its polygons' tags.
        std::map<std::string, int, std::less<>> surfaceIndex;
        // Only surfaces belonging to this object's file are entered, so equal surface names in two
        // objects do not mix. Within one object the first of two equal names stays.
        for (std::size_t i = 0; i < surfaces.size(); ++i)
            if (Surface *s = scene.surface(surfaces[i].id))
                if (s->object == o.filename) surfaceIndex.emplace(s->name, static_cast<int>(i));
        double m[9], pos[3];
        scene.objectMatrix(itemId(kObjectTag, static_cast<int>(oi)), opt.time, m, pos);
        bool first = true;
        for (std::size_t li = 0; li < o.layers.size(); ++li) {
            // An empty layer slot is skipped and does not count as the first layer, but the later
            // layers keep their slot numbers.
            if (!o.layers[li]) continue;
            PlacedLayer pl;
            pl.object = static_cast<int>(oi);
            pl.layer = static_cast<int>(li);
            pl.firstLayer = first;
            first = false;
            pl.mesh = &*o.layers[li];
            // Three numbers make one point, so the count so far divided by 3 is where this layer's
            // points begin. Adding it turns the mesh's own point numbers into numbers valid across
            // the whole geometry.
            pl.firstVertex = static_cast<std::uint32_t>(geometry.positions.size() / 3);
            const Mesh &mesh = *pl.mesh;
            pl.world.resize(mesh.points.size() * 3);
            for (std::size_t p = 0; p < mesh.points.size(); ++p) {
                const float *b = mesh.points[p].base;
                for (int r = 0; r < 3; ++r) {
                    // The matrix is read row by row and multiplied with the point as a column,
                    // then the position is added. fill() transposes the same matrix for the
                    // record.
                    double w = pos[r] + m[r * 3] * b[0] + m[r * 3 + 1] * b[1] + m[r * 3 + 2] * b[2];
                    pl.world[p * 3 + r] = w;
                    geometry.positions.push_back(w);
                }
            }
            pl.polyNormal.assign(mesh.polygons.size() * 3, 0.0);
            pl.pointNormal.assign(mesh.points.size() * 3, 0.0);
            pl.polySurface.assign(mesh.polygons.size(), -1);
            for (std::size_t k = 0; k < mesh.polygons.size(); ++k) {
                const Polygon &poly = mesh.polygons[k];
                auto found = surfaceIndex.find(poly.surface);
                pl.polySurface[k] = found == surfaceIndex.end() ? -1 : found->second;
                std::size_t n = poly.vertices.size();
                bool valid = n >= 3;
                for (int v : poly.vertices)
                    if (v < 0 || v >= static_cast<int>(mesh.points.size())) valid = false;
                // A polygon with fewer than three vertices or a vertex number out of range makes
                // no triangles. Its normal stays zero and its slot remains, so the polygon numbers
                // still match the mesh.
                if (!valid) continue;
                // Newell's normal, the sense of (v1 - v0) x (v2 - v0): exact for planar
                // polygons, an average for warped ones.
                double nrm[3] = {0, 0, 0};
                // For the corners (0,0,0), (1,0,0), (1,1,0) the last edge alone adds to z, (1 - 0)
                // * (1 + 0), which gives (0, 0, 1). The modulo closes the outline from the last
                // vertex to the first.
                for (std::size_t i = 0; i < n; ++i) {
                    const double *a = &pl.world[3 * poly.vertices[i]];
                    const double *b = &pl.world[3 * poly.vertices[(i + 1) % n]];
                    nrm[0] += (a[1] - b[1]) * (a[2] + b[2]);
                    nrm[1] += (a[2] - b[2]) * (a[0] + b[0]);
                    nrm[2] += (a[0] - b[0]) * (a[1] + b[1]);
                }
                // A polygon without area has no normal; it is left out of the point normals and
                // the triangles.
                if (!normalize(nrm)) continue;
                std::memcpy(&pl.polyNormal[3 * k], nrm, sizeof nrm);
                const RenderChannels &ch =
                    pl.polySurface[k] >= 0 ? surfaces[pl.polySurface[k]].channels : defaultChannels;
                // Unit normals are summed, so each polygon around a point counts the same whatever
                // its size. Polygons of surfaces that do not smooth add nothing.
                if (ch.smoothing)
                    for (int v : poly.vertices)
                        for (int r = 0; r < 3; ++r) pl.pointNormal[3 * v + r] += nrm[r];
                // Splits the polygon into a fan around its first vertex: five vertices give the
                // corners 0-1-2, 0-2-3 and 0-3-4. This covers a convex outline exactly.
                for (std::size_t i = 1; i + 1 < n; ++i) {
                    RayTriangle tri;
                    tri.object = pl.object;
                    tri.layer = pl.layer;
                    tri.polygon = static_cast<int>(k);
                    // The corners are positions in the polygon's vertex list, not point numbers;
                    // fill() looks the points up through them.
                    tri.corner[0] = 0;
                    tri.corner[1] = static_cast<int>(i);
                    tri.corner[2] = static_cast<int>(i + 1);
                    geometry.indices.push_back(pl.firstVertex + poly.vertices[0]);
                    geometry.indices.push_back(pl.firstVertex + poly.vertices[i]);
                    geometry.indices.push_back(pl.firstVertex + poly.vertices[i + 1]);
                    geometry.triangles.push_back(tri);
                    // The layer is appended after this loop, so the present size is the index it
                    // will get.
                    triangleLayer.push_back(static_cast<int>(layers.size()));
                }
            }
            // A point with no smoothing polygon around it keeps a zero normal, as normalize()
            // leaves it unchanged.
            for (std::size_t p = 0; p < mesh.points.size(); ++p) normalize(&pl.pointNormal[3 * p]);
            layers.push_back(std::move(pl));
        }
    }
    // Building the caster again is skipped when positions, indices and settings are the same.
    // Surfaces and layers may still have changed; they are looked up by triangle number when a hit
    // is shaded, so the old caster serves.
    if (caster && previous.positions == geometry.positions && previous.indices == geometry.indices &&
        casterThreads == opt.threads && casterFallback == opt.fallbackCaster)
        return;
    caster = opt.fallbackCaster ? RayCaster::createFallback(geometry)
                                : RayCaster::create(geometry, opt.threads);
    casterThreads = opt.threads;
    casterFallback = opt.fallbackCaster;
}

bool Renderer::Impl::fill(ThreadState &ts, LWShaderAccess &sa, const CastHit &hit,
                          const double origin[3], const double dir[3], double pathLength,
                          int depth, int rayFlags, LWItemID source, int &surfaceIndex,
                          double rawNormal[3])
{
    // The hit's triangle number is valid just for the geometry of the last place(), so placement
    // must not run while rays are being shaded.
    const RayTriangle &tri = geometry.triangles[hit.triangle];
    const PlacedLayer &pl = layers[triangleLayer[hit.triangle]];
    const Polygon &poly = pl.mesh->polygons[tri.polygon];
    surfaceIndex = pl.polySurface[tri.polygon];
    const RenderChannels &ch = surfaceIndex >= 0 ? surfaces[surfaceIndex].channels : defaultChannels;

    std::memset(&sa, 0, sizeof sa);
    sa.sx = ts.sx;
    sa.sy = ts.sy;
    // The first corner gets what the other two leave: u = 0.25 and v = 0.5 give the weights 0.25,
    // 0.25 and 0.5.
    double w[3] = {1.0 - hit.u - hit.v, hit.u, hit.v};
    int pts[3];
    for (int k = 0; k < 3; ++k) pts[k] = poly.vertices[tri.corner[k]];
    for (int r = 0; r < 3; ++r) {
        sa.oPos[r] = 0;
        sa.wPos[r] = 0;
        for (int k = 0; k < 3; ++k) {
            // Object and world position blend the same corners with the same weights, one from the
            // mesh's own points and one from the placed ones, so they name the same spot.
            sa.oPos[r] += w[k] * pl.mesh->points[pts[k]].base[r];
            sa.wPos[r] += w[k] * pl.world[3 * pts[k] + r];
        }
    }
    const double *pn = &pl.polyNormal[3 * tri.polygon];
    // The unflipped normal goes back to the caller, because light() needs it to tell entering from
    // leaving.
    std::memcpy(rawNormal, pn, 3 * sizeof(double));
    // Both sides of a polygon are seen: the normals face the incoming ray.
    double side = dot(pn, dir) > 0 ? -1.0 : 1.0;
    for (int r = 0; r < 3; ++r) sa.gNorm[r] = side * pn[r];
    double n0[3] = {sa.gNorm[0], sa.gNorm[1], sa.gNorm[2]};
    if (ch.smoothing) {
        double s[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k)
            for (int r = 0; r < 3; ++r) s[r] += w[k] * pl.pointNormal[3 * pts[k] + r];
        // The point normals follow the polygon's front side, so they are turned along with the
        // geometric normal when the back is seen.
        for (double &x : s) x *= side;
        // If the blended normals cancel out, the flat normal stays.
        if (normalize(s)) std::memcpy(n0, s, sizeof s);
    }
    // wNorm0 keeps the smoothed normal, while wNorm may still be tilted by the bump below and by
    // shaders.
    std::memcpy(sa.wNorm0, n0, sizeof n0);
    std::memcpy(sa.wNorm, n0, sizeof n0);
    // Shadow rays start from the hit lifted onto the smooth surface the point normals
    // describe (each corner's tangent plane, blended by the barycentrics, outward only),
    // so that a smooth low-polygon mesh does not shadow itself facet by facet at the
    // terminator.
    double *from = ts.shadowFrom[depth];
    std::memcpy(from, sa.wPos, sizeof sa.wPos);
    if (ch.smoothing) {
        for (int k = 0; k < 3; ++k) {
            const double *corner = &pl.world[3 * pts[k]];
            const double *pnk = &pl.pointNormal[3 * pts[k]];
            double below = 0;
            // Negative when the hit lies under the tangent plane at this corner. With below =
            // -0.02 and a weight of 0.5 the start rises 0.01 along the corner's normal; a hit
            // above the plane is not moved by that corner.
            for (int r = 0; r < 3; ++r) below += (sa.wPos[r] - corner[r]) * side * pnk[r];
            if (below < 0)
                for (int r = 0; r < 3; ++r) from[r] -= w[k] * below * side * pnk[r];
        }
    }

    // Stored per depth so that rays leaving this hit can continue the count; a reflection's spot
    // size thus covers the whole way from the camera.
    ts.path[depth] = pathLength + hit.t;
    sa.spotSize = ts.path[depth] * pixelAngle;
    std::memcpy(sa.raySource, origin, 3 * sizeof(double));
    sa.rayLength = hit.t;
    // Positive when the normal faces the ray. It is taken before the bump, so it belongs to the
    // smoothed normal.
    sa.cosine = -dot(dir, sa.wNorm);

    // oXfrm maps object to world and wXfrm world to object, both read row by row with
    // points as rows: a point's world position is its object position times oXfrm.
    double m[9], pos[3];
    scene.objectMatrix(itemId(kObjectTag, pl.object), opt.time, m, pos);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) sa.oXfrm[r * 3 + c] = m[c * 3 + r];
    {
        const double *a = sa.oXfrm;
        double det = a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) +
                     a[2] * (a[3] * a[7] - a[4] * a[6]);
        // The inverse is the adjugate divided by the determinant. An object scaled flat has
        // determinant 0, and its inverse becomes all zeros instead of infinities.
        double inv = det != 0 ? 1.0 / det : 0.0;
        sa.wXfrm[0] = (a[4] * a[8] - a[5] * a[7]) * inv;
        sa.wXfrm[1] = (a[2] * a[7] - a[1] * a[8]) * inv;
        sa.wXfrm[2] = (a[1] * a[5] - a[2] * a[4]) * inv;
        sa.wXfrm[3] = (a[5] * a[6] - a[3] * a[8]) * inv;
        sa.wXfrm[4] = (a[0] * a[8] - a[2] * a[6]) * inv;
        sa.wXfrm[5] = (a[2] * a[3] - a[0] * a[5]) * inv;
        sa.wXfrm[6] = (a[3] * a[7] - a[4] * a[6]) * inv;
        sa.wXfrm[7] = (a[1] * a[6] - a[0] * a[7]) * inv;
        sa.wXfrm[8] = (a[0] * a[4] - a[1] * a[3]) * inv;
    }
    sa.objID = itemId(kObjectTag, pl.object);
    sa.polNum = tri.polygon;
    // Polygon IDs index the object's first mesh layer, the one meshInfo serves.
    sa.polygon = pl.firstLayer ? polygonId(tri.polygon) : nullptr;
    for (int k = 0; k < 3; ++k) {
        sa.verts[k] = pointId(pts[k]);
        sa.weights[k] = static_cast<float>(w[k]);
        for (int r = 0; r < 3; ++r) sa.vertsWPos[k][r] = static_cast<float>(pl.world[3 * pts[k] + r]);
    }
    // Hits lie on triangles, so the fourth vertex slot stays empty with weight 0.
    sa.verts[3] = nullptr;
    sa.weights[3] = 0.0f;

    std::memcpy(sa.color, ch.color, sizeof sa.color);
    sa.luminous = ch.luminosity;
    sa.diffuse = ch.diffuse;
    sa.specular = ch.specular;
    sa.mirror = ch.reflection;
    sa.transparency = ch.transparency;
    sa.eta = ch.eta;
    // Each 0.1 of glossiness halves the roughness: 0 gives 1/4, 0.4 gives 1/64 and 1 gives 1/4096.
    // light() uses the reciprocal as highlight exponent, here 4, 64 and 4096.
    sa.roughness = 0.25 * std::pow(2.0, -10.0 * ch.glossiness);
    sa.translucency = ch.translucency;
    sa.colorHL = ch.colorHL;
    sa.colorFL = ch.colorFL;
    sa.bumpHeight = 0.0;
    sa.addTransparency = 0.0;
    sa.difSharpness = 0.0;

    sa.illuminate = hostIlluminate;
    sa.rayTrace = hostRayTrace;
    sa.rayCast = hostRayCast;
    sa.rayShade = hostRayShade;
    sa.flags = rayFlags;
    // runShaders() takes the depth of its context from this field, so rays fired by a shader
    // continue from the right level.
    sa.bounces = depth;
    sa.sourceID = source;

    // The host's own bump, before any shader sees the record.
    if (ch.bumpTexture && ch.bump != 0) {
        // The record's values are copied into a texture sample, so the texture is evaluated at the
        // spot, spot size and normal the shaders will see.
        LWMicropol mp;
        std::memset(&mp, 0, sizeof mp);
        std::memcpy(mp.oPos, sa.oPos, sizeof mp.oPos);
        std::memcpy(mp.wPos, sa.wPos, sizeof mp.wPos);
        std::memcpy(mp.gNorm, sa.gNorm, sizeof mp.gNorm);
        std::memcpy(mp.wNorm, sa.wNorm, sizeof mp.wNorm);
        mp.oScl[0] = mp.oScl[1] = mp.oScl[2] = 1.0;
        mp.spotSize = sa.spotSize;
        mp.objID = sa.objID;
        double base[3] = {0, 0, 0}, g[3];
        ch.bumpTexture->composite(&mp, base, g);
        // The part of the gradient along the normal is taken out, so only the slope across the
        // surface tilts it. Normal (0, 0, 1), gradient (0.5, 0, 2) and bump 1 give (-0.5, 0, 1)
        // before it is made unit length.
        double gn = dot(g, sa.wNorm);
        double nb[3];
        for (int r = 0; r < 3; ++r) nb[r] = sa.wNorm[r] - ch.bump * (g[r] - gn * sa.wNorm[r]);
        if (normalize(nb)) std::memcpy(sa.wNorm, nb, sizeof nb);
    }
    return true;
}

void Renderer::Impl::runShaders(ThreadState &ts, LWShaderAccess &sa, int surfaceIndex)
{
    if (surfaceIndex < 0 || surfaces[surfaceIndex].shaders.empty()) return;
    // A full copy from before the shaders, from which undeclared channels and an unusable normal
    // are restored below.
    const LWShaderAccess before = sa;
    Context ctx{this, &ts, &sa, {sa.gNorm[0], sa.gNorm[1], sa.gNorm[2]}, sa.bounces};
    ContextScope scope(&ctx);
    // The shaders share one record and run in list order, so each sees what those before it wrote,
    // undeclared changes included; the restoring happens after the last.
    for (const ShaderBinding &b : surfaces[surfaceIndex].shaders) {
        if (opt.timeShaders) {
            auto t0 = Clock::now();
            b.handler->evaluate(b.instance, &sa);
            ts.shaderSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
        } else {
            b.handler->evaluate(b.instance, &sa);
        }
        ++ts.evaluations;
    }
    // The host reads back only the channels its shaders declared they change.
    unsigned f = flags[surfaceIndex];
    if (!(f & LWSHF_NORMAL)) std::memcpy(sa.wNorm, before.wNorm, sizeof sa.wNorm);
    if (!(f & LWSHF_COLOR)) std::memcpy(sa.color, before.color, sizeof sa.color);
    if (!(f & LWSHF_LUMINOUS)) sa.luminous = before.luminous;
    if (!(f & LWSHF_DIFFUSE)) sa.diffuse = before.diffuse;
    if (!(f & LWSHF_SPECULAR)) sa.specular = before.specular;
    if (!(f & LWSHF_MIRROR)) sa.mirror = before.mirror;
    if (!(f & LWSHF_TRANSP)) sa.transparency = before.transparency;
    if (!(f & LWSHF_ETA)) sa.eta = before.eta;
    if (!(f & LWSHF_ROUGH)) sa.roughness = before.roughness;
    if (!(f & LWSHF_TRANSLUCENT)) sa.translucency = before.translucency;
    // Whatever a shader wrote, the host shades with finite values.
    double *channels[] = {&sa.luminous, &sa.diffuse,     &sa.specular, &sa.mirror, &sa.transparency,
                          &sa.eta,      &sa.translucency, &sa.colorHL, &sa.colorFL, &sa.color[0],
                          &sa.color[1], &sa.color[2]};
    for (double *c : channels)
        if (!std::isfinite(*c)) *c = 0.0;
    // Roughness must stay above zero because light() divides by it. The fallback equals the
    // roughness of glossiness 1 in fill().
    if (!(sa.roughness > 0) || !std::isfinite(sa.roughness)) sa.roughness = 1.0 / 4096;
    // A normal with unusable numbers would spoil every ray leaving the hit, so the one from before
    // the shaders returns.
    if (!rayIsValid(sa.wPos, sa.wNorm)) std::memcpy(sa.wNorm, before.wNorm, sizeof sa.wNorm);
}

int Renderer::Impl::illuminate(const Context *c, LWItemID id, const double pos[3], double dirOut[3],
                               double colorOut[3], const double *shadowFrom)
{
    Light *l = scene.light(id);
    if (!l) return 0;
    // Exclusions depend on the object being shaded, so without a context no light is excluded.
    if (c && c->sa) {
        if (Object *o = scene.object(c->sa->objID))
            for (LWItemID ex : o->excluded)
                if (ex == id) return 0;
    }
    double lpos[3], fwd[3];
    scene.itemParam(id, LWIP_W_POSITION, opt.time, lpos);
    scene.itemParam(id, LWIP_W_FORWARD, opt.time, fwd);
    double L[3], dist;
    double factor = 1.0;
    // A distant light has a direction but no place: the vector toward it is its forward axis
    // reversed, and 1e30 stands for an endless distance.
    if (l->type == LWLIGHT_DISTANT) {
        for (int i = 0; i < 3; ++i) L[i] = -fwd[i];
        dist = 1e30;
    } else {
        for (int i = 0; i < 3; ++i) L[i] = lpos[i] - pos[i];
        dist = length(L);
        // A point exactly at the light has no direction toward it and gets no light.
        if (!normalize(L)) return 0;
        if ((l->flags & LWLFL_LIMITED_RANGE) && dist > l->range) return 0;
        if (l->type == LWLIGHT_SPOT) {
            double cosA = -dot(L, fwd);
            double angle = std::acos(std::max(-1.0, std::min(1.0, cosA)));
            if (angle >= l->coneAngle) return 0;
            double inner = l->coneAngle - l->coneEdge;
            // Between the inner angle and the full cone the light fades smoothly. With a cone of
            // 0.5 and an edge of 0.2, the angle 0.4 gives t = 0.5 and a factor of 0.5. The test
            // for a positive edge also avoids a division by zero.
            if (angle > inner && l->coneEdge > 0) {
                double t = (l->coneAngle - angle) / l->coneEdge;
                factor = t * t * (3 - 2 * t);
            }
        }
    }
    // Written before the shadow test, so the direction is known for a shadowed light as well.
    std::memcpy(dirOut, L, sizeof L);
    if (l->shadowType != LWLSHAD_OFF) {
        const double *at = shadowFrom ? shadowFrom : pos;
        double start[3];
        if (c) offsetStart(*c, at, L, start);
        else std::memcpy(start, at, sizeof start);
        double e = offset(at);
        // The shadow ray stops a little short of the light, so that geometry right at the light's
        // position does not block it. For a distant light it runs on to 1e30.
        if (caster->occluded(start, L, 0.0, dist < 1e29 ? dist - e : 1e30)) return 0;
    }
    // Nothing here falls off with distance; intensity and the spot's edge alone scale the color.
    // The color is written last, so a return of 0 leaves the caller's value as it was.
    for (int i = 0; i < 3; ++i) colorOut[i] = l->color[i] * l->intensity * factor;
    return 1;
}

void Renderer::Impl::light(ThreadState &ts, const LWShaderAccess &sa, const double dir[3],
                           const double rawNormal[3], int depth, double out[3])
{
    // The context gives illuminate() and offsetStart() the record's object and normal. The depth
    // passed in also selects the matching path and shadow start.
    Context ctx{this, &ts, &sa, {sa.gNorm[0], sa.gNorm[1], sa.gNorm[2]}, depth};
    ContextScope scope(&ctx);
    double N[3] = {sa.wNorm[0], sa.wNorm[1], sa.wNorm[2]};
    // A normal without length falls back to the polygon's own, so that N is of unit length for the
    // products below.
    if (!normalize(N)) std::memcpy(N, sa.gNorm, sizeof N);
    double V[3] = {-dir[0], -dir[1], -dir[2]};
    double diff[3] = {0, 0, 0}, highlight[3] = {0, 0, 0}, transl[3] = {0, 0, 0};
    double exponent = 1.0 / sa.roughness;
    const auto &lights = scene.lights();
    for (std::size_t li = 0; li < lights.size(); ++li) {
        LWItemID id = itemId(kLightTag, static_cast<int>(li));
        double L[3], C[3];
        // The shading position stays at the hit while the shadow ray starts from the lifted point
        // that fill() stored for this depth.
        if (!illuminate(&ctx, id, sa.wPos, L, C, ts.shadowFrom[depth])) continue;
        unsigned lf = lights[li]->flags;
        double ndl = dot(N, L);
        if (ndl > 0 && !(lf & LWLFL_NO_DIFFUSE))
            for (int i = 0; i < 3; ++i) diff[i] += C[i] * ndl;
        // Light from behind shows through a translucent surface. The product is negative here, so
        // subtracting it adds light.
        if (ndl < 0 && sa.translucency > 0 && !(lf & LWLFL_NO_DIFFUSE))
            for (int i = 0; i < 3; ++i) transl[i] -= C[i] * ndl;
        if (ndl > 0 && sa.specular > 0 && !(lf & LWLFL_NO_SPECULAR)) {
            // The highlight follows the half-way vector between light and viewer: the closer it is
            // to the normal, the brighter, and the exponent sets how quickly it fades.
            double H[3] = {L[0] + V[0], L[1] + V[1], L[2] + V[2]};
            if (normalize(H)) {
                double s = std::pow(std::max(0.0, dot(N, H)), exponent);
                for (int i = 0; i < 3; ++i) highlight[i] += C[i] * s;
            }
        }
    }
    double amb[3];
    for (int i = 0; i < 3; ++i) amb[i] = scene.ambient[i] * scene.ambientIntensity;
    double local[3];
    for (int i = 0; i < 3; ++i) {
        // With colorHL at 0 the highlight keeps the light's color, at 1 it is multiplied by the
        // surface color.
        double hl = (1 - sa.colorHL) + sa.colorHL * sa.color[i];
        local[i] = sa.luminous * sa.color[i] + (amb[i] + diff[i]) * sa.diffuse * sa.color[i] +
                   transl[i] * sa.translucency * sa.color[i] + highlight[i] * sa.specular * hl;
    }
    // At the depth limit the mirror part is left out, which ends the recursion between facing
    // mirrors.
    if (sa.mirror > 0 && depth < opt.maxDepth) {
        double d = dot(dir, N);
        double R[3] = {dir[0] - 2 * d * N[0], dir[1] - 2 * d * N[1], dir[2] - 2 * d * N[2]};
        if (normalize(R)) {
            double start[3], rc[3];
            offsetStart(ctx, sa.wPos, R, start);
            // The deeper hit writes the records and paths at depth + 1 and beyond, so sa is still
            // intact when its color is used afterwards.
            trace(ts, start, R, depth + 1, LWSAF_REFLECT, ts.path[depth], sa.objID, rc);
            for (int i = 0; i < 3; ++i) local[i] += sa.mirror * rc[i];
        }
    }
    if (sa.transparency > 0) {
        // Stays black when the depth limit is reached or no direction can be formed, so the
        // transparent share then darkens the result.
        double tc[3] = {0, 0, 0};
        if (depth < opt.maxDepth) {
            // Entering where the ray meets the polygon's front side.
            bool entering = dot(dir, rawNormal) < 0;
            double eta = sa.eta > 0 ? sa.eta : 1.0;
            // The ratio of the indices across the surface: with eta 1.5 it is 1/1.5 on entering
            // and 1.5 on leaving.
            double r = entering ? 1.0 / eta : eta;
            double cosi = -dot(dir, N);
            double k = 1 - r * r * (1 - cosi * cosi);
            double T[3];
            // A negative k means that no refracted ray exists. Leaving with eta 1.5 at a cosine of
            // 0.5 gives 1 - 2.25 * 0.75, about -0.69, and the ray is reflected inside.
            if (k < 0) {
                for (int i = 0; i < 3; ++i) T[i] = dir[i] + 2 * cosi * N[i];
            } else {
                for (int i = 0; i < 3; ++i) T[i] = r * dir[i] + (r * cosi - std::sqrt(k)) * N[i];
            }
            if (normalize(T)) {
                double start[3];
                offsetStart(ctx, sa.wPos, T, start);
                trace(ts, start, T, depth + 1, LWSAF_REFRACT, ts.path[depth], sa.objID, tc);
            }
        }
        for (int i = 0; i < 3; ++i) {
            double filter = (1 - sa.colorFL) + sa.colorFL * sa.color[i];
            // Transparency takes its share from the whole local color, highlights and reflection
            // included. With colorFL at 1 what lies behind is tinted fully by the surface color.
            local[i] = (1 - sa.transparency) * local[i] + sa.transparency * filter * tc[i];
        }
    }
    std::memcpy(out, local, sizeof local);
}

double Renderer::Impl::trace(ThreadState &ts, const double origin[3], const double dir[3], int depth,
                             int rayFlags, double pathLength, LWItemID source, double out[3])
{
    CastHit hit;
    // The host's own rays (a camera far out, say) are screened as a plug-in's are.
    if (!rayIsValid(origin, dir)) ++ts.invalidRays;
    if (!caster->intersect(origin, dir, 0.0, 1e30, hit)) {
        std::memcpy(out, opt.background, 3 * sizeof(double));
        return -1.0;
    }
    // One record per depth: light() may recurse from here, and the deeper hits must not overwrite
    // the record still in use at this level.
    LWShaderAccess &sa = ts.records[depth];
    int surface;
    double raw[3];
    fill(ts, sa, hit, origin, dir, pathLength, depth, rayFlags, source, surface, raw);
    // The order matters: shaders need the filled record, and the lighting needs their final
    // channels.
    runShaders(ts, sa, surface);
    light(ts, sa, dir, raw, depth, out);
    return hit.t;
}

Renderer::Renderer(Scene &scene, std::vector<RenderSurface> surfaces, RenderOptions options)
    : impl_(std::make_unique<Impl>(scene, std::move(surfaces), options))
{
}

Renderer::~Renderer() = default;

unsigned Renderer::shaderFlags(std::size_t surface) const
{
    return surface < impl_->flags.size() ? impl_->flags[surface] : 0;
}

RenderImage Renderer::render(const RenderOptions &options, RenderStats *stats)
{
    impl_->opt = options;
    // The new options replace those the constructor had clamped, so the depth has to be limited
    // again before it indexes the per-depth arrays.
    impl_->opt.maxDepth = std::max(0, std::min(options.maxDepth, kMaxDepthLimit));
    return render(stats);
}

RenderImage Renderer::render(RenderStats *stats)
{
    Impl &im = *impl_;
    auto start = Clock::now();
    RenderOptions &opt = im.opt;
    // hardware_concurrency() may return 0 when the number is unknown, hence the minimum of one
    // thread.
    int threads = opt.threads > 0 ? opt.threads : static_cast<int>(std::thread::hardware_concurrency());
    if (threads < 1) threads = 1;
    // The resolved number is stored back because place() compares it with the one the caster was
    // built for.
    opt.threads = threads;

    im.readFlags();
    im.place();
    double setup = std::chrono::duration<double>(Clock::now() - start).count();

    im.cameraId = opt.camera;
    Camera *cam = im.scene.camera(im.cameraId);
    // An unknown camera falls back to the scene's first. If there is none either, the defaults
    // below look from the origin along +z.
    if (!cam) {
        im.cameraId = itemId(kCameraTag, 0);
        cam = im.scene.camera(im.cameraId);
    }
    double camPos[3] = {0, 0, 0}, right[3] = {1, 0, 0}, up[3] = {0, 1, 0}, fwd[3] = {0, 0, 1};
    double fov = 0.8;
    if (cam) {
        im.scene.itemParam(im.cameraId, LWIP_W_POSITION, opt.time, camPos);
        im.scene.itemParam(im.cameraId, LWIP_W_RIGHT, opt.time, right);
        im.scene.itemParam(im.cameraId, LWIP_W_UP, opt.time, up);
        im.scene.itemParam(im.cameraId, LWIP_W_FORWARD, opt.time, fwd);
        fov = cam->fov;
    }
    int W = std::max(1, opt.width), H = std::max(1, opt.height);
    double tanHalf = std::tan(fov / 2);
    double aspect = static_cast<double>(W) / H;
    // The view is 2 * tanHalf high at distance 1, shared by H rows: a tanHalf of 0.5 and 100 rows
    // give 0.01.
    im.pixelAngle = 2 * tanHalf / H;

    RenderImage image;
    image.width = W;
    image.height = H;
    image.rgb.assign(static_cast<std::size_t>(W) * H * 3, 0.0f);
    image.alpha.assign(static_cast<std::size_t>(W) * H, 0.0f);

    const int tile = 8;
    // Rounded up so that a partial tile at the edge is counted: a width of 20 needs 3 tiles. The
    // pixel loops stop at the image border.
    int tilesX = (W + tile - 1) / tile, tilesY = (H + tile - 1) / tile;
    int tileCount = tilesX * tilesY;
    std::atomic<int> nextTile{0};
    std::atomic<int> doneTiles{0};
    std::vector<std::unique_ptr<ThreadState>> states(threads);
    for (auto &s : states) s = std::make_unique<ThreadState>();
    int spp = std::max(1, opt.samples);
    // The samples of a pixel are spread over a square grid of cells: 4 samples give 2 by 2, and 5
    // give 3 by 3 with the first five cells used.
    int strata = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(spp))));

    auto work = [&](int t) {
        setFloatMode();
        ThreadState &ts = *states[t];
        for (;;) {
            // The atomic step hands each tile to exactly one thread, and tiles do not overlap, so
            // the image can be written without a lock.
            int k = nextTile.fetch_add(1);
            if (k >= tileCount) break;
            // Tiles are numbered row by row: with 3 tiles across, tile 7 is in column 1 and row 2
            // and starts at pixel (8, 16).
            int x0 = (k % tilesX) * tile, y0 = (k / tilesX) * tile;
            for (int y = y0; y < std::min(H, y0 + tile); ++y)
                for (int x = x0; x < std::min(W, x0 + tile); ++x) {
                    ts.sx = x;
                    ts.sy = y;
                    Rng rng((static_cast<std::uint64_t>(y) * W + x) * 977 + opt.seed);
                    double sum[3] = {0, 0, 0};
                    int hits = 0;
                    for (int s = 0; s < spp; ++s) {
                        double jx = ((s % strata) + rng.next()) / strata;
                        double jy = ((s / strata) % strata + rng.next()) / strata;
                        double px = ((x + jx) / W * 2 - 1) * tanHalf * aspect;
                        // The sign is reversed against px because row 0 is the top of the image.
                        // The field of view is thus the vertical one, and the aspect ratio widens
                        // px.
                        double py = (1 - (y + jy) / H * 2) * tanHalf;
                        double d[3];
                        for (int i = 0; i < 3; ++i) d[i] = fwd[i] + px * right[i] + py * up[i];
                        normalize(d);
                        double c[3];
                        // A sample that misses still adds the background color but does not count
                        // as a hit, so alpha is the share of samples that met geometry.
                        if (im.trace(ts, camPos, d, 0, 0, 0.0, im.cameraId, c) >= 0) ++hits;
                        for (int i = 0; i < 3; ++i) sum[i] += c[i];
                    }
                    std::size_t pixel = static_cast<std::size_t>(y) * W + x;
                    float *p = &image.rgb[3 * pixel];
                    for (int i = 0; i < 3; ++i) p[i] = static_cast<float>(sum[i] / spp);
                    image.alpha[pixel] = static_cast<float>(hits) / spp;
                }
            doneTiles.fetch_add(1);
        }
    };

    std::vector<std::thread> pool;
    // The pool takes the states from 1 up. State 0 belongs to the calling thread, or to an extra
    // thread when the caller draws the progress bar.
    for (int t = 1; t < threads; ++t) pool.emplace_back(work, t);
    if (opt.progress) {
        // The calling thread draws the bar once the render has taken more than a moment.
        std::thread first(work, 0);
        bool shown = false;
        while (doneTiles.load() < tileCount) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            if (elapsed < 0.5) continue;
            int done = doneTiles.load();
            int width = 40, filled = width * done / tileCount;
            // The rest estimated from the pace so far, once there is a pace to go by.
            int left = done > 0 ? static_cast<int>(elapsed * (tileCount - done) / done + 0.5) : -1;
            char rest[32] = "";
            if (left >= 0) std::snprintf(rest, sizeof rest, ", %d:%02d left", left / 60, left % 60);
            int secs = static_cast<int>(elapsed);
            // The first pair of arguments prints that many of the 40 marks, the second fills up
            // with blanks. The carriage return lets each line overwrite the last.
            std::fprintf(stderr, "\rrendering [%.*s%*s] %3d%%  %d:%02d elapsed%s   ", filled,
                         "########################################", width - filled, "",
                         100 * done / tileCount, secs / 60, secs % 60, rest);
            std::fflush(stderr);
            shown = true;
        }
        first.join();
        if (shown) {
            int secs = static_cast<int>(std::chrono::duration<double>(Clock::now() - start).count());
            std::fprintf(stderr, "\rrendering [########################################] 100%%  %d:%02d elapsed%20s\n",
                         secs / 60, secs % 60, "");
        }
    } else {
        work(0);
    }
    // The states and the image are read only after the threads have ended, so the sums below need
    // no locking.
    for (auto &th : pool) th.join();

    if (stats) {
        *stats = RenderStats();
        stats->seconds = std::chrono::duration<double>(Clock::now() - start).count();
        stats->setupSeconds = setup;
        for (const auto &s : states) {
            stats->shaderSeconds += s->shaderSeconds;
            stats->evaluations += s->evaluations;
            stats->invalidRays += s->invalidRays;
        }
        stats->primaryRays = static_cast<long long>(W) * H * spp;
        stats->threads = threads;
        stats->kernel = im.caster->kernel();
    }
    return image;
}

ShadingSampler::ShadingSampler(Scene &scene, std::vector<RenderSurface> surfaces,
                               RenderOptions options)
    : impl_(std::make_shared<Renderer::Impl>(scene, std::move(surfaces), options))
{
    // A starting value for the spot size per unit of distance, since there is no camera to derive
    // it from; setSpotPerDistance() replaces it.
    impl_->pixelAngle = 0.002;
    update();
}

// Records filled by it stop answering once impl_ is gone: their threads hold it weakly.
ShadingSampler::~ShadingSampler() = default;

// Call it again after the scene's meshes, placement or surfaces change, and not while another
// thread uses the sampler: layers and caster are rebuilt without a lock.
void ShadingSampler::update()
{
    impl_->readFlags();
    impl_->place();
}

void ShadingSampler::setSpotPerDistance(double spot) { impl_->pixelAngle = spot; }

const char *ShadingSampler::kernel() const { return impl_->caster->kernel(); }

bool ShadingSampler::cast(const double origin[3], const double direction[3], SurfaceHit *hit) const
{
    double unit[3], len;
    if (!hit || !checkedRay(nullptr, origin, direction, unit, len)) return false;
    CastHit h;
    if (!impl_->caster->intersect(origin, unit, 0.0, 1e30, h)) return false;
    const RayTriangle &tri = impl_->geometry.triangles[h.triangle];
    hit->object = itemId(kObjectTag, tri.object);
    hit->layer = tri.layer;
    hit->polygon = tri.polygon;
    hit->distance = h.t;
    // The direction was made unit length, so the distance is in world units here, not in multiples
    // of the caller's vector as in the record functions.
    for (int i = 0; i < 3; ++i) hit->wPos[i] = origin[i] + h.t * unit[i];
    return true;
}

// Fills the record, the host's bump included, but runs no shaders and adds no lighting; the caller
// can run its own shader on the copy.
bool ShadingSampler::shade(const double origin[3], const double direction[3], LWShaderAccess *sa)
{
    Renderer::Impl &im = *impl_;
    double unit[3], len;
    if (!sa || !checkedRay(nullptr, origin, direction, unit, len)) return false;
    CastHit hit;
    if (!im.caster->intersect(origin, unit, 0.0, 1e30, hit)) return false;
    SamplerThread &st = samplerThread;
    // Each call replaces the thread's one kept record and its owner, so the record functions
    // answer for the latest record shaded on this thread.
    st.owner = impl_;
    st.ts.sx = st.ts.sy = 0;
    int surface;
    double raw[3];
    im.fill(st.ts, st.record, hit, origin, unit, 0.0, 0, 0, nullptr, surface, raw);
    // The context points at the thread's own record, not at the caller's copy, so it stays good
    // when the caller's copy goes away.
    st.ctx = Context{&im, &st.ts, &st.record, {st.record.gNorm[0], st.record.gNorm[1], st.record.gNorm[2]}, 0};
    *sa = st.record;
    return true;
}

bool ShadingSampler::illuminate(LWItemID light, const double position[3], double direction[3],
                                double color[3]) const
{
    for (int i = 0; i < 3; ++i) direction[i] = color[i] = 0.0;
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(position[i]) || std::fabs(position[i]) > 1e18) return false;
    double toLight[3] = {0, 0, 0};
    // There is no shading context here, so no object's exclusions apply and the shadow ray starts
    // right at the position. On failure both results stay zero, the direction included.
    if (!impl_->illuminate(nullptr, light, position, toLight, color)) return false;
    for (int i = 0; i < 3; ++i) direction[i] = -toLight[i];
    return true;
}

}  // namespace hostsim
