// Mesh files (OBJ and glTF through Open Asset Import, LightWave objects through the
// host's own reader): each format made here, read into the host's
// layers and surfaces, and the files a reader must refuse, each with its reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "golden_image.h"
#include "host.h"
#include "isolated_reader.h"
#include "lwrender.h"
#include "meshes.h"
#include "scene_file.h"

namespace {

std::string writeFile(const std::string &name, const std::string &bytes)
{
    std::string path = velmora_test::outputDir() + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// A LightWave object (IFF, big-endian) with two layers and two surfaces.
struct Lwo {
    std::string body = "LWO2";
    static std::string u16(unsigned v) { return {char(v >> 8), char(v & 255)}; }
    static std::string u32(std::uint32_t v) { return u16(v >> 16) + u16(v & 0xffff); }
    static std::string f32(float f)
    {
        std::uint32_t u;
        std::memcpy(&u, &f, 4);
        return u32(u);
    }
    static std::string name(const std::string &s)
    {
        std::string b = s + '\0';
        if (b.size() % 2) b += '\0';
        return b;
    }
    void chunk(const char *tag, const std::string &data)
    {
        body += std::string(tag, 4) + u32(static_cast<std::uint32_t>(data.size())) + data;
        if (data.size() % 2) body += '\0';
    }
    void layer(unsigned n, const std::string &layerName,
               const std::vector<std::array<float, 3>> &points,
               const std::vector<std::vector<unsigned>> &polygons,
               const std::vector<unsigned> &tags)
    {
        chunk("LAYR", u16(n) + u16(0) + f32(0) + f32(0) + f32(0) + name(layerName));
        std::string pnts;
        for (const auto &p : points) pnts += f32(p[0]) + f32(p[1]) + f32(p[2]);
        chunk("PNTS", pnts);
        std::string pols = "FACE";
        for (const auto &poly : polygons) {
            pols += u16(static_cast<unsigned>(poly.size()));
            for (unsigned v : poly) pols += u16(v);
        }
        chunk("POLS", pols);
        std::string ptag = "SURF";
        for (std::size_t i = 0; i < tags.size(); ++i)
            ptag += u16(static_cast<unsigned>(i)) + u16(tags[i]);
        chunk("PTAG", ptag);
    }
    std::string file() const
    {
        return "FORM" + u32(static_cast<std::uint32_t>(body.size())) + body;
    }
};

std::string twoLayerLwo()
{
    Lwo l;
    l.chunk("TAGS", Lwo::name("Red") + Lwo::name("Blue"));
    l.layer(0, "Base", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}},
            {{0, 3, 2, 1}, {1, 2, 5, 4}}, {0, 1});
    l.layer(1, "Top", {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}}, {{0, 2, 1}}, {1});
    l.chunk("SURF", Lwo::name("Red") + Lwo::name(""));
    l.chunk("SURF", Lwo::name("Blue") + Lwo::name(""));
    return l.file();
}

// One triangle (0,0,0) (1,0,0) (0,1,0) with the material "Paint", its buffer inline.
const char *kGltf = R"({"asset": {"version": "2.0"}, "scenes": [{"nodes": [0]}], "scene": 0,
 "nodes": [{"mesh": 0, "name": "Tri"}],
 "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "material": 0}]}],
 "materials": [{"name": "Paint"}],
 "buffers": [{"byteLength": 36, "uri": "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA"}],
 "bufferViews": [{"buffer": 0, "byteLength": 36}],
 "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]}]})";

// A glTF whose nodes each have two children, both the next node, `levels` deep, the
// last placing the triangle of kGltf: 2^(levels - 1) instances of it from a small file.
// With `cycle`, the last node's child is the first.
std::string sharedChildrenGltf(int levels, bool cycle = false)
{
    std::string nodes;
    for (int i = 0; i + 1 < levels; ++i)
        nodes += "{\"children\": [" + std::to_string(i + 1) + ", " + std::to_string(i + 1) + "]}, ";
    nodes += cycle ? "{\"mesh\": 0, \"children\": [0]}" : "{\"mesh\": 0}";
    std::string text = kGltf;
    const std::string one = R"("nodes": [{"mesh": 0, "name": "Tri"}])";
    text.replace(text.find(one), one.size(), "\"nodes\": [" + nodes + "]");
    return text;
}

