// Geometry placement: each object's mesh layers in the world at the frame's time,
// their normals, and the ray caster's geometry built from them; placed again only when
// the scene changed or an object moved, the caster rebuilt only when the geometry
// differs.
#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>

#include "driver/driver.h"
#include "model/polygon_triangles.h"
#include "model/scene.h"
#include "model/smoothing.h"
#include "model/textures.h"
#include "render/renderer_impl.h"

namespace hostsim {

void Renderer::Impl::readFlags()
{
    // The host asks each shader which channels it changes, once per frame.
    for (std::size_t i = 0; i < surfaces.size(); ++i) {
        unsigned f = 0;
        for (const ShaderBinding &b : surfaces[i].shaders)
            if (b.driver && b.instance) f |= b.driver->flags(*b.instance);
        flags[i] = f;
    }
}

// oXfrm maps object to world and wXfrm world to object, both read row by row with
// points as rows: a point's world position is its object position times oXfrm.
void Renderer::Impl::recordTransforms(const double m[9], ObjectTransforms &t)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) t.oXfrm[r * 3 + c] = m[c * 3 + r];
    inverse3(t.oXfrm, t.wXfrm);
}

void Renderer::Impl::beginFrame()
{
    scene.prepareTime(opt.time);
    inFrame = true;
    // The surfaces' own textures read the scene's items at the frame's time.
    for (RenderSurface &s : surfaces)
        for (Texture *t : s.channels.textures)
            if (t) t->time = opt.time;
    lightFrames.resize(scene.lights().size());
    for (std::size_t li = 0; li < lightFrames.size(); ++li)
        frameLight(itemId(kLightTag, static_cast<int>(li)), lightFrames[li]);
}

void Renderer::Impl::frameLight(LWItemID id, LightFrame &f) const
{
    scene.itemParam(id, LWIP_W_POSITION, opt.time, f.position);
    scene.itemAxis(id, 2, opt.time, f.forward);
    const Light *l = scene.light(id);
    f.intensity = l ? l->intensityAt(opt.time) : 0.0;
    f.cone = l ? l->coneAngleAt(opt.time) : 0.0;
    f.edge = l ? l->coneEdgeAt(opt.time) : 0.0;
}

void Renderer::Impl::endFrame()
{
    inFrame = false;
    scene.releaseTime();
}

void Renderer::Impl::place()
{
    placedNow = builtNow = false;
    const auto &objects = scene.objects();
    // Per object its matrix rows, position, and whether it is dissolved away.
    std::vector<double> matrices(objects.size() * kPlacedStride);
    transforms.resize(objects.size());
    for (std::size_t oi = 0; oi < objects.size(); ++oi) {
        double *m = &matrices[oi * kPlacedStride], *pos = m + 9;
        scene.objectMatrix(itemId(kObjectTag, static_cast<int>(oi)), opt.time, m, pos);
        m[12] = objects[oi]->dissolveAt(opt.time) >= 1.0 ? 1.0 : 0.0;
        recordTransforms(m, transforms[oi]);
    }
    if (!caster || placedRevision != scene.revision() || matrices != placedMatrices) {
        placedRevision = scene.revision();
        placedMatrices = std::move(matrices);
        placeGeometry();
    } else if (casterThreads != opt.threads || casterFallback != opt.fallbackCaster) {
        buildCaster();
    }
}

void Renderer::Impl::buildCaster()
{
    builtNow = true;
    caster = opt.fallbackCaster ? RayCaster::createFallback(geometry)
                                : RayCaster::create(geometry, opt.threads);
    casterThreads = opt.threads;
    casterFallback = opt.fallbackCaster;
}

