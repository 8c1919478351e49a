/*
 * Casts rays at the scene's meshes and turns a hit into a filled shading record with simple
 * lighting. cast finds the nearest triangle, fill expands that hit into an LWShaderAccess, and
 * illuminate works out what a light gives at a point, calling cast again for shadows. The record's
 * function pointers carry no context, so the sample functions find their Shading through one
 * process-wide atomic pointer set by the constructor. Surface channels are guarded by a mutex, but
 * the time and spot scale are not, so they should be set before render threads start.
 */
#include "shading.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "host.h"
#include "scene.h"

namespace hostsim {

namespace {

// Atomic because render threads read it through current() while the constructor and destructor
// write it.
std::atomic<Shading *> currentShading{nullptr};

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// out must not be the same array as a or b, since its components are written while the inputs are
// still being read.
void cross(const double a[3], const double b[3], double out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// A zero vector is left as it is and reported as false, which avoids dividing by zero.
bool normalize(double v[3])
{
    double len = std::sqrt(dot(v, v));
    if (len == 0.0) return false;
    for (int i = 0; i < 3; ++i) v[i] /= len;
    return true;
}

void mulVec(const double m[9], const double v[3], double out[3])
{
    for (int r = 0; r < 3; ++r) out[r] = m[r * 3] * v[0] + m[r * 3 + 1] * v[1] + m[r * 3 + 2] * v[2];
}

// Multiplies by the transpose without building it: each result takes a column of m instead of a
// row.
void mulVecTransposed(const double m[9], const double v[3], double out[3])
{
    for (int c = 0; c < 3; ++c) out[c] = m[c] * v[0] + m[3 + c] * v[1] + m[6 + c] * v[2];
}

// Inverse of a row-major 3x3 matrix; false for a singular one (a zero scale).
bool invert(const double m[9], double inv[9])
{
    // The inverse is the transposed cofactor matrix divided by the determinant, and these three
    // cofactors serve both. For a diagonal of 2, 4 and 5, c00 is 20 and det is 40, so inv[0] is
    // 0.5.
    double c00 = m[4] * m[8] - m[5] * m[7];
    double c01 = m[5] * m[6] - m[3] * m[8];
    double c02 = m[3] * m[7] - m[4] * m[6];
    double det = m[0] * c00 + m[1] * c01 + m[2] * c02;
    // The isfinite test also rejects matrices holding infinities or NaN, which would otherwise
    // spread into every coordinate. inv is not written in this case.
    if (det == 0.0 || !std::isfinite(det)) return false;
    double k = 1.0 / det;
    inv[0] = c00 * k;
    inv[1] = (m[2] * m[7] - m[1] * m[8]) * k;
    inv[2] = (m[1] * m[5] - m[2] * m[4]) * k;
    inv[3] = c01 * k;
    inv[4] = (m[0] * m[8] - m[2] * m[6]) * k;
    inv[5] = (m[2] * m[3] - m[0] * m[5]) * k;
    inv[6] = c02 * k;
    inv[7] = (m[1] * m[6] - m[0] * m[7]) * k;
    inv[8] = (m[0] * m[4] - m[1] * m[3]) * k;
    return true;
}

void basePos(const Mesh &mesh, int point, double out[3])
{
    for (int i = 0; i < 3; ++i) out[i] = mesh.points[point].base[i];
}

// Ray against triangle (Moller-Trumbore) in object space; t along the ray's direction.
bool hitTriangle(const double o[3], const double d[3], const double a[3], const double b[3],
                 const double c[3], double &t, double &u, double &v)
{
    double e1[3], e2[3], p[3], s[3], q[3];
    for (int i = 0; i < 3; ++i) {
        e1[i] = b[i] - a[i];
        e2[i] = c[i] - a[i];
        s[i] = o[i] - a[i];
    }
    cross(d, e2, p);
    double det = dot(e1, p);
    // Zero means that the ray runs parallel to the triangle's plane or that the triangle has no
    // area. The sign is not tested, so triangles are hit from both sides.
    if (det == 0.0) return false;
    double inv = 1.0 / det;
    u = dot(s, p) * inv;
    // u and v are the weights of corners b and c; a hit lies inside when neither is negative and
    // their sum is at most 1.
    if (u < 0.0 || u > 1.0) return false;
    cross(s, e1, q);
    v = dot(d, q) * inv;
    if (v < 0.0 || u + v > 1.0) return false;
    // t may be negative for a triangle behind the origin; cast filters those out by distance.
    t = dot(e2, q) * inv;
    return true;
}

// The world normal of the hit triangle: the object-space face normal through the
// inverse transpose of the object-to-world matrix.
void worldNormal(const Mesh &mesh, const Polygon &poly, const SurfaceHit &hit, const double inv[9],
                 double n[3])
{
    double a[3], b[3], c[3], e1[3], e2[3], no[3];
    basePos(mesh, poly.vertices[hit.corner[0]], a);
    basePos(mesh, poly.vertices[hit.corner[1]], b);
    basePos(mesh, poly.vertices[hit.corner[2]], c);
    for (int i = 0; i < 3; ++i) {
        e1[i] = b[i] - a[i];
        e2[i] = c[i] - a[i];
    }
    cross(e1, e2, no);
    // Multiplying by the transposed inverse keeps the normal perpendicular under uneven scaling.
    // With x scaled by 2, the normal (1, 1, 0) becomes (0.5, 1, 0), which is still at right angles
    // to the edge (1, -1, 0) once that is stretched to (2, -1, 0).
    mulVecTransposed(inv, no, n);
    normalize(n);
}

// Ray and light functions of the records: the host knows the thread's shading context,
// here the current Shading. Called from render threads.
int sampleIlluminate(LWItemID light, const LWDVector position, LWDVector direction, LWDVector color)
{
    Shading *s = Shading::current();
    return s && s->illuminate(light, position, direction, color) ? 1 : 0;
}

double sampleRayCast(const LWDVector position, const LWDVector direction)
{
    Shading *s = Shading::current();
    SurfaceHit hit;
    // Real hits lie farther than cast's default minimum, so -1.0 cannot be mistaken for a
    // distance. With no current Shading the ray counts as a miss.
    return s && s->cast(position, direction, &hit) ? hit.distance : -1.0;
}

double sampleRayShade(const LWDVector position, const LWDVector direction, LWShaderAccess *sa)
{
    Shading *s = Shading::current();
    SurfaceHit hit;
    if (!s || !sa || !s->cast(position, direction, &hit)) return -1.0;
    s->fill(hit, position, direction, sa);
    return hit.distance;
}

// The surface's own color lit by the scene's ambient light and its lights (Lambert).
double sampleRayTrace(const LWDVector position, const LWDVector direction, LWDVector color)
{
    // Cleared before anything can fail, so a miss leaves black and not an old value.
    color[0] = color[1] = color[2] = 0.0;
    Shading *s = Shading::current();
    SurfaceHit hit;
    if (!s || !s->cast(position, direction, &hit)) return -1.0;
    LWShaderAccess sa;
    s->fill(hit, position, direction, &sa);
    Scene &scene = Host::current().scene();
    double light[3];
    for (int i = 0; i < 3; ++i) light[i] = scene.ambient[i] * scene.ambientIntensity;
    for (std::size_t k = 0; k < scene.lights().size(); ++k) {
        double dir[3], c[3];
        if (!s->illuminate(itemId(kLightTag, static_cast<int>(k)), sa.wPos, dir, c)) continue;
        // dir travels from the light to the surface, so it is negated to compare it with the
        // normal. Lights on the side the normal faces away from add nothing.
        double lambert = -dot(dir, sa.wNorm);
        if (lambert <= 0.0) continue;
        for (int i = 0; i < 3; ++i) light[i] += c[i] * lambert * sa.diffuse;
    }
    // Diffuse has already scaled the lights but not the ambient part. With ambient 0.1, one white
    // light of intensity 1 straight on, diffuse 0.8 and no luminosity, the sum is 0.9, and a color
    // of 0.5 gives 0.45.
    for (int i = 0; i < 3; ++i) color[i] = sa.color[i] * (light[i] + sa.luminous);
    return hit.distance;
}

}  // namespace

Shading::Shading(Host &host) : host_(host)
{
    Shading *expected = nullptr;
    // The exchange succeeds only when no Shading is registered, so the first one stays current; a
    // second prints the message and is never returned by current().
    if (!currentShading.compare_exchange_strong(expected, this))
        std::fprintf(stderr, "hostsim: only one Shading may exist at a time\n");
}

Shading::~Shading()
{
    Shading *self = this;
    // Clears the pointer only if it still refers to this object, so destroying an unregistered
    // Shading does not disconnect the registered one.
    currentShading.compare_exchange_strong(self, nullptr);
}

Shading *Shading::current() { return currentShading.load(); }

void Shading::setChannels(LWSurfaceID surface, const SurfaceChannels &channels)
{
    std::lock_guard<std::mutex> lock(mutex_);
    channels_[surface] = channels;
}

SurfaceChannels Shading::channels(LWSurfaceID surface) const
{
    // The channels are returned by value, so nothing refers into the map after the lock is
    // released. A surface without an entry gets the defaults of SurfaceChannels.
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = channels_.find(surface);
    return found == channels_.end() ? SurfaceChannels{} : found->second;
}

LWSurfaceID Shading::surfaceOf(LWItemID object, int layer, int polygon) const
{
    Scene &scene = host_.scene();
    Object *o = scene.object(object);
    if (!o || layer < 0 || layer >= static_cast<int>(o->layers.size()) || !o->layers[layer])
        return nullptr;
    const Mesh &mesh = *o->layers[layer];
    if (polygon < 0 || polygon >= static_cast<int>(mesh.polygons.size())) return nullptr;
    const std::string &tag = mesh.polygons[polygon].surface;
    // The polygon's tag alone is not enough, as two objects may use the same surface name; the
    // surface's object must also equal this object's filename.
    for (const auto &surf : scene.surfaces())
        if (surf->name == tag && surf->object == o->filename) return surf.get();
    return nullptr;
}

bool Shading::cast(const double origin[3], const double direction[3], SurfaceHit *hit,
                   double minDistance) const
{
    double dirLength = std::sqrt(dot(direction, direction));
    // Written as a negated comparison so that a NaN length fails too, along with a zero one.
    if (!(dirLength > 0.0) || !std::isfinite(dirLength)) return false;
    Scene &scene = host_.scene();
    SurfaceHit best;
    for (std::size_t k = 0; k < scene.objects().size(); ++k) {
        LWItemID id = itemId(kObjectTag, static_cast<int>(k));
        const Object &object = *scene.objects()[k];
        double m[9], pos[3], inv[9];
        scene.objectMatrix(id, time_, m, pos);
        // An object scaled to nothing along an axis has no inverse and cannot be hit.
        if (!invert(m, inv)) continue;
        double rel[3] = {origin[0] - pos[0], origin[1] - pos[1], origin[2] - pos[2]};
        double o[3], d[3];
        mulVec(inv, rel, o);
        // The direction is transformed but deliberately not normalized again, so t has the same
        // meaning in object and world space and needs no conversion for the object's scale.
        mulVec(inv, direction, d);
        for (std::size_t l = 0; l < object.layers.size(); ++l) {
            if (!object.layers[l]) continue;
            const Mesh &mesh = *object.layers[l];
            for (std::size_t p = 0; p < mesh.polygons.size(); ++p) {
                const Polygon &poly = mesh.polygons[p];
                const int n = static_cast<int>(poly.vertices.size());
                if (n < 3) continue;  // points and lines are not hit
                double a[3];
                basePos(mesh, poly.vertices[0], a);
                // Splits the polygon into a fan around its first vertex: a quad is tested as
                // corners 0, 1, 2 and then 0, 2, 3.
                for (int i = 1; i + 1 < n; ++i) {
                    double b[3], c[3], t, u, v;
                    basePos(mesh, poly.vertices[i], b);
                    basePos(mesh, poly.vertices[i + 1], c);
                    if (!hitTriangle(o, d, a, b, c, t, u, v)) continue;
                    // t counts in lengths of the given direction: with a direction of length 2, t
                    // = 3 is 6 world units.
                    double distance = t * dirLength;
                    // Drops hits behind the origin and those practically on it, so a ray starting
                    // on a surface does not hit that surface again at once.
                    if (!(distance > minDistance)) continue;
                    // best.distance is negative until the first hit. On equal distances the
                    // earlier object, layer and polygon win, which keeps the result stable.
                    if (best.distance >= 0.0 && distance >= best.distance) continue;
                    best.object = id;
                    best.layer = static_cast<int>(l);
                    best.polygon = static_cast<int>(p);
                    best.corner[0] = 0;
                    best.corner[1] = i;
                    best.corner[2] = i + 1;
                    // The weights follow the order of the corners stored above and add up to 1.
                    best.weight[0] = 1.0 - u - v;
                    best.weight[1] = u;
                    best.weight[2] = v;
                    best.distance = distance;
                    for (int j = 0; j < 3; ++j) {
                        best.oPos[j] = o[j] + t * d[j];
                        best.wPos[j] = origin[j] + t * direction[j];
                    }
                }
            }
        }
    }
    // The caller's record is written only on success, so a miss leaves it unchanged.
    if (best.distance < 0.0) return false;
    *hit = best;
    return true;
}

void Shading::fill(const SurfaceHit &hit, const double origin[3], const double direction[3],
                   LWShaderAccess *sa) const
{
    // Clears the whole record first, so a field not set below reads as zero instead of leftover
    // memory.
    std::memset(sa, 0, sizeof *sa);
    Scene &scene = host_.scene();
    // The hit's object, layer and polygon are used without checks, so it must come from a
    // successful cast on the same scene. The time should be unchanged too, because the matrix is
    // computed again here.
    const Object &object = *scene.object(hit.object);
    const Mesh &mesh = *object.layers[hit.layer];
    const Polygon &poly = mesh.polygons[hit.polygon];
    double m[9], pos[3], inv[9];
    scene.objectMatrix(hit.object, time_, m, pos);
    if (!invert(m, inv)) std::memset(inv, 0, sizeof inv);

    std::memcpy(sa->oPos, hit.oPos, sizeof sa->oPos);
    std::memcpy(sa->wPos, hit.wPos, sizeof sa->wPos);
    worldNormal(mesh, poly, hit, inv, sa->gNorm);
    // With the default scale of 0.002, a hit 10 units away gets a spot size of 0.02.
    sa->spotSize = hit.distance * spotPerDistance_;
    std::memcpy(sa->raySource, origin, sizeof sa->raySource);
    sa->rayLength = hit.distance;
    double unit[3] = {direction[0], direction[1], direction[2]};
    normalize(unit);
    // Positive when the ray arrives from the side the normal points to, negative from behind; the
    // normal is not flipped toward the viewer.
    sa->cosine = -dot(unit, sa->gNorm);
    // oXfrm takes world directions into the object, wXfrm object directions out.
    std::memcpy(sa->oXfrm, inv, sizeof sa->oXfrm);
    std::memcpy(sa->wXfrm, m, sizeof sa->wXfrm);
    sa->objID = hit.object;
    sa->polNum = hit.polygon;
    // Both shading normals start as the flat face normal; nothing is interpolated across the
    // polygon.
    std::memcpy(sa->wNorm, sa->gNorm, sizeof sa->wNorm);
    std::memcpy(sa->wNorm0, sa->gNorm, sizeof sa->wNorm0);

    SurfaceChannels ch = channels(surfaceOf(hit.object, hit.layer, hit.polygon));
    std::memcpy(sa->color, ch.color, sizeof sa->color);
    sa->luminous = ch.luminous;
    sa->diffuse = ch.diffuse;
    sa->specular = ch.specular;
    sa->mirror = ch.mirror;
    sa->transparency = ch.transparency;
    sa->eta = ch.eta;
    sa->roughness = ch.roughness;
    sa->bumpHeight = ch.bumpHeight;
    sa->translucency = ch.translucency;
    sa->colorHL = ch.colorHL;
    sa->colorFL = ch.colorFL;
    sa->addTransparency = ch.addTransparency;
    sa->difSharpness = ch.difSharpness;

    // These plain functions go back through the current Shading, which must therefore be alive
    // whenever a shader calls them.
    sa->illuminate = sampleIlluminate;
    sa->rayTrace = sampleRayTrace;
    sa->rayCast = sampleRayCast;
    sa->rayShade = sampleRayShade;
    sa->flags = 0;
    sa->bounces = 0;
    sa->sourceID = LWITEM_NULL;

    for (int i = 0; i < 3; ++i) {
        int point = poly.vertices[hit.corner[i]];
        sa->verts[i] = pointId(point);
        sa->weights[i] = static_cast<float>(hit.weight[i]);
        double b[3], w[3];
        basePos(mesh, point, b);
        mulVec(m, b, w);
        // The matrix holds rotation and scale only, so the object's position is added afterwards
        // to reach world space.
        for (int j = 0; j < 3; ++j) sa->vertsWPos[i][j] = static_cast<float>(w[j] + pos[j]);
    }
    // Polygon IDs index the object's first mesh layer, the one meshInfo serves.
    int firstLayer = -1;
    for (std::size_t l = 0; l < object.layers.size() && firstLayer < 0; ++l)
        if (object.layers[l]) firstLayer = static_cast<int>(l);
    // With layer 0 empty and layers 1 and 2 filled, a hit on layer 1 gets an ID and a hit on layer
    // 2 gets null, because its index would name a different polygon in the first mesh.
    sa->polygon = hit.layer == firstLayer ? polygonId(hit.polygon) : nullptr;
}

bool Shading::shadeRay(const double origin[3], const double direction[3], LWShaderAccess *sa) const
{
    SurfaceHit hit;
    if (!cast(origin, direction, &hit)) return false;
    fill(hit, origin, direction, sa);
    return true;
}

bool Shading::illuminate(LWItemID light, const double position[3], double direction[3],
                         double color[3]) const
{
    Scene &scene = host_.scene();
    const Light *l = scene.light(light);
    if (!l) return false;  // no indirect light is emulated (LWITEM_RADIOSITY included)
    double lpos[3], forward[3];
    scene.itemParam(light, LWIP_W_POSITION, time_, lpos);
    scene.itemParam(light, LWIP_W_FORWARD, time_, forward);
    double toLight[3];
    double distance = -1.0;  // infinite for a distant light
    if (l->type == LWLIGHT_DISTANT) {
        for (int i = 0; i < 3; ++i) {
            // A distant light shines the same way everywhere, so its position and range play no
            // part.
            direction[i] = forward[i];
            toLight[i] = -forward[i];
        }
    } else {
        for (int i = 0; i < 3; ++i) direction[i] = position[i] - lpos[i];
        distance = std::sqrt(dot(direction, direction));
        // A point exactly at the light has no direction and is treated as unlit.
        if (!normalize(direction)) return false;
        for (int i = 0; i < 3; ++i) toLight[i] = -direction[i];
        if ((l->flags & LWLFL_LIMITED_RANGE) && distance > l->range) return false;
    }
    double factor = 1.0;
    if (l->type == LWLIGHT_SPOT) {
        // Rounding can push the dot product of two unit vectors slightly past 1, where acos would
        // return NaN, so it is clamped first.
        double angle = std::acos(std::fmax(-1.0, std::fmin(1.0, dot(direction, forward))));
        if (angle > l->coneAngle) return false;
        double inner = l->coneAngle - l->coneEdge;
        // Light fades linearly across the soft edge: with a cone angle of 0.5 and an edge of 0.2,
        // fading starts at 0.3 and an angle of 0.4 gives a factor of 0.5. An edge of zero skips
        // the division and leaves a hard cone.
        if (angle > inner && l->coneEdge > 0) factor = (l->coneAngle - angle) / l->coneEdge;
    }
    if (l->shadowType != LWLSHAD_OFF) {
        SurfaceHit blocker;
        // For a distant light any hit casts a shadow; for the others only a hit nearer than the
        // light does. A shadow is all or nothing, as the blocker's transparency is not consulted.
        if (cast(position, toLight, &blocker) && (distance < 0 || blocker.distance < distance))
            return false;
    }
    for (int i = 0; i < 3; ++i) color[i] = l->color[i] * l->intensity * factor;
    return true;
}

}  // namespace hostsim