preview::MeshDef meshFile(const std::string &type, const std::string &path)
{
    preview::MeshDef m;
    m.type = type;
    m.file = path;
    return m;
}

// Each format's layers, points shared across its surfaces, names mapped to surfaces, and
// the host's handedness: z mirrored for right-handed formats, clockwise fronts.
TEST(MeshFiles, EachFormatGivesTheHostsLayersAndSurfaces)
{
    writeFile("frame.mtl", "newmtl Frame\nKd 1 0 0\nnewmtl Glass\nKd 0 0 1\n");
    std::string obj =
        writeFile("frame.obj",
                  "mtllib frame.mtl\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\nv 2 -1 1\n"
                  "vn 0 0 1\nvt 0 0\ng outer\nusemtl Frame\nf 1/1/1 2/1/1 3/1/1 4/1/1\n"
                  "g inner\nusemtl Glass\nf 2 5 3\n");
    std::string lwo = writeFile("two.lwo", twoLayerLwo());
    std::string gltf = writeFile("tri.gltf", kGltf);
    struct Case {
        const char *name;
        preview::MeshDef def;
        std::map<std::string, std::string> surfaces;
        std::vector<std::size_t> points, polygons;  // per layer
        std::vector<std::string> surfaceOfFirst;    // per layer
        std::array<float, 3> firstCorner;           // first polygon's first point, first layer
    };
    const Case cases[] = {
        {"OBJ with its materials",
         meshFile("obj", obj),
         {{"Frame", "Wood"}, {"Glass", "Window"}},
         {5},
         {2},
         {"Wood"},
         {-1, 1, -1}},
        {"LightWave object, two layers",
         meshFile("lwo", lwo),
         {{"Red", "R"}, {"Blue", "B"}},
         {6, 3},
         {2, 1},
         {"R", "B"},
         {0, 0, 0}},
        {"glTF", meshFile("gltf", gltf), {{"Paint", "P"}}, {3}, {1}, {"P"}, {0, 1, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<hostsim::Mesh> layers = preview::buildMesh(c.def, "", c.surfaces);
        ASSERT_EQ(layers.size(), c.points.size());
        for (std::size_t l = 0; l < layers.size(); ++l) {
            EXPECT_EQ(layers[l].points.size(), c.points[l]) << "layer " << l;
            EXPECT_EQ(layers[l].polygons.size(), c.polygons[l]) << "layer " << l;
            ASSERT_FALSE(layers[l].polygons.empty());
            EXPECT_EQ(layers[l].polygons[0].surface, c.surfaceOfFirst[l]) << "layer " << l;
        }
        const float *p = layers[0].points[layers[0].polygons[0].vertices[0]].base;
        EXPECT_EQ(p[0], c.firstCorner[0]);
        EXPECT_EQ(p[1], c.firstCorner[1]);
        EXPECT_EQ(p[2], c.firstCorner[2]);
    }
    // The OBJ's two materials share the points on their border.
    std::vector<hostsim::Mesh> frame =
        preview::buildMesh(meshFile("obj", obj), "", cases[0].surfaces);
    EXPECT_EQ(frame[0].polygons[1].surface, "Window");
    EXPECT_EQ(frame[0].polygons[1].vertices.size(), 3u);
}

std::string base64(const std::string &bytes)
{
    static const char *digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 3; ++k)
            v = (v << 8) | (k < n ? std::uint8_t(bytes[i + k]) : 0u);
        for (std::size_t k = 0; k < 4; ++k) out += k <= n ? digits[(v >> (18 - 6 * k)) & 63] : '=';
    }
    return out;
}

std::string floatsLE(const std::vector<float> &fs)
{
    std::string out;
    for (float f : fs) out.append(reinterpret_cast<const char *>(&f), 4);
    return out;
}

