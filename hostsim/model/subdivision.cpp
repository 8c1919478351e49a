#include "model/subdivision.h"

#include <algorithm>
#include <map>

#if VELMORA_OPENSUBDIV
#include <opensubdiv/far/error.h>
#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/topologyDescriptor.h>
#include <opensubdiv/far/topologyRefinerFactory.h>
#endif

namespace hostsim {

namespace {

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

}  // namespace

bool subdivisionAvailable() { return true; }

bool subdividePatches(Mesh &mesh, const std::vector<char> &patch, int level,
                      std::size_t maxPolygons, std::string *error, std::vector<int> *origin)
{
    auto fail = [&](const std::string &why) {
        if (error) *error = why;
        return false;
    };
    std::vector<std::size_t> cage;
    for (std::size_t k = 0; k < mesh.polygons.size() && k < patch.size(); ++k)
        if (patch[k] && usable(mesh, mesh.polygons[k])) cage.push_back(k);
    if (cage.empty() || level <= 0) {
        if (origin) {
            origin->resize(mesh.polygons.size());
            for (std::size_t k = 0; k < origin->size(); ++k) (*origin)[k] = static_cast<int>(k);
        }
        return true;
    }
    std::size_t faces = subdividedFaces(mesh, patch, level);
    std::size_t kept = mesh.polygons.size() - cage.size();
    if (faces > maxPolygons || kept + faces > maxPolygons)
        return fail("subpatches at level " + std::to_string(level) + " make " +
                    std::to_string(faces) + " polygons, more than the " +
                    std::to_string(maxPolygons) + " the scene holds");

    // The cage's own vertices: the points its polygons use, numbered in order of use.
    std::vector<int> vertexOf(mesh.points.size(), -1);
    std::vector<int> pointOf;
    std::vector<int> counts;
    std::vector<Far::Index> corners;
    for (std::size_t k : cage) {
        const Polygon &p = mesh.polygons[k];
        counts.push_back(static_cast<int>(p.vertices.size()));
        for (int v : p.vertices) {
            if (vertexOf[v] < 0) {
                vertexOf[v] = static_cast<int>(pointOf.size());
                pointOf.push_back(v);
            }
            corners.push_back(vertexOf[v]);
        }
    }
    // Vertex data: the position, then each per-point map; face-varying data: each UV map,
    // one value a cage corner.
    struct Carried {
        std::size_t map;
        int offset;
    };
    std::vector<Carried> vertexMaps, uvMaps;
    int stride = 3;
    for (std::size_t m = 0; m < mesh.vmaps.size(); ++m) {
        const VertexMap &vm = mesh.vmaps[m];
        if (vm.dim <= 0) continue;
        if (vm.type == kUvMapType && vm.dim == 2) {
            uvMaps.push_back({m, 0});
        } else {
            vertexMaps.push_back({m, stride});
            stride += vm.dim;
        }
    }
    const int nv = static_cast<int>(pointOf.size());
    std::vector<Far::Index> fvarIndex(corners.size());
    for (std::size_t i = 0; i < corners.size(); ++i) fvarIndex[i] = static_cast<Far::Index>(i);
    std::vector<Far::TopologyDescriptor::FVarChannel> channels(uvMaps.size());
    for (auto &c : channels) {
        c.numValues = static_cast<int>(corners.size());
        c.valueIndices = fvarIndex.data();
    }
    Far::TopologyDescriptor desc;
    desc.numVertices = nv;
    desc.numFaces = static_cast<int>(cage.size());
    desc.numVertsPerFace = counts.data();
    desc.vertIndicesPerFace = corners.data();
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
    if (!refiner) return fail("the subpatch cage's topology is refused: " + refinerError);
    refiner->RefineUniform(Far::TopologyRefiner::UniformOptions(level));

    // Every level's vertices in one buffer, level after level.
    std::vector<std::size_t> levelStart(level + 2, 0);
    for (int l = 0; l <= level; ++l)
        levelStart[l + 1] = levelStart[l] + refiner->GetLevel(l).GetNumVertices();
    std::vector<float> data(levelStart[level + 1] * stride, 0.0f);
    for (int i = 0; i < nv; ++i) {
        const float *b = mesh.points[pointOf[i]].base;
        std::copy(b, b + 3, &data[static_cast<std::size_t>(i) * stride]);
        for (const Carried &c : vertexMaps) {
            const VertexMap &vm = mesh.vmaps[c.map];
            for (int d = 0; d < vm.dim; ++d) {
                std::size_t at = static_cast<std::size_t>(pointOf[i]) * vm.dim + d;
                data[static_cast<std::size_t>(i) * stride + c.offset + d] =
                    at < vm.values.size() && vm.values[at] ? *vm.values[at] : 0.0f;
            }
        }
    }
    Far::PrimvarRefiner primvar(*refiner);
    for (int l = 1; l <= level; ++l) {
        Rows src{&data[levelStart[l - 1] * stride], stride},
            dst{&data[levelStart[l] * stride], stride};
        primvar.Interpolate(l, src, dst);
    }
    // UVs, corner by corner.
    std::vector<std::vector<float> > uv(uvMaps.size());
    for (std::size_t c = 0; c < uvMaps.size(); ++c) {
        const VertexMap &vm = mesh.vmaps[uvMaps[c].map];
        std::vector<std::size_t> fstart(level + 2, 0);
        for (int l = 0; l <= level; ++l)
            fstart[l + 1] = fstart[l] + refiner->GetLevel(l).GetNumFVarValues(static_cast<int>(c));
        std::vector<float> &values = uv[c];
        values.assign(fstart[level + 1] * 2, 0.0f);
        std::size_t corner = 0;
        for (std::size_t k : cage) {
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

    // The new mesh: the other polygons, then the refined faces with their new points.
    std::vector<char> isCage(mesh.polygons.size(), 0);
    for (std::size_t k : cage) isCage[k] = 1;
    std::vector<int> newIndex(mesh.polygons.size(), -1);
    std::vector<Polygon> polygons;
    polygons.reserve(kept + faces);
    std::vector<int> from;
    for (std::size_t k = 0; k < mesh.polygons.size(); ++k)
        if (!isCage[k]) {
            newIndex[k] = static_cast<int>(polygons.size());
            polygons.push_back(std::move(mesh.polygons[k]));
            from.push_back(static_cast<int>(k));
        }
    // Seams of the polygons kept move with them; the cage's are spent.
    for (VertexMap &vm : mesh.vmaps) {
        std::map<std::pair<int, int>, std::vector<float> > moved;
        for (auto &e : vm.perPolygon) {
            int k = e.first.first;
            if (k >= 0 && k < static_cast<int>(newIndex.size()) && newIndex[k] >= 0)
                moved[{newIndex[k], e.first.second}] = std::move(e.second);
        }
        vm.perPolygon = std::move(moved);
    }
    const Far::TopologyLevel &last = refiner->GetLevel(level);
    const std::size_t firstPoint = mesh.points.size();
    const float *finest = &data[levelStart[level] * stride];
    for (int i = 0; i < last.GetNumVertices(); ++i) {
        Point p;
        std::copy(finest + static_cast<std::size_t>(i) * stride,
                  finest + static_cast<std::size_t>(i) * stride + 3, p.base);
        mesh.points.push_back(p);
    }
    for (const Carried &c : vertexMaps) {
        VertexMap &vm = mesh.vmaps[c.map];
        vm.values.resize(firstPoint * vm.dim);
        for (int i = 0; i < last.GetNumVertices(); ++i)
            for (int d = 0; d < vm.dim; ++d)
                vm.values.push_back(finest[static_cast<std::size_t>(i) * stride + c.offset + d]);
    }
    for (const Carried &c : uvMaps) mesh.vmaps[c.map].values.resize(mesh.points.size() * 2);
    // A refined face's cage polygon, through its parents level by level.
    for (int f = 0; f < last.GetNumFaces(); ++f) {
        int parent = f;
        for (int l = level; l > 0; --l) parent = refiner->GetLevel(l).GetFaceParentFace(parent);
        Polygon q;
        q.surface = mesh.polygons[cage[parent]].surface;
        auto fv = last.GetFaceVertices(f);
        for (int k = 0; k < fv.size(); ++k)
            q.vertices.push_back(static_cast<int>(firstPoint + fv[k]));
        int index = static_cast<int>(polygons.size());
        for (std::size_t c = 0; c < uvMaps.size(); ++c) {
            VertexMap &vm = mesh.vmaps[uvMaps[c].map];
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
        from.push_back(static_cast<int>(cage[parent]));
    }
    mesh.polygons = std::move(polygons);
    if (origin) *origin = std::move(from);
    return true;
}

#endif

}  // namespace hostsim
