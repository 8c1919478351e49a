// Mesh files through Open Asset Import: each format made here, read into the host's
// layers and surfaces, and the files a reader must refuse, each with its reason.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "golden_image.h"
#include "isolated_reader.h"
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
    void layer(unsigned n, const std::string &layerName, const std::vector<std::array<float, 3>> &points,
               const std::vector<std::vector<unsigned>> &polygons, const std::vector<unsigned> &tags)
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
        for (std::size_t i = 0; i < tags.size(); ++i) ptag += u16(static_cast<unsigned>(i)) + u16(tags[i]);
        chunk("PTAG", ptag);
    }
    std::string file() const { return "FORM" + u32(static_cast<std::uint32_t>(body.size())) + body; }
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

preview::MeshSpec fileSpec(const std::string &type, const std::string &path)
{
    preview::MeshSpec m;
    m.type = type;
    m.file = path;
    return m;
}

// Each format's layers, points shared across its surfaces, names mapped to surfaces, and
// the host's handedness: z mirrored for right-handed formats, clockwise fronts.
TEST(MeshFiles, EachFormatGivesTheHostsLayersAndSurfaces)
{
    writeFile("frame.mtl", "newmtl Frame\nKd 1 0 0\nnewmtl Glass\nKd 0 0 1\n");
    std::string obj = writeFile("frame.obj",
                                "mtllib frame.mtl\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\nv 2 -1 1\n"
                                "vn 0 0 1\nvt 0 0\ng outer\nusemtl Frame\nf 1/1/1 2/1/1 3/1/1 4/1/1\n"
                                "g inner\nusemtl Glass\nf 2 5 3\n");
    std::string lwo = writeFile("two.lwo", twoLayerLwo());
    std::string gltf = writeFile("tri.gltf", kGltf);
    struct Case {
        const char *name;
        preview::MeshSpec spec;
        std::map<std::string, std::string> surfaces;
        std::vector<std::size_t> points, polygons;  // per layer
        std::vector<std::string> surfaceOfFirst;    // per layer
        std::array<float, 3> firstCorner;           // first polygon's first point, first layer
    };
    const Case cases[] = {
        {"OBJ with its materials", fileSpec("obj", obj), {{"Frame", "Wood"}, {"Glass", "Window"}}, {5}, {2},
         {"Wood"}, {-1, 1, -1}},
        {"LightWave object, two layers", fileSpec("lwo", lwo), {{"Red", "R"}, {"Blue", "B"}}, {6, 3}, {2, 1},
         {"R", "B"}, {0, 0, 0}},
        {"glTF", fileSpec("gltf", gltf), {{"Paint", "P"}}, {3}, {1}, {"P"}, {0, 1, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<hostsim::Mesh> layers = preview::buildMesh(c.spec, "", c.surfaces);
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
    std::vector<hostsim::Mesh> frame = preview::buildMesh(fileSpec("obj", obj), "", cases[0].surfaces);
    EXPECT_EQ(frame[0].polygons[1].surface, "Window");
    EXPECT_EQ(frame[0].polygons[1].vertices.size(), 3u);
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
        preview::MeshSpec spec;
        const char *says;
    };
    const Case cases[] = {
        {"empty", fileSpec("obj", writeFile("empty.obj", "")), "cannot read the mesh file"},
        {"face beyond the points", fileSpec("obj", writeFile("bad-face.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4\n")),
         "cannot read the mesh file"},
        {"truncated LightWave object", fileSpec("lwo", writeFile("cut.lwo", lwo.substr(0, 60))), "cannot read the mesh file"},
        {"not a LightWave object", fileSpec("lwo", writeFile("text.lwo", "hello\n")), "cannot read the mesh file"},
        {"broken glTF", fileSpec("gltf", writeFile("cut.gltf", std::string(kGltf).substr(0, 80))), "cannot read the mesh file"},
        {"only points", fileSpec("obj", writeFile("points.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\np 1 2 3\n")),
         "holds no polygons"},
        {"a device", fileSpec("obj", "/dev/zero"), "not a regular file"},
        {"a folder", fileSpec("obj", dir), "not a regular file"},
        {"missing", fileSpec("obj", dir + "/no-such.obj"), "No such file or directory"},
        {"larger than the limit", fileSpec("obj", big), "larger than 128 MiB"},
        {"a surface mapped nowhere", fileSpec("lwo", writeFile("unmapped.lwo", lwo)), "\"Blue\", \"Red\" are mapped to no surface"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            preview::buildMesh(c.spec, "", {});
            ADD_FAILURE() << "accepted";
        } catch (const preview::SceneError &e) {
            EXPECT_EQ(e.file(), c.spec.file);
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
    std::filesystem::remove(big);
}

// The whole scene's geometry is one budget: built-in meshes are refused before they are
// built, mesh files as they are read.
TEST(MeshFiles, TheScenesGeometryIsBounded)
{
    preview::GeometryBudget budget;
    budget.polygons = 2;
    std::string lwo = writeFile("budget.lwo", twoLayerLwo());
    try {
        preview::buildMesh(fileSpec("lwo", lwo), "S", {}, &budget);
        ADD_FAILURE() << "accepted";
    } catch (const preview::SceneError &e) {
        EXPECT_NE(std::string(e.what()).find("more than 2000000 polygons"), std::string::npos) << e.what();
    }
    std::string objects;
    for (int i = 0; i < 9; ++i)
        objects += std::string(i ? "," : "") + "\n{\"mesh\": {\"type\": \"plane\", \"segments\": 512}, \"surface\": \"S\"}";
    std::string scene = "{\"camera\": {}, \"surfaces\": {\"S\": {}}, \"objects\": [" + objects + "]}";
    try {
        preview::readSceneText(scene, "many.json");
        ADD_FAILURE() << "accepted";
    } catch (const preview::SceneError &e) {
        EXPECT_EQ(e.line(), 9) << e.what();  // the eighth plane passes two million points
        EXPECT_NE(std::string(e.what()).find("more than 2000000 points"), std::string::npos) << e.what();
    }
}

// The importer runs apart: its crash or refusal is the file's error, and what it sends
// back is checked again before anything is built from it.
TEST(MeshFiles, TheImporterRunsApartAndItsReplyIsChecked)
{
    preview::GeometryBudget budget;
    auto crash = [] () -> std::vector<hostsim::Mesh> {
        std::raise(SIGSEGV);
        return {};
    };
    try {
        preview::readIsolated("crash.lwo", budget, crash);
        ADD_FAILURE() << "accepted";
    } catch (const preview::SceneError &e) {
        // The signal's name where the child dies of it; a sanitizer's handler exits instead.
        EXPECT_EQ(std::string(e.what()).rfind("crash.lwo: cannot read the mesh file: the reader failed on it", 0), 0u)
            << e.what();
    }

    hostsim::Mesh tri;
    tri.points = {{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}};
    tri.polygons = {{{0, 1, 2}, "S"}};
    std::string good = preview::encodeLayers({tri});
    std::vector<hostsim::Mesh> back = preview::readIsolated("good.obj", budget, [&] { return std::vector<hostsim::Mesh>{tri}; });
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].polygons[0].vertices, tri.polygons[0].vertices);
    EXPECT_EQ(back[0].polygons[0].surface, "S");
    EXPECT_EQ(back[0].points[1].base[0], 1.0f);

    // Offsets into the encoding: 4 name count, 4 + 4 + 1 name, 4 layers, 4 points, 36
    // point floats, 4 polygons, then name index, corner count, corners.
    const std::size_t pointsAt = 13, polygonAt = 13 + 4 + 36 + 4;
    auto with = [&](std::size_t at, std::uint32_t v) {
        std::string b = good;
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
        return b;
    };
    const std::pair<const char *, std::string> hostile[] = {
        {"cut short", good.substr(0, good.size() - 2)},
        {"trailing bytes", good + "x"},
        {"more points than bytes", with(pointsAt, 0x40000000)},
        {"an unknown surface", with(polygonAt, 7)},
        {"a two-corner polygon", with(polygonAt + 4, 2)},
        {"a corner beyond the points", with(polygonAt + 8, 3)},
        {"a point not finite", with(pointsAt + 4, 0x7f800000)},
    };
    for (const auto &h : hostile) {
        try {
            preview::decodeLayers(h.second, "reply", budget);
            ADD_FAILURE() << h.first << " accepted";
        } catch (const preview::SceneError &e) {
            EXPECT_EQ(std::string(e.what()), "reply: the mesh reader sent back a malformed mesh") << h.first;
        }
    }
}

}  // namespace