void Renderer::Impl::placeGeometry()
{
    placedNow = true;
    RayGeometry previous = std::move(geometry);
    geometry = RayGeometry();
    layers.clear();
    fannedPolygons = 0;
    const auto &objects = scene.objects();
    // Room for every point and triangle at once (a polygon of n corners is cut into at
    // most n - 2): grown step by step, the largest vectors would briefly need half as
    // much again, a million triangles' worth of them tens of megabytes.
    std::size_t points = 0, triangles = 0, meshLayers = 0;
    for (std::size_t oi = 0; oi < objects.size(); ++oi) {
        if (placedMatrices[oi * kPlacedStride + 12] != 0.0) continue;
        for (const auto &layer : objects[oi]->layers) {
            if (!layer) continue;
            ++meshLayers;
            points += layer->points.size();
            for (const Polygon &poly : layer->polygons)
                if (poly.vertices.size() >= 3) triangles += poly.vertices.size() - 2;
        }
    }
    geometry.positions.reserve(3 * points);
    geometry.indices.reserve(3 * triangles);
    geometry.triangles.reserve(triangles);
    layers.reserve(meshLayers);
    // Each object file's surfaces by name, for its polygons' tags: made once, so that
    // placing many objects costs their number, not its square.
    std::unordered_map<const void *, const Surface *> known;
    for (const auto &s : scene.surfaces()) known.emplace(s.get(), s.get());
    std::map<std::string, std::map<std::string, int, std::less<>>, std::less<>> byObject;
    for (std::size_t i = 0; i < surfaces.size(); ++i) {
        auto found = known.find(surfaces[i].id);
        if (found != known.end())
            byObject[found->second->object].emplace(found->second->name, static_cast<int>(i));
    }
    const std::map<std::string, int, std::less<>> none;
    for (std::size_t oi = 0; oi < objects.size(); ++oi) {
        const Object &o = *objects[oi];
        auto own = byObject.find(o.filename);
        const std::map<std::string, int, std::less<>> &surfaceIndex =
            own != byObject.end() ? own->second : none;
        const double *m = &placedMatrices[oi * kPlacedStride], *pos = m + 9;
        if (m[12] != 0.0) continue;
        bool first = true;
        for (std::size_t li = 0; li < o.layers.size(); ++li) {
            if (!o.layers[li]) continue;
            placeLayer(static_cast<int>(oi), static_cast<int>(li), first, m, pos, surfaceIndex);
            first = false;
        }
    }
    // Each layer's points in the positions, now that none will move.
    for (PlacedLayer &pl : layers) pl.world = geometry.positions.data() + 3 * pl.firstPoint;
    if (caster && previous.positions == geometry.positions &&
        previous.indices == geometry.indices && previous.sides == geometry.sides &&
        casterThreads == opt.threads && casterFallback == opt.fallbackCaster) {
        // The caster keeps reading the indices it was built from: those stay.
        geometry.indices.swap(previous.indices);
        return;
    }
    buildCaster();
}

// The normals at the polygons' corners, turned into the world by the inverse transpose
// of the object's matrix (its cofactors over its determinant's sign), so that a scaled
// object keeps them square to its faces: the file's where it gives a polygon's corners
// some, else the surface's smoothing within its angle, in the object's coordinates.
void Renderer::Impl::placeCornerNormals(PlacedLayer &pl, const double m[9])
{
    const Mesh &mesh = *pl.mesh;
    std::vector<double> angles(mesh.polygons.size(), 0.0);
    bool file = false, smoothed = false;
    for (std::size_t k = 0; k < mesh.polygons.size(); ++k) {
        const RenderChannels &ch =
            pl.polySurface[k] >= 0 ? surfaces[pl.polySurface[k]].channels : defaultChannels;
        if (ch.smoothing) angles[k] = ch.smoothingAngle;
        file = file || !mesh.polygons[k].normals.empty();
        smoothed = smoothed || angles[k] > 0;
    }
    if (!file && !smoothed) return;
    const std::vector<float> smooth = smoothed ? smoothNormals(mesh, angles) : std::vector<float>();
    double c[9];
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) {
            int r1 = (r + 1) % 3, r2 = (r + 2) % 3, k1 = (k + 1) % 3, k2 = (k + 2) % 3;
            c[r * 3 + k] = m[r1 * 3 + k1] * m[r2 * 3 + k2] - m[r1 * 3 + k2] * m[r2 * 3 + k1];
        }
    double det = m[0] * c[0] + m[1] * c[1] + m[2] * c[2];
    double sign = det < 0 ? -1.0 : 1.0;
    pl.cornerFirst.assign(mesh.polygons.size(), PlacedLayer::kNoCorners);
    std::size_t corner = 0;  // the polygon's first corner in `smooth`
    for (std::size_t k = 0; k < mesh.polygons.size();
         corner += mesh.polygons[k].vertices.size(), ++k) {
        const Polygon &poly = mesh.polygons[k];
        // The file's normals, else the smoothed ones; a degenerate matrix or normal drops
        // the file's for the smoothing, and the smoothing's for the face normal.
        const float *sources[2] = {
            poly.normals.size() == 3 * poly.vertices.size() ? poly.normals.data() : nullptr,
            angles[k] > 0 ? &smooth[3 * corner] : nullptr};
        for (const float *source : sources) {
            if (!source) continue;
            std::size_t first = pl.cornerNormal.size() / 3;
            bool valid = true;
            for (std::size_t v = 0; v < poly.vertices.size(); ++v) {
                const float *n = source + 3 * v;
                double w[3];
                for (int r = 0; r < 3; ++r)
                    w[r] = sign * (c[r * 3] * n[0] + c[r * 3 + 1] * n[1] + c[r * 3 + 2] * n[2]);
                valid = valid && normalize(w);
                pl.cornerNormal.insert(pl.cornerNormal.end(), w, w + 3);
            }
            if (valid) {
                pl.cornerFirst[k] = static_cast<std::uint32_t>(first);
                break;
            }
            pl.cornerNormal.resize(3 * first);
        }
    }
}

