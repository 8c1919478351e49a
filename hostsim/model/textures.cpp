/*
 * Evaluates stacks of texture layers at a surface sample, and owns the textures and the contexts
 * they refer to. Texture::composite takes the layers in order, the first at the bottom:
 * TextureLayer::value finds the sample in the layer's coordinates and gives a value and a
 * strength, and blendValue folds both into the running result. Vector textures take the slope of
 * Texture::height instead. Layers read the time from their texture, so newTime comes before
 * sampling at another time. Textures guards its lists and its call log with mutex_; the layers
 * themselves are read and changed outside it.
 */
#include "model/textures.h"

#include <algorithm>
#include <cmath>

#include "model/animation.h"
#include "model/image_projection.h"
#include "model/owned.h"
#include "model/procedurals.h"
#include "model/scene.h"

namespace hostsim {

namespace {

// What a scalar texture takes from a colour: its brightness.
double luma(const double rgb[3]) { return 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2]; }

double clamp01(double x) { return x < 0 ? 0.0 : x > 1 ? 1.0 : x; }

// A layer's value as one number: an image's brightness, else its first component.
double scalarOf(const TextureLayer &layer, const double v[3])
{
    // The type is tested along with the kind because a gradient's value comes from its keys
    // whatever its kind says.
    return layer.kind == LayerKind::Image && layer.type != TLT_GRAD ? luma(v) : v[0];
}

}  // namespace

const char *const kBlendNames[kBlendCount] = {"normal", "subtractive", "difference",   "multiply",
                                              "divide", "alpha",       "displacement", "additive"};

// Folds one component of a layer into the result below it, with `a` as the layer's strength; at a
// = 0 each mode returns `below`. Results are not clamped: additive with below 0.8, layer 0.5 and a
// 0.5 gives 1.05. `base` matters to the alpha mode alone.
double blendValue(int mode, double below, double layer, double a, double base)
{
    switch (mode) {
        case kBlendSubtractive:
            return below - layer * a;
        case kBlendDifference:
            // Moves from `below` towards the absolute difference: below 0.8, layer 0.5 and a 0.5
            // give 0.8 + (0.3 - 0.8) * 0.5 = 0.55.
            return below + (std::fabs(below - layer) - below) * a;
        case kBlendMultiply:
            return below + (below * layer - below) * a;
        case kBlendDivide:
            // A zero divisor leaves the value below as it is, so the stack stays finite.
            return layer != 0 ? below + (below / layer - below) * a : below;
        // With base 0.2, below 0.8, layer 0.25 and a = 1, a quarter of the stack's change
        // survives: 0.2 + 0.6 * 0.25 = 0.35.
        case kBlendAlpha:
            // The layer is the coverage of everything below it over the stack's start.
            return base + (below - base) * (1 - a + a * layer);
        case kBlendDisplacement:
            return below;
        case kBlendAdditive:
            return below + layer * a;
        // Normal blending, which modes outside the known ones get as well; drawn() is what reports
        // those.
        default:
            return below + (layer - below) * a;
    }
}

// The mesh is the first layer present in the object the sample names, and the sample's polygon and
// point indices are then read against it. Null for no sample, no polygon or an unknown object.
const Mesh *sampleMesh(Scene &scene, const LWMicropol *mp)
{
    if (!mp || !mp->polygon) return nullptr;
    Object *o = scene.object(mp->objID);
    if (!o) return nullptr;
    for (const auto &layer : o->layers)
        if (layer) return &*layer;
    return nullptr;
}

namespace {

// A given handle must resolve to a map of the wanted type, with no fallback to another map.
// Without a handle, the mesh's first map of that type is taken.
const VertexMap *mapOf(Scene &scene, const Mesh &mesh, void *map, LWID type)
{
    if (map) {
        const VertexMap *vm = scene.vertexMapOf(mesh, map);
        return vm && vm->type == type ? vm : nullptr;
    }
    for (const VertexMap &vm : mesh.vmaps)
        if (vm.type == type) return &vm;
    return nullptr;
}

// The corners of the sample's polygon: their point indices and weights, and how many;
// -1 where the sample names a polygon or point the mesh lacks.
int sampleCorners(const Mesh &mesh, const LWMicropol *mp, int points[4], double weights[4])
{
    const int polygon = polygonIndex(mp->polygon);
    if (polygon < 0 || polygon >= static_cast<int>(mesh.polygons.size())) return -1;
    int n = 0;
    for (int k = 0; k < 4; ++k) {
        // Empty corner slots are skipped and the rest packed together, so points[k] need not
        // belong to verts[k]. With no corner filled the result is 0, which callers refuse along
        // with -1.
        if (!mp->verts[k]) continue;
        const int point = pointIndex(mp->verts[k]);
        if (point < 0 || point >= static_cast<int>(mesh.points.size())) return -1;
        points[n] = point;
        weights[n++] = mp->weights[k];
    }
    return n;
}

}  // namespace