// A unit quad (0,0,0) (1,0,0) (1,1,0) (0,1,0) in each format with UVs equal to x and y,
// except where the second triangle gives the point at the origin (0.5, 0.5): a seam.
// The OBJ and glTF give each triangle's corners normals of their own, tilted apart.
struct UvCase {
    const char *name;
    preview::MeshDef def;
    std::string map;   // the UV map's name (the importer keeps no LightWave map's name)
    bool fileNormals;  // given by the file (a LightWave object has none: its surface's smoothing)
};

std::string uvGltf()
{
    // Two triangles, six corners: positions, normals, UVs (glTF's v runs down).
    std::vector<float> pos = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0};
    std::vector<float> nrm = {0,    0, 1,    0,    0, 1,    0.6f, 0, 0.8f,
                              0.6f, 0, 0.8f, 0.6f, 0, 0.8f, 0,    0, 1};
    std::vector<float> uv = {0, 1, 1, 1, 1, 0, 0.5f, 0.5f, 1, 0, 0, 0};
    std::string buf = floatsLE(pos) + floatsLE(nrm) + floatsLE(uv);
    return R"({"asset": {"version": "2.0"}, "scenes": [{"nodes": [0]}], "scene": 0,
 "nodes": [{"mesh": 0}], "materials": [{"name": "Paint"}],
 "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "NORMAL": 1, "TEXCOORD_0": 2}, "material": 0}]}],
 "buffers": [{"byteLength": )" +
           std::to_string(buf.size()) + R"(, "uri": "data:application/octet-stream;base64,)" +
           base64(buf) + R"("}],
 "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 72}, {"buffer": 0, "byteOffset": 72, "byteLength": 72},
                 {"buffer": 0, "byteOffset": 144, "byteLength": 48}],
 "accessors": [{"bufferView": 0, "componentType": 5126, "count": 6, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]},
               {"bufferView": 1, "componentType": 5126, "count": 6, "type": "VEC3"},
               {"bufferView": 2, "componentType": 5126, "count": 6, "type": "VEC2"}]})";
}

