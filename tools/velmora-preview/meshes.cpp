// Built-in meshes, LightWave objects through the host's own reader, and other mesh files
// read with Open Asset Import, as the host's meshes.
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>

#include <sys/stat.h>

#include <assimp/MemoryIOWrapper.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <assimp/IOSystem.hpp>
#include <assimp/Importer.hpp>
#include <nlohmann/json.hpp>

#include "isolated_reader.h"
#include "lightwave_object.h"
#include "mesh_import.h"
#include "mesh_materials.h"
#include "meshes.h"
#include "model/image_pixels.h"
#include "scene_file.h"

namespace preview {

namespace {

const double kPi = 3.14159265358979323846;

int addPoint(hostsim::Mesh &m, double x, double y, double z)
{
    hostsim::Point p;
    p.base[0] = static_cast<float>(x);
    p.base[1] = static_cast<float>(y);
    p.base[2] = static_cast<float>(z);
    m.points.push_back(p);
    return static_cast<int>(m.points.size()) - 1;
}

// Adds a polygon facing away from `inside`: (v1 - v0) x (v2 - v0) points outward.
void addFacing(hostsim::Mesh &m, std::vector<int> v, const double inside[3],
               const std::string &surface)
{
    double c[3] = {0, 0, 0}, n[3] = {0, 0, 0};
    for (std::size_t i = 0; i < v.size(); ++i) {
        const float *p = m.points[v[i]].base;
        const float *q = m.points[v[(i + 1) % v.size()]].base;
        n[0] += (double(p[1]) - q[1]) * (double(p[2]) + q[2]);
        n[1] += (double(p[2]) - q[2]) * (double(p[0]) + q[0]);
        n[2] += (double(p[0]) - q[0]) * (double(p[1]) + q[1]);
        for (int k = 0; k < 3; ++k) c[k] += p[k] / v.size();
    }
    double out = 0;
    for (int k = 0; k < 3; ++k) out += n[k] * (c[k] - inside[k]);
    if (out < 0) std::reverse(v.begin(), v.end());
    hostsim::Polygon poly;
    poly.vertices = std::move(v);
    poly.surface = surface;
    m.polygons.push_back(std::move(poly));
}

hostsim::Mesh plane(const MeshDef &s, const std::string &surf)
{
    hostsim::Mesh m;
    int nx = s.segments[0], nz = s.segments[1];
    for (int j = 0; j <= nz; ++j)
        for (int i = 0; i <= nx; ++i)
            addPoint(m, (double(i) / nx - 0.5) * s.size[0], 0.0,
                     (double(j) / nz - 0.5) * s.size[2]);
    double below[3] = {0, -1, 0};
    for (int j = 0; j < nz; ++j)
        for (int i = 0; i < nx; ++i) {
            int a = j * (nx + 1) + i;
            below[0] = m.points[a].base[0];
            below[2] = m.points[a].base[2];
            addFacing(m, {a, a + 1, a + nx + 2, a + nx + 1}, below, surf);
        }
    return m;
}

hostsim::Mesh box(const MeshDef &s, const std::string &surf)
{
    hostsim::Mesh m;
    int n = s.segments[0];
    double center[3] = {0, 0, 0};
    // Six faces, each an n x n grid; points are not shared, so edges stay sharp.
    for (int axis = 0; axis < 3; ++axis)
        for (int sign = -1; sign <= 1; sign += 2) {
            int u = (axis + 1) % 3, w = (axis + 2) % 3;
            int first = static_cast<int>(m.points.size());
            for (int j = 0; j <= n; ++j)
                for (int i = 0; i <= n; ++i) {
                    double p[3];
                    p[axis] = sign * s.size[axis] / 2;
                    p[u] = (double(i) / n - 0.5) * s.size[u];
                    p[w] = (double(j) / n - 0.5) * s.size[w];
                    addPoint(m, p[0], p[1], p[2]);
                }
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    int a = first + j * (n + 1) + i;
                    addFacing(m, {a, a + 1, a + n + 2, a + n + 1}, center, surf);
                }
        }
    return m;
}

hostsim::Mesh sphere(const MeshDef &s, const std::string &surf)
{
    hostsim::Mesh m;
    int nu = s.segments[0], nv = s.segments[1];
    int top = addPoint(m, 0, s.radius, 0);
    for (int j = 1; j < nv; ++j) {
        double th = kPi * j / nv;
        for (int i = 0; i < nu; ++i) {
            double ph = 2 * kPi * i / nu;
            addPoint(m, s.radius * std::sin(th) * std::cos(ph), s.radius * std::cos(th),
                     s.radius * std::sin(th) * std::sin(ph));
        }
    }
    int bottom = addPoint(m, 0, -s.radius, 0);
    double c[3] = {0, 0, 0};
    auto ring = [&](int j, int i) { return 1 + (j - 1) * nu + (i % nu); };
    for (int i = 0; i < nu; ++i) addFacing(m, {top, ring(1, i), ring(1, i + 1)}, c, surf);
    for (int j = 1; j + 1 < nv; ++j)
        for (int i = 0; i < nu; ++i)
            addFacing(m, {ring(j, i), ring(j + 1, i), ring(j + 1, i + 1), ring(j, i + 1)}, c, surf);
    for (int i = 0; i < nu; ++i)
        addFacing(m, {bottom, ring(nv - 1, i + 1), ring(nv - 1, i)}, c, surf);
    return m;
}

hostsim::Mesh torus(const MeshDef &s, const std::string &surf)
{
    hostsim::Mesh m;
    int nu = s.segments[0], nv = s.segments[1];
    for (int i = 0; i < nu; ++i) {
        double ph = 2 * kPi * i / nu;
        for (int j = 0; j < nv; ++j) {
            double th = 2 * kPi * j / nv;
            double r = s.radius + s.minorRadius * std::cos(th);
            addPoint(m, r * std::cos(ph), s.minorRadius * std::sin(th), r * std::sin(ph));
        }
    }
    auto at = [&](int i, int j) { return (i % nu) * nv + (j % nv); };
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            // Faces look away from the tube's center line.
            double ph = 2 * kPi * (i + 0.5) / nu;
            double inside[3] = {s.radius * std::cos(ph), 0, s.radius * std::sin(ph)};
            addFacing(m, {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)}, inside, surf);
        }
    return m;
}

