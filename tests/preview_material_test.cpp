// A mesh file's materials as the host surfaces' starting channels (OBJ/MTL and glTF files
// written here, each mapping a row), and a scene's surface entry laid over them: only
// the keys it gives change.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "golden_image.h"
#include "io/lwo_file.h"
#include "meshes.h"
#include "scene_file.h"
#include "session.h"

namespace lwo = hostsim::lwo;

namespace {

std::string modulePath()
{
    const char *env = std::getenv("VELMORA_MODULE");
    return env && *env ? env : VELMORA_MODULE_PATH;
}

std::string testDir()
{
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string dir = velmora_test::outputDir() + "/material-" + info->name();
    std::filesystem::create_directories(dir);
    return dir;
}

void writeAll(const std::string &path, const std::string &bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The channels a row checks; the rest of a material stays as the host's defaults or
// as the format's importer fills it.
struct Expect {
    double color[3];
    double specular, glossiness, luminosity, reflection, transparency, eta;
};

void expectChannels(const hostsim::RenderChannels &c, const Expect &e, const std::string &what)
{
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(c.color[k], e.color[k], 1e-6) << what << " color " << k;
    EXPECT_NEAR(c.specular, e.specular, 1e-6) << what << " specularity";
    EXPECT_NEAR(c.glossiness, e.glossiness, 1e-6) << what << " glossiness";
    EXPECT_NEAR(c.luminosity, e.luminosity, 1e-6) << what << " luminosity";
    EXPECT_NEAR(c.reflection, e.reflection, 1e-6) << what << " reflection";
    EXPECT_NEAR(c.transparency, e.transparency, 1e-6) << what << " transparency";
    EXPECT_NEAR(c.eta, e.eta, 1e-6) << what << " refraction index";
}

const preview::FileMaterial *materialOf(const std::vector<preview::FileMaterial> &all, const std::string &surface)
{
    for (const auto &m : all)
        if (m.surface == surface) return &m;
    return nullptr;
}

}  // namespace

// Each OBJ/MTL key, one material a row: Kd is the color, Ks's mean the specularity, Ns a
// Phong exponent on the host's curve n = 2^(10 g + 2), d the opacity and Tr its
// complement, Ni the refraction index, Ke's mean the luminosity.
TEST(FileMaterials, ObjMtlKeysBecomeTheSurfacesChannels)
{
    struct Row {
        const char *name, *lines;
        Expect expect;
    };
    // The importer fills what an MTL material leaves out: Kd 0.6, Ks 0, Ns 0, d 1, Ni 1.
    const Row rows[] = {
        {"Bare", "", {{0.6, 0.6, 0.6}, 0, 0, 0, 0, 0, 1}},
        {"Diffuse", "Kd 0.8 0.1 0.1", {{0.8, 0.1, 0.1}, 0, 0, 0, 0, 0, 1}},
        {"Tinted", "Ks 0.6 0.3 0.0\nNs 64", {{0.6, 0.6, 0.6}, 0.3, 0.4, 0, 0, 0, 1}},
        {"Glossy", "Ks 1 1 1\nNs 1024", {{0.6, 0.6, 0.6}, 1, 0.8, 0, 0, 0, 1}},
        {"Dull", "Ns 2", {{0.6, 0.6, 0.6}, 0, 0, 0, 0, 0, 1}},          // below n = 4: 0
        {"Mirror", "Ns 100000", {{0.6, 0.6, 0.6}, 0, 1, 0, 0, 0, 1}},   // past n = 4096: 1
        {"Faded", "d 0.25", {{0.6, 0.6, 0.6}, 0, 0, 0, 0, 0.75, 1}},
        {"Clear", "Tr 0.25", {{0.6, 0.6, 0.6}, 0, 0, 0, 0, 0.25, 1}},
        {"Glass", "Ni 1.5", {{0.6, 0.6, 0.6}, 0, 0, 0, 0, 0, 1.5}},
        {"Lamp", "Ke 0.3 0.6 0.9", {{0.6, 0.6, 0.6}, 0, 0, 0.6, 0, 0, 1}},
        {"Far", "Ni 1000\nKs -1 -1 -1", {{0.6, 0.6, 0.6}, 0, 0, 0, 0, 0, 100}},  // held within the host's
    };
    std::string dir = testDir();
    std::string mtl, obj = "mtllib m.mtl\n";
    int v = 0;
    for (const Row &r : rows) {
        mtl += std::string("newmtl ") + r.name + "\n" + r.lines + "\n";
        obj += "v 0 0 " + std::to_string(v) + "\nv 1 0 " + std::to_string(v) + "\nv 0 1 " + std::to_string(v) + "\n";
        obj += std::string("usemtl ") + r.name + "\nf " + std::to_string(v * 3 + 1) + " " + std::to_string(v * 3 + 2) +
               " " + std::to_string(v * 3 + 3) + "\n";
        ++v;
    }
    writeAll(dir + "/m.mtl", mtl);
    writeAll(dir + "/m.obj", obj);
    preview::MeshDef def;
    def.type = "obj";
    def.file = dir + "/m.obj";
    std::vector<preview::FileMaterial> materials;
    std::vector<hostsim::Mesh> layers = preview::buildMesh(def, "", {}, nullptr, &materials);
    ASSERT_EQ(materials.size(), std::size(rows));
    for (const Row &r : rows) {
        const preview::FileMaterial *m = materialOf(materials, r.name);
        ASSERT_NE(m, nullptr) << r.name;
        EXPECT_EQ(m->material, r.name);
        expectChannels(m->channels, r.expect, r.name);
    }
    // Mapped to a scene surface, a material starts that surface; the first to reach it wins.
    materials.clear();
    preview::buildMesh(def, "", {{"Diffuse", "Paint"}, {"Lamp", "Paint"}}, nullptr, &materials);
    const preview::FileMaterial *paint = materialOf(materials, "Paint");
    ASSERT_NE(paint, nullptr);
    EXPECT_EQ(paint->material, "Diffuse");
    EXPECT_EQ(materialOf(materials, "Lamp"), nullptr);
    // With an object surface, names mapped nowhere take it and bring no material there.
    materials.clear();
    preview::buildMesh(def, "Default", {{"Glass", "Glass"}}, nullptr, &materials);
    ASSERT_EQ(materials.size(), 1u);
    EXPECT_EQ(materials[0].surface, "Glass");
}

// glTF: the base colour is the color, metallic the reflection, roughness r a Phong
// exponent n = 2 / r^4 - 2 on the host's glossiness curve, emissive's mean the
// luminosity, and the base colour's alpha the opacity only where alphaMode is BLEND.
TEST(FileMaterials, GltfMaterialsBecomeTheSurfacesChannels)
{
    struct Row {
        const char *name, *json;
        Expect expect;
    };
    const Row rows[] = {
        {"Plain", R"("pbrMetallicRoughness": {})", {{1, 1, 1}, 0, 0, 0, 1, 0, 1}},  // glTF's defaults: metallic 1, rough 1
        {"Brass", R"("pbrMetallicRoughness": {"baseColorFactor": [0.9, 0.7, 0.2, 1], "metallicFactor": 0.8, "roughnessFactor": 0.5})",
         {{0.9, 0.7, 0.2}, 0, 0.29068906, 0, 0.8, 0, 1}},
        {"Satin", R"("pbrMetallicRoughness": {"metallicFactor": 0, "roughnessFactor": 0.3})",
         {{1, 1, 1}, 0, 0.59361290, 0, 0, 0, 1}},
        {"Polished", R"("pbrMetallicRoughness": {"metallicFactor": 0, "roughnessFactor": 0})", {{1, 1, 1}, 0, 1, 0, 0, 0, 1}},
        {"Veil", R"("pbrMetallicRoughness": {"baseColorFactor": [1, 1, 1, 0.4], "metallicFactor": 0}, "alphaMode": "BLEND")",
         {{1, 1, 1}, 0, 0, 0, 0, 0.6, 1}},
        {"Solid", R"("pbrMetallicRoughness": {"baseColorFactor": [1, 1, 1, 0.4], "metallicFactor": 0})",
         {{1, 1, 1}, 0, 0, 0, 0, 0, 1}},
        {"Glow", R"("pbrMetallicRoughness": {"metallicFactor": 0}, "emissiveFactor": [0.3, 0.6, 0.9])",
         {{1, 1, 1}, 0, 0, 0.6, 0, 0, 1}},
    };
    // One triangle in a buffer of its own (base64), one mesh and node per material.
    const std::string buffer = "AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAAAAABAAIAAAA=";
    std::string materials, meshes, nodes, sceneNodes;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        std::string n = std::to_string(i);
        materials += std::string(i ? "," : "") + R"({"name": ")" + rows[i].name + "\", " + rows[i].json + "}";
        meshes += std::string(i ? "," : "") + R"({"primitives": [{"attributes": {"POSITION": 0}, "indices": 1, "material": )" + n + "}]}";
        nodes += std::string(i ? "," : "") + R"({"mesh": )" + n + R"(, "translation": [0, 0, )" + n + "]}";
        sceneNodes += std::string(i ? "," : "") + n;
    }
    std::string gltf = R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [)" + sceneNodes + R"(]}],
  "nodes": [)" + nodes + R"(], "meshes": [)" + meshes + R"(], "materials": [)" + materials + R"(],
  "buffers": [{"byteLength": 44, "uri": "data:application/octet-stream;base64,)" + buffer + R"("}],
  "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 36}, {"buffer": 0, "byteOffset": 36, "byteLength": 6}],
  "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]},
                {"bufferView": 1, "componentType": 5123, "count": 3, "type": "SCALAR"}]})";
    std::string dir = testDir();
    writeAll(dir + "/m.gltf", gltf);
    preview::MeshDef def;
    def.type = "gltf";
    def.file = dir + "/m.gltf";
    std::vector<preview::FileMaterial> got;
    preview::buildMesh(def, "", {}, nullptr, &got);
    ASSERT_EQ(got.size(), std::size(rows));
    for (const Row &r : rows) {
        const preview::FileMaterial *m = materialOf(got, r.name);
        ASSERT_NE(m, nullptr) << r.name;
        expectChannels(m->channels, r.expect, r.name);
    }
}