void Renderer::Impl::placeLayer(int oi, int li, bool first, const double m[9], const double pos[3],
                                const std::map<std::string, int, std::less<>> &surfaceIndex)
{
    PlacedLayer pl;
    pl.object = oi;
    pl.layer = li;
    pl.firstLayer = first;
    pl.mesh = &*scene.objects()[oi]->layers[li];
    // The layer's points follow those already in the caster's positions.
    const auto firstVertex = static_cast<std::uint32_t>(geometry.positions.size() / 3);
    pl.firstPoint = firstVertex;
    const Mesh &mesh = *pl.mesh;
    for (std::size_t p = 0; p < mesh.points.size(); ++p) {
        const float *b = mesh.points[p].base;
        for (int r = 0; r < 3; ++r)
            geometry.positions.push_back(pos[r] + m[r * 3] * b[0] + m[r * 3 + 1] * b[1] +
                                         m[r * 3 + 2] * b[2]);
    }
    // Valid while this layer is placed; placeGeometry points every layer at its block
    // again once all are.
    pl.world = geometry.positions.data() + 3 * static_cast<std::size_t>(firstVertex);
    // A one-sided polygon's front is the side its normal faces in the object; a mirroring
    // transform turns its corners' order the other way round in the world.
    const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                       m[2] * (m[3] * m[7] - m[4] * m[6]);
    const signed char front = det < 0 ? -1 : 1;
    pl.polyNormal.assign(mesh.polygons.size() * 3, 0.0);
    pl.polySurface.assign(mesh.polygons.size(), -1);
    // Each surface's vertex-colour map, by name whatever its type says (RGB or RGBA).
    pl.vertexColors.clear();
    auto colour = [&](int i, const RenderChannels &ch) {
        if (ch.vertexColors.empty()) return;
        const VertexMap *found = nullptr;
        for (const VertexMap &vm : mesh.vmaps)
            if (vm.name == ch.vertexColors && (vm.dim == 3 || vm.dim == 4) &&
                (vm.type == kRgbMapType || vm.type == kRgbaMapType))
                found = &vm;
        if (found) pl.vertexColors.emplace_back(i, found);
    };
    colour(-1, defaultChannels);
    for (const auto &named : surfaceIndex) colour(named.second, surfaces[named.second].channels);
    std::sort(pl.vertexColors.begin(), pl.vertexColors.end());
    PolygonCutter cutter;
    std::vector<std::array<int, 3>> cut;
    for (std::size_t k = 0; k < mesh.polygons.size(); ++k) {
        const Polygon &poly = mesh.polygons[k];
        auto found = surfaceIndex.find(poly.surface);
        pl.polySurface[k] = found == surfaceIndex.end() ? -1 : found->second;
        std::size_t n = poly.vertices.size();
        bool valid = n >= 3;
        for (int v : poly.vertices)
            if (v < 0 || v >= static_cast<int>(mesh.points.size())) valid = false;
        // A polygon placed beyond what the kernel's single-precision geometry holds is
        // not given to it (it could not be hit by a ray the kernel takes anyway).
        for (std::size_t i = 0; valid && i < n; ++i)
            valid = usablePosition(pl.world + 3 * static_cast<std::size_t>(poly.vertices[i]));
        if (!valid) continue;
        double nrm[3];
        newellNormal(pl.world, poly.vertices.data(), n, nrm);
        if (!normalize(nrm)) continue;
        std::memcpy(&pl.polyNormal[3 * k], nrm, sizeof nrm);
        const bool oneSided = pl.polySurface[k] >= 0
                                  ? !surfaces[pl.polySurface[k]].channels.doubleSided
                                  : !defaultChannels.doubleSided;
        cut.clear();
        if (cutPolygon(pl.world, poly.vertices.data(), n, nrm, cut, cutter) == PolygonCut::kFanned)
            ++fannedPolygons;
        for (const auto &corners : cut) {
            RayTriangle tri;
            tri.placed = static_cast<int>(layers.size());
            tri.polygon = static_cast<int>(k);
            for (int c = 0; c < 3; ++c) {
                tri.corner[c] = corners[c];
                geometry.indices.push_back(firstVertex + poly.vertices[corners[c]]);
            }
            geometry.triangles.push_back(tri);
            // Sides are kept from the first one-sided triangle on, those before it 0.
            if (oneSided || !geometry.sides.empty()) {
                if (geometry.sides.empty()) geometry.sides.reserve(geometry.triangles.capacity());
                geometry.sides.resize(geometry.triangles.size() - 1, 0);
                geometry.sides.push_back(oneSided ? front : 0);
            }
        }
    }
    placeCornerNormals(pl, m);
    layers.push_back(std::move(pl));
}

}  // namespace hostsim