// Mesh files are read whole through a file system of our own: only regular files, each
// at most the mesh limit, all of a mesh's files (an OBJ's materials, a glTF's buffers)
// together at most twice that. Nothing else is opened.
class BoundedFiles final : public Assimp::IOSystem {
public:
    bool Exists(const char *path) const override
    {
        struct stat st;
        return path && ::stat(path, &st) == 0;  // Open says why it cannot be read
    }
    char getOsSeparator() const override { return '/'; }
    Assimp::IOStream *Open(const char *path, const char *mode) override
    {
        if (!path || !mode || std::strchr(mode, 'w') || std::strchr(mode, 'a')) return nullptr;
        try {
            std::string text = readBoundedFile(path, MeshLimits::kFileBytes, "mesh file");
            if (used_ + text.size() > 2 * MeshLimits::kFileBytes) {
                refused_ = std::string(path) + ": the mesh's files together are larger than " +
                           std::to_string((2 * MeshLimits::kFileBytes) >> 20) + " MiB";
                return nullptr;
            }
            used_ += text.size();
            opened_.emplace_back(path);
            auto *bytes = new std::uint8_t[text.size() + 1];
            std::memcpy(bytes, text.data(), text.size());
            return new Assimp::MemoryIOStream(bytes, text.size(), true);
        } catch (const SceneError &e) {
            if (refused_.empty()) refused_ = e.what();
            return nullptr;
        }
    }
    void Close(Assimp::IOStream *stream) override { delete stream; }
    // Why a file was not opened, for the error the importer gives.
    const std::string &refused() const { return refused_; }
    // Every file opened, in order.
    const std::vector<std::string> &opened() const { return opened_; }

private:
    std::vector<std::string> opened_;
    std::size_t used_ = 0;
    std::string refused_;
};

// From memory alone (the fuzzers): no file is opened.
class NoFiles final : public Assimp::IOSystem {
public:
    bool Exists(const char *) const override { return false; }
    char getOsSeparator() const override { return '/'; }
    Assimp::IOStream *Open(const char *, const char *) override { return nullptr; }
    void Close(Assimp::IOStream *stream) override { delete stream; }
};

// Open Asset Import works right-handed with counter-clockwise fronts; the host is
// left-handed with clockwise fronts. These steps turn one into the other.
const unsigned kImportSteps =
    aiProcess_MakeLeftHanded | aiProcess_FlipWindingOrder | aiProcess_ValidateDataStructure;

// A polygon's name in the file: its material (an OBJ's usemtl, an LWO's surface, a glTF
// material), else the group or node it is in.
std::string faceName(const aiScene &scene, const aiMesh &mesh, const aiNode &node)
{
    if (mesh.mMaterialIndex < scene.mNumMaterials) {
        aiString name;
        if (scene.mMaterials[mesh.mMaterialIndex]->Get(AI_MATKEY_NAME, name) == AI_SUCCESS &&
            name.length > 0 && std::strcmp(name.C_Str(), AI_DEFAULT_MATERIAL_NAME) != 0)
            return meshName(name.C_Str());
    }
    return meshName(node.mName.C_Str());
}

// The length of the UTF-8 sequence at s[i], 0 where none is (a stray byte, an overlong
// form, a surrogate, beyond U+10FFFF).
std::size_t utf8Length(const std::string &s, std::size_t i)
{
    auto at = [&](std::size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
    auto tail = [&](std::size_t k) { return (at(k) & 0xC0u) == 0x80u; };
    unsigned b = at(i);
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) return tail(i + 1) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        unsigned lo = b == 0xE0 ? 0xA0 : 0x80, hi = b == 0xED ? 0x9F : 0xBF;
        return at(i + 1) >= lo && at(i + 1) <= hi && tail(i + 2) ? 3 : 0;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        unsigned lo = b == 0xF0 ? 0x90 : 0x80, hi = b == 0xF4 ? 0x8F : 0xBF;
        return at(i + 1) >= lo && at(i + 1) <= hi && tail(i + 2) && tail(i + 3) ? 4 : 0;
    }
    return 0;
}

// "a", "b" and "c", for messages.
std::string quotedList(const std::set<std::string> &names)
{
    std::string out;
    for (const auto &n : names) out += (out.empty() ? "\"" : ", \"") + n + "\"";
    return out;
}