// Sums the corners' map values by the sample's weights, used as they are and not normalised. `out`
// holds a result only when this returns true: it may be partly summed when a later corner has no
// value.
bool sampleMapValue(Scene &scene, const LWMicropol *mp, void *map, LWID type, double *out, int n)
{
    const Mesh *mesh = sampleMesh(scene, mp);
    if (!mesh) return false;
    const VertexMap *vm = mapOf(scene, *mesh, map, type);
    // The map must have the n components asked for, and no more than the 8 that the local buffer
    // below can take from valueAt.
    if (!vm || vm->dim < n || vm->dim > 8) return false;
    int points[4];
    double weights[4];
    const int corners = sampleCorners(*mesh, mp, points, weights);
    if (corners <= 0) return false;
    const int polygon = polygonIndex(mp->polygon);
    for (int i = 0; i < n; ++i) out[i] = 0.0;
    for (int k = 0; k < corners; ++k) {
        float value[8];
        if (!vm->valueAt(polygon, points[k], value)) return false;
        for (int i = 0; i < n; ++i) out[i] += weights[k] * value[i];
    }
    return true;
}

// The pattern's intensity at p, used by value() to mix valueA and valueB or as a coverage.
double TextureLayer::blend01(const double p[3]) const
{
    switch (kind) {
        case LayerKind::Constant:
        case LayerKind::Image:  // an image is not a blend; see imageColor
            return 0.0;
        case LayerKind::Checker: {
            double q[3];
            // Cells are counted from the centre in units of size, without the layer's rotation. An
            // axis with no positive size is held at 0, so the pattern does not vary along it.
            for (int i = 0; i < 3; ++i) q[i] = size[i] > 0 ? (p[i] - center[i]) / size[i] : 0.0;
            return proceduralIntensity(Procedural::Checkerboard, procParams, axis, q);
        }
        case LayerKind::Ramp: {
            int a = axis < 0 || axis > 2 ? 0 : axis;
            // A ramp of no width is a hard step at the centre; testing it here also avoids the
            // division by zero below.
            if (size[a] == 0) return p[a] >= center[a] ? 1.0 : 0.0;
            // The ramp spans size[a] around the centre: centre 0, size 2 and p = 0.5 give (0.5 +
            // 1) / 2 = 0.75. A negative size runs it the other way, so -2 gives 0.25 at the same
            // point.
            double t = (p[a] - (center[a] - size[a] / 2)) / size[a];
            return t < 0 ? 0.0 : t > 1 ? 1.0 : t;
        }
        case LayerKind::Rings: {
            double d2 = 0;
            for (int i = 0; i < 3; ++i) d2 += (p[i] - center[i]) * (p[i] - center[i]);
            // The x size alone sets the ring spacing, with 1 in place of a size that is not
            // positive.
            double period = size[0] > 0 ? size[0] : 1.0;
            double phase = std::sqrt(d2) / period;
            phase -= std::floor(phase);
            // A cosine over one period joins the rings smoothly: 0 at the centre, 1 half a period
            // out, 0 again at a full one. With period 2, distance 1 has phase 0.5 and gives 1.
            return 0.5 - 0.5 * std::cos(phase * 6.283185307179586);
        }
        case LayerKind::Procedural: {
            double q[3];
            layerFrame(p, center, rotation, q);
            // The division by size follows layerFrame, so the sizes run along the layer's rotated
            // axes.
            for (int i = 0; i < 3; ++i) q[i] = size[i] > 0 ? q[i] / size[i] : 0.0;
            return proceduralIntensity(procedural, procParams, axis, q);
        }
    }
    return 0.0;
}