std::string uvLwo()
{
    Lwo l;
    l.chunk("TAGS", Lwo::name("Paint"));
    l.chunk("LAYR", Lwo::u16(0) + Lwo::u16(0) + Lwo::f32(0) + Lwo::f32(0) + Lwo::f32(0) +
                        Lwo::name("Quad"));
    l.chunk("PNTS", Lwo::f32(0) + Lwo::f32(0) + Lwo::f32(0) + Lwo::f32(1) + Lwo::f32(0) +
                        Lwo::f32(0) + Lwo::f32(1) + Lwo::f32(1) + Lwo::f32(0) + Lwo::f32(0) +
                        Lwo::f32(1) + Lwo::f32(0));
    std::string uv = "TXUV" + Lwo::u16(2) + Lwo::name("Paint UV");
    const float at[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (unsigned i = 0; i < 4; ++i) uv += Lwo::u16(i) + Lwo::f32(at[i][0]) + Lwo::f32(at[i][1]);
    l.chunk("VMAP", uv);
    l.chunk("POLS", "FACE" + Lwo::u16(3) + Lwo::u16(0) + Lwo::u16(2) + Lwo::u16(1) + Lwo::u16(3) +
                        Lwo::u16(0) + Lwo::u16(3) + Lwo::u16(2));
    l.chunk("PTAG", "SURF" + Lwo::u16(0) + Lwo::u16(0) + Lwo::u16(1) + Lwo::u16(0));
    // The seam: the second polygon sees the origin at (0.5, 0.5).
    l.chunk("VMAD", "TXUV" + Lwo::u16(2) + Lwo::name("Paint UV") + Lwo::u16(0) + Lwo::u16(1) +
                        Lwo::f32(0.5f) + Lwo::f32(0.5f));
    l.chunk("SURF", Lwo::name("Paint") + Lwo::name(""));
    return l.file();
}

// Normals and UVs from each format reach the host's mesh: the UVs as a TXUV map that the
// mesh info's lookup, select and get serve (and its per-polygon get at a seam) and the
// object functions list; the normals of the formats that store them per polygon corner,
// turned into the host's handedness (z mirrored).
TEST(MeshFiles, NormalsAndUvsReachTheHostsMesh)
{
    std::string obj =
        writeFile("uv.obj",
                  "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                  "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvt 0.5 0.5\nvn 0 0 1\nvn 0.6 0 0.8\n"
                  "usemtl Paint\nf 1/1/1 2/2/1 3/3/2\nf 1/5/2 3/3/2 4/4/1\n");
    const UvCase cases[] = {
        {"OBJ", meshFile("obj", obj), "UV", true},
        {"glTF", meshFile("gltf", writeFile("uv.gltf", uvGltf())), "UV", true},
        {"LightWave object, its map by its own name", meshFile("lwo", writeFile("uv.lwo", uvLwo())),
         "Paint UV", false},
    };
    for (const UvCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<hostsim::Mesh> layers = preview::buildMesh(c.def, "", {{"Paint", "Paint"}});
        ASSERT_EQ(layers.size(), 1u);
        ASSERT_EQ(layers[0].points.size(), 4u);
        ASSERT_EQ(layers[0].polygons.size(), 2u);
        const hostsim::Mesh mesh = layers[0];
        auto pointAt = [&](float x, float y) {
            for (std::size_t i = 0; i < mesh.points.size(); ++i)
                if (mesh.points[i].base[0] == x && mesh.points[i].base[1] == y)
                    return static_cast<int>(i);
            return -1;
        };
        // Which polygon sees the seam: the one with (1,1) but not (1,0).
        int second = -1;
        for (std::size_t k = 0; k < mesh.polygons.size(); ++k) {
            const auto &v = mesh.polygons[k].vertices;
            if (std::find(v.begin(), v.end(), pointAt(1, 0)) == v.end())
                second = static_cast<int>(k);
        }
        ASSERT_GE(second, 0);

        hostsim::Host host;
        LWItemID object = host.scene().addObject("Quad", "Quad.obj");
        host.scene().addLayer(object, mesh);
        auto *funcs = static_cast<LWObjectFuncs *>(host.lookup(LWOBJECTFUNCS_GLOBAL, 0));
        ASSERT_EQ(funcs->numVMaps(hostsim::kUvMapType), 1);
        EXPECT_EQ(std::string(funcs->vmapName(hostsim::kUvMapType, 0)), c.map);
        EXPECT_EQ(funcs->vmapDim(hostsim::kUvMapType, 0), 2);
        EXPECT_EQ(funcs->vmapType(0), hostsim::kUvMapType);
        EXPECT_EQ(funcs->numVMaps(LWVMAP_WGHT), 0);
        LWMeshInfoID info = funcs->layerMesh(0, 0);
        ASSERT_NE(info, nullptr);
        void *map = info->pntVLookup(info, hostsim::kUvMapType, c.map.c_str());
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(info->pntVLookup(info, LWVMAP_WGHT, c.map.c_str()), nullptr);
        EXPECT_EQ(info->pntVSelect(info, map), 2);
        const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (const auto &xy : corners) {
            float uv[2] = {-1, -1};
            LWPntID p = hostsim::pointId(pointAt(xy[0], xy[1]));
            ASSERT_EQ(info->pntVGet(info, p, uv), 1);
            EXPECT_FLOAT_EQ(uv[0], xy[0]) << xy[0] << "," << xy[1];
            EXPECT_FLOAT_EQ(uv[1], xy[1]) << xy[0] << "," << xy[1];
        }
        float seam[2] = {-1, -1};
        ASSERT_EQ(
            info->pntVPGet(info, hostsim::pointId(pointAt(0, 0)), hostsim::polygonId(second), seam),
            1);
        EXPECT_FLOAT_EQ(seam[0], 0.5f);
        EXPECT_FLOAT_EQ(seam[1], 0.5f);
        EXPECT_EQ(
            info->pntVPGet(info, hostsim::pointId(pointAt(1, 1)), hostsim::polygonId(second), seam),
            1);
        EXPECT_FLOAT_EQ(seam[0], 1.0f);
        if (info->destroy) info->destroy(info);

        for (std::size_t k = 0; k < mesh.polygons.size(); ++k) {
            const hostsim::Polygon &poly = mesh.polygons[k];
            ASSERT_EQ(poly.normals.size(), c.fileNormals ? 3 * poly.vertices.size() : 0u)
                << "polygon " << k;
            for (std::size_t v = 0; c.fileNormals && v < poly.vertices.size(); ++v) {
                const float *n = &poly.normals[3 * v];
                EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-5f);
                // The file's (0,0,1) and (0.6,0,0.8) with z mirrored: (1,1) always tilted,
                // (1,0) and (0,1) never, the origin tilted only in the second triangle.
                const float *b = mesh.points[poly.vertices[v]].base;
                bool tilted =
                    (b[0] == 1 && b[1] == 1) || (b[0] == 0 && b[1] == 0 && int(k) == second);
                EXPECT_NEAR(n[0], tilted ? 0.6f : 0.0f, 1e-6f) << b[0] << "," << b[1];
                EXPECT_NEAR(n[2], tilted ? -0.8f : -1.0f, 1e-6f) << b[0] << "," << b[1];
            }
        }
    }
}

