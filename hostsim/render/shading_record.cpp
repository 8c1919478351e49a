// The shading record: filled from a ray's hit as the host fills it before its shaders
// run, its four ray and light functions, and the shaders run on it.
#include <chrono>
#include <cmath>
#include <cstring>

#include "driver/driver.h"
#include "model/scene.h"
#include "model/textures.h"
#include "model/zero_bytes.h"
#include "render/renderer_impl.h"

namespace hostsim {

namespace {

thread_local Context *tlsContext = nullptr;
thread_local SamplerThread samplerRecord;

// The context of the calling thread: the shader call in progress, else the record a
// sampler filled here while that sampler lives; null for none. It only reads: a call
// takes no reference, which every thread would write, so a sampler must outlive the
// calls in progress on its records, as a render outlives its shaders' calls; a call
// after it is gone is answered as a miss.
Context *activeContext()
{
    if (tlsContext) return tlsContext;
    return samplerRecord.owner.expired() ? nullptr : &samplerRecord.ctx;
}

// The distance along the caller's ray from its own start, for a hit at t from the
// offset start.
double fromCaller(const double pos[3], const double start[3], const double unit[3], double t)
{
    double back = 0;
    for (int i = 0; i < 3; ++i) back += (start[i] - pos[i]) * unit[i];
    return t + back;
}

}  // namespace

ContextScope::ContextScope(Context *c) : saved(tlsContext) { tlsContext = c; }
ContextScope::~ContextScope() { tlsContext = saved; }

SamplerThread &samplerThread() { return samplerRecord; }

void offsetStart(const Context &c, const double pos[3], const double dir[3], double out[3])
{
    double side = dot(dir, c.gNorm) >= 0 ? 1.0 : -1.0;
    double e = c.impl->offset(pos);
    for (int i = 0; i < 3; ++i) out[i] = pos[i] + side * e * c.gNorm[i];
}

bool checkedRay(Context *c, const double pos[3], const double dir[3], double unit[3], double &len)
{
    if (!pos || !dir || !rayIsValid(pos, dir)) {
        if (c) ++c->ts->invalidRays;
        return false;
    }
    // A valid ray's length is positive and finite: one square root gives both the
    // length and the unit direction.
    len = length(dir);
    for (int i = 0; i < 3; ++i) unit[i] = dir[i] / len;
    return true;
}

namespace {

// Shading record function: the light's direction and color reaching a point, shadowed
// by the ray caster; called by plug-ins from any render thread.
int hostIlluminate(LWItemID light, const LWDVector position, LWDVector direction, LWDVector color)
{
    Context *c = activeContext();
    if (color) color[0] = color[1] = color[2] = 0.0;
    if (!c || !position || !direction || !color) return 0;
    if (!usablePosition(position)) {
        ++c->ts->invalidRays;
        return 0;
    }
    // For indirect light the direction is the caller's: the one to gather around.
    if (light == LWITEM_RADIOSITY) return c->impl->indirect(c, position, direction, color);
    // The host writes the light's travel direction: from the light toward the point.
    double toLight[3] = {0, 0, 0};
    int lit = c->impl->illuminate(c, light, position, toLight, color);
    for (int i = 0; i < 3; ++i) direction[i] = -toLight[i];
    return lit;
}

// Shading record function: distance to the nearest surface along a ray, -1 for none;
// in units of the caller's direction. Any render thread.
double hostRayCast(const LWDVector position, const LWDVector direction)
{
    Context *c = activeContext();
    double unit[3], len;
    if (!c || !checkedRay(c, position, direction, unit, len)) return -1.0;
    ++c->ts->shaderRays;
    double start[3];
    offsetStart(*c, position, unit, start);
    CastHit hit;
    if (!c->impl->caster->intersectScreened(start, unit, kFarDistance, hit)) return -1.0;
    return fromCaller(position, start, unit, hit.t) / len;
}

// Shading record function: the color seen along a ray, shaded in full; returns the
// distance (in units of the caller's direction), -1 on a miss. Any render thread.
double hostRayTrace(const LWDVector position, const LWDVector direction, LWDVector color)
{
    Context *c = activeContext();
    double unit[3], len;
    if (color) color[0] = color[1] = color[2] = 0.0;
    if (!c || !color || !checkedRay(c, position, direction, unit, len)) return -1.0;
    if (c->depth >= c->impl->opt.maxDepth) return -1.0;
    ++c->ts->shaderRays;
    double start[3];
    offsetStart(*c, position, unit, start);
    double t = c->impl->trace(*c->ts, start, unit, c->depth + 1, c->ts->path[c->depth],
                              c->sa ? c->sa->objID : nullptr, color);
    return t < 0 ? -1.0 : fromCaller(position, start, unit, t) / len;
}

// Shading record function: fills a record at the surface a ray hits, with the hit's
// shaders run but no lighting; returns the distance or -1. Any render thread.
double hostRayShade(const LWDVector position, const LWDVector direction, LWShaderAccess *sa)
{
    Context *c = activeContext();
    double unit[3], len;
    if (!c || !sa || !checkedRay(c, position, direction, unit, len)) return -1.0;
    if (c->depth >= c->impl->opt.maxDepth) return -1.0;
    ++c->ts->shaderRays;
    double start[3];
    offsetStart(*c, position, unit, start);
    CastHit hit;
    if (!c->impl->caster->intersectScreened(start, unit, kFarDistance, hit)) return -1.0;
    int surface;
    double raw[3];
    c->impl->fill(*c->ts, *sa, hit, start, unit, c->ts->path[c->depth], c->depth + 1,
                  c->sa ? c->sa->objID : nullptr, surface, raw);
    c->impl->runShaders(*c->ts, *sa, surface);
    return fromCaller(position, start, unit, hit.t) / len;
}

// The hit lifted, outward only, onto each corner's tangent plane, blended by the
// barycentrics w: where the shadow rays of a smooth surface start.
void liftOntoCornerPlanes(const PlacedLayer &pl, const int pts[3], const double *cornerNormals,
                          const int corner[3], const double w[3], double side, const double wPos[3],
                          double from[3])
{
    for (int k = 0; k < 3; ++k) {
        const double *at = &pl.world[3 * pts[k]];
        const double *pnk = cornerNormals + 3 * corner[k];
        double below = 0;
        for (int r = 0; r < 3; ++r) below += (wPos[r] - at[r]) * side * pnk[r];
        if (below < 0)
            for (int r = 0; r < 3; ++r) from[r] -= w[k] * below * side * pnk[r];
    }
}

// The record's colour tinted by the vertex colours: each corner's factor (its colour by
// its alpha; 1 without a value), blended, at the surface's intensity.
void tintByVertexColors(const VertexMap &vc, int polygon, const int pts[3], const double w[3],
                        double intensity, LWShaderAccess &sa)
{
    double factor[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        float v[4] = {1, 1, 1, 0};
        if (vc.valueAt(polygon, pts[k], v) && vc.dim == 3) v[3] = 1;
        for (int c = 0; c < 3; ++c) factor[c] += w[k] * (1.0 + (v[c] - 1.0) * v[3]);
    }
    for (int c = 0; c < 3; ++c) sa.color[c] *= 1.0 + (factor[c] - 1.0) * intensity;
}

}  // namespace

void Renderer::Impl::fill(ThreadState &ts, LWShaderAccess &sa, const CastHit &hit,
                          const double origin[3], const double dir[3], double pathLength, int depth,
                          LWItemID source, int &surfaceIndex, double rawNormal[3])
{
    const RayTriangle &tri = geometry.triangles[hit.triangle];
    const PlacedLayer &pl = layers[tri.placed];
    const Polygon &poly = pl.mesh->polygons[tri.polygon];
    surfaceIndex = pl.polySurface[tri.polygon];
    const RenderChannels &ch =
        surfaceIndex >= 0 ? surfaces[surfaceIndex].channels : defaultChannels;

    zeroRecord(sa);
    sa.sx = ts.sx;
    sa.sy = ts.sy;
    double w[3] = {1.0 - hit.u - hit.v, hit.u, hit.v};
    int pts[3];
    for (int k = 0; k < 3; ++k) pts[k] = poly.vertices[tri.corner[k]];
    for (int r = 0; r < 3; ++r) {
        sa.oPos[r] = 0;
        sa.wPos[r] = 0;
        for (int k = 0; k < 3; ++k) {
            sa.oPos[r] += w[k] * pl.mesh->points[pts[k]].base[r];
            sa.wPos[r] += w[k] * pl.world[3 * pts[k] + r];
        }
    }
    const double *pn = &pl.polyNormal[3 * tri.polygon];
    std::memcpy(rawNormal, pn, 3 * sizeof(double));
    // Both sides of a polygon are seen: the normals face the incoming ray.
    double side = dot(pn, dir) > 0 ? -1.0 : 1.0;
    for (int r = 0; r < 3; ++r) sa.gNorm[r] = side * pn[r];
    double n0[3] = {sa.gNorm[0], sa.gNorm[1], sa.gNorm[2]};
    // The corners' normals: the file's, else the surface's smoothing.
    const double *cornerNormals = nullptr;
    if (!pl.cornerFirst.empty() && pl.cornerFirst[tri.polygon] != PlacedLayer::kNoCorners)
        cornerNormals = &pl.cornerNormal[3 * static_cast<std::size_t>(pl.cornerFirst[tri.polygon])];
    auto cornerNormal = [&](int k) { return cornerNormals + 3 * tri.corner[k]; };
    bool smooth = cornerNormals != nullptr;
    if (smooth) {
        double s[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k)
            for (int r = 0; r < 3; ++r) s[r] += w[k] * cornerNormal(k)[r];
        for (double &x : s) x *= side;
        if (normalize(s)) std::memcpy(n0, s, sizeof s);
    }
    std::memcpy(sa.wNorm0, n0, sizeof n0);
    std::memcpy(sa.wNorm, n0, sizeof n0);
    // Shadow rays start from the hit lifted onto the smooth surface the point normals
    // describe (each corner's tangent plane, blended by the barycentrics, outward only),
    // so that a smooth low-polygon mesh does not shadow itself facet by facet at the
    // terminator.
    double *from = ts.shadowFrom[depth];
    std::memcpy(from, sa.wPos, sizeof sa.wPos);
    if (smooth) liftOntoCornerPlanes(pl, pts, cornerNormals, tri.corner, w, side, sa.wPos, from);

    ts.path[depth] = pathLength + hit.t;
    sa.spotSize = ts.path[depth] * pixelAngle;
    std::memcpy(sa.raySource, origin, 3 * sizeof(double));
    sa.rayLength = hit.t;
    sa.cosine = -dot(dir, sa.wNorm);

    fillTransforms(sa, pl.object);
    sa.objID = itemId(kObjectTag, pl.object);
    sa.polNum = tri.polygon;
    // Polygon IDs index the object's first mesh layer, the one meshInfo serves.
    sa.polygon = pl.firstLayer ? polygonId(tri.polygon) : nullptr;
    for (int k = 0; k < 3; ++k) {
        sa.verts[k] = pointId(pts[k]);
        sa.weights[k] = static_cast<float>(w[k]);
        for (int r = 0; r < 3; ++r)
            sa.vertsWPos[k][r] = static_cast<float>(pl.world[3 * pts[k] + r]);
    }
    sa.verts[3] = nullptr;
    sa.weights[3] = 0.0f;
    fillChannels(ch, roughness[surfaceIndex >= 0 ? surfaceIndex : roughness.size() - 1], sa);
    sa.illuminate = hostIlluminate;
    // The ray functions only where the surface's shaders said they use them (a single-
    // sample sampler fills the record of a shader that does).
    const bool rays = raysAlways || (surfaceIndex >= 0 && (flags[surfaceIndex] & LWSHF_RAYTRACE));
    sa.rayTrace = rays ? hostRayTrace : nullptr;
    sa.rayCast = rays ? hostRayCast : nullptr;
    sa.rayShade = rays ? hostRayShade : nullptr;
    // At class version 4 the record flags only shadow rays, which fill no record: the
    // camera's, reflected, refracted and gathered rays all carry no flag.
    sa.flags = 0;
    sa.bounces = depth;
    sa.sourceID = source;

    // The host's own texture layers, then the vertex colours over them, before any
    // shader sees the record.
    hostTextures(ch, sa);
    if (const VertexMap *vc = pl.vertexColorsOf(surfaceIndex))
        tintByVertexColors(*vc, tri.polygon, pts, w, ch.vertexColorIntensity, sa);
}

// The object's transforms: the frame's, else as the scene has them now.
void Renderer::Impl::fillTransforms(LWShaderAccess &sa, int object)
{
    ObjectTransforms now;
    if (!inFrame) {
        double m[9], pos[3];
        scene.objectMatrix(itemId(kObjectTag, object), opt.time, m, pos);
        recordTransforms(m, now);
    }
    const ObjectTransforms &t = inFrame ? transforms[object] : now;
    std::memcpy(sa.oXfrm, t.oXfrm, sizeof sa.oXfrm);
    std::memcpy(sa.wXfrm, t.wXfrm, sizeof sa.wXfrm);
}

// The surface's own channels, as the host hands them to its shaders.
void Renderer::Impl::fillChannels(const RenderChannels &ch, double roughness, LWShaderAccess &sa)
{
    std::memcpy(sa.color, ch.color, sizeof sa.color);
    sa.luminous = ch.luminosity;
    sa.diffuse = ch.diffuse;
    sa.specular = ch.specular;
    sa.mirror = ch.reflection;
    sa.transparency = ch.transparency;
    sa.eta = ch.eta;
    sa.roughness = roughness;
    sa.translucency = ch.translucency;
    sa.colorHL = ch.colorHL;
    sa.colorFL = ch.colorFL;
    sa.bumpHeight = 0.0;
    sa.addTransparency = 0.0;
    sa.difSharpness = 0.0;
}

namespace {

int dominantAxis(const double v[3])
{
    double x = std::fabs(v[0]), y = std::fabs(v[1]), z = std::fabs(v[2]);
    return x >= y && x >= z ? 0 : y >= z ? 1 : 2;
}

// The texture sample of a shading record: where it lies, on which polygon between which
// points (for UV layers), and the dominant axes of its geometric normal.
void textureSample(const LWShaderAccess &sa, LWMicropol &mp)
{
    zeroRecord(mp);
    std::memcpy(mp.oPos, sa.oPos, sizeof mp.oPos);
    std::memcpy(mp.wPos, sa.wPos, sizeof mp.wPos);
    std::memcpy(mp.gNorm, sa.gNorm, sizeof mp.gNorm);
    std::memcpy(mp.wNorm, sa.wNorm, sizeof mp.wNorm);
    mp.oScl[0] = mp.oScl[1] = mp.oScl[2] = 1.0;
    mp.spotSize = sa.spotSize;
    mp.objID = sa.objID;
    std::memcpy(mp.raySource, sa.raySource, sizeof mp.raySource);
    for (int i = 0; i < 3; ++i) mp.ray[i] = sa.wPos[i] - sa.raySource[i];
    mp.rayLength = sa.rayLength;
    mp.cosine = sa.cosine;
    mp.bumpHeight = sa.bumpHeight;
    std::memcpy(mp.oXfrm, sa.oXfrm, sizeof mp.oXfrm);
    std::memcpy(mp.wXfrm, sa.wXfrm, sizeof mp.wXfrm);
    mp.illuminate = sa.illuminate;
    // The dominant axes of the geometric normal, for cubic image layers: in the world,
    // and in object coordinates (a normal goes back through the transposed transform).
    double on[3];
    for (int c = 0; c < 3; ++c)
        on[c] = sa.oXfrm[c * 3] * sa.gNorm[0] + sa.oXfrm[c * 3 + 1] * sa.gNorm[1] +
                sa.oXfrm[c * 3 + 2] * sa.gNorm[2];
    mp.wAxis = dominantAxis(sa.gNorm);
    mp.oAxis = dominantAxis(on);
    mp.polygon = sa.polygon;
    mp.polNum = sa.polNum;
    for (int k = 0; k < 4; ++k) {
        mp.verts[k] = sa.verts[k];
        mp.weights[k] = sa.weights[k];
    }
}

}  // namespace

void Renderer::Impl::hostTextures(const RenderChannels &ch, LWShaderAccess &sa) const
{
    bool any = false;
    for (const Texture *t : ch.textures) any = any || t;
    if (!any) return;
    LWMicropol mp;
    textureSample(sa, mp);
    double out[3];
    if (const Texture *t = ch.textures[kChannelColor]) {
        t->composite(&mp, ch.color, out);
        std::memcpy(sa.color, out, sizeof out);
    }
    // Each scalar channel over the surface's own value; glossiness through the
    // roughness it gives.
    struct Scalar {
        SurfaceChannel channel;
        double RenderChannels::*value;
        double LWShaderAccess::*field;
    };
    static const Scalar kScalars[] = {
        {kChannelDiffuse, &RenderChannels::diffuse, &LWShaderAccess::diffuse},
        {kChannelLuminosity, &RenderChannels::luminosity, &LWShaderAccess::luminous},
        {kChannelSpecular, &RenderChannels::specular, &LWShaderAccess::specular},
        {kChannelReflection, &RenderChannels::reflection, &LWShaderAccess::mirror},
        {kChannelTransparency, &RenderChannels::transparency, &LWShaderAccess::transparency},
        {kChannelEta, &RenderChannels::eta, &LWShaderAccess::eta},
        {kChannelTranslucency, &RenderChannels::translucency, &LWShaderAccess::translucency},
    };
    for (const Scalar &s : kScalars) {
        const Texture *t = ch.textures[s.channel];
        if (!t) continue;
        const double base[3] = {ch.*s.value, 0, 0};
        t->composite(&mp, base, out);
        sa.*s.field = out[0];
    }
    if (const Texture *t = ch.textures[kChannelGlossiness]) {
        const double base[3] = {ch.glossiness, 0, 0};
        t->composite(&mp, base, out);
        sa.roughness = roughnessOf(out[0]);
    }
    const Texture *bump = ch.textures[kChannelBump];
    if (!bump || ch.bump == 0) return;
    const double zero[3] = {0, 0, 0};
    double g[3];
    bump->composite(&mp, zero, g);
    const double gn = dot(g, sa.wNorm);
    double nb[3];
    for (int r = 0; r < 3; ++r) nb[r] = sa.wNorm[r] - ch.bump * (g[r] - gn * sa.wNorm[r]);
    if (normalize(nb)) std::memcpy(sa.wNorm, nb, sizeof nb);
}

void Renderer::Impl::runShaders(ThreadState &ts, LWShaderAccess &sa, int surfaceIndex)
{
    if (surfaceIndex < 0 || surfaces[surfaceIndex].shaders.empty()) return;
    const LWShaderAccess before = sa;
    Context ctx{this, &ts, &sa, {sa.gNorm[0], sa.gNorm[1], sa.gNorm[2]}, sa.bounces};
    ContextScope scope(&ctx);
    for (const ShaderBinding &b : surfaces[surfaceIndex].shaders) {
        if (opt.timeShaders) {
            auto t0 = std::chrono::steady_clock::now();
            b.driver->evaluate(*b.instance, &sa);
            ts.shaderSeconds +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        } else {
            b.driver->evaluate(*b.instance, &sa);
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
    double *channels[] = {&sa.luminous,     &sa.diffuse,  &sa.specular,     &sa.mirror,
                          &sa.transparency, &sa.eta,      &sa.translucency, &sa.colorHL,
                          &sa.colorFL,      &sa.color[0], &sa.color[1],     &sa.color[2]};
    for (double *c : channels)
        if (!std::isfinite(*c)) *c = 0.0;
    if (!(sa.roughness > 0) || !std::isfinite(sa.roughness)) sa.roughness = 1.0 / 4096;
    if (!rayIsValid(sa.wPos, sa.wNorm)) std::memcpy(sa.wNorm, before.wNorm, sizeof sa.wNorm);
}

}  // namespace hostsim