namespace {

// The sample's point in the layer's coordinates: object or world, or the reference
// item's frame.
void layerPoint(const TextureLayer &layer, const LWMicropol *mp, double p[3])
{
    // A reference that is no longer an item of the scene is passed over, and the layer falls back
    // to its own world or object coordinates.
    if (layer.reference && layer.scene && layer.scene->itemType(layer.reference) >= 0) {
        double m[9], pos[3], inv[9];
        layer.scene->objectMatrix(layer.reference, layer.owner ? layer.owner->time : 0.0, m, pos);
        // The item's matrix is undone on the world offset from its position, so the layer follows
        // the item as it moves, turns and scales. Both are taken at the texture's current time.
        inverse3(m, inv);
        const double d[3] = {mp->wPos[0] - pos[0], mp->wPos[1] - pos[1], mp->wPos[2] - pos[2]};
        for (int r = 0; r < 3; ++r)
            p[r] = inv[r * 3] * d[0] + inv[r * 3 + 1] * d[1] + inv[r * 3 + 2] * d[2];
        return;
    }
    const double *from = layer.worldCoords ? mp->wPos : mp->oPos;
    p[0] = from[0], p[1] = from[1], p[2] = from[2];
}

// The strength left at q (the layer's frame) by its falloff.
double falloffAt(const TextureLayer &layer, const double q[3])
{
    const double *r = layer.falloff;
    // The three numbers are strength lost per unit of distance, not radii: a rate of 0.5 reaches
    // zero 2 units out. All zero means no falloff.
    if (r[0] == 0 && r[1] == 0 && r[2] == 0) return 1.0;
    switch (layer.falloffType) {
        case kFalloffSpherical: {
            double d2 = 0;
            for (int i = 0; i < 3; ++i) d2 += (r[i] * q[i]) * (r[i] * q[i]);
            return clamp01(1 - std::sqrt(d2));
        }
        case kFalloffLinearX:
        case kFalloffLinearY:
        case kFalloffLinearZ: {
            // Needs the X, Y and Z constants to be consecutive, as the difference is used directly
            // as the axis index.
            const int a = layer.falloffType - kFalloffLinearX;
            return clamp01(1 - std::fabs(r[a] * q[a]));
        }
        default: {
            double f = 1.0;
            // The weakest axis decides, which gives box-shaped limits. An axis with rate 0
            // contributes 1 and so does not limit the others.
            for (int i = 0; i < 3; ++i) f = std::min(f, clamp01(1 - std::fabs(r[i] * q[i])));
            return f;
        }
    }
}

}  // namespace

// Interpolates the corners' coordinates by the sample's weights, then corrects for any distance
// between o and the point those weights describe. The correction is what lets the slope steps in
// composite() change a UV layer, since they move oPos but leave the weights alone.
bool TextureLayer::uvAt(const LWMicropol *mp, const double o[3], double uv[2]) const
{
    if (!scene) return false;
    const Mesh *mesh = sampleMesh(*scene, mp);
    if (!mesh) return false;
    const VertexMap *map = mapOf(*scene, *mesh, uvMap, kUvMapType);
    // At least u and v are needed, and valueAt writes into a buffer of 4 below.
    if (!map || map->dim < 2 || map->dim > 4) return false;
    int points[4];
    double weights[4];
    const int corners = sampleCorners(*mesh, mp, points, weights);
    if (corners <= 0) return false;
    const int polygon = polygonIndex(mp->polygon);
    double cornerUv[4][2], at[3] = {0, 0, 0};
    uv[0] = uv[1] = 0.0;
    for (int k = 0; k < corners; ++k) {
        float value[4];
        if (!map->valueAt(polygon, points[k], value)) return false;
        cornerUv[k][0] = value[0], cornerUv[k][1] = value[1];
        uv[0] += weights[k] * value[0];
        uv[1] += weights[k] * value[1];
        for (int i = 0; i < 3; ++i) at[i] += weights[k] * mesh->points[points[k]].base[i];
    }
    // One or two corners span no plane to extrapolate in, so the weighted value stands.
    if (corners < 3) return true;
    // The map is linear across the triangle of the first three corners: the step from
    // the weights' own point to o, in the triangle's plane, carries the coordinates along.
    const double d[3] = {o[0] - at[0], o[1] - at[1], o[2] - at[2]};
    if (d[0] == 0 && d[1] == 0 && d[2] == 0) return true;
    double e1[3], e2[3];
    for (int i = 0; i < 3; ++i) {
        e1[i] = mesh->points[points[1]].base[i] - mesh->points[points[0]].base[i];
        e2[i] = mesh->points[points[2]].base[i] - mesh->points[points[0]].base[i];
    }
    // Least-squares solution of d = alpha * e1 + beta * e2; any part of d off the plane drops out
    // in the dot products. For perpendicular unit edges and d a tenth along e1, det = 1, alpha =
    // 0.1 and beta = 0, so uv moves by a tenth of the change from corner 0 to corner 1.
    const double a = dot(e1, e1), b = dot(e1, e2), c = dot(e2, e2), det = a * c - b * b;
    // A triangle without area has no usable edges to solve by. The negated test also catches a
    // determinant that is not a number.
    if (!(std::fabs(det) > 0)) return true;
    const double x1 = dot(e1, d), x2 = dot(e2, d);
    const double alpha = (c * x1 - b * x2) / det, beta = (a * x2 - b * x1) / det;
    for (int j = 0; j < 2; ++j)
        uv[j] +=
            alpha * (cornerUv[1][j] - cornerUv[0][j]) + beta * (cornerUv[2][j] - cornerUv[0][j]);
    return true;
}