// Files a reader must refuse: each names the mesh file and says why, and nothing is
// built from them.
TEST(MeshFiles, HostileFilesAreRefusedWithTheirReason)
{
    std::string dir = velmora_test::outputDir();
    std::string big = dir + "/huge.obj";
    std::filesystem::remove(big);
    std::ofstream(big).close();
    std::filesystem::resize_file(big, preview::MeshLimits::kFileBytes + 1);  // sparse: no disk used
    std::string lwo = twoLayerLwo();
    struct Case {
        const char *name;
        preview::MeshDef def;
        const char *says;
    };
    const Case cases[] = {
        {"empty", meshFile("obj", writeFile("empty.obj", "")), "cannot read the mesh file"},
        {"face beyond the points",
         meshFile("obj", writeFile("bad-face.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4\n")),
         "cannot read the mesh file"},
        {"truncated LightWave object", meshFile("lwo", writeFile("cut.lwo", lwo.substr(0, 60))),
         "offset 0x4: the FORM says 322 bytes, the file holds 52"},
        {"not a LightWave object", meshFile("lwo", writeFile("text.lwo", "hello\n")),
         "offset 0x0: not an IFF file"},
        {"an empty LightWave 5 object",
         meshFile("lwo", writeFile("old.lwo", "FORM" + Lwo::u32(4) + "LWOB")),
         "the mesh file holds no polygons"},
        {"broken glTF", meshFile("gltf", writeFile("cut.gltf", std::string(kGltf).substr(0, 80))),
         "cannot read the mesh file"},
        {"only points",
         meshFile("obj", writeFile("points.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\np 1 2 3\n")),
         "holds no polygons"},
        {"a device", meshFile("obj", "/dev/zero"), "not a regular file"},
        {"a folder", meshFile("obj", dir), "not a regular file"},
        {"missing", meshFile("obj", dir + "/no-such.obj"), "No such file or directory"},
        {"larger than the limit", meshFile("obj", big), "larger than 128 MiB"},
        // 2^39 instances from about a kilobyte: counted, not expanded.
        {"glTF nodes that share children",
         meshFile("gltf", writeFile("shared.gltf", sharedChildrenGltf(40))),
         "place more than 100000 instances"},
        {"glTF nodes in a cycle",
         meshFile("gltf", writeFile("cycle.gltf", sharedChildrenGltf(3, true))),
         "its nodes form a cycle"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            preview::buildMesh(c.def, "", {});
            ADD_FAILURE() << "accepted";
        } catch (const preview::SceneError &e) {
            EXPECT_EQ(e.file(), c.def.file);
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
    std::filesystem::remove(big);
}

// Nodes that share children within the instance limit are placed once for each path to
// them, from a file or from memory alike.
TEST(MeshFiles, SharedGltfNodesWithinTheLimitArePlacedEachTime)
{
    const std::string text = sharedChildrenGltf(4);  // 8 instances
    ASSERT_LT(text.size(), 2048u);
    preview::GeometryBudget budget;
    std::vector<hostsim::Mesh> fromFile =
        preview::buildMesh(meshFile("gltf", writeFile("eight.gltf", text)), "P", {});
    std::vector<hostsim::Mesh> fromMemory =
        preview::readMeshBuffer(text.data(), text.size(), "gltf", "P", {}, budget).layers;
    for (const auto *layers : {&fromFile, &fromMemory}) {
        std::size_t polygons = 0;
        for (const auto &l : *layers) polygons += l.polygons.size();
        EXPECT_EQ(polygons, 8u);
    }
}

// A glTF's triangles that refer to a point past their accessor's end are dropped by the
// importer: said with how many, read from a file or from memory; a whole file says nothing.
TEST(MeshFiles, GltfTrianglesPastTheirPointsAreLeftOutWithAWarning)
{
    // Four points, then twelve 16-bit indices: four triangles, the third's last corner 3
    // or, in the damaged one, 9.
    auto fourTriangles = [](const std::string &buffer) {
        return R"({"asset": {"version": "2.0"}, "scenes": [{"nodes": [0]}], "scene": 0,
 "nodes": [{"mesh": 0}], "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1}]}],
 "buffers": [{"byteLength": 72, "uri": "data:application/octet-stream;base64,)" +
               buffer + R"("}],
 "bufferViews": [{"buffer": 0, "byteLength": 48}, {"buffer": 0, "byteOffset": 48, "byteLength": 24}],
 "accessors": [{"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]},
               {"bufferView": 1, "componentType": 5123, "count": 12, "type": "SCALAR"}]})";
    };
    const std::string points =
        "AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAAAACAPwAAgD8AAAAAAAABAAIAAQADAAIAAAACAA";
    const struct Case {
        const char *name;
        std::string text;
        std::size_t polygons;
        std::vector<std::string> warnings;
    } cases[] = {
        {"every corner there", fourTriangles(points + "MAAgABAAAA"), 4, {}},
        {"one corner past the points",
         fourTriangles(points + "kAAgABAAAA"),
         3,
         {"1 of its 4 triangles are left out: they refer to a point past the end of their "
          "accessor"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        preview::GeometryBudget budget;
        preview::MeshFile fromMemory =
            preview::readMeshBuffer(c.text.data(), c.text.size(), "gltf", "P", {}, budget);
        EXPECT_EQ(fromMemory.layers.at(0).polygons.size(), c.polygons);
        EXPECT_EQ(fromMemory.warnings, c.warnings);
        std::string described = preview::describeMeshFile(
            writeFile(std::string(c.name).substr(0, 3) + ".gltf", c.text), "gltf");
        for (const std::string &w : c.warnings)
            EXPECT_NE(described.find("  warning: " + w + "\n"), std::string::npos) << described;
        if (c.warnings.empty()) {
            EXPECT_EQ(described.find("warning"), std::string::npos);
        }
    }
}

// The importer's child may take memory in proportion to the file it reads: an allocation
// far beyond that is refused as the file's error, the same within it succeeds.
TEST(MeshFiles, TheImportersMemoryFollowsTheFilesSize)
{
    if (!preview::childMemoryBounded()) GTEST_SKIP() << "sanitizer builds bound no address space";
    const std::size_t want = std::size_t(2) << 30;
    auto greedy = [&]() -> preview::MeshFile {
        std::unique_ptr<char[]> block(new char[want]);
        block[want - 1] = 1;
        hostsim::Mesh tri;
        tri.points = {{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}};
        tri.polygons = {{{0, 1, 2}, "S"}};
        return {{tri}, {}, {}, {}, {}};
    };
    EXPECT_LT(preview::childMemoryBudget(1024), want);
    EXPECT_GT(preview::childMemoryBudget(64u << 20), want);
    preview::GeometryBudget budget;
    try {
        preview::readIsolated("small.obj", 1024, budget, greedy);
        ADD_FAILURE() << "accepted";
    } catch (const preview::SceneError &e) {
        EXPECT_NE(std::string(e.what()).find("needs more memory than the reader may take"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(preview::readIsolated("large.obj", 64u << 20, budget, greedy).layers.size(), 1u);
}

// The whole scene's geometry is one budget: built-in meshes are refused before they are
// built, mesh files as they are read.
TEST(MeshFiles, TheScenesGeometryIsBounded)
{
    preview::GeometryBudget budget;
    budget.polygons = 2;
    std::string lwo = writeFile("budget.lwo", twoLayerLwo());
    try {
        preview::buildMesh(meshFile("lwo", lwo), "S", {}, &budget);
        ADD_FAILURE() << "accepted";
    } catch (const preview::SceneError &e) {
        EXPECT_NE(std::string(e.what()).find("more than 2000000 polygons"), std::string::npos)
            << e.what();
    }
    std::string objects;
    for (int i = 0; i < 9; ++i)
        objects += std::string(i ? "," : "") +
                   "\n{\"mesh\": {\"type\": \"plane\", \"segments\": 512}, \"surface\": \"S\"}";
    std::string scene =
        "{\"camera\": {}, \"surfaces\": {\"S\": {}}, \"objects\": [" + objects + "]}";
    try {
        preview::readSceneText(scene, "many.json");
        ADD_FAILURE() << "accepted";
    } catch (const preview::SceneError &e) {
        EXPECT_EQ(e.line(), 9) << e.what();  // the eighth plane passes two million points
        EXPECT_NE(std::string(e.what()).find("more than 2000000 points"), std::string::npos)
            << e.what();
    }
}

// The importer runs apart: its crash or refusal is the file's error, and what it sends
// back is checked again before anything is built from it.
TEST(MeshFiles, TheImporterRunsApartAndItsReplyIsChecked)
{
    preview::GeometryBudget budget;
    auto crash = []() -> preview::MeshFile {
        std::raise(SIGSEGV);
        return {};
    };
    try {
        preview::readIsolated("crash.lwo", 0, budget, crash);
        ADD_FAILURE() << "accepted";
    } catch (const preview::SceneError &e) {
        // The signal's name where the child dies of it; a sanitizer's handler exits instead.
        EXPECT_EQ(std::string(e.what()).rfind(
                      "crash.lwo: cannot read the mesh file: the reader failed on it", 0),
                  0u)
            << e.what();
    }

    hostsim::Mesh tri;
    tri.points = {{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}};
    tri.polygons = {{{0, 1, 2}, "S"}};
    preview::FileMaterial mat;
    mat.surface = "S";
    mat.material = "Mat";
    mat.channels.color[0] = 0.25;
    mat.channels.glossiness = 0.5;
    mat.channels.doubleSided = false;
    preview::FileMap map;
    map.channel = "color";
    map.key = "map_Kd";
    map.image = "maps/c.png";
    map.embedded = true;
    map.uvMap = "UV";
    map.factor[1] = 0.5;
    mat.maps = {map};
    mat.left = "its normal map";
    preview::MeshFile sent{{tri},
                           {mat},
                           {"a warning"},
                           {"good.obj", "good.mtl"},
                           {{"maps/c.png", "png", "PNG bytes"}}};
    std::string good = preview::encodeLayers(sent);
    preview::MeshFile reply = preview::readIsolated("good.obj", 0, budget, [&] { return sent; });
    const std::vector<hostsim::Mesh> &back = reply.layers;
    ASSERT_EQ(back.size(), 1u);
    ASSERT_EQ(reply.materials.size(), 1u);
    EXPECT_EQ(reply.materials[0].surface, "S");
    EXPECT_EQ(reply.materials[0].material, "Mat");
    EXPECT_EQ(reply.materials[0].channels.color[0], 0.25);
    EXPECT_EQ(reply.materials[0].channels.glossiness, 0.5);
    EXPECT_EQ(reply.materials[0].channels.eta, 1.0);
    EXPECT_FALSE(reply.materials[0].channels.doubleSided);
    ASSERT_EQ(reply.materials[0].maps.size(), 1u);
    const preview::FileMap &mapBack = reply.materials[0].maps[0];
    EXPECT_EQ(mapBack.channel + " " + mapBack.key + " " + mapBack.image + " " + mapBack.uvMap,
              "color map_Kd maps/c.png UV");
    EXPECT_TRUE(mapBack.embedded);
    EXPECT_EQ(mapBack.factor[1], 0.5);
    EXPECT_EQ(reply.materials[0].left, "its normal map");
    EXPECT_EQ(reply.warnings, std::vector<std::string>{"a warning"});
    ASSERT_EQ(reply.images.size(), 1u);
    EXPECT_EQ(reply.images[0].bytes, "PNG bytes");
    EXPECT_EQ(back[0].polygons[0].vertices, tri.polygons[0].vertices);
    EXPECT_EQ(back[0].polygons[0].surface, "S");
    EXPECT_EQ(back[0].points[1].base[0], 1.0f);
    EXPECT_EQ(reply.files, sent.files);

    // Offsets into the encoding: 4 name count, 4 + 4 + 1 name, 4 layers, 4 points, 36
    // point floats, 4 polygons, then name index, corner count, corners.
    const std::size_t pointsAt = 13, polygonAt = 13 + 4 + 36 + 4;
    // Then the materials: their count, surface index, 4 + 3 name, 3 colour floats, the
    // 11 other channels (glossiness the third), the smoothing and sides flags, what it
    // left out, its maps: channel, key, image and UV map, component, 3 factors, flags, 2
    // wraps, amplitude. The warnings and images follow; last the files read, each by length and
    // text.
    const std::size_t materialsAt = preview::encodeLayers({{tri}, {}, {}, {}, {}}).size() - 16,
                      colorAt = materialsAt + 15, mapAt = good.find("color", colorAt) - 4,
                      filesAt = good.size() - (4 + 4 + 8 + 4 + 8);
    auto with = [&](std::size_t at, std::uint32_t v) {
        std::string b = good;
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
        return b;
    };
    auto withText = [&](std::size_t at, const std::string &t) {
        return good.substr(0, at) + t + good.substr(at + t.size());
    };
    const std::pair<const char *, std::string> hostile[] = {
        {"cut short", good.substr(0, good.size() - 2)},
        {"trailing bytes", good + "x"},
        {"more points than bytes", with(pointsAt, 0x40000000)},
        {"an unknown surface", with(polygonAt, 7)},
        {"a two-corner polygon", with(polygonAt + 4, 2)},
        {"a corner beyond the points", with(polygonAt + 8, 3)},
        {"a point not finite", with(pointsAt + 4, 0x7f800000)},
        {"more materials than surfaces", with(materialsAt, 2)},
        {"a material of an unknown surface", with(materialsAt + 4, 1)},
        {"a colour not finite", with(colorAt, 0x7fc00000)},
        {"a colour below 0", with(colorAt + 4, 0xbf800000)},
        {"glossiness past 1", with(colorAt + 12 + 8, 0x40000000)},
        {"a smoothing flag of 2", with(colorAt + 12 + 44, 2)},
        {"a sides flag of 2", with(colorAt + 12 + 48, 2)},
        {"what it left out past the rest", with(colorAt + 12 + 52, 0x7fffffff)},
        {"a map over no channel of the host's", withText(mapAt + 4, "colox")},
        {"a map's component past blue", with(mapAt + 39, 4)},
        {"a map's factor below 0", with(mapAt + 43, 0xbf800000)},
        {"an unknown map flag", with(mapAt + 55, 8)},
        {"an unknown wrap", with(mapAt + 59, 4)},
        {"a map's amplitude not finite", with(mapAt + 67, 0x7f800000)},
        {"an embedded map naming no image sent", withText(good.rfind("maps/c.png"), "maps/x")},
        {"an image past the rest", with(good.rfind("PNG bytes") - 4, 0x7fffffff)},
        {"more files than bytes", with(filesAt, 0x40000000)},
        {"a file of no name", with(filesAt + 4, 0)},
        {"a file's name past the rest", with(filesAt + 4, 0x1000)},
    };
    for (const auto &h : hostile) {
        try {
            preview::decodeLayers(h.second, "reply", budget);
            ADD_FAILURE() << h.first << " accepted";
        } catch (const preview::SceneError &e) {
            EXPECT_EQ(std::string(e.what()), "reply: the mesh reader sent back a malformed mesh")
                << h.first;
        }
    }
}

}  // namespace