struct Converter {
    const aiScene &scene;
    std::string file;
    std::string objectSurface;
    const std::map<std::string, std::string> &surfaces;
    GeometryBudget &budget;
    bool layerPerNode;  // LightWave objects: each layer is a node of its own
    // A LightWave object stores no normals: those the importer makes up from its
    // smoothing angle would overrule the surface's smoothing, so they are not taken.
    bool takeNormals;
    std::vector<hostsim::Mesh> layers;
    // One layer's points by position: the importer splits points per material, the
    // host's mesh shares them, so that smoothing runs across surface borders.
    std::map<std::array<float, 3>, int> shared;

    std::set<std::string> names;  // every name the file gives its polygons
    std::vector<FileMaterial> materials;
    std::string format;
    const MaterialSources &sources;
    std::vector<EmbeddedImage> images;
    std::vector<std::string> texCoordNames;  // each UV set's map, as the meshes name them

    // Names mapped nowhere keep their own with no object surface, as an object file's do.
    std::string surfaceFor(const std::string &name)
    {
        names.insert(name);
        auto found = surfaces.find(name);
        if (found != surfaces.end()) return found->second;
        return objectSurface.empty() ? name : objectSurface;
    }

    // The surface starts from the first material whose polygons reach it.
    void noteMaterial(const aiMesh &am, const std::string &surface)
    {
        if (format == "lwo" || am.mMaterialIndex >= scene.mNumMaterials) return;
        const aiMaterial *m = scene.mMaterials[am.mMaterialIndex];
        aiString name;
        if (!m || m->Get(AI_MATKEY_NAME, name) != AI_SUCCESS || name.length == 0 ||
            std::strcmp(name.C_Str(), AI_DEFAULT_MATERIAL_NAME) == 0)
            return;
        for (const FileMaterial &f : materials)
            if (f.surface == surface) return;
        FileMaterial made = fileMaterial(*m, am.mMaterialIndex, format, file, sources, images);
        made.surface = surface;
        made.material = meshName(name.C_Str());
        materials.push_back(std::move(made));
    }

    // The most UV maps made for texture transforms in one file: each is a copy of a map.
    static constexpr std::size_t kMostTransforms = 16;

    // Each map's UV map by name; a texture transform's map made from its UV set's, once
    // for each set and transform, in every layer that has that set.
    void transformUvMaps()
    {
        std::vector<std::pair<std::pair<std::string, std::vector<double>>, std::string>> made;
        for (FileMaterial &fm : materials)
            for (FileMap &map : fm.maps) {
                std::size_t set = static_cast<std::size_t>(map.texCoord);
                if (set >= texCoordNames.size()) {
                    map.uvMap = texCoordNames.empty() ? "" : texCoordNames.front();
                    continue;
                }
                map.uvMap = texCoordNames[set];
                const double *t = map.uvTransform;
                std::vector<double> key(t, t + 6);
                if (key == std::vector<double>{1, 0, 0, 0, 1, 0}) continue;
                auto found = std::find_if(made.begin(), made.end(), [&](const auto &e) {
                    return e.first.first == map.uvMap && e.first.second == key;
                });
                if (found != made.end()) {
                    map.uvMap = found->second;
                    continue;
                }
                bool held = std::all_of(key.begin(), key.end(), [](double v) {
                    return std::isfinite(v) && std::fabs(v) <= 1e6;
                });
                // Each layer's copy of the map, transformed; a UV the transform takes out
                // of a float's range leaves the transform out as one beyond the range.
                std::vector<std::pair<hostsim::Mesh *, hostsim::VertexMap>> copies;
                if (held && made.size() < kMostTransforms)
                    for (hostsim::Mesh &layer : layers) {
                        const hostsim::VertexMap *from = nullptr;
                        for (const auto &vm : layer.vmaps)
                            if (vm.type == hostsim::kUvMapType && vm.name == map.uvMap) from = &vm;
                        if (!from) continue;
                        hostsim::VertexMap to = *from;
                        auto apply = [&](float &u, float &v) {
                            double nu = t[0] * u + t[1] * v + t[2], nv = t[3] * u + t[4] * v + t[5];
                            u = static_cast<float>(nu);
                            v = static_cast<float>(nv);
                            held = held && std::isfinite(u) && std::isfinite(v);
                        };
                        for (std::size_t i = 0; i + 1 < to.values.size(); i += 2)
                            if (to.values[i] && to.values[i + 1])
                                apply(*to.values[i], *to.values[i + 1]);
                        for (auto &e : to.perPolygon)
                            if (e.second.size() >= 2) apply(e.second[0], e.second[1]);
                        copies.emplace_back(&layer, std::move(to));
                    }
                if (!held || made.size() >= kMostTransforms) {
                    if (fm.left.size() < SceneLimits::kStringBytes / 2)
                        fm.left +=
                            std::string(fm.left.empty() ? "" : "; ") + "its " + map.key +
                            "'s texture transform is not taken: " +
                            (held ? "the file has more than " + std::to_string(kMostTransforms)
                                  : std::string("it moves the UVs beyond 1e6"));
                    continue;
                }
                std::string name =
                    map.uvMap + " (transform " + std::to_string(made.size() + 1) + ")";
                made.push_back({{map.uvMap, key}, name});
                for (auto &[layer, to] : copies) {
                    to.name = name;
                    layer->vmaps.push_back(std::move(to));
                }
                map.uvMap = name;
            }
    }