// Projects a world point through the first camera to image coordinates, s to the right and t
// downwards, with the frame spanning 0 to 1. False without a scene or camera, or for a point not
// in front of the eye.
bool TextureLayer::frontAt(const double w[3], double st[2]) const
{
    if (!scene || scene->cameras().empty()) return false;
    const LWItemID camera = itemId(kCameraTag, 0);
    // A fixed front projection keeps the camera as it was at fixedTime, so the image stays put
    // while the camera moves on.
    const double time = fixedFront ? fixedTime : owner ? owner->time : 0.0;
    double eye[3], axes[3][3];
    scene->itemParam(camera, LWIP_W_POSITION, time, eye);
    for (int a = 0; a < 3; ++a) scene->itemAxis(camera, a, time, axes[a]);
    const double d[3] = {w[0] - eye[0], w[1] - eye[1], w[2] - eye[2]};
    const double x = dot(d, axes[0]), y = dot(d, axes[1]), z = dot(d, axes[2]);
    if (!(z > 0)) return false;
    const LWSceneInfo &info = scene->info();
    const double aspect = info.frameWidth > 0 && info.frameHeight > 0
                              ? double(info.frameWidth) / info.frameHeight
                              : 1.0;
    const double tanHalf = std::tan(scene->camera(camera)->fov / 2);
    if (!(tanHalf > 0)) return false;
    // The field of view spans the frame's height, and the aspect widens s only. With tanHalf 0.5,
    // aspect 2 and z = 4, a point at x = 2, y = 1 lands at s = 0.5 + 1 / 4 = 0.75 and t = 0.5 -
    // 0.5 / 2 = 0.25.
    st[0] = 0.5 + 0.5 * x / (z * tanHalf * aspect);
    st[1] = 0.5 - 0.5 * y / (z * tanHalf);
    return true;
}

// Picks image coordinates by projection, then looks the pixels up. The return value scales the
// layer's strength, so the 0 given for a missing image or sample, or a failed projection, leaves
// the layer without effect in the modes that blend by strength.
double TextureLayer::imageColor(const LWMicropol *mp, const double p[3], double rgb[3]) const
{
    rgb[0] = rgb[1] = rgb[2] = 0.0;
    // The image list hands out its records' addresses as image IDs; setParam only
    // takes IDs the list holds.
    const auto *img = static_cast<const Image *>(image);
    if (!img || !mp) return 0.0;
    double st[2];
    // The image's width in the layer's units, which turns the sample's spot size into a fraction
    // of the image. Branches that set it to 0 switch the footprint off.
    double across = size[0];
    ImageLookup how;
    how.wrap[0] = wrap[0], how.wrap[1] = wrap[1];
    how.smooth = pixelBlend;
    how.negative = negative;
    if (projection == kProjectUV) {
        double uv[2];
        if (!uvAt(mp, mp->oPos, uv)) return 0.0;
        st[0] = uv[0], st[1] = 1.0 - uv[1];  // v runs up the image
        across = 1.0;
    } else if (projection == kProjectFront) {
        if (!frontAt(mp->wPos, st)) return 0.0;
        across = 0.0;
    } else {
        double q[3];
        layerFrame(p, center, rotation, q);
        const int normal = layerNormalAxis(mp);
        if (!projectImage(projection, axis, normal, q, size, wraps, st)) return 0.0;
        // Round the axis the image is one turn: its s repeats whatever the wrap mode.
        if (projection == kProjectCylindrical || projection == kProjectSpherical) {
            how.wrap[0] = kWrapRepeat;
            across = 0.0;
        } else {
            const int a = projection == kProjectCubic ? normal : axis;
            // An image facing along x has its width along z; for the other two axes the width lies
            // along x. A cubic projection uses the face the sample's normal picks.
            across = size[a == 0 ? 2 : 0];
        }
    }
    // With strength 1, spot size 0.01 and an image 2 wide, the footprint is 0.005 of the image.
    if (antialias && across > 0) how.footprint = antialiasStrength * mp->spotSize / across;
    return lookupImage(img->pixels.get(), st[0], st[1], how, rgb);
}