// A surface starts from its file's surface (a LightWave object's, an OBJ's material) or,
// on a built-in mesh, from the host's defaults; the scene's entry changes only the keys
// it gives.
TEST(FileMaterials, SceneEntryChangesOnlyTheKeysItGives)
{
    std::string dir = testDir();
    // The object file: surface "Hull" with COLR 0.2 0.4 0.6, DIFF 0.75, SPEC 0.5.
    lwo::ObjectFile o;
    o.tags = {"Hull"};
    lwo::Layer l;
    l.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    lwo::Polygon p;
    p.vertices = {0, 1, 2};
    p.surface = 0;
    l.polygons.push_back(p);
    o.layers.push_back(l);
    lwo::Surface hull;
    hull.name = "Hull";
    hull.setChannel(lwo::id4("COLR"), 0.2f, 0.4f, 0.6f, 3);
    hull.setChannel(lwo::id4("DIFF"), 0.75f);
    hull.setChannel(lwo::id4("SPEC"), 0.5f);
    o.surfaces.push_back(hull);
    writeAll(dir + "/hull.lwo", lwo::writeObject(o));
    // The OBJ: material "Paint", Kd 0.1 0.2 0.3, Ks 0.4, Ns 64 (glossiness 0.4), Ni 1.3.
    writeAll(dir + "/paint.mtl", "newmtl Paint\nKd 0.1 0.2 0.3\nKs 0.4 0.4 0.4\nNs 64\nNi 1.3\n");
    writeAll(dir + "/paint.obj", "mtllib paint.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl Paint\nf 1 2 3\n");

    struct Row {
        const char *what;
        const char *object;  // the object's mesh and surface keys
        const char *surface;  // its surface's name
        const char *entry;   // the scene's entry for it, or none
        double color[3];
        double diffuse, specular, glossiness, eta;
        bool smoothing;
    };
    const Row rows[] = {
        {"lwo, no entry", R"("mesh": {"type": "lwo", "file": "hull.lwo"})", "Hull", nullptr, {0.2, 0.4, 0.6}, 0.75, 0.5, 0.4, 1, false},
        {"lwo, empty entry", R"("mesh": {"type": "lwo", "file": "hull.lwo"})", "Hull", "{}", {0.2, 0.4, 0.6}, 0.75, 0.5, 0.4, 1, false},
        {"lwo, specularity", R"("mesh": {"type": "lwo", "file": "hull.lwo"})", "Hull", R"({"specularity": 0.9})",
         {0.2, 0.4, 0.6}, 0.75, 0.9, 0.4, 1, false},
        {"lwo, color and smoothing", R"("mesh": {"type": "lwo", "file": "hull.lwo"})", "Hull",
         R"({"color": [1, 0, 0], "smoothing": true})", {1, 0, 0}, 0.75, 0.5, 0.4, 1, true},
        // A key given at the host's default still counts: it is what the artist asked.
        {"lwo, a default given", R"("mesh": {"type": "lwo", "file": "hull.lwo"})", "Hull", R"({"diffuse": 1.0})",
         {0.2, 0.4, 0.6}, 1.0, 0.5, 0.4, 1, false},
        {"obj, no entry", R"("mesh": {"type": "obj", "file": "paint.obj"})", "Paint", nullptr, {0.1, 0.2, 0.3}, 1, 0.4, 0.4, 1.3, false},
        {"obj, glossiness", R"("mesh": {"type": "obj", "file": "paint.obj"})", "Paint", R"({"glossiness": 0.7})",
         {0.1, 0.2, 0.3}, 1, 0.4, 0.7, 1.3, false},
        {"obj mapped, refraction", R"("mesh": {"type": "obj", "file": "paint.obj"}, "surfaces": {"Paint": "Coat"})", "Coat",
         R"({"refraction_index": 1.1})", {0.1, 0.2, 0.3}, 1, 0.4, 0.4, 1.1, false},
        {"box, specularity", R"("mesh": {"type": "box"}, "surface": "Plain")", "Plain", R"({"specularity": 0.9})",
         {0.8, 0.8, 0.8}, 1, 0.9, 0.4, 1, false},
    };
    for (const Row &r : rows) {
        std::string entry = r.entry ? "\"" + std::string(r.surface) + "\": " + r.entry : "";
        std::string json = R"({"image": {"width": 8, "height": 8}, "camera": {"position": [0, 0, -3]}, "objects": [{"name": "O", )" + std::string(r.object) +
                           R"(}], "surfaces": {)" + entry + "}}";
        preview::Session s(preview::readSceneText(json, dir + "/scene.json"), modulePath());
        const hostsim::RenderSurface *found = nullptr;
        for (const auto &rs : s.surfaces())
            if (s.host().scene().surface(rs.id)->name == r.surface) found = &rs;
        ASSERT_NE(found, nullptr) << r.what;
        const hostsim::RenderChannels &c = found->channels;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(c.color[k], r.color[k], 1e-6) << r.what << " color " << k;
        EXPECT_NEAR(c.diffuse, r.diffuse, 1e-6) << r.what;
        EXPECT_NEAR(c.specular, r.specular, 1e-6) << r.what;
        EXPECT_NEAR(c.glossiness, r.glossiness, 1e-6) << r.what;
        EXPECT_NEAR(c.eta, r.eta, 1e-6) << r.what;
        EXPECT_EQ(c.smoothing, r.smoothing) << r.what;
    }
}

// --describe an OBJ: each surface with the channels it starts from, and the UV maps.
TEST(FileMaterials, DescribeNamesEachSurfaceAndWhatItGot)
{
    std::string dir = testDir();
    writeAll(dir + "/d.mtl", "newmtl Paint\nKd 0.1 0.2 0.3\nKs 0.4 0.4 0.4\nNs 64\n");
    writeAll(dir + "/d.obj", "mtllib d.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n"
                             "usemtl Paint\nf 1/1 2/2 3/3\ng Bare\nusemtl Missing\nf 2 4 3\n");
    std::string cmd = std::string(VELMORA_PREVIEW_PATH) + " --describe " + dir + "/d.obj";
    std::FILE *pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char buf[256];
    while (std::fgets(buf, sizeof buf, pipe)) text += buf;
    EXPECT_EQ(pclose(pipe), 0);
    for (const char *expected : {"d.obj: OBJ mesh", "4 points, 2 polygons", "UV maps: \"UV\"",
                                 "  \"Paint\"\n    color 0.1 0.2 0.3\n    specularity 0.4\n    glossiness 0.4\n"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
}