    void node(const aiNode &n, const aiMatrix4x4 &parent)
    {
        aiMatrix4x4 m = parent * n.mTransformation;
        if (n.mNumMeshes > 0 && (layerPerNode || layers.empty())) {
            layers.emplace_back();
            shared.clear();
        }
        for (unsigned k = 0; k < n.mNumMeshes; ++k) {
            if (n.mMeshes[k] >= scene.mNumMeshes)
                throw SceneError(file, 0, "the mesh file refers to a mesh it lacks");
            mesh(*scene.mMeshes[n.mMeshes[k]], n, m);
        }
        for (unsigned c = 0; c < n.mNumChildren; ++c)
            if (n.mChildren[c]) node(*n.mChildren[c], m);
    }

    // The layer's UV map of that name, made on first use.
    hostsim::VertexMap &uvMap(hostsim::Mesh &out, const std::string &name)
    {
        for (auto &vm : out.vmaps)
            if (vm.type == hostsim::kUvMapType && vm.name == name) return vm;
        out.vmaps.emplace_back();
        out.vmaps.back().name = name;
        out.vmaps.back().type = hostsim::kUvMapType;
        out.vmaps.back().dim = 2;
        return out.vmaps.back();
    }

    // A corner's UV: the point's where it has none yet or the same, else the polygon's own.
    static void setUv(hostsim::VertexMap &vm, int polygon, int point, const float uv[2])
    {
        std::size_t at = 2 * static_cast<std::size_t>(point);
        if (vm.values.size() < at + 2) vm.values.resize(at + 2);
        if (!vm.values[at]) {
            vm.values[at] = uv[0];
            vm.values[at + 1] = uv[1];
        } else if (*vm.values[at] != uv[0] || *vm.values[at + 1] != uv[1]) {
            vm.perPolygon[{polygon, point}] = {uv[0], uv[1]};
        }
    }

    void mesh(const aiMesh &am, const aiNode &n, const aiMatrix4x4 &m)
    {
        hostsim::Mesh &out = layers.back();
        std::string name = faceName(scene, am, n);
        std::string surface = surfaceFor(name);
        // The object's one surface is the scene's alone: no material starts it.
        if (objectSurface.empty() || surfaces.count(name)) noteMaterial(am, surface);
        std::vector<int> index(am.mNumVertices, -1);
        // Normals turn with the node by the inverse transpose, so that a scaled node keeps
        // them square to its faces.
        aiMatrix3x3 turn = aiMatrix3x3(m);
        turn.Inverse().Transpose();
        std::vector<std::string> uvNames;
        for (unsigned c = 0; c < AI_MAX_NUMBER_OF_TEXTURECOORDS && am.HasTextureCoords(c); ++c) {
            std::string name =
                am.HasTextureCoordsName(c) ? meshName(am.GetTextureCoordsName(c)->C_Str()) : "";
            if (name.empty()) name = c == 0 ? "UV" : "UV" + std::to_string(c + 1);
            uvNames.push_back(name);
            if (texCoordNames.size() <= c) texCoordNames.push_back(name);
        }
        for (unsigned f = 0; f < am.mNumFaces; ++f) {
            const aiFace &face = am.mFaces[f];
            if (face.mNumIndices < 3) continue;  // points and lines are not surfaces
            budget.take(file, 0, 0, 1, face.mNumIndices - 2);
            hostsim::Polygon poly;
            poly.surface = surface;
            int polygon = static_cast<int>(out.polygons.size());
            for (unsigned k = 0; k < face.mNumIndices; ++k) {
                unsigned v = face.mIndices[k];
                if (v >= am.mNumVertices)
                    throw SceneError(file, 0, "a face refers to a point the mesh lacks");
                if (index[v] < 0) {
                    aiVector3D p = m * am.mVertices[v];
                    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
                        throw SceneError(file, 0, "a point of the mesh is not finite");
                    std::array<float, 3> key{p.x, p.y, p.z};
                    auto found = shared.find(key);
                    if (found != shared.end()) {
                        index[v] = found->second;
                    } else {
                        budget.take(file, 0, 1, 0, 0);
                        index[v] = addPoint(out, p.x, p.y, p.z);
                        shared.emplace(key, index[v]);
                    }
                }
                poly.vertices.push_back(index[v]);
                if (takeNormals && am.HasNormals()) {
                    aiVector3D nv = turn * am.mNormals[v];
                    float len = nv.Length();
                    if (std::isfinite(len) && len > 0) {
                        nv /= len;
                        poly.normals.insert(poly.normals.end(), {nv.x, nv.y, nv.z});
                    }
                }
                for (std::size_t c = 0; c < uvNames.size(); ++c) {
                    const aiVector3D &t = am.mTextureCoords[c][v];
                    float uv[2] = {t.x, t.y};
                    if (!std::isfinite(uv[0]) || !std::isfinite(uv[1]))
                        throw SceneError(file, 0, "a texture coordinate of the mesh is not finite");
                    setUv(uvMap(out, uvNames[c]), polygon, index[v], uv);
                }
            }
            // A polygon takes the file's normals only where each of its corners has one.
            if (poly.normals.size() != 3 * poly.vertices.size()) poly.normals.clear();
            out.polygons.push_back(std::move(poly));
        }
    }
};

}  // namespace