// Writes the layer's value to `out` and returns its strength, opacity included, for blendValue.
// `previous` is the result of the layers below, which a gradient may take as its input. A null
// sample is allowed: patterns then give valueA, images and coverage get strength 0, and gradients
// read `previous`.
double TextureLayer::value(const LWMicropol *mp, double out[3], double previous) const
{
    out[0] = out[1] = out[2] = 0.0;
    double a = opacity;
    double p[3] = {0, 0, 0};
    if (mp) layerPoint(*this, mp, p);
    if (type == TLT_GRAD) {
        // The host hands the callbacks the caller's own sample.
        InputScene where{scene, owner ? owner->time : 0.0};
        double x = mp ? gradientInputValue(keyed, owner ? owner->context : nullptr,
                                           const_cast<LWMicropol *>(mp), previous, where)
                      : previous;
        // The keys supply both the colour and an alpha of their own, which scales the opacity.
        a *= gradientKeysAt(keyed.keys, x, out);
    } else if (kind == LayerKind::Image) {
        // Scalar textures read only the first component in composite(), so an image's brightness
        // is spread over all three here.
        a *= imageColor(mp, p, out);
        if (owner && textureComponents(owner->returnType) == 1)
            out[0] = out[1] = out[2] = luma(out);
    } else if (kind == LayerKind::Procedural && coverage) {
        // Here the pattern sets how much of valueB covers what lies below, rather than mixing two
        // values.
        a *= mp ? blend01(p) : 0.0;
        std::copy_n(valueB, 3, out);
    } else {
        double t = mp ? blend01(p) : 0.0;
        for (int i = 0; i < 3; ++i) out[i] = valueA[i] + (valueB[i] - valueA[i]) * t;
    }
    // The image's own negative is read with its pixels.
    if (negative && !(kind == LayerKind::Image && type != TLT_GRAD))
        for (int i = 0; i < 3; ++i) out[i] = 1.0 - out[i];
    // Falloff distances are measured in the layer's centred and rotated frame, in plain units:
    // unlike the pattern, they are not divided by size.
    if (mp && (falloff[0] != 0 || falloff[1] != 0 || falloff[2] != 0)) {
        double q[3];
        layerFrame(p, center, rotation, q);
        a *= falloffAt(*this, q);
    }
    return a;
}

// Dereferences the sample, so callers check it for null first, as imageColor does.
int TextureLayer::layerNormalAxis(const LWMicropol *mp) const
{
    return worldCoords ? mp->wAxis : mp->oAxis;
}

// Tells whether the layer can be rendered, with the first reason against it in `why` when given;
// `why` is untouched on success. Image checks are skipped for gradients, which read no image.
bool TextureLayer::drawn(std::string *why) const
{
    auto no = [&](const std::string &reason) {
        if (why) *why = reason;
        return false;
    };
    if (blend == kBlendDisplacement) return no("texture displacement is not drawn");
    if (blend < 0 || blend >= kBlendCount)
        return no("blend type " + std::to_string(blend) + " is unknown");
    if (type != TLT_GRAD && kind == LayerKind::Image) {
        if (!image) return no("it has no image");
        if (!projectionSupported(projection))
            return no("projection " + std::to_string(projection) + " is unknown");
    }
    return true;
}

