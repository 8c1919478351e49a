// Built-in meshes, and mesh files read with Open Asset Import, as the host's meshes.
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>

#include <sys/stat.h>

#include <assimp/Importer.hpp>
#include <assimp/IOSystem.hpp>
#include <assimp/MemoryIOWrapper.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include "isolated_reader.h"
#include "mesh_import.h"
#include "scene_file.h"

namespace preview {

namespace {

const double kPi = 3.14159265358979323846;

// Rounds to the host's single precision and returns the new point's index. The builders append
// points and never remove any, so an index taken once stays good for the polygons made later.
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
void addFacing(hostsim::Mesh &m, std::vector<int> v, const double inside[3], const std::string &surface)
{
    // n is Newell's sum over the edges: it points along the normal and is twice the polygon's area
    // long, so it does not hang on three corners alone as a single cross product would. For the
    // square (0,0,0), (1,0,0), (1,1,0), (0,1,0) it comes to (0, 0, 2). c gathers the average of
    // the corners.
    double c[3] = {0, 0, 0}, n[3] = {0, 0, 0};
    for (std::size_t i = 0; i < v.size(); ++i) {
        const float *p = m.points[v[i]].base;
        const float *q = m.points[v[(i + 1) % v.size()]].base;
        n[0] += (double(p[1]) - q[1]) * (double(p[2]) + q[2]);
        n[1] += (double(p[2]) - q[2]) * (double(p[0]) + q[0]);
        n[2] += (double(p[0]) - q[0]) * (double(p[1]) + q[1]);
        for (int k = 0; k < 3; ++k) c[k] += p[k] / v.size();
    }
    // The sign of n along the line from `inside` to the polygon's middle tells which way it faces;
    // reversing the corners negates n. At exactly zero the given order is kept, so `inside` must
    // not lie in the polygon's own plane.
    double out = 0;
    for (int k = 0; k < 3; ++k) out += n[k] * (c[k] - inside[k]);
    if (out < 0) std::reverse(v.begin(), v.end());
    hostsim::Polygon poly;
    poly.vertices = std::move(v);
    poly.surface = surface;
    m.polygons.push_back(std::move(poly));
}

// Lays a grid in y = 0 centred on the origin, rows along x stacked along z, with one more point
// than cells each way: 2 by 1 segments give 3 x 2 = 6 points. The counts are divisors, so they
// must be at least 1.
hostsim::Mesh plane(const MeshDef &s, const std::string &surf)
{
    hostsim::Mesh m;
    int nx = s.segments[0], nz = s.segments[1];
    for (int j = 0; j <= nz; ++j)
        for (int i = 0; i <= nx; ++i)
            addPoint(m, (double(i) / nx - 0.5) * s.size[0], 0.0, (double(j) / nz - 0.5) * s.size[2]);
    // A reference one unit under the plane makes addFacing turn the cells towards +y. As the
    // points all have y = 0, only the y part of a cell's normal can differ from zero.
    double below[3] = {0, -1, 0};
    for (int j = 0; j < nz; ++j)
        for (int i = 0; i < nx; ++i) {
            // a is the cell's first corner, and a + nx + 1 the point one row further on. With nx =
            // 2, the cell i = 1, j = 0 has the corners 1, 2, 5, 4.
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
    // One count serves both directions on the six faces; segments[1] plays no part, and
    // MeshDef::points and MeshDef::polygons count the same way.
    int n = s.segments[0];
    double center[3] = {0, 0, 0};
    // Six faces, each an n x n grid; points are not shared, so edges stay sharp.
    for (int axis = 0; axis < 3; ++axis)
        for (int sign = -1; sign <= 1; sign += 2) {
            // The two axes within the face follow `axis` cyclically: for axis 1 the grid runs
            // along z and x. `first` is where this face's points begin in the common list, and the
            // indexes below are offset by it.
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

// Points go in as the top pole at index 0, then nv - 1 rings of nu points, then the bottom pole:
// 32 by 16 segments give 1 + 15 x 32 + 1 = 482. nv must be at least 2, or there is no ring for the
// pole triangles to use.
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
    // Rings count from 1 because index 0 is the top pole. i wraps so that the last column closes
    // onto the first: with nu = 32, ring(1, 32) is ring(1, 0), index 1.
    auto ring = [&](int j, int i) { return 1 + (j - 1) * nu + (i % nu); };
    for (int i = 0; i < nu; ++i) addFacing(m, {top, ring(1, i), ring(1, i + 1)}, c, surf);
    // Quads fill the bands between neighbouring rings. With nv = 2 there is a single ring and this
    // loop adds nothing; the two fans of pole triangles then meet along it.
    for (int j = 1; j + 1 < nv; ++j)
        for (int i = 0; i < nu; ++i)
            addFacing(m, {ring(j, i), ring(j + 1, i), ring(j + 1, i + 1), ring(j, i + 1)}, c, surf);
    for (int i = 0; i < nu; ++i) addFacing(m, {bottom, ring(nv - 1, i + 1), ring(nv - 1, i)}, c, surf);
    return m;
}

// Sweeps a circle of minorRadius around the y axis at distance radius. Both directions close on
// themselves, so there are nu x nv points with no doubled seam, and the two remainders in `at`
// join the ends.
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
            // The mesh's own center would not do as the reference, because faces on the side of
            // the hole look towards it. The half segment added to the angle puts this point level
            // with the middle of the face.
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
        // Modes that write or append are turned down before the disk is touched. A null stream
        // tells the importer that the file could not be opened; a SceneError from the read is
        // turned into one as well.
        if (!path || !mode || std::strchr(mode, 'w') || std::strchr(mode, 'a')) return nullptr;
        try {
            // The limit for one file goes to readBoundedFile, the joint one is applied below. What
            // was read stays counted after Close, so a file opened twice counts twice.
            std::string text = readBoundedFile(path, MeshLimits::kFileBytes, "mesh file");
            if (used_ + text.size() > 2 * MeshLimits::kFileBytes) {
                refused_ = std::string(path) + ": the mesh's files together are larger than " +
                           std::to_string((2 * MeshLimits::kFileBytes) >> 20) + " MiB";
                return nullptr;
            }
            used_ += text.size();
            // The final `true` hands the buffer to the stream, which frees it with delete[]; the
            // block must therefore come from new[]. The spare byte keeps the block from having
            // size zero for an empty file.
            auto *bytes = new std::uint8_t[text.size() + 1];
            std::memcpy(bytes, text.data(), text.size());
            return new Assimp::MemoryIOStream(bytes, text.size(), true);
        } catch (const SceneError &e) {
            // The first failed read is the one kept for the message; later failed reads do not
            // displace it, though running over the joint limit above does.
            if (refused_.empty()) refused_ = e.what();
            return nullptr;
        }
    }
    void Close(Assimp::IOStream *stream) override { delete stream; }
    // Why a file was not opened, for the error the importer gives.
    const std::string &refused() const { return refused_; }

private:
    std::size_t used_ = 0;
    std::string refused_;
};

// From memory alone (the fuzzers): no file is opened.
class NoFiles final : public Assimp::IOSystem {
public:
    // The answer is no for every path, so material or buffer files that a mesh in memory refers to
    // are not found on disk.
    bool Exists(const char *) const override { return false; }
    char getOsSeparator() const override { return '/'; }
    Assimp::IOStream *Open(const char *, const char *) override { return nullptr; }
    void Close(Assimp::IOStream *stream) override { delete stream; }
};

// Open Asset Import works right-handed with counter-clockwise fronts; the host is
// left-handed with clockwise fronts. These steps turn one into the other.
const unsigned kImportSteps = aiProcess_MakeLeftHanded | aiProcess_FlipWindingOrder | aiProcess_ValidateDataStructure;

std::string lower(std::string s)
{
    // tolower is undefined for negative values other than EOF, and a plain char can be negative
    // for bytes above 127, hence the cast.
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A polygon's name in the file: its material (an OBJ's usemtl, an LWO's surface, a glTF
// material), else the group or node it is in.
std::string faceName(const aiScene &scene, const aiMesh &mesh, const aiNode &node)
{
    // The library gives faces without a material a default one under AI_DEFAULT_MATERIAL_NAME.
    // That name does not come from the file, so it is treated like an empty one and the node's
    // name is used.
    if (mesh.mMaterialIndex < scene.mNumMaterials) {
        aiString name;
        if (scene.mMaterials[mesh.mMaterialIndex]->Get(AI_MATKEY_NAME, name) == AI_SUCCESS && name.length > 0 &&
            std::strcmp(name.C_Str(), AI_DEFAULT_MATERIAL_NAME) != 0)
            return name.C_Str();
    }
    return node.mName.C_Str();
}

// Walks the imported node tree depth first and appends to the last of `layers`. convertImported
// fills it with a braced list, so the order of the fields matters, and what the references name
// must outlive the walk.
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
    std::set<std::string> unmapped;
    // One layer's points by position: the importer splits points per material, the
    // host's mesh shares them, so that smoothing runs across surface borders.
    std::map<std::array<float, 3>, int> shared;

    // A mapping under the object's "surfaces" wins over the object's own surface. With neither,
    // the name is noted and an empty surface returned; the walk goes on, so that convertImported
    // can report such names together.
    std::string surfaceFor(const std::string &name)
    {
        auto found = surfaces.find(name);
        if (found != surfaces.end()) return found->second;
        if (objectSurface.empty()) unmapped.insert(name);
        return objectSurface;
    }

    void node(const aiNode &n, const aiMatrix4x4 &parent)
    {
        aiMatrix4x4 m = parent * n.mTransformation;
        // A layer starts at the first node with meshes and, for LightWave objects, at each further
        // one; other formats put all their nodes into one layer. `shared` is emptied with it
        // because its indexes refer to the previous layer's points.
        if (n.mNumMeshes > 0 && (layerPerNode || layers.empty())) {
            layers.emplace_back();
            shared.clear();
        }
        for (unsigned k = 0; k < n.mNumMeshes; ++k) {
            if (n.mMeshes[k] >= scene.mNumMeshes) throw SceneError(file, 0, "the mesh file refers to a mesh it lacks");
            mesh(*scene.mMeshes[n.mMeshes[k]], n, m);
        }
        // Children come after the node's own meshes: a child may open a new layer, and mesh()
        // writes to the last one.
        for (unsigned c = 0; c < n.mNumChildren; ++c)
            if (n.mChildren[c]) node(*n.mChildren[c], m);
    }

    // The layer's UV map of that name, made on first use.
    hostsim::VertexMap &uvMap(hostsim::Mesh &out, const std::string &name)
    {
        // Meshes of one layer with the same UV name share a map. The reference returned holds only
        // until another map is added, since vmaps may then move; mesh() uses it at once.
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
        // Two values per point, so point 5 has its pair at 10 and 11. On a seam, a polygon
        // bringing (0, 0) to a point that already holds (1, 0) gets an entry in perPolygon, and
        // the point keeps (1, 0).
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
        std::string surface = surfaceFor(faceName(scene, am, n));
        // -1 marks a point not yet placed. Points are placed when a face first uses them, so loose
        // points in the file reach neither the host nor the budget.
        std::vector<int> index(am.mNumVertices, -1);
        // Normals turn with the node by the inverse transpose, so that a scaled node keeps
        // them square to its faces.
        aiMatrix3x3 turn = aiMatrix3x3(m);
        // For a node scaled by 2 along x this halves a normal's x instead of doubling it; the
        // length is put right below.
        turn.Inverse().Transpose();
        std::vector<std::string> uvNames;
        // Channels are read up to the first missing one. Unnamed channels become "UV", "UV2",
        // "UV3" and so on.
        for (unsigned c = 0; c < AI_MAX_NUMBER_OF_TEXTURECOORDS && am.HasTextureCoords(c); ++c) {
            std::string name = am.HasTextureCoordsName(c) ? am.GetTextureCoordsName(c)->C_Str() : "";
            if (name.empty()) name = c == 0 ? "UV" : "UV" + std::to_string(c + 1);
            uvNames.push_back(name);
        }
        for (unsigned f = 0; f < am.mNumFaces; ++f) {
            const aiFace &face = am.mFaces[f];
            if (face.mNumIndices < 3) continue;  // points and lines are not surfaces
            // Charged before the polygon is built, so an oversized mesh stops early. A polygon of
            // k corners counts as k - 2 triangles, a quad as 2; the test above keeps the unsigned
            // subtraction from wrapping.
            budget.take(file, 0, 0, 1, face.mNumIndices - 2);
            hostsim::Polygon poly;
            poly.surface = surface;
            // The index this polygon will have once it is pushed at the end of the loop; setUv
            // files a corner's own UV under it.
            int polygon = static_cast<int>(out.polygons.size());
            for (unsigned k = 0; k < face.mNumIndices; ++k) {
                unsigned v = face.mIndices[k];
                if (v >= am.mNumVertices) throw SceneError(file, 0, "a face refers to a point the mesh lacks");
                if (index[v] < 0) {
                    aiVector3D p = m * am.mVertices[v];
                    // This must come before the lookup: a NaN in a key would break the ordering
                    // that the map depends on.
                    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
                        throw SceneError(file, 0, "a point of the mesh is not finite");
                    std::array<float, 3> key{p.x, p.y, p.z};
                    auto found = shared.find(key);
                    // Points merge where their transformed coordinates are exactly equal, and only
                    // a point new to the layer is charged to the budget.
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
                    // A zero or non-finite normal is left out. That makes the list too short, and
                    // the count check below then clears the polygon's other normals too.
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

std::vector<hostsim::Mesh> convertImported(const aiScene *scene, const std::string &importerError,
                                           const std::string &file, const std::string &format,
                                           const std::string &objectSurface,
                                           const std::map<std::string, std::string> &surfaces,
                                           GeometryBudget &budget, const std::string &refused)
{
    // A refusal noted while opening files says more than the importer's own message, so it goes
    // first. With neither, the text is "not a mesh".
    if (!scene || !scene->mRootNode) {
        std::string why = !refused.empty() ? refused : importerError;
        throw SceneError(file, 0, "cannot read the mesh file: " + (why.empty() ? std::string("not a mesh") : why));
    }
    Converter c{*scene, file, objectSurface, surfaces, budget, format == "lwo", format != "lwo", {}, {}, {}};
    c.node(*scene->mRootNode, aiMatrix4x4());
    // The importer builds a LightWave object's layers last to first.
    if (c.layerPerNode) std::reverse(c.layers.begin(), c.layers.end());
    // Points without a UV (another material's, or a mesh without coordinates) have none.
    for (auto &l : c.layers)
        for (auto &vm : l.vmaps) vm.values.resize(l.points.size() * static_cast<std::size_t>(vm.dim));
    // A file of nothing but points and lines converts to empty meshes and is refused here. One
    // polygon in one layer is enough to pass.
    std::size_t polygons = 0;
    for (const auto &l : c.layers) polygons += l.polygons.size();
    if (polygons == 0) throw SceneError(file, 0, "the mesh file holds no polygons");
    if (!c.unmapped.empty()) {
        std::string names;
        for (const auto &n : c.unmapped) names += (names.empty() ? "\"" : ", \"") + n + "\"";
        throw SceneError(file, 0, "the mesh's " + names + " " + (c.unmapped.size() > 1 ? "are" : "is") +
                                      " mapped to no surface: map it under the object's \"surfaces\" or give the "
                                      "object a \"surface\"");
    }
    // c.layers is a member of a local, which a plain return would copy.
    return std::move(c.layers);
}

namespace {

std::vector<hostsim::Mesh> fileMesh(const MeshDef &s, const std::string &surf,
                                    const std::map<std::string, std::string> &surfaces, GeometryBudget &budget)
{
    checkRegularFile(s.file, MeshLimits::kFileBytes, "mesh file");
    return readIsolated(s.file, budget, [&] {
        // The importer must live until convertImported returns, because it owns both the scene and
        // the file system whose refused() is read.
        Assimp::Importer importer;
        auto *files = new BoundedFiles;
        importer.SetIOHandler(files);  // the importer owns it
        const aiScene *scene = importer.ReadFile(s.file, kImportSteps);
        // The conversion takes from this copy, so the captured budget is not changed inside the
        // callback.
        GeometryBudget left = budget;
        return convertImported(scene, importer.GetErrorString(), s.file, s.type, surf, surfaces, left,
                               files->refused());
    });
}

}  // namespace

void GeometryBudget::take(const std::string &file, int line, long long p, long long pol, long long tri)
{
    // n equal to what is left still passes and leaves 0. The three counts are taken in turn, so a
    // budget that has thrown may already be partly spent.
    auto over = [&](long long &left, long long n, const char *what, long long limit) {
        if (n > left)
            throw SceneError(file, line, std::string("the scene's geometry is more than ") + std::to_string(limit) +
                                             " " + what);
        left -= n;
    };
    over(points, p, "points", SceneLimits::kPoints);
    over(polygons, pol, "polygons", SceneLimits::kPolygons);
    over(triangles, tri, "triangles", SceneLimits::kTriangles);
}

bool isMeshFileType(const std::string &type) { return type == "obj" || type == "lwo" || type == "gltf"; }

bool meshFileExtensionFits(const std::string &type, const std::string &file)
{
    // Case does not matter: "Model.OBJ" fits obj. A name without a dot has an empty extension and
    // fits none of the mesh file types.
    auto dot = file.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : lower(file.substr(dot + 1));
    if (type == "gltf") return ext == "gltf" || ext == "glb";
    return ext == type;
}

std::vector<hostsim::Mesh> readMeshBuffer(const void *data, std::size_t size, const std::string &type,
                                          const std::string &objectSurface,
                                          const std::map<std::string, std::string> &surfaces, GeometryBudget &budget)
{
    if (size > MeshLimits::kFileBytes)
        throw SceneError("<memory>", 0, "the mesh is larger than " + std::to_string(MeshLimits::kFileBytes >> 20) + " MiB");
    // The hint tells the importer which format to expect. A binary glTF begins with the bytes
    // "glTF" and goes in as "glb"; the size test stands first so that a short buffer is not read
    // past its end.
    std::string hint = type == "gltf" && size >= 4 && std::memcmp(data, "glTF", 4) == 0 ? "glb" : type;
    std::string name = "<memory>." + hint;
    return readIsolated(name, budget, [&] {
        Assimp::Importer importer;
        importer.SetIOHandler(new NoFiles);
        const aiScene *scene = importer.ReadFileFromMemory(data, size, kImportSteps, hint.c_str());
        GeometryBudget left = budget;
        return convertImported(scene, importer.GetErrorString(), name, type, objectSurface, surfaces, left,
                               std::string());
    });
}

std::vector<hostsim::Mesh> buildMesh(const MeshDef &desc, const std::string &objectSurface,
                                     const std::map<std::string, std::string> &surfaces, GeometryBudget *budget)
{
    GeometryBudget whole;
    GeometryBudget &b = budget ? *budget : whole;
    if (isMeshFileType(desc.type)) return fileMesh(desc, objectSurface, surfaces, b);
    // Built-in meshes are charged by formula before a point is made, so the formulas must match
    // the builders. The last return takes whatever type is not named above it, so the type must
    // have been checked beforehand.
    b.take(desc.file, 0, desc.points(), desc.polygons(), desc.triangles());
    if (desc.type == "plane") return {plane(desc, objectSurface)};
    if (desc.type == "box") return {box(desc, objectSurface)};
    if (desc.type == "sphere") return {sphere(desc, objectSurface)};
    return {torus(desc, objectSurface)};
}

std::vector<std::vector<hostsim::Mesh>> buildMeshes(const SceneDef &scene)
{
    // One budget runs through the objects in order, so many small meshes count together. Entry i
    // of the result holds the layers of object i.
    GeometryBudget budget;
    std::vector<std::vector<hostsim::Mesh>> out;
    for (const ObjectDef &o : scene.objects) out.push_back(buildMesh(o.mesh, o.surface, o.groupSurfaces, &budget));
    return out;
}

// Must agree with what the builders append. The sums are in long long so that they do not overflow
// an int. Mesh files give 0, as their points are counted during conversion.
long long MeshDef::points() const
{
    long long a = segments[0], b = segments[1];
    if (type == "plane") return (a + 1) * (b + 1);
    if (type == "box") return 6 * (a + 1) * (a + 1);
    if (type == "sphere") return a * (b - 1) + 2;
    if (type == "torus") return a * b;
    return 0;
}

// A sphere has a triangles at each pole and a x (b - 2) quads between, which makes a x b: 64 + 448
// = 512 for 32 by 16.
long long MeshDef::polygons() const
{
    long long a = segments[0], b = segments[1];
    if (type == "plane") return a * b;
    if (type == "box") return 6 * a * a;
    if (type == "sphere" || type == "torus") return a * b;
    return 0;
}

// The other built-in shapes consist of quads, two triangles each. A 32 by 16 sphere has 64
// triangles and 448 quads, which gives 960 = 2 x 32 x 15.
long long MeshDef::triangles() const
{
    long long a = segments[0], b = segments[1];
    if (type == "sphere") return 2 * a * (b - 1);  // triangles at the poles, quads between
    return 2 * polygons();
}

}  // namespace preview