MeshFile convertImported(const aiScene *scene, const std::string &importerError,
                         const std::string &file, const std::string &format,
                         const std::string &objectSurface,
                         const std::map<std::string, std::string> &surfaces, GeometryBudget &budget,
                         const std::string &refused, const MaterialSources &sources)
{
    if (!scene || !scene->mRootNode) {
        std::string why = !refused.empty() ? refused : importerError;
        throw SceneError(
            file, 0,
            "cannot read the mesh file: " + (why.empty() ? std::string("not a mesh") : why));
    }
    Converter c{*scene,
                file,
                objectSurface,
                surfaces,
                budget,
                format == "lwo",
                format != "lwo",
                {},
                {},
                {},
                {},
                format,
                sources,
                {},
                {}};
    c.node(*scene->mRootNode, aiMatrix4x4());
    // The importer builds a LightWave object's layers last to first.
    if (c.layerPerNode) std::reverse(c.layers.begin(), c.layers.end());
    // Points without a UV (another material's, or a mesh without coordinates) have none.
    for (auto &l : c.layers)
        for (auto &vm : l.vmaps)
            vm.values.resize(l.points.size() * static_cast<std::size_t>(vm.dim));
    c.transformUvMaps();
    std::size_t polygons = 0;
    for (const auto &l : c.layers) polygons += l.polygons.size();
    if (polygons == 0) throw SceneError(file, 0, "the mesh file holds no polygons");
    // A mapping that names nothing here is a slip (a name misspelt, or in another
    // encoding), which would leave its surface unused without a word.
    std::set<std::string> strays;
    for (const auto &m : surfaces)
        if (!c.names.count(m.first)) strays.insert(m.first);
    if (!strays.empty())
        throw SceneError(file, 0,
                         "the object's \"surfaces\" maps " + quotedList(strays) +
                             ", which the mesh does not " +
                             "have; the mesh's names: " + quotedList(c.names) +
                             " (names that are not UTF-8 are read as Latin-1)");
    return {std::move(c.layers), std::move(c.materials), {}, {}, std::move(c.images)};
}