// Blends the layers over `base`, or for a vector texture gives the height's slope, where `base`
// plays no part. Without a sample the slope is zero.
void Texture::composite(const LWMicropol *mp, const double base[3], double out[3]) const
{
    if (returnType == TRT_VECTOR) {
        out[0] = out[1] = out[2] = 0.0;
        if (!mp) return;
        // The slope of the composite height along the world's axes, each step taken in
        // object coordinates as well (through the object's inverse transform), so that
        // layers of either coordinates, and UV layers, follow it.
        double step = 1e-6;
        for (const auto &layer : layers)
            step = std::max({step, layer->size[0], layer->size[1], layer->size[2]});
        // The step follows the largest layer size: a size of 2 gives 0.0002, small against the
        // pattern yet large enough to show in the difference. The starting 1e-6 keeps it above
        // zero, and so the division below too.
        step *= 1e-4;
        const double *inv = mp->wXfrm;
        // A transform left at all zeros is taken as the identity; otherwise object coordinates
        // would stand still and object-space layers would show no slope.
        const bool identity = std::all_of(inv, inv + 9, [](double v) { return v == 0.0; });
        for (int k = 0; k < 3; ++k) {
            double h[2];
            for (int side = 0; side < 2; ++side) {
                LWMicropol moved = *mp;
                const double d = side ? step : -step;
                moved.wPos[k] += d;
                // Row k of the transform is the object-space move for one unit along world axis k.
                for (int i = 0; i < 3; ++i)
                    moved.oPos[i] += d * (identity ? (i == k ? 1.0 : 0.0) : inv[k * 3 + i]);
                h[side] = height(&moved);
            }
            out[k] = (h[1] - h[0]) / (2 * step);
        }
        return;
    }
    const int n = textureComponents(returnType);
    // All three components start from `base`, and the loop changes just the n that the texture
    // has, so the others keep their base value.
    for (int i = 0; i < 3; ++i) out[i] = base[i];
    for (const auto &layer : layers) {
        double v[3];
        // Taken before the layer is blended, so a gradient sees the result of the layers beneath
        // it.
        const double previous = n == 1 ? out[0] : luma(out);
        const double a = layer->value(mp, v, previous);
        for (int i = 0; i < n; ++i) out[i] = blendValue(layer->blend, out[i], v[i], a, base[i]);
    }
}

// Runs the stack as a single height starting from 0, each layer's scalar scaled by its amplitude
// before blending.
double Texture::height(const LWMicropol *mp) const
{
    double h = 0.0, previous = 0.0;
    for (const auto &layer : layers) {
        double v[3];
        const double a = layer->value(mp, v, previous);
        h = blendValue(layer->blend, h, scalarOf(*layer, v) * layer->amplitude, a, 0.0);
        previous = h;
    }
    return h;
}

Textures::Textures(Animation &animation, Scene &scene) : animation_(animation), scene_(scene) {}

Textures::~Textures() = default;

// The texture is filled in before it enters the shared list, so the lock covers only the
// insertion. The returned pointer survives growth of the list, which holds owners and not the
// textures themselves.
Texture *Textures::create(int returnType, const std::string &name, TextureContext *context,
                          void *userData)
{
    auto t = std::make_unique<Texture>();
    t->returnType = returnType;
    t->name = name;
    t->context = context;
    t->userData = userData;
    Texture *raw = t.get();
    std::lock_guard<std::mutex> lock(mutex_);
    textures_.push_back(std::move(t));
    return raw;
}

// Gradient records and envelope groups are released while the texture and its layers still exist.
// The lock comes last because mutex_ is not recursive: code run by those releases could not call
// the locking methods here if it were held.
void Textures::destroy(Texture *t)
{
    if (!t) return;
    for (auto &layer : t->layers) gradientCleanup(layer->keyed, t->context);
    for (auto &layer : t->layers) animation_.destroyGroup(layer->envGroup);
    std::lock_guard<std::mutex> lock(mutex_);
    eraseOwned(textures_, t);
}

