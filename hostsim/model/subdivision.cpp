#include "model/subdivision.h"

#include <algorithm>
#include <map>
#include <memory>

#if VELMORA_OPENSUBDIV
#include <opensubdiv/far/error.h>
#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/topologyDescriptor.h>
#include <opensubdiv/far/topologyRefinerFactory.h>
#endif

namespace hostsim {

namespace {

// Both the face count and the cage are chosen with this test, so they agree on which polygons
// refine. A marked polygon that fails it is kept as an ordinary polygon. Passing it also makes the
// point indices fit for direct indexing later.
bool usable(const Mesh &mesh, const Polygon &p)
{
    if (p.vertices.size() < 3) return false;
    for (int v : p.vertices)
        if (v < 0 || static_cast<std::size_t>(v) >= mesh.points.size()) return false;
    return true;
}

}  // namespace

std::size_t subdividedFaces(const Mesh &mesh, const std::vector<char> &patch, int level)
{
    std::size_t faces = 0;
    for (std::size_t k = 0; k < mesh.polygons.size() && k < patch.size(); ++k)
        if (patch[k] && usable(mesh, mesh.polygons[k]))
            faces += level > 0 ? mesh.polygons[k].vertices.size() : 1;
    for (int l = 1; l < level; ++l) {
        if (faces > (std::size_t(1) << 60)) break;
        faces *= 4;
    }
    return faces;
}

#if !VELMORA_OPENSUBDIV

bool subdivisionAvailable() { return false; }

bool subdividePatches(Mesh &mesh, const std::vector<char> &patch, int level, std::size_t,
                      std::string *error, std::vector<int> *origin)
{
    if (subdividedFaces(mesh, patch, level) == 0 || level <= 0) {
        if (origin) {
            origin->resize(mesh.polygons.size());
            for (std::size_t k = 0; k < origin->size(); ++k) (*origin)[k] = static_cast<int>(k);
        }
        return true;
    }
    if (error) *error = "this build cannot subdivide subpatches (it was built without OpenSubdiv)";
    return false;
}

#else

namespace {

using namespace OpenSubdiv;

// Rows of floats, as OpenSubdiv's primvar refiner reads and writes them.
struct Row {
    // Points into a buffer owned elsewhere, so a row is valid only while that buffer is neither
    // resized nor freed. The refiner clears a destination row and then adds its weighted sources
    // to it.
    float *p;
    int n;
    void Clear(void * = nullptr) { std::fill(p, p + n, 0.0f); }
    void AddWithWeight(const Row &s, float w)
    {
        for (int i = 0; i < n; ++i) p[i] += w * s.p[i];
    }
};
struct Rows {
    float *base;
    int n;
    Row operator[](int i) const { return {base + static_cast<std::size_t>(i) * n, n}; }
};

thread_local std::string refinerError;
void keepError(Far::ErrorType, const char *message)
{
    refinerError = message ? message : "refused";
}

// A map carried through the refinement: its index in the mesh, and its place in a vertex's
// row of data (per-point maps; UV maps are carried per corner instead).
struct Carried {
    std::size_t map;
    int offset;
};

// The cage as OpenSubdiv takes it: its polygons, its own vertices (the points its
// polygons use, numbered in order of use), each polygon's corner count and corners, and
// the maps carried: a vertex's row is its position, then each per-point map; each UV map
// goes one value a cage corner.
struct Cage {
    std::vector<std::size_t> polygons;
    std::vector<int> pointOf;
    std::vector<int> counts;
    std::vector<Far::Index> corners;
    std::vector<Carried> vertexMaps, uvMaps;
    int stride = 3;
};

Cage cageOf(const Mesh &mesh, std::vector<std::size_t> polygons)
{
    Cage cage;
    cage.polygons = std::move(polygons);
    std::vector<int> vertexOf(mesh.points.size(), -1);
    for (std::size_t k : cage.polygons) {
        const Polygon &p = mesh.polygons[k];
        cage.counts.push_back(static_cast<int>(p.vertices.size()));
        for (int v : p.vertices) {
            if (vertexOf[v] < 0) {
                vertexOf[v] = static_cast<int>(cage.pointOf.size());
                cage.pointOf.push_back(v);
            }
            cage.corners.push_back(vertexOf[v]);
        }
    }
    for (std::size_t m = 0; m < mesh.vmaps.size(); ++m) {
        const VertexMap &vm = mesh.vmaps[m];
        if (vm.dim <= 0) continue;
        // A map without a value at any point has none to carry to the refined points:
        // carried, it would take room at each of them all the same.
        if (std::none_of(vm.values.begin(), vm.values.end(),
                         [](const std::optional<float> &v) { return v.has_value(); }) &&
            !(vm.type == kUvMapType && vm.dim == 2 && !vm.perPolygon.empty()))
            continue;
        if (vm.type == kUvMapType && vm.dim == 2) {
            cage.uvMaps.push_back({m, 0});
        } else {
            cage.vertexMaps.push_back({m, cage.stride});
            cage.stride += vm.dim;
        }
    }
    return cage;
}

// The cage refined uniformly to `level` by Catmull-Clark, edges kept sharp at the
// boundary, UVs linear across each face; null with the reason in *error.
std::unique_ptr<Far::TopologyRefiner> refined(const Cage &cage, int level, std::string *error)
{
    std::vector<Far::Index> fvarIndex(cage.corners.size());
    for (std::size_t i = 0; i < cage.corners.size(); ++i) fvarIndex[i] = static_cast<Far::Index>(i);
    std::vector<Far::TopologyDescriptor::FVarChannel> channels(cage.uvMaps.size());
    for (auto &c : channels) {
        c.numValues = static_cast<int>(cage.corners.size());
        c.valueIndices = fvarIndex.data();
    }
    Far::TopologyDescriptor desc;
    desc.numVertices = static_cast<int>(cage.pointOf.size());
    desc.numFaces = static_cast<int>(cage.polygons.size());
    desc.numVertsPerFace = cage.counts.data();
    desc.vertIndicesPerFace = cage.corners.data();
    desc.numFVarChannels = static_cast<int>(channels.size());
    desc.fvarChannels = channels.empty() ? nullptr : channels.data();

    Sdc::Options options;
    options.SetVtxBoundaryInterpolation(Sdc::Options::VTX_BOUNDARY_EDGE_ONLY);
    options.SetFVarLinearInterpolation(Sdc::Options::FVAR_LINEAR_ALL);
    static const bool quiet = (Far::SetErrorCallback(keepError), true);
    (void)quiet;
    refinerError.clear();
    using Factory = Far::TopologyRefinerFactory<Far::TopologyDescriptor>;
    std::unique_ptr<Far::TopologyRefiner> refiner(
        Factory::Create(desc, Factory::Options(Sdc::SCHEME_CATMARK, options)));
    if (!refiner) {
        if (error) *error = "the subpatch cage's topology is refused: " + refinerError;
        return nullptr;
    }
    refiner->RefineUniform(Far::TopologyRefiner::UniformOptions(level));
    return refiner;
}

// Every level's vertex rows in one buffer, level after level; the finest level's start.
std::vector<float> refinedVertexRows(const Mesh &mesh, const Cage &cage,
                                     const Far::TopologyRefiner &refiner, int level,
                                     std::size_t &finestStart)
{
    const int stride = cage.stride, nv = static_cast<int>(cage.pointOf.size());
    std::vector<std::size_t> levelStart(level + 2, 0);
    for (int l = 0; l <= level; ++l)
        levelStart[l + 1] = levelStart[l] + refiner.GetLevel(l).GetNumVertices();
    std::vector<float> data(levelStart[level + 1] * stride, 0.0f);
    for (int i = 0; i < nv; ++i) {
        const float *b = mesh.points[cage.pointOf[i]].base;
        std::copy(b, b + 3, &data[static_cast<std::size_t>(i) * stride]);
        for (const Carried &c : cage.vertexMaps) {
            const VertexMap &vm = mesh.vmaps[c.map];
            for (int d = 0; d < vm.dim; ++d) {
                std::size_t at = static_cast<std::size_t>(cage.pointOf[i]) * vm.dim + d;
                data[static_cast<std::size_t>(i) * stride + c.offset + d] =
                    at < vm.values.size() && vm.values[at] ? *vm.values[at] : 0.0f;
            }
        }
    }
    Far::PrimvarRefiner primvar(refiner);
    for (int l = 1; l <= level; ++l) {
        Rows src{&data[levelStart[l - 1] * stride], stride},
            dst{&data[levelStart[l] * stride], stride};
        primvar.Interpolate(l, src, dst);
    }
    finestStart = levelStart[level] * stride;
    return data;
}

// Each UV map's values at the finest level, corner by corner (a seam's own values at the
// corners it covers).
std::vector<std::vector<float> > refinedUVs(const Mesh &mesh, const Cage &cage,
                                            const Far::TopologyRefiner &refiner, int level)
{
    Far::PrimvarRefiner primvar(refiner);
    std::vector<std::vector<float> > uv(cage.uvMaps.size());
    for (std::size_t c = 0; c < cage.uvMaps.size(); ++c) {
        const VertexMap &vm = mesh.vmaps[cage.uvMaps[c].map];
        std::vector<std::size_t> fstart(level + 2, 0);
        for (int l = 0; l <= level; ++l)
            fstart[l + 1] = fstart[l] + refiner.GetLevel(l).GetNumFVarValues(static_cast<int>(c));
        std::vector<float> &values = uv[c];
        values.assign(fstart[level + 1] * 2, 0.0f);
        std::size_t corner = 0;
        for (std::size_t k : cage.polygons) {
            const Polygon &p = mesh.polygons[k];
            for (int v : p.vertices) {
                auto seam = vm.perPolygon.find({static_cast<int>(k), v});
                for (int d = 0; d < 2; ++d) {
                    std::size_t at = static_cast<std::size_t>(v) * 2 + d;
                    float value = at < vm.values.size() && vm.values[at] ? *vm.values[at] : 0.0f;
                    if (seam != vm.perPolygon.end() && seam->second.size() == 2)
                        value = seam->second[d];
                    values[corner * 2 + d] = value;
                }
                ++corner;
            }
        }
        for (int l = 1; l <= level; ++l) {
            Rows src{&values[fstart[l - 1] * 2], 2}, dst{&values[fstart[l] * 2], 2};
            primvar.InterpolateFaceVarying(l, src, dst, static_cast<int>(c));
        }
        values.erase(values.begin(),
                     values.begin() + static_cast<std::ptrdiff_t>(fstart[level] * 2));
    }
    return uv;
}

// The polygons that are not the cage's, first, in their order; their seams move with
// them and the cage's are spent. `from` gets each one's index in the old mesh.
std::vector<Polygon> keptPolygons(Mesh &mesh, const Cage &cage, std::size_t room,
                                  std::vector<int> &from)
{
    std::vector<char> isCage(mesh.polygons.size(), 0);
    for (std::size_t k : cage.polygons) isCage[k] = 1;
    std::vector<int> newIndex(mesh.polygons.size(), -1);
    std::vector<Polygon> polygons;
    polygons.reserve(room);
    for (std::size_t k = 0; k < mesh.polygons.size(); ++k)
        if (!isCage[k]) {
            newIndex[k] = static_cast<int>(polygons.size());
            polygons.push_back(std::move(mesh.polygons[k]));
            from.push_back(static_cast<int>(k));
        }
    for (VertexMap &vm : mesh.vmaps) {
        std::map<std::pair<int, int>, std::vector<float> > moved;
        for (auto &e : vm.perPolygon) {
            int k = e.first.first;
            if (k >= 0 && k < static_cast<int>(newIndex.size()) && newIndex[k] >= 0)
                moved[{newIndex[k], e.first.second}] = std::move(e.second);
        }
        vm.perPolygon = std::move(moved);
    }
    return polygons;
}

// The finest level's vertices as new points after the old ones, with their per-point
// maps; UV maps grow to the new points, which the faces then fill.
void addRefinedPoints(Mesh &mesh, const Cage &cage, const Far::TopologyLevel &last,
                      const float *finest)
{
    const std::size_t firstPoint = mesh.points.size(), stride = cage.stride;
    for (int i = 0; i < last.GetNumVertices(); ++i) {
        Point p;
        std::copy(finest + i * stride, finest + i * stride + 3, p.base);
        mesh.points.push_back(p);
    }
    for (const Carried &c : cage.vertexMaps) {
        VertexMap &vm = mesh.vmaps[c.map];
        vm.values.resize(firstPoint * vm.dim);
        for (int i = 0; i < last.GetNumVertices(); ++i)
            for (int d = 0; d < vm.dim; ++d) vm.values.push_back(finest[i * stride + c.offset + d]);
    }
    for (const Carried &c : cage.uvMaps) mesh.vmaps[c.map].values.resize(mesh.points.size() * 2);
}

// Each refined face on its cage polygon's surface (found through its parents level by
// level), its UVs at its points, or as a seam where a point already has others.
void addRefinedFaces(Mesh &mesh, const Cage &cage, const Far::TopologyRefiner &refiner, int level,
                     std::size_t firstPoint, const std::vector<std::vector<float> > &uv,
                     std::vector<Polygon> &polygons, std::vector<int> &from)
{
    const Far::TopologyLevel &last = refiner.GetLevel(level);
    for (int f = 0; f < last.GetNumFaces(); ++f) {
        int parent = f;
        for (int l = level; l > 0; --l) parent = refiner.GetLevel(l).GetFaceParentFace(parent);
        Polygon q;
        q.surface = mesh.polygons[cage.polygons[parent]].surface;
        auto fv = last.GetFaceVertices(f);
        for (int k = 0; k < fv.size(); ++k)
            q.vertices.push_back(static_cast<int>(firstPoint + fv[k]));
        int index = static_cast<int>(polygons.size());
        for (std::size_t c = 0; c < cage.uvMaps.size(); ++c) {
            VertexMap &vm = mesh.vmaps[cage.uvMaps[c].map];
            auto fvv = last.GetFaceFVarValues(f, static_cast<int>(c));
            for (int k = 0; k < fvv.size(); ++k) {
                const float *t = &uv[c][static_cast<std::size_t>(fvv[k]) * 2];
                std::size_t at = static_cast<std::size_t>(q.vertices[k]) * 2;
                if (!vm.values[at]) {
                    vm.values[at] = t[0];
                    vm.values[at + 1] = t[1];
                } else if (*vm.values[at] != t[0] || *vm.values[at + 1] != t[1]) {
                    vm.perPolygon[{index, q.vertices[k]}] = {t[0], t[1]};
                }
            }
        }
        polygons.push_back(std::move(q));
        from.push_back(static_cast<int>(cage.polygons[parent]));
    }
}

}  // namespace

bool subdivisionAvailable() { return true; }

bool subdividePatches(Mesh &mesh, const std::vector<char> &patch, int level,
                      std::size_t maxPolygons, std::string *error, std::vector<int> *origin)
{
    std::vector<std::size_t> cagePolygons;
    for (std::size_t k = 0; k < mesh.polygons.size() && k < patch.size(); ++k)
        if (patch[k] && usable(mesh, mesh.polygons[k])) cagePolygons.push_back(k);
    if (cagePolygons.empty() || level <= 0) {
        if (origin) {
            origin->resize(mesh.polygons.size());
            for (std::size_t k = 0; k < origin->size(); ++k) (*origin)[k] = static_cast<int>(k);
        }
        return true;
    }
    std::size_t faces = subdividedFaces(mesh, patch, level);
    std::size_t kept = mesh.polygons.size() - cagePolygons.size();
    if (faces > maxPolygons || kept + faces > maxPolygons) {
        if (error)
            *error = "subpatches at level " + std::to_string(level) + " make " +
                     std::to_string(faces) + " polygons, more than the " +
                     std::to_string(maxPolygons) + " the scene holds";
        return false;
    }
    const Cage cage = cageOf(mesh, std::move(cagePolygons));
    std::unique_ptr<Far::TopologyRefiner> refiner = refined(cage, level, error);
    if (!refiner) return false;
    std::size_t finestStart = 0;
    const std::vector<float> rows = refinedVertexRows(mesh, cage, *refiner, level, finestStart);
    const std::vector<std::vector<float> > uv = refinedUVs(mesh, cage, *refiner, level);

    // The new mesh: the other polygons, then the refined faces with their new points.
    std::vector<int> from;
    std::vector<Polygon> polygons = keptPolygons(mesh, cage, kept + faces, from);
    const std::size_t firstPoint = mesh.points.size();
    addRefinedPoints(mesh, cage, refiner->GetLevel(level), &rows[finestStart]);
    addRefinedFaces(mesh, cage, *refiner, level, firstPoint, uv, polygons, from);
    mesh.polygons = std::move(polygons);
    if (origin) *origin = std::move(from);
    return true;
}

#endif

}  // namespace hostsim