namespace {

std::uint64_t fileSize(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// The most node instances a glTF may place (100,000): far more than a real model's
// nodes, and few enough that the importer's tree of them stays small, however the nodes
// share children (each shared child is copied for each parent: the count multiplies).
const std::uint64_t kGltfInstances = 100000;

// The triangles a glTF's primitives declare (triangle lists, strips and fans, by their
// indices' count, else their points'), for the warning on those the importer drops.
long long declaredTriangles(const nlohmann::json &doc)
{
    auto array = [](const nlohmann::json &j, const char *key) {
        return j.is_object() && j.contains(key) && j[key].is_array() ? &j[key] : nullptr;
    };
    const nlohmann::json *meshes = array(doc, "meshes"), *accessors = array(doc, "accessors");
    if (!meshes || !accessors) return 0;
    auto count = [&](const nlohmann::json &index) -> long long {
        if (!index.is_number_unsigned() || index.get<std::uint64_t>() >= accessors->size())
            return 0;
        const nlohmann::json &a =
            (*accessors)[static_cast<std::size_t>(index.get<std::uint64_t>())];
        if (!a.is_object() || !a.contains("count") || !a["count"].is_number_unsigned()) return 0;
        return static_cast<long long>(
            std::min<std::uint64_t>(a["count"].get<std::uint64_t>(), 1ull << 40));
    };
    long long total = 0;
    for (const nlohmann::json &m : *meshes) {
        const nlohmann::json *primitives = array(m, "primitives");
        if (!primitives) continue;
        for (const nlohmann::json &p : *primitives) {
            if (!p.is_object()) continue;
            long long n = 0;
            if (p.contains("indices"))
                n = count(p["indices"]);
            else if (p.contains("attributes") && p["attributes"].is_object() &&
                     p["attributes"].contains("POSITION"))
                n = count(p["attributes"]["POSITION"]);
            int mode =
                p.contains("mode") && p["mode"].is_number_unsigned()
                    ? static_cast<int>(std::min<std::uint64_t>(p["mode"].get<std::uint64_t>(), 99))
                    : 4;
            if (mode == 4) total += n / 3;
            if ((mode == 5 || mode == 6) && n >= 3) total += n - 2;
        }
    }
    return total;
}

// The faces of three corners or more the importer made, over all its meshes.
long long importedTriangles(const aiScene *scene)
{
    long long total = 0;
    for (unsigned i = 0; scene && i < scene->mNumMeshes; ++i)
        if (const aiMesh *m = scene->mMeshes[i])
            for (unsigned f = 0; f < m->mNumFaces; ++f)
                if (m->mFaces[f].mNumIndices >= 3) ++total;
    return total;
}

// Counts the instances a glTF's nodes place, without expanding them, and refuses a file
// past kGltfInstances or whose nodes form a cycle; the importer would expand them first.
// Returns the triangles its primitives declare.
long long checkGltf(const nlohmann::json &doc, const std::string &file)
{
    if (doc.is_discarded() || !doc.is_object()) return 0;  // the importer says what is wrong
    const nlohmann::json *nodes =
        doc.contains("nodes") && doc["nodes"].is_array() ? &doc["nodes"] : nullptr;
    if (!nodes) return declaredTriangles(doc);
    const std::size_t n = nodes->size();
    std::vector<std::vector<std::size_t>> children(n);
    std::vector<bool> child(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        const nlohmann::json &node = (*nodes)[i];
        if (!node.is_object() || !node.contains("children") || !node["children"].is_array())
            continue;
        for (const nlohmann::json &c : node["children"])
            if (c.is_number_unsigned() && c.get<std::uint64_t>() < n) {
                children[i].push_back(static_cast<std::size_t>(c.get<std::uint64_t>()));
                child[children[i].back()] = true;
            }
    }
    // Each node's instances below and with it, children first (a node's count once its
    // children have theirs), never past the limit: no expansion is made to count them.
    const std::uint64_t limit = kGltfInstances;
    std::vector<std::uint64_t> count(n, 0);
    std::vector<int> state(n, 0);  // 0 not reached, 1 on the walk, 2 counted
    std::vector<std::pair<std::size_t, std::size_t>> walk;  // node, next child
    for (std::size_t root = 0; root < n; ++root) {
        if (state[root]) continue;
        walk.push_back({root, 0});
        state[root] = 1;
        while (!walk.empty()) {
            auto &[node, next] = walk.back();
            if (next < children[node].size()) {
                std::size_t c = children[node][next++];
                if (state[c] == 1)
                    throw SceneError(file, 0, "cannot read the mesh file: its nodes form a cycle");
                if (state[c] == 0) {
                    state[c] = 1;
                    walk.push_back({c, 0});
                }
                continue;
            }
            std::uint64_t total = 1;
            for (std::size_t c : children[node]) total = std::min(limit + 1, total + count[c]);
            count[node] = total;
            state[node] = 2;
            walk.pop_back();
        }
    }
    // What the scene places: its roots, else every node that is nobody's child.
    std::uint64_t placed = 0;
    bool scenes = false;
    if (doc.contains("scenes") && doc["scenes"].is_array())
        for (const nlohmann::json &sc : doc["scenes"])
            if (sc.is_object() && sc.contains("nodes") && sc["nodes"].is_array())
                for (const nlohmann::json &r : sc["nodes"])
                    if (r.is_number_unsigned() && r.get<std::uint64_t>() < n) {
                        scenes = true;
                        placed = std::min(
                            limit + 1,
                            placed + count[static_cast<std::size_t>(r.get<std::uint64_t>())]);
                    }
    if (!scenes)
        for (std::size_t i = 0; i < n; ++i)
            if (!child[i]) placed = std::min(limit + 1, placed + count[i]);
    if (placed > limit)
        throw SceneError(file, 0,
                         "cannot read the mesh file: its nodes place more than " +
                             std::to_string(limit) +
                             " instances (nodes that share children multiply)");
    return declaredTriangles(doc);
}

// The importer drops a glTF's triangles that refer to a point past their accessor's end:
// said, with how many.
void noteDroppedTriangles(MeshFile &mesh, long long declared, const aiScene *scene)
{
    long long made = importedTriangles(scene);
    if (made < declared)
        mesh.warnings.push_back(std::to_string(declared - made) + " of its " +
                                std::to_string(declared) +
                                " triangles are left out: they refer to a point past the end "
                                "of their accessor");
}

MeshFile fileMesh(const MeshDef &s, const std::string &surf,
                  const std::map<std::string, std::string> &surfaces, GeometryBudget &budget)
{
    checkRegularFile(s.file, MeshLimits::kFileBytes, "mesh file");
    if (s.type == "lwo") {
        hostsim::lwo::ObjectFile object = readLightWaveObject(s.file);
        if (s.layer >= 0) {
            // A scene loads one layer of the file by its number.
            std::string numbers;
            for (const auto &l : object.layers) numbers += " " + std::to_string(l.number);
            auto &layers = object.layers;
            layers.erase(std::remove_if(layers.begin(), layers.end(),
                                        [&](const auto &l) { return l.number != s.layer; }),
                         layers.end());
            if (layers.empty())
                throw SceneError(
                    s.file, 0,
                    "no layer " + std::to_string(s.layer) + " (its layers:" + numbers + ")");
        }
        return {lightWaveLayers(object, s.file, surfaces, budget, s.subpatchLevel, s.smoothing),
                {},
                {},
                {s.file},
                {}};
    }
    return readIsolated(s.file, fileSize(s.file), budget, [&] {
        long long declared = 0;
        const std::string bytes = readBoundedFile(s.file, MeshLimits::kFileBytes, "mesh file");
        GltfText gltf;
        MtlMaterials mtl;
        MaterialSources sources;
        if (s.type == "gltf") {
            gltf = readGltfText(bytes.data(), bytes.size(), s.file);
            declared = checkGltf(gltf.doc, s.file);
            sources.gltf = &gltf.doc;
            sources.glbBinary = &gltf.binary;
        } else if (s.type == "obj") {
            mtl = readMtlLibraries(bytes, s.file);
            sources.mtl = &mtl;
        }
        Assimp::Importer importer;
        auto *files = new BoundedFiles;
        importer.SetIOHandler(files);  // the importer owns it
        const aiScene *scene = importer.ReadFile(s.file, kImportSteps);
        GeometryBudget left = budget;
        MeshFile got = convertImported(scene, importer.GetErrorString(), s.file, s.type, surf,
                                       surfaces, left, files->refused(), sources);
        noteDroppedTriangles(got, declared, scene);
        got.files = files->opened();
        return got;
    });
}

}  // namespace

std::string meshName(const std::string &bytes)
{
    std::size_t i = 0;
    while (i < bytes.size())
        if (std::size_t n = utf8Length(bytes, i))
            i += n;
        else
            break;
    if (i == bytes.size()) return bytes;
    // Not UTF-8: the whole name is Latin-1, U+0080 to U+00FF in two bytes each.
    std::string out;
    for (char ch : bytes) {
        unsigned b = static_cast<unsigned char>(ch);
        if (b < 0x80) {
            out += ch;
            continue;
        }
        out += static_cast<char>(0xC0 | (b >> 6));
        out += static_cast<char>(0x80 | (b & 0x3F));
    }
    return out;
}

void GeometryBudget::take(const std::string &file, int line, long long p, long long pol,
                          long long tri)
{
    auto over = [&](long long &left, long long n, const char *what, long long limit) {
        if (n > left)
            throw SceneError(file, line,
                             std::string("the scene's geometry is more than ") +
                                 std::to_string(limit) + " " + what);
        left -= n;
    };
    over(points, p, "points", SceneLimits::kPoints);
    over(polygons, pol, "polygons", SceneLimits::kPolygons);
    over(triangles, tri, "triangles", SceneLimits::kTriangles);
}

const MapChannel kMapChannels[7] = {
    {"color", hostsim::kChannelColor, false},
    {"luminosity", hostsim::kChannelLuminosity, false},
    {"specularity", hostsim::kChannelSpecular, true},
    {"glossiness", hostsim::kChannelGlossiness, true},
    {"reflection", hostsim::kChannelReflection, true},
    {"transparency", hostsim::kChannelTransparency, true},
    {"bump", hostsim::kChannelBump, true},
};

const MapChannel *mapChannel(const std::string &key)
{
    for (const MapChannel &c : kMapChannels)
        if (key == c.key) return &c;
    return nullptr;
}

bool isMeshFileType(const std::string &type)
{
    return type == "obj" || type == "lwo" || type == "gltf";
}

bool meshFileExtensionFits(const std::string &type, const std::string &file)
{
    std::string ext = hostsim::fileExtension(file);
    if (type == "gltf") return ext == "gltf" || ext == "glb";
    return ext == type;
}

MeshFile readMeshBuffer(const void *data, std::size_t size, const std::string &type,
                        const std::string &objectSurface,
                        const std::map<std::string, std::string> &surfaces, GeometryBudget &budget)
{
    if (size > MeshLimits::kFileBytes)
        throw SceneError(
            "<memory>", 0,
            "the mesh is larger than " + std::to_string(MeshLimits::kFileBytes >> 20) + " MiB");
    if (type == "lwo") {
        std::string name = "<memory>.lwo";
        return {lightWaveLayers(
                    readLightWaveBytes(std::string(static_cast<const char *>(data), size), name),
                    name, surfaces, budget),
                {},
                {},
                {},
                {}};
    }
    std::string hint =
        type == "gltf" && size >= 4 && std::memcmp(data, "glTF", 4) == 0 ? "glb" : type;
    std::string name = "<memory>." + hint;
    return readIsolated(name, size, budget, [&] {
        long long declared = 0;
        GltfText gltf;
        MaterialSources sources;
        if (type == "gltf") {
            gltf = readGltfText(data, size, name);
            declared = checkGltf(gltf.doc, name);
            sources.gltf = &gltf.doc;
            sources.glbBinary = &gltf.binary;
        }
        Assimp::Importer importer;
        importer.SetIOHandler(new NoFiles);
        const aiScene *scene = importer.ReadFileFromMemory(data, size, kImportSteps, hint.c_str());
        GeometryBudget left = budget;
        MeshFile got = convertImported(scene, importer.GetErrorString(), name, type, objectSurface,
                                       surfaces, left, std::string(), sources);
        noteDroppedTriangles(got, declared, scene);
        return got;
    });
}

std::vector<hostsim::Mesh> buildMesh(const MeshDef &desc, const std::string &objectSurface,
                                     const std::map<std::string, std::string> &surfaces,
                                     GeometryBudget *budget, std::vector<FileMaterial> *materials,
                                     std::vector<std::string> *files)
{
    GeometryBudget whole;
    GeometryBudget &b = budget ? *budget : whole;
    if (isMeshFileType(desc.type)) {
        MeshFile got = fileMesh(desc, objectSurface, surfaces, b);
        if (materials) *materials = std::move(got.materials);
        if (files) *files = std::move(got.files);
        return std::move(got.layers);
    }
    if (desc.type == "null") return {};  // a null object: a place without geometry
    b.take(desc.file, 0, desc.points(), desc.polygons(), desc.triangles());
    // Moved in: a list in braces would copy the mesh.
    std::vector<hostsim::Mesh> layers;
    layers.push_back(desc.type == "plane"    ? plane(desc, objectSurface)
                     : desc.type == "box"    ? box(desc, objectSurface)
                     : desc.type == "sphere" ? sphere(desc, objectSurface)
                                             : torus(desc, objectSurface));
    return layers;
}

std::vector<MeshFile> buildMeshes(const SceneDef &scene)
{
    GeometryBudget budget;
    std::vector<MeshFile> out;
    for (const ObjectDef &o : scene.objects) {
        if (o.mesh.type == "lwo") {
            // The object's own smoothing gives way to the scene's, as its channels do.
            MeshDef mesh = o.mesh;
            for (const SurfaceDef &sd : scene.surfaces)
                if (sd.given.test(static_cast<std::size_t>(ChannelKey::Smoothing)))
                    mesh.smoothing[sd.name] =
                        sd.channels.smoothing ? std::optional<double>(sd.channels.smoothingAngle)
                                              : std::nullopt;
            out.push_back(fileMesh(mesh, o.surface, o.groupSurfaces, budget));
        } else if (isMeshFileType(o.mesh.type))
            out.push_back(fileMesh(o.mesh, o.surface, o.groupSurfaces, budget));
        else
            out.push_back({buildMesh(o.mesh, o.surface, o.groupSurfaces, &budget), {}, {}, {}, {}});
    }
    return out;
}

std::string describeMeshFile(const std::string &path, const std::string &type)
{
    MeshDef def;
    def.type = type;
    def.file = path;
    GeometryBudget budget;
    MeshFile mesh = fileMesh(def, std::string(), {}, budget);
    std::string out =
        path + ": " + (type == "obj" ? "OBJ" : "glTF") + " mesh (Open Asset Import)\n";
    std::vector<std::string> surfaces;
    std::vector<std::string> uvMaps;  // in the order made: the first is an image's
    std::size_t points = 0, polygons = 0;
    for (const hostsim::Mesh &l : mesh.layers) {
        points += l.points.size();
        polygons += l.polygons.size();
        for (const hostsim::Polygon &p : l.polygons)
            if (std::find(surfaces.begin(), surfaces.end(), p.surface) == surfaces.end())
                surfaces.push_back(p.surface);
        for (const hostsim::VertexMap &vm : l.vmaps)
            if (vm.type == hostsim::kUvMapType &&
                std::find(uvMaps.begin(), uvMaps.end(), vm.name) == uvMaps.end())
                uvMaps.push_back(vm.name);
    }
    out += "  " + std::to_string(points) + " points, " + std::to_string(polygons) + " polygons\n";
    for (const std::string &w : mesh.warnings) out += "  warning: " + w + "\n";
    std::string uvList;
    for (const std::string &n : uvMaps) uvList += (uvList.empty() ? "\"" : ", \"") + n + "\"";
    out += "UV maps: " + (uvMaps.empty() ? std::string("none") : uvList) + "\n";
    out += "surfaces (the scene's keys each starts from):\n";
    auto line = [](const char *key, double v) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "    %s %g\n", key, v);
        return std::string(buf);
    };
    for (const std::string &name : surfaces) {
        const FileMaterial *m = nullptr;
        for (const FileMaterial &f : mesh.materials)
            if (f.surface == name) m = &f;
        out += "  \"" + name + "\"" + (m ? "" : ": no material, the host's defaults") + "\n";
        if (!m) continue;
        const hostsim::RenderChannels &c = m->channels;
        char buf[128];
        std::snprintf(buf, sizeof buf, "    color %g %g %g\n", c.color[0], c.color[1], c.color[2]);
        out += buf;
        out += line("specularity", c.specular) + line("glossiness", c.glossiness) +
               line("luminosity", c.luminosity) + line("reflection", c.reflection) +
               line("transparency", c.transparency) + line("refraction_index", c.eta);
        out += "    double_sided " + std::string(c.doubleSided ? "true" : "false") + "\n";
        for (const FileMap &map : m->maps) {
            out += "    " + map.channel + " map \"" + map.image + "\" (" + map.key +
                   ") through the UV map \"" +
                   (!map.uvMap.empty() ? map.uvMap
                    : uvMaps.empty()   ? std::string("(none)")
                                       : uvMaps.front()) +
                   "\"";
            const char *components[] = {"red", "green", "blue"};
            if (map.component >= 0) out += std::string(", its ") + components[map.component];
            if (map.roughness) out += " as a roughness";
            if (map.factor[0] != 1 || map.factor[1] != 1 || map.factor[2] != 1) {
                char buf[96];
                std::snprintf(buf, sizeof buf, ", times %g %g %g", map.factor[0], map.factor[1],
                              map.factor[2]);
                out += buf;
            }
            if (map.invert) out += ", inverted";
            const char *wraps[] = {"reset", "repeat", "mirror", "edge"};
            if (map.wrap[0] != 1 || map.wrap[1] != 1)
                out +=
                    std::string(", wrap ") + wraps[map.wrap[0] & 3] + " " + wraps[map.wrap[1] & 3];
            if (map.amplitude != 1) out += ", amplitude " + std::to_string(map.amplitude);
            out += "\n";
        }
        if (!m->left.empty()) out += "    left out: " + m->left + "\n";
    }
    return out;
}

long long MeshDef::points() const
{
    long long a = segments[0], b = segments[1];
    if (type == "plane") return (a + 1) * (b + 1);
    if (type == "box") return 6 * (a + 1) * (a + 1);
    if (type == "sphere") return a * (b - 1) + 2;
    if (type == "torus") return a * b;
    return 0;
}

long long MeshDef::polygons() const
{
    long long a = segments[0], b = segments[1];
    if (type == "plane") return a * b;
    if (type == "box") return 6 * a * a;
    if (type == "sphere" || type == "torus") return a * b;
    return 0;
}

long long MeshDef::triangles() const
{
    long long a = segments[0], b = segments[1];
    if (type == "sphere") return 2 * a * (b - 1);  // triangles at the poles, quads between
    return 2 * polygons();
}

}  // namespace preview