// Replaces the layers of `to` by copies that have their own envelope groups and no prepared
// gradient record.
void Textures::copyInto(Texture *to, const Texture *from)
{
    for (auto &layer : to->layers) animation_.destroyGroup(layer->envGroup);
    to->layers.clear();
    for (const auto &layer : from->layers) {
        TextureLayer *copy = addLayer(to, layer->type);
        // addLayer has just made this group, and the assignment of the whole layer overwrites it
        // along with the owner. Both are put back so that the copy does not share the source's
        // envelopes.
        ChanGroup *group = copy->envGroup;
        *copy = *layer;
        copy->owner = to;
        copy->envGroup = group;
        // The copy is prepared by its own texture's per-time call.
        copy->keyed.record = nullptr;
        // Record and flag are reset together; keeping them would have two layers release the same
        // record.
        copy->keyed.prepared = false;
        // Envelopes of the layer's channels are copied into the new layer's own group.
        if (layer->envGroup && group) {
            for (Envelope *env : layer->envGroup->channels) {
                Envelope *e = animation_.createEnvelope(group, env->name, env->type);
                e->keys = env->keys;
            }
        }
    }
}

// Appends a layer at the top of the stack, with its own channel group under the texture's. The
// group is named by position, so with two layers present the new one is "Layer3". The texture owns
// the layer, and the pointer stays good as more are added.
TextureLayer *Textures::addLayer(Texture *t, int type)
{
    auto layer = std::make_unique<TextureLayer>();
    layer->owner = t;
    layer->type = type;
    layer->scene = &scene_;
    if (type == TLT_IMAGE) layer->kind = LayerKind::Image;
    layer->envGroup =
        animation_.createGroup(t->envGroup, "Layer" + std::to_string(t->layers.size() + 1));
    TextureLayer *raw = layer.get();
    t->layers.push_back(std::move(layer));
    return raw;
}

bool Textures::isTexture(const void *p) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return findOwned(textures_, p);
}

bool Textures::isContext(const void *p) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return findOwned(contexts_, p);
}

// Gradient layers on a context's inputs get a record for the new time; the previous
// time's record is released first, so none is used after its cleanup.
void Textures::newTime(Texture *t, double time, int frame)
{
    {
        // The inner block drops the lock once the call is logged, before any gradient work starts.
        std::lock_guard<std::mutex> lock(mutex_);
        timeCalls_.push_back({t, "newTime", time, frame});
    }
    // Reference items, the front projection and gradient inputs are evaluated at this time until
    // the next call.
    t->time = time;
    for (auto &layer : t->layers)
        if (layer->type == TLT_GRAD)
            gradientNewTime(layer->keyed, t->context, t->userData, time, frame);
}

void Textures::cleanup(Texture *t)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A cleanup has no time or frame of its own, so zeros are logged. The texture keeps the
        // time it was last given.
        timeCalls_.push_back({t, "cleanup", 0.0, 0});
    }
    for (auto &layer : t->layers) gradientCleanup(layer->keyed, t->context);
}

void Textures::setEnvGroup(Texture *t, ChanGroup *group)
{
    // Stored as well as applied to the present layers, so that addLayer puts later groups under it
    // too.
    t->envGroup = group;
    // The layers' own groups move under the texture's new group.
    for (auto &layer : t->layers)
        if (layer->envGroup) animation_.reparent(layer->envGroup, group);
}

// The callbacks are copied into the context, so the caller's struct need not outlive this call.
TextureContext *Textures::createContext(const LWTxtrParamFuncs &funcs)
{
    auto context = std::make_unique<TextureContext>();
    context->funcs = funcs;
    TextureContext *raw = context.get();
    std::lock_guard<std::mutex> lock(mutex_);
    contexts_.push_back(std::move(context));
    return raw;
}

// Refuses, with false, while a listed texture still uses the context. Test and removal share one
// lock, so create() cannot list a new user between them.
bool Textures::destroyContext(TextureContext *context)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto &t : textures_)
        if (t->context == context) return false;
    eraseOwned(contexts_, context);
    return true;
}

// The list is a snapshot, but the pointers in it are the live contexts, each good until
// destroyContext removes it.
std::vector<const TextureContext *> Textures::contexts() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<const TextureContext *> list;
    for (const auto &c : contexts_) list.push_back(c.get());
    return list;
}

// Returns a copy, so the caller can walk it while further calls are logged. The log grows until
// clearTimeCalls empties it.
std::vector<TimeCall> Textures::timeCalls() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return timeCalls_;
}

void Textures::clearTimeCalls()
{
    std::lock_guard<std::mutex> lock(mutex_);
    timeCalls_.clear();
}

int Textures::liveTextures() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(textures_.size());
}

int Textures::liveContexts() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(contexts_.size());
}

}  // namespace hostsim
