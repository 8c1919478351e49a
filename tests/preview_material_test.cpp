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
#include "image_file.h"
#include "io/lwo_file.h"
#include "meshes.h"
#include "model/gloss_curve.h"
#include "model/image_projection.h"
#include "model/textures.h"
#include "one_surface_object.h"
#include "scene_file.h"
#include "session.h"
#include "test_files.h"

namespace lwo = hostsim::lwo;

using velmora_test::modulePath;
using velmora_test::writeAll;

namespace {

std::string testDir() { return velmora_test::caseDir("material"); }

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

const preview::FileMaterial *materialOf(const std::vector<preview::FileMaterial> &all,
                                        const std::string &surface)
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
        {"Diffuse", "Kd 0.8 0.1 0.1\nmap_Kd maps\\wood.png", {{0.8, 0.1, 0.1}, 0, 0, 0, 0, 0, 1}},
        {"Tinted", "Ks 0.6 0.3 0.0\nNs 64", {{0.6, 0.6, 0.6}, 0.3, 0.4, 0, 0, 0, 1}},
        {"Glossy", "Ks 1 1 1\nNs 1024", {{0.6, 0.6, 0.6}, 1, 0.8, 0, 0, 0, 1}},
        {"Dull", "Ns 2", {{0.6, 0.6, 0.6}, 0, 0, 0, 0, 0, 1}},         // below n = 4: 0
        {"Mirror", "Ns 100000", {{0.6, 0.6, 0.6}, 0, 1, 0, 0, 0, 1}},  // past n = 4096: 1
        {"Faded", "d 0.25", {{0.6, 0.6, 0.6}, 0, 0, 0, 0, 0.75, 1}},
        {"Clear", "Tr 0.25", {{0.6, 0.6, 0.6}, 0, 0, 0, 0, 0.25, 1}},
        {"Glass",
         "Ni 1.5\nbump frost.png\nnorm frost-n.png",
         {{0.6, 0.6, 0.6}, 0, 0, 0, 0, 0, 1.5}},
        {"Lamp", "Ke 0.3 0.6 0.9", {{0.6, 0.6, 0.6}, 0, 0, 0.6, 0, 0, 1}},
        {"Far",
         "Ni 1000\nKs -1 -1 -1",
         {{0.6, 0.6, 0.6}, 0, 0, 0, 0, 0, 100}},  // held within the host's
    };
    std::string dir = testDir();
    std::string mtl, obj = "mtllib m.mtl\n";
    int v = 0;
    for (const Row &r : rows) {
        mtl += std::string("newmtl ") + r.name + "\n" + r.lines + "\n";
        obj += "v 0 0 " + std::to_string(v) + "\nv 1 0 " + std::to_string(v) + "\nv 0 1 " +
               std::to_string(v) + "\n";
        obj += std::string("usemtl ") + r.name + "\nf " + std::to_string(v * 3 + 1) + " " +
               std::to_string(v * 3 + 2) + " " + std::to_string(v * 3 + 3) + "\n";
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
    // The colour map beside the mesh file (a Windows exporter's separator read as '/');
    // the bump and normal maps said, not taken.
    ASSERT_EQ(materialOf(materials, "Diffuse")->maps.size(), 1u);
    EXPECT_EQ(materialOf(materials, "Diffuse")->maps[0].image, dir + "/maps/wood.png");
    EXPECT_EQ(materialOf(materials, "Diffuse")->left, "");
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
        {"Plain",
         R"("pbrMetallicRoughness": {})",
         {{1, 1, 1}, 0, 0, 0, 1, 0, 1}},  // glTF's defaults: metallic 1, rough 1
        {"Brass",
         R"("pbrMetallicRoughness": {"baseColorFactor": [0.9, 0.7, 0.2, 1], "metallicFactor": 0.8, "roughnessFactor": 0.5,
                                               "baseColorTexture": {"index": 0}}, "normalTexture": {"index": 1})",
         {{0.9, 0.7, 0.2}, 0, 0.29068906, 0, 0.8, 0, 1}},
        {"Satin",
         R"("pbrMetallicRoughness": {"metallicFactor": 0, "roughnessFactor": 0.3})",
         {{1, 1, 1}, 0, 0.59361290, 0, 0, 0, 1}},
        {"Polished",
         R"("pbrMetallicRoughness": {"metallicFactor": 0, "roughnessFactor": 0})",
         {{1, 1, 1}, 0, 1, 0, 0, 0, 1}},
        {"Veil",
         R"("pbrMetallicRoughness": {"baseColorFactor": [1, 1, 1, 0.4], "metallicFactor": 0}, "alphaMode": "BLEND")",
         {{1, 1, 1}, 0, 0, 0, 0, 0.6, 1}},
        {"Solid",
         R"("pbrMetallicRoughness": {"baseColorFactor": [1, 1, 1, 0.4], "metallicFactor": 0})",
         {{1, 1, 1}, 0, 0, 0, 0, 0, 1}},
        {"Glow",
         R"("pbrMetallicRoughness": {"metallicFactor": 0}, "emissiveFactor": [0.3, 0.6, 0.9])",
         {{1, 1, 1}, 0, 0, 0.6, 0, 0, 1}},
    };
    // One triangle in a buffer of its own (base64), one mesh and node per material.
    const std::string buffer = "AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAAAAABAAIAAAA=";
    std::string materials, meshes, nodes, sceneNodes;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        std::string n = std::to_string(i);
        materials += std::string(i ? "," : "") + R"({"name": ")" + rows[i].name + "\", " +
                     rows[i].json + "}";
        meshes += std::string(i ? "," : "") +
                  R"({"primitives": [{"attributes": {"POSITION": 0}, "indices": 1, "material": )" +
                  n + "}]}";
        nodes += std::string(i ? "," : "") + R"({"mesh": )" + n + R"(, "translation": [0, 0, )" +
                 n + "]}";
        sceneNodes += std::string(i ? "," : "") + n;
    }
    std::string gltf = R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [)" +
                       sceneNodes + R"(]}],
  "nodes": [)" + nodes +
                       R"(], "meshes": [)" + meshes + R"(], "materials": [)" + materials + R"(],
  "images": [{"uri": "brass.png"}, {"uri": "brass-n.png"}], "textures": [{"source": 0}, {"source": 1}],
  "buffers": [{"byteLength": 44, "uri": "data:application/octet-stream;base64,)" +
                       buffer + R"("}],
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
    ASSERT_EQ(materialOf(got, "Brass")->maps.size(), 1u);
    EXPECT_EQ(materialOf(got, "Brass")->maps[0].image, dir + "/brass.png");
    EXPECT_NE(materialOf(got, "Brass")->left.find("its normalTexture \"" + dir + "/brass-n.png\""),
              std::string::npos);
    EXPECT_TRUE(materialOf(got, "Satin")->maps.empty());
}

// A surface starts from its file's surface (a LightWave object's, an OBJ's material) or,
// on a built-in mesh, from the host's defaults; the scene's entry changes only the keys
// it gives.
TEST(FileMaterials, SceneEntryChangesOnlyTheKeysItGives)
{
    std::string dir = testDir();
    // The object file: surface "Hull" with COLR 0.2 0.4 0.6, DIFF 0.75, SPEC 0.5.
    lwo::ObjectFile o = velmora_test::oneSurfaceObject();
    lwo::Surface &hull = o.surfaces[0];
    hull.setChannel(lwo::id4("COLR"), 0.2f, 0.4f, 0.6f, 3);
    hull.setChannel(lwo::id4("DIFF"), 0.75f);
    hull.setChannel(lwo::id4("SPEC"), 0.5f);
    writeAll(dir + "/hull.lwo", lwo::writeObject(o));
    // The OBJ: material "Paint", Kd 0.1 0.2 0.3, Ks 0.4, Ns 64 (glossiness 0.4), Ni 1.3.
    writeAll(dir + "/paint.mtl", "newmtl Paint\nKd 0.1 0.2 0.3\nKs 0.4 0.4 0.4\nNs 64\nNi 1.3\n");
    writeAll(dir + "/paint.obj",
             "mtllib paint.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl Paint\nf 1 2 3\n");

    struct Row {
        const char *what;
        const char *object;   // the object's mesh and surface keys
        const char *surface;  // its surface's name
        const char *entry;    // the scene's entry for it, or none
        double color[3];
        double diffuse, specular, glossiness, eta;
        bool smoothing;
    };
    const Row rows[] = {
        {"lwo, no entry",
         R"("mesh": {"type": "lwo", "file": "hull.lwo"})",
         "Hull",
         nullptr,
         {0.2, 0.4, 0.6},
         0.75,
         0.5,
         0.4,
         1,
         false},
        {"lwo, empty entry",
         R"("mesh": {"type": "lwo", "file": "hull.lwo"})",
         "Hull",
         "{}",
         {0.2, 0.4, 0.6},
         0.75,
         0.5,
         0.4,
         1,
         false},
        {"lwo, specularity",
         R"("mesh": {"type": "lwo", "file": "hull.lwo"})",
         "Hull",
         R"({"specularity": 0.9})",
         {0.2, 0.4, 0.6},
         0.75,
         0.9,
         0.4,
         1,
         false},
        {"lwo, color and smoothing",
         R"("mesh": {"type": "lwo", "file": "hull.lwo"})",
         "Hull",
         R"({"color": [1, 0, 0], "smoothing": true})",
         {1, 0, 0},
         0.75,
         0.5,
         0.4,
         1,
         true},
        // A key given at the host's default still counts: it is what the artist asked.
        {"lwo, a default given",
         R"("mesh": {"type": "lwo", "file": "hull.lwo"})",
         "Hull",
         R"({"diffuse": 1.0})",
         {0.2, 0.4, 0.6},
         1.0,
         0.5,
         0.4,
         1,
         false},
        {"obj, no entry",
         R"("mesh": {"type": "obj", "file": "paint.obj"})",
         "Paint",
         nullptr,
         {0.1, 0.2, 0.3},
         1,
         0.4,
         0.4,
         1.3,
         false},
        {"obj, glossiness",
         R"("mesh": {"type": "obj", "file": "paint.obj"})",
         "Paint",
         R"({"glossiness": 0.7})",
         {0.1, 0.2, 0.3},
         1,
         0.4,
         0.7,
         1.3,
         false},
        {"obj mapped, refraction",
         R"("mesh": {"type": "obj", "file": "paint.obj"}, "surfaces": {"Paint": "Coat"})",
         "Coat",
         R"({"refraction_index": 1.1})",
         {0.1, 0.2, 0.3},
         1,
         0.4,
         0.4,
         1.1,
         false},
        {"box, specularity",
         R"("mesh": {"type": "box"}, "surface": "Plain")",
         "Plain",
         R"({"specularity": 0.9})",
         {0.8, 0.8, 0.8},
         1,
         0.9,
         0.4,
         1,
         false},
    };
    for (const Row &r : rows) {
        std::string entry = r.entry ? "\"" + std::string(r.surface) + "\": " + r.entry : "";
        std::string json =
            R"({"image": {"width": 8, "height": 8}, "camera": {"position": [0, 0, -3]}, "objects": [{"name": "O", )" +
            std::string(r.object) + R"(}], "surfaces": {)" + entry + "}}";
        preview::Session s(preview::readSceneText(json, dir + "/scene.json"), modulePath());
        const hostsim::RenderSurface *found = nullptr;
        for (const auto &rs : s.surfaces())
            if (s.host().scene().surface(rs.id)->name == r.surface) found = &rs;
        ASSERT_NE(found, nullptr) << r.what;
        const hostsim::RenderChannels &c = found->channels;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(c.color[k], r.color[k], 1e-6) << r.what << " color " << k;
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
    writeAll(dir + "/d.obj",
             "mtllib d.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n"
             "usemtl Paint\nf 1/1 2/2 3/3\ng Bare\nusemtl Missing\nf 2 4 3\n");
    std::string cmd = std::string(VELMORA_PREVIEW_PATH) + " --describe " + dir + "/d.obj";
    std::FILE *pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char buf[256];
    while (std::fgets(buf, sizeof buf, pipe)) text += buf;
    EXPECT_EQ(pclose(pipe), 0);
    for (const char *expected :
         {"d.obj: OBJ mesh", "4 points, 2 polygons", "UV maps: \"UV\"",
          "  \"Paint\"\n    color 0.1 0.2 0.3\n    specularity 0.4\n    glossiness 0.4\n"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
}

namespace {

hostsim::RenderImage renderOf(const std::string &dir, const std::string &json,
                              std::vector<std::string> *warnings = nullptr)
{
    preview::Session s(preview::readSceneText(json, dir + "/scene.json"), modulePath());
    if (warnings) *warnings = s.warnings();
    hostsim::RenderOptions o = s.options();
    o.threads = 2;
    return s.render(o.frame, o, nullptr, true);
}

// A square facing the camera (-z), UV 0..1 across it, on material "Poster".
const char kSquare[] =
    "mtllib poster.mtl\nv -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\n"
    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl Poster\nf 1/1 2/2 3/3 4/4\n";

std::string squareScene(const std::string &surfaces)
{
    return R"({"image": {"width": 16, "height": 16}, "ambient": {"color": [1, 1, 1], "intensity": 1},
  "camera": {"position": [0, 0, -2.2], "target": [0, 0, 0], "fov": 40},
  "objects": [{"name": "Poster", "mesh": {"type": "obj", "file": "poster.obj"}}],
  "surfaces": {)" +
           surfaces + "}}";
}

}  // namespace

// A material's colour map lies over its color through the mesh's UV map: a picture red on
// its left half and blue on its right shows so on the square, seen from the front. A
// scene color replaces map and all; a map that cannot be read is a warning.
TEST(FileMaterials, ColourMapLiesOverTheColorThroughTheUvMap)
{
    std::string dir = testDir();
    preview::Rgb8 picture;
    picture.width = 2;
    picture.height = 1;
    picture.rgb = {255, 0, 0, 0, 0, 255};
    std::string error;
    ASSERT_TRUE(preview::writePng(dir + "/halves.png", picture, &error)) << error;
    writeAll(dir + "/poster.obj", kSquare);
    writeAll(dir + "/poster.mtl", "newmtl Poster\nKd 0.5 0.5 0.5\nmap_Kd halves.png\n");

    // The camera looks along +z: the host's x runs to the right of the picture.
    hostsim::RenderImage mapped = renderOf(dir, squareScene(""));
    const float *left = mapped.at(3, 8), *right = mapped.at(12, 8);
    EXPECT_GT(left[0], 4 * left[2]) << left[0] << " " << left[2];
    EXPECT_GT(right[2], 4 * right[0]) << right[0] << " " << right[2];

    hostsim::RenderImage green = renderOf(dir, squareScene(R"("Poster": {"color": [0, 1, 0]})"));
    for (const float *p : {green.at(3, 8), green.at(12, 8)}) {
        EXPECT_GT(p[1], 0.5f);
        EXPECT_LT(p[0] + p[2], 0.01f);
    }

    writeAll(dir + "/poster.mtl", "newmtl Poster\nKd 0.5 0.5 0.5\nmap_Kd nowhere.png\n");
    std::vector<std::string> warnings;
    hostsim::RenderImage grey = renderOf(dir, squareScene(""), &warnings);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("poster.obj: warning: material \"Poster\": its map_Kd \"" + dir +
                               "/nowhere.png\" over the color is not used: cannot read " + dir +
                               "/nowhere.png"),
              std::string::npos)
        << warnings[0];
    EXPECT_NEAR(grey.at(3, 8)[0], grey.at(3, 8)[2], 1e-4);
}

// "smoothing" as an angle reaches the renderer: on a cube of shared points (edges of 90
// degrees) 40 degrees renders as no smoothing and 100 as smoothing everywhere.
TEST(FileMaterials, SmoothingAngleSmoothsOnlyWithinIt)
{
    std::string dir = testDir();
    writeAll(dir + "/cube.obj",
             "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
             "f 1 4 3 2\nf 5 6 7 8\nf 1 5 8 4\nf 2 3 7 6\nf 4 8 7 3\nf 1 2 6 5\n");
    auto scene = [&](const std::string &smoothing) {
        return R"({"image": {"width": 24, "height": 24},
  "camera": {"position": [3, 2.5, -4], "target": [0, 0, 0], "fov": 40},
  "lights": [{"name": "Key", "type": "distant", "rotation": [30, 40, 0]}],
  "objects": [{"name": "Cube", "mesh": {"type": "obj", "file": "cube.obj"}, "surface": "S"}],
  "surfaces": {"S": {"smoothing": )" +
               smoothing + "}}}";
    };
    hostsim::RenderImage flat = renderOf(dir, scene("false")),
                         smooth = renderOf(dir, scene("true"));
    ASSERT_NE(flat.rgb, smooth.rgb) << "the cube's shading does not show smoothing";
    EXPECT_EQ(renderOf(dir, scene("40")).rgb, flat.rgb);
    EXPECT_EQ(renderOf(dir, scene("0")).rgb, flat.rgb);
    EXPECT_EQ(renderOf(dir, scene("100")).rgb, smooth.rgb);
    // Saved as an object file, the angle is the surface's SMAN.
    {
        preview::Session s(preview::readSceneText(scene("40"), dir + "/scene.json"), modulePath());
        std::string error;
        ASSERT_TRUE(s.saveObject("Cube", dir + "/cube.lwo", &error)) << error;
    }
    std::ifstream in(dir + "/cube.lwo", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    lwo::ObjectFile back = lwo::readObject(bytes, "cube.lwo");
    ASSERT_NE(back.surface("S"), nullptr);
    ASSERT_TRUE(back.surface("S")->smoothing.has_value());
    EXPECT_NEAR(*back.surface("S")->smoothing, 40 * 3.14159265358979 / 180, 1e-6);
}

// The keys as read, and what is refused, each at its line.
TEST(FileMaterials, SmoothingAndUvLayerKeysAreChecked)
{
    std::string dir = testDir();
    writeAll(dir + "/poster.obj", kSquare);
    writeAll(dir + "/poster.mtl", "newmtl Poster\n");
    preview::Rgb8 one;
    one.width = one.height = 1;
    one.rgb = {10, 20, 30};
    std::string error;
    ASSERT_TRUE(preview::writePng(dir + "/a.png", one, &error)) << error;
    auto withSurface = [&](const std::string &poster) {
        return R"({"camera": {"position": [0, 0, -2]}, "images": {"A": "a.png"},
  "objects": [{"name": "Poster", "mesh": {"type": "obj", "file": "poster.obj"}}],
  "surfaces": {"Poster":
   )" + poster +
               "}}";
    };
    struct Read {
        const char *entry;
        bool smoothing;
        double angle;
    };
    for (const Read &r :
         {Read{R"({"smoothing": true})", true, 180}, Read{R"({"smoothing": false})", false, 180},
          Read{R"({"smoothing": 30})", true, 30}, Read{R"({"smoothing": 0})", false, 0}}) {
        preview::SceneDef s = preview::readSceneText(withSurface(r.entry), dir + "/scene.json");
        EXPECT_EQ(s.surfaces[0].channels.smoothing, r.smoothing) << r.entry;
        EXPECT_EQ(s.surfaces[0].channels.smoothingAngle, r.angle) << r.entry;
    }
    const std::string uvLayer =
        R"({"shader": {"color": {"texture": [{"kind": "image", "image": "A", "projection": "uv", )";
    preview::SceneDef named =
        preview::readSceneText(withSurface(uvLayer + R"("uvmap": "UV"}]}}})"), dir + "/scene.json");
    const preview::TextureLayerDef &layer = named.surfaces[0].shader[0].param.texture[0];
    EXPECT_EQ(layer.projection, hostsim::kProjectUV);
    EXPECT_EQ(layer.uvMap, "UV");
    EXPECT_NO_THROW(preview::Session(named, modulePath()));  // the square's UV map is named "UV"

    const std::pair<std::string, const char *> refused[] = {
        {R"({"smoothing": 181})", "\"smoothing\" must lie between 0 and 180"},
        {R"({"smoothing": -5})", "\"smoothing\" must lie between 0 and 180"},
        {R"({"smoothing": "yes"})", "\"smoothing\" must be true, false or an angle in degrees"},
        {R"({"shader": {"color": {"texture": [{"kind": "image", "image": "A", "uvmap": "UV"}]}}})",
         "\"uvmap\" names the UV map of a \"projection\": \"uv\" layer"},
        {uvLayer + R"("uvmap": ""}]}}})", "\"uvmap\" must name a UV map"},
    };
    for (const auto &[entry, why] : refused) {
        try {
            preview::readSceneText(withSurface(entry), dir + "/scene.json");
            ADD_FAILURE() << entry << " accepted";
        } catch (const preview::SceneError &e) {
            EXPECT_NE(std::string(e.what()).find(std::string("scene.json:4: ") + why),
                      std::string::npos)
                << e.what();
        }
    }
    // A name no object has is said when the scene is built, at the layer's line.
    try {
        preview::Session s(preview::readSceneText(withSurface(uvLayer + R"("uvmap": "Atlas"}]}}})"),
                                                  dir + "/scene.json"),
                           modulePath());
        ADD_FAILURE() << "a UV map nobody has accepted";
    } catch (const preview::SceneError &e) {
        EXPECT_NE(
            std::string(e.what()).find("scene.json:4: no object has a UV map named \"Atlas\""),
            std::string::npos)
            << e.what();
    }
}

// The README's model: an OBJ as another program exports it (scripts/make-barrel.py),
// rendered with its own materials and its UV-mapped colour map, small.
TEST(GoldenImage, BarrelWithItsOwnMaterials)
{
    preview::SceneDef scene =
        preview::readSceneFile(std::string(VELMORA_SCENES_DIR) + "/barrel/barrel.json");
    scene.width = 120;
    scene.height = 80;
    scene.samples = 4;
    preview::Session s(scene, modulePath());
    EXPECT_TRUE(s.warnings().empty());
    hostsim::RenderOptions o = s.options();
    o.threads = 4;
    velmora_test::expectGolden("barrel", preview::toRgb8(s.render(o.frame, o)));
}

namespace {

std::string base64(const std::string &bytes)
{
    static const char *alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
        for (int k = 0; k < 4; ++k)
            out += i * 8 + k * 6 < bytes.size() * 8 ? alphabet[(v >> (18 - 6 * k)) & 63] : '=';
    }
    return out;
}

std::string le32(std::uint32_t v)
{
    return {char(v & 255), char((v >> 8) & 255), char((v >> 16) & 255), char(v >> 24)};
}

std::string floats(std::initializer_list<float> values)
{
    std::string out;
    for (float f : values) out.append(reinterpret_cast<const char *>(&f), 4);
    return out;
}

// A square from (-1, -1) to (1, 1) at z = 0 facing +z (toward the camera once the axes
// are the host's), one texture over its base colour: four points, four UVs (the file's v
// runs down), two triangles; then whatever `extra` bytes follow in the same buffer.
const std::string kSquareGeometry = floats({-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0}) +
                                    floats({0, 1, 1, 1, 1, 0, 0, 0}) +
                                    std::string("\0\0\1\0\2\0\0\0\2\0\3\0", 12);

// The square's glTF: `image` is the images entry, `textureInfo` the baseColorTexture's
// members beyond its index; the buffer is a data URI unless `glbBuffer`.
std::string squareGltf(const std::string &image, const std::string &textureInfo,
                       const std::string &buffer, bool glbBuffer)
{
    std::string views =
        R"([{"buffer": 0, "byteLength": 48}, {"buffer": 0, "byteOffset": 48, "byteLength": 32},
      {"buffer": 0, "byteOffset": 80, "byteLength": 12})";
    if (buffer.size() > kSquareGeometry.size())
        views += R"(, {"buffer": 0, "byteOffset": 92, "byteLength": )" +
                 std::to_string(buffer.size() - kSquareGeometry.size()) + "}";
    return R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}], "nodes": [{"mesh": 0}],
  "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "TEXCOORD_0": 1}, "indices": 2, "material": 0}]}],
  "materials": [{"name": "Poster", "pbrMetallicRoughness": {"metallicFactor": 0,
    "baseColorTexture": {"index": 0)" +
           textureInfo + R"(}}}],
  "textures": [{"source": 0}], "images": [)" +
           image + R"(],
  "buffers": [{"byteLength": )" +
           std::to_string(buffer.size()) +
           (glbBuffer
                ? std::string()
                : R"(, "uri": "data:application/octet-stream;base64,)" + base64(buffer) + "\"") +
           R"(}],
  "bufferViews": )" +
           views +
           R"(],
  "accessors": [{"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3", "min": [-1, -1, 0], "max": [1, 1, 0]},
    {"bufferView": 1, "componentType": 5126, "count": 4, "type": "VEC2"},
    {"bufferView": 2, "componentType": 5123, "count": 6, "type": "SCALAR"}]})";
}

// A binary glTF: its JSON chunk and its binary one, each padded to four bytes.
std::string glb(std::string json, std::string bin)
{
    while (json.size() % 4) json += ' ';
    while (bin.size() % 4) bin += '\0';
    std::string body = le32(static_cast<std::uint32_t>(json.size())) + "JSON" + json +
                       le32(static_cast<std::uint32_t>(bin.size())) + std::string("BIN\0", 4) + bin;
    return "glTF" + le32(2) + le32(static_cast<std::uint32_t>(12 + body.size())) + body;
}

std::string gltfScene(const std::string &file)
{
    return R"({"image": {"width": 16, "height": 16}, "ambient": {"color": [1, 1, 1], "intensity": 1},
  "camera": {"position": [0, 0, -2.2], "target": [0, 0, 0], "fov": 40},
  "objects": [{"name": "Poster", "mesh": {"type": "gltf", "file": ")" +
           file + R"("}}]})";
}

// A picture of `w` x `h` pixels, each a colour of its own.
preview::Rgb8 patches(int w, int h)
{
    preview::Rgb8 p;
    p.width = w;
    p.height = h;
    p.rgb.resize(3 * static_cast<std::size_t>(w) * h);
    for (int i = 0; i < w * h; ++i) {
        p.rgb[3 * i] = static_cast<unsigned char>(40 + 200 * (i % w) / w);
        p.rgb[3 * i + 1] = static_cast<unsigned char>(40 + 200 * (i / w) / h);
        p.rgb[3 * i + 2] = static_cast<unsigned char>((i * 67) % 256);
    }
    return p;
}

void expectSamePixels(const hostsim::RenderImage &a, const hostsim::RenderImage &b,
                      const std::string &what, float tolerance = 0)
{
    ASSERT_EQ(a.rgb.size(), b.rgb.size()) << what;
    std::size_t differ = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i)
        if (std::fabs(a.rgb[i] - b.rgb[i]) > tolerance) ++differ;
    EXPECT_EQ(differ, 0u) << what;
}

}  // namespace

// A glTF's picture held in the file (a .glb's binary chunk, a data URI) is read from its
// bytes: the square renders pixel for pixel as its twin beside a .png file does, and
// shows the picture (its left and right differ), through the same one-sided surface.
TEST(FileMaterials, GltfEmbeddedPicturesRenderAsTheirFileTwin)
{
    std::string dir = testDir(), error;
    ASSERT_TRUE(preview::writePng(dir + "/patches.png", patches(4, 4), &error)) << error;
    const std::string png = velmora_test::readAll(dir + "/patches.png");
    writeAll(dir + "/file.gltf",
             squareGltf(R"({"uri": "patches.png"})", "", kSquareGeometry, false));
    writeAll(dir + "/datauri.gltf",
             squareGltf(R"({"uri": "data:image/png;base64,)" + base64(png) + "\"}", "",
                        kSquareGeometry, false));
    writeAll(dir + "/held.glb", glb(squareGltf(R"({"bufferView": 3, "mimeType": "image/png"})", "",
                                               kSquareGeometry + png, true),
                                    kSquareGeometry + png));
    std::vector<std::string> warnings;
    hostsim::RenderImage file = renderOf(dir, gltfScene("file.gltf"), &warnings);
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    const float *left = file.at(2, 8), *right = file.at(13, 8);
    EXPECT_GT(std::fabs(left[0] - right[0]), 0.3f) << "the picture is on the square";
    for (const char *twin : {"datauri.gltf", "held.glb"}) {
        hostsim::RenderImage held = renderOf(dir, gltfScene(twin), &warnings);
        EXPECT_TRUE(warnings.empty()) << twin << ": " << warnings.front();
        expectSamePixels(held, file, twin);
    }
}

// KHR_texture_transform moves the UVs of its texture: offset, rotation (counter-clockwise
// in the file's UV space, whose v runs down), scale, and its own texCoord. Each renders
// as the picture transformed beforehand, laid on without one.
TEST(FileMaterials, GltfTextureTransformsRenderAsThePictureTransformed)
{
    std::string dir = testDir(), error;
    const preview::Rgb8 picture = patches(2, 2);
    ASSERT_TRUE(preview::writePng(dir + "/p.png", picture, &error)) << error;
    const double kHalfTurn = 1.5707963267948966;
    struct Case {
        const char *name;
        double offset[2], rotation, scale[2];
        int width, height;  // of the picture transformed beforehand
    } cases[] = {
        {"offset by a pixel", {0.5, 0}, 0, {1, 1}, 2, 2},
        {"a quarter turn", {0, 0}, kHalfTurn, {1, 1}, 2, 2},
        {"twice across", {0, 0}, 0, {2, 1}, 4, 2},
        {"all three", {0, 0.5}, kHalfTurn, {1, 2}, 2, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The picture the transform shows: at each pixel's centre (u, v) of the file's
        // space, the pixel of the original at offset + R(rotation) S (u, v), repeated.
        preview::Rgb8 moved;
        moved.width = c.width;
        moved.height = c.height;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                double u = (x + 0.5) / c.width, v = (y + 0.5) / c.height;
                double su = c.scale[0] * u, sv = c.scale[1] * v;
                double tu = c.offset[0] + std::cos(c.rotation) * su + std::sin(c.rotation) * sv;
                double tv = c.offset[1] - std::sin(c.rotation) * su + std::cos(c.rotation) * sv;
                auto wrap = [](double t, int n) {
                    int i = static_cast<int>(std::floor(t * n + 1e-9));
                    return ((i % n) + n) % n;
                };
                int px = wrap(tu, picture.width), py = wrap(tv, picture.height);
                for (int k = 0; k < 3; ++k)
                    moved.rgb.push_back(picture.rgb[3 * (py * picture.width + px) + k]);
            }
        ASSERT_TRUE(preview::writePng(dir + "/moved.png", moved, &error)) << error;
        char transform[256];
        std::snprintf(
            transform, sizeof transform,
            R"(, "texCoord": 1, "extensions": {"KHR_texture_transform": {"offset": [%.17g, %.17g], "rotation": %.17g, "scale": [%.17g, %.17g], "texCoord": 0}})",
            c.offset[0], c.offset[1], c.rotation, c.scale[0], c.scale[1]);
        writeAll(dir + "/transformed.gltf",
                 squareGltf(R"({"uri": "p.png"})", transform, kSquareGeometry, false));
        writeAll(dir + "/moved.gltf",
                 squareGltf(R"({"uri": "moved.png"})", "", kSquareGeometry, false));
        std::vector<std::string> warnings;
        hostsim::RenderImage got = renderOf(dir, gltfScene("transformed.gltf"), &warnings);
        EXPECT_TRUE(warnings.empty()) << warnings.front();
        expectSamePixels(got, renderOf(dir, gltfScene("moved.gltf")), c.name, 1e-4f);
    }
}

namespace {

// A map as a row of the tables below reads it: its channel and key, then what it has
// beyond a plain map's.
std::string mapText(const preview::FileMap &m)
{
    std::string out = m.channel + " " + m.key;
    const char *components[] = {"red", "green", "blue"};
    if (m.component >= 0) out += std::string(" ") + components[m.component];
    char buf[96];
    if (m.factor[0] != 1 || m.factor[1] != 1 || m.factor[2] != 1) {
        std::snprintf(buf, sizeof buf, " x%g %g %g", m.factor[0], m.factor[1], m.factor[2]);
        out += buf;
    }
    if (m.invert) out += " inverted";
    if (m.roughness) out += " as roughness";
    const char *wraps[] = {"reset", "repeat", "mirror", "edge"};
    if (m.wrap[0] != 1 || m.wrap[1] != 1)
        out += std::string(" wrap ") + wraps[m.wrap[0]] + " " + wraps[m.wrap[1]];
    if (m.amplitude != 1) {
        std::snprintf(buf, sizeof buf, " amplitude %g", m.amplitude);
        out += buf;
    }
    if (m.embedded) out += " embedded";
    return out;
}

// The value of a UV map at the first layer's point at x, y.
std::vector<float> uvAt(const std::vector<hostsim::Mesh> &layers, const std::string &map, float x,
                        float y)
{
    const hostsim::Mesh &l = layers.at(0);
    for (std::size_t p = 0; p < l.points.size(); ++p) {
        if (l.points[p].base[0] != x || l.points[p].base[1] != y) continue;
        for (const auto &vm : l.vmaps)
            if (vm.type == hostsim::kUvMapType && vm.name == map && vm.values[2 * p])
                return {*vm.values[2 * p], *vm.values[2 * p + 1]};
    }
    return {};
}

struct KeyRow {
    const char *name;               // the material's
    std::string lines;              // its statements (MTL) or members (glTF)
    std::vector<std::string> maps;  // mapText of each map made, in order
    std::vector<std::string> left;  // what its left-out line says, each somewhere in it
};

void expectKeyRow(const preview::FileMaterial *m, const KeyRow &r)
{
    ASSERT_NE(m, nullptr) << r.name;
    std::vector<std::string> maps;
    for (const auto &map : m->maps) maps.push_back(mapText(map));
    EXPECT_EQ(maps, r.maps) << r.name;
    for (const std::string &l : r.left)
        EXPECT_NE(m->left.find(l), std::string::npos) << r.name << ": " << l << "\n" << m->left;
    if (r.left.empty()) {
        EXPECT_EQ(m->left, "") << r.name;
    }
}

}  // namespace

// Every MTL statement and map option, a material a row: a map over its channel with what
// its options give, or named in the material's one left-out line with why.
TEST(FileMaterials, EveryMtlStatementIsTakenOrSaidLeftOut)
{
    const KeyRow rows[] = {
        {"Values", "Kd 0.5 0.5 0.5\nKs 0.1 0.1 0.1\nKe 0 0 0\nNs 10\nd 1\nNi 1.2", {}, {}},
        {"Transparent", "Tr 0.5", {}, {}},
        {"Colour", "map_Kd t.png", {"color map_Kd"}, {}},
        {"Specular", "map_Ks t.png", {"specularity map_Ks"}, {}},
        {"Gloss", "map_Ns t.png", {"glossiness map_Ns"}, {}},
        {"Dissolve", "map_d t.png", {"transparency map_d inverted"}, {}},
        {"Emit", "map_Ke t.png", {"luminosity map_Ke"}, {}},
        {"Bumped", "bump -bm 0.5 t.png", {"bump bump amplitude 0.5"}, {}},
        {"MapBump", "map_Bump t.png", {"bump map_Bump"}, {}},
        {"Mirror", "refl -type sphere t.png", {"reflection refl"}, {"refl's -type"}},
        {"Clamped", "map_Kd -clamp on t.png", {"color map_Kd wrap reset reset"}, {}},
        {"Green", "map_d -imfchan g t.png", {"transparency map_d green inverted"}, {}},
        {"Luminance", "map_Ns -imfchan l t.png", {"glossiness map_Ns"}, {}},
        {"Depth", "map_Ns -imfchan z t.png", {"glossiness map_Ns"}, {"map_Ns's -imfchan z"}},
        {"BumpElsewhere", "map_Ks -bm 2 t.png", {"specularity map_Ks"}, {"map_Ks's -bm"}},
        {"Options",
         "map_Kd -blendu off -blendv on -boost 2 -mm 0 1 -t 1 1 1 -texres 64 -cc on t.png",
         {"color map_Kd"},
         {"map_Kd's -blendu", "map_Kd's -blendv", "map_Kd's -boost", "map_Kd's -mm", "map_Kd's -t",
          "map_Kd's -texres", "map_Kd's -cc"}},
        {"Spaced", "map_Kd my picture.png", {"color map_Kd"}, {}},
        {"Ambient",
         "Ka 0.2 0.2 0.2\nmap_Ka t.png",
         {},
         {"Ka (the host's surfaces have no ambient colour)", "its map_Ka \""}},
        {"Displaced", "disp t.png", {}, {"its disp \"", "not displaced"}},
        {"Normal", "norm t.png", {}, {"its norm \"", "no normal channel"}},
        {"Shading", "Tf 1 1 1\nillum 2\nsharpness 60", {}, {"Tf (", "illum (", "sharpness ("}},
        {"Physical",
         "Pr 0.5\nPm 0.5\nPs 0.1\nPc 0.2\nPcr 0.1\nmap_Pr t.png\nmap_Pm t.png",
         {},
         {"Pr (", "Pm (", "Ps (", "Pc (", "Pcr (", "its map_Pr \"", "its map_Pm \""}},
        {"Unknown", "Kzz 1", {}, {"Kzz (the host has no such key)"}},
        {"FarScale",
         "map_Kd -s 1e300 1 1 t.png",
         {"color map_Kd"},
         {"its map_Kd's texture transform is not taken: it moves the UVs beyond 1e6"}},
    };
    std::string dir = testDir();
    std::string mtl, obj = "mtllib keys.mtl\nvt 0 0\nvt 1 0\nvt 1 1\n";
    int v = 0;
    for (const KeyRow &r : rows) {
        mtl += std::string("newmtl ") + r.name + "\n" + r.lines + "\n";
        for (int k = 0; k < 3; ++k)
            obj += "v " + std::to_string(k % 2) + " " + std::to_string(k / 2) + " " +
                   std::to_string(v) + "\n";
        obj += std::string("usemtl ") + r.name + "\nf";
        for (int k = 1; k <= 3; ++k)
            obj += " " + std::to_string(3 * v + k) + "/" + std::to_string(k);
        obj += "\n";
        ++v;
    }
    // -s and -o scale and move the map's UVs: u' = s u + o.
    mtl += "newmtl Moved\nmap_Kd -s 2 3 1 -o 0.5 0.25 0 t.png\n";
    obj += "v 5 5 5\nv 6 5 5\nv 5 6 5\nusemtl Moved\nf " + std::to_string(3 * v + 1) + "/1 " +
           std::to_string(3 * v + 2) + "/2 " + std::to_string(3 * v + 3) + "/3\n";
    writeAll(dir + "/keys.mtl", mtl);
    writeAll(dir + "/keys.obj", obj);
    preview::MeshDef def;
    def.type = "obj";
    def.file = dir + "/keys.obj";
    std::vector<preview::FileMaterial> materials;
    std::vector<hostsim::Mesh> layers = preview::buildMesh(def, "", {}, nullptr, &materials);
    for (const KeyRow &r : rows) expectKeyRow(materialOf(materials, r.name), r);
    EXPECT_EQ(materialOf(materials, "Spaced")->maps.at(0).image, dir + "/my picture.png");
    const preview::FileMaterial *moved = materialOf(materials, "Moved");
    ASSERT_NE(moved, nullptr);
    ASSERT_EQ(moved->maps.size(), 1u);
    EXPECT_EQ(moved->maps[0].uvMap, "UV (transform 1)");
    EXPECT_EQ(uvAt(layers, "UV", 5, 6), (std::vector<float>{1, 1}));
    EXPECT_EQ(uvAt(layers, "UV (transform 1)", 5, 6), (std::vector<float>{2.5f, 3.25f}));
    EXPECT_EQ(uvAt(layers, "UV (transform 1)", 6, 5), (std::vector<float>{2.5f, 0.25f}));
    EXPECT_EQ(uvAt(layers, "UV (transform 1)", 5, 5), (std::vector<float>{0.5f, 0.25f}));
}

// Every key of a glTF material, a material a row: a channel's value (checked in the
// table above this one), a map tinted by its factor, or named in its left-out line.
TEST(FileMaterials, EveryGltfMaterialKeyIsTakenOrSaidLeftOut)
{
    const KeyRow rows[] = {
        {"Factors",
         R"("pbrMetallicRoughness": {"baseColorFactor": [0.5, 0.5, 0.5, 1], "metallicFactor": 0.5, "roughnessFactor": 0.5},
            "emissiveFactor": [0.1, 0.1, 0.1], "alphaMode": "BLEND", "doubleSided": true)",
         {},
         {}},
        {"Base",
         R"("pbrMetallicRoughness": {"baseColorFactor": [0.5, 0.25, 1, 1], "baseColorTexture": {"index": 0}})",
         {"color baseColorTexture x0.5 0.25 1"},
         {}},
        {"MetalRough",
         R"("pbrMetallicRoughness": {"metallicFactor": 0.25, "roughnessFactor": 0.75, "metallicRoughnessTexture": {"index": 0}})",
         {"reflection metallicRoughnessTexture blue x0.25 0.25 0.25",
          "glossiness metallicRoughnessTexture green x0.75 0.75 0.75 as roughness"},
         {}},
        {"Emissive",
         R"("emissiveFactor": [1, 0.5, 0], "emissiveTexture": {"index": 0},
            "extensions": {"KHR_materials_emissive_strength": {"emissiveStrength": 4}})",
         {"luminosity emissiveTexture x4 2 0"},
         {}},
        {"Normal",
         R"("normalTexture": {"index": 0, "scale": 2})",
         {},
         {"its normalTexture \"", "no normal channel"}},
        {"Occlusion",
         R"("occlusionTexture": {"index": 0, "strength": 0.5})",
         {},
         {"its occlusionTexture \"", "no ambient occlusion"}},
        {"Masked",
         R"("alphaMode": "MASK", "alphaCutoff": 0.25)",
         {},
         {"alphaMode MASK (cut off at 0.25)"}},
        {"Cutoff", R"("alphaCutoff": 0.25)", {}, {"alphaCutoff (of alphaMode MASK only)"}},
        {"Clamped",
         R"("pbrMetallicRoughness": {"baseColorTexture": {"index": 1}})",
         {"color baseColorTexture wrap edge edge"},
         {}},
        {"Mirrored",
         R"("pbrMetallicRoughness": {"baseColorTexture": {"index": 2}})",
         {"color baseColorTexture wrap mirror edge"},
         {}},
        {"Others",
         R"("extras": {"a": 1}, "extensions": {"KHR_materials_clearcoat": {}},
            "pbrMetallicRoughness": {"extensions": {"KHR_x": {}},
                                     "baseColorTexture": {"index": 0, "extensions": {"KHR_y": {}}}})",
         {"color baseColorTexture"},
         {"extras", "extensions.KHR_materials_clearcoat", "pbrMetallicRoughness.extensions",
          "its baseColorTexture's extension KHR_y is not taken"}},
    };
    std::string materials, meshes, nodes, sceneNodes;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        std::string n = std::to_string(i), comma = i ? "," : "";
        materials += comma + R"({"name": ")" + rows[i].name + "\", " + rows[i].lines + "}";
        meshes += comma +
                  R"({"primitives": [{"attributes": {"POSITION": 0}, "indices": 1, "material": )" +
                  n + "}]}";
        nodes += comma + R"({"mesh": )" + n + R"(, "translation": [0, 0, )" + n + "]}";
        sceneNodes += comma + n;
    }
    const std::string buffer = "AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAAAAABAAIAAAA=";
    std::string gltf = R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [)" +
                       sceneNodes + R"(]}], "nodes": [)" + nodes + R"(], "meshes": [)" + meshes +
                       R"(], "materials": [)" + materials + R"(],
  "images": [{"uri": "t.png"}],
  "samplers": [{"wrapS": 33071, "wrapT": 33071}, {"wrapS": 33648, "wrapT": 33071}],
  "textures": [{"source": 0}, {"source": 0, "sampler": 0}, {"source": 0, "sampler": 1}],
  "buffers": [{"byteLength": 44, "uri": "data:application/octet-stream;base64,)" +
                       buffer + R"("}],
  "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 36}, {"buffer": 0, "byteOffset": 36, "byteLength": 6}],
  "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]},
                {"bufferView": 1, "componentType": 5123, "count": 3, "type": "SCALAR"}]})";
    std::string dir = testDir();
    writeAll(dir + "/keys.gltf", gltf);
    preview::MeshDef def;
    def.type = "gltf";
    def.file = dir + "/keys.gltf";
    std::vector<preview::FileMaterial> got;
    preview::buildMesh(def, "", {}, nullptr, &got);
    for (const KeyRow &r : rows) expectKeyRow(materialOf(got, r.name), r);
    // The values the keys give: emissive times its strength, sides as the file says.
    EXPECT_NEAR(materialOf(got, "Emissive")->channels.luminosity, 2, 1e-9);
    EXPECT_TRUE(materialOf(got, "Factors")->channels.doubleSided);
    EXPECT_FALSE(materialOf(got, "Base")->channels.doubleSided);
    EXPECT_NEAR(materialOf(got, "Factors")->channels.transparency, 0, 1e-9);
}

// A glTF's base colour factor tints its texture: the channel's value is the factor and
// the layer multiplies it, so each pixel is the untinted render times the factor.
TEST(FileMaterials, GltfBaseColourFactorTintsItsTexture)
{
    std::string dir = testDir(), error;
    ASSERT_TRUE(preview::writePng(dir + "/patches.png", patches(4, 4), &error)) << error;
    writeAll(dir + "/plain.gltf",
             squareGltf(R"({"uri": "patches.png"})", "", kSquareGeometry, false));
    std::string tinted = squareGltf(R"({"uri": "patches.png"})", "", kSquareGeometry, false);
    const std::string metal = R"("metallicFactor": 0,)";
    tinted.replace(tinted.find(metal), metal.size(),
                   metal + R"( "baseColorFactor": [1, 0.5, 0.25, 1],)");
    writeAll(dir + "/tinted.gltf", tinted);
    hostsim::RenderImage plain = renderOf(dir, gltfScene("plain.gltf"));
    hostsim::RenderImage tint = renderOf(dir, gltfScene("tinted.gltf"));
    ASSERT_EQ(plain.rgb.size(), tint.rgb.size());
    const float factor[3] = {1, 0.5f, 0.25f};
    double lit = 0;
    for (std::size_t i = 0; i < plain.rgb.size(); ++i) {
        EXPECT_NEAR(tint.rgb[i], plain.rgb[i] * factor[i % 3], 1e-4) << i;
        lit += plain.rgb[i];
    }
    EXPECT_GT(lit, 1.0) << "the square is seen";
}

// Each material map as the layer it becomes on its surface's channel: blend, inversion,
// wrap and amplitude from the file; a picture's one channel read as a grey picture of
// its own (glTF metal in blue, roughness in green through the glossiness curve).
TEST(FileMaterials, EachMapIsALayerOfItsChannel)
{
    std::string dir = testDir(), error;
    // Red 0.2, green 0.6, blue 0.4 in every pixel, stored as data.
    preview::Rgb8 flat;
    flat.width = flat.height = 2;
    for (int i = 0; i < 4; ++i) {
        flat.rgb.push_back(51);
        flat.rgb.push_back(153);
        flat.rgb.push_back(102);
    }
    ASSERT_TRUE(preview::writePng(dir + "/t.png", flat, &error)) << error;
    writeAll(dir + "/poster.obj", kSquare);
    struct Row {
        const char *statement;
        hostsim::SurfaceChannel channel;
        int blend;
        bool negative;
        int wrap;
        double amplitude;
        double grey;  // the layer's picture, where it is a grey one made from the map's (-1: not)
    } rows[] = {
        {"map_Kd t.png", hostsim::kChannelColor, hostsim::kBlendNormal, false, 1, 1, -1},
        {"map_Ks t.png", hostsim::kChannelSpecular, hostsim::kBlendNormal, false, 1, 1, -1},
        {"map_Ns t.png", hostsim::kChannelGlossiness, hostsim::kBlendNormal, false, 1, 1, -1},
        {"map_d t.png", hostsim::kChannelTransparency, hostsim::kBlendNormal, true, 1, 1, -1},
        {"map_Ke t.png", hostsim::kChannelLuminosity, hostsim::kBlendNormal, false, 1, 1, -1},
        {"refl t.png", hostsim::kChannelReflection, hostsim::kBlendNormal, false, 1, 1, -1},
        {"bump -bm 0.25 t.png", hostsim::kChannelBump, hostsim::kBlendNormal, false, 1, 0.25, -1},
        {"map_Kd -clamp on t.png", hostsim::kChannelColor, hostsim::kBlendNormal, false, 0, 1, -1},
        {"map_Ks -imfchan b t.png", hostsim::kChannelSpecular, hostsim::kBlendNormal, false, 1, 1,
         0.4},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.statement);
        writeAll(dir + "/poster.mtl", std::string("newmtl Poster\n") + r.statement + "\n");
        preview::Session s(preview::readSceneText(squareScene(""), dir + "/scene.json"),
                           modulePath());
        EXPECT_TRUE(s.warnings().empty()) << s.warnings().front();
        const hostsim::RenderChannels &c = s.surfaces().at(0).channels;
        for (int k = 0; k < hostsim::kSurfaceChannels; ++k)
            EXPECT_EQ(c.textures[k] != nullptr, k == r.channel) << "channel " << k;
        const hostsim::Texture *t = c.textures[r.channel];
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->layers.size(), 1u);
        const hostsim::TextureLayer &l = *t->layers[0];
        EXPECT_EQ(l.projection, hostsim::kProjectUV);
        EXPECT_EQ(l.blend, r.blend);
        EXPECT_EQ(l.negative, r.negative);
        EXPECT_EQ(l.wrap[0], r.wrap);
        EXPECT_EQ(l.wrap[1], r.wrap);
        EXPECT_EQ(l.amplitude, r.amplitude);
        const auto *image = static_cast<const hostsim::Image *>(l.image);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->filename.find(dir + "/t.png"), 0u) << image->filename;
        if (r.grey >= 0) {
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(image->pixels->channel(0, k), r.grey, 1e-4);
        }
        // Data maps are read as stored; colour ones as their file says (sRGB).
        const bool data =
            r.channel != hostsim::kChannelColor && r.channel != hostsim::kChannelLuminosity;
        if (r.grey < 0) {
            EXPECT_NEAR(image->pixels->channel(0, 1), data ? 0.6 : 0.31855, 1e-4);
        }
    }

    // glTF: the metallic-roughness picture's blue times the metallic factor over the
    // reflection, its green times the roughness factor through the glossiness curve over
    // the glossiness; the emissive texture multiplying the emissive factor.
    std::string gltf = squareGltf(R"({"uri": "t.png"})", "", kSquareGeometry, false);
    const std::string base = R"("baseColorTexture": {"index": 0})";
    gltf.replace(gltf.find(base), base.size(),
                 R"("roughnessFactor": 0.5, "metallicRoughnessTexture": {"index": 0})");
    const std::string metal = R"("metallicFactor": 0,)", name = R"("name": "Poster",)";
    gltf.replace(gltf.find(metal), metal.size(), R"("metallicFactor": 0.5,)");
    gltf.replace(gltf.find(name), name.size(),
                 name + R"( "emissiveFactor": [0.5, 0.5, 0.5], "emissiveTexture": {"index": 0},)");
    writeAll(dir + "/mr.gltf", gltf);
    preview::Session s(preview::readSceneText(gltfScene("mr.gltf"), dir + "/scene.json"),
                       modulePath());
    EXPECT_TRUE(s.warnings().empty()) << s.warnings().front();
    const hostsim::RenderChannels &c = s.surfaces().at(0).channels;
    EXPECT_DOUBLE_EQ(c.reflection, 0.5);
    EXPECT_DOUBLE_EQ(c.luminosity, 0.5);
    struct Expect {
        hostsim::SurfaceChannel channel;
        int blend;
        double grey;
    } expects[] = {
        {hostsim::kChannelReflection, hostsim::kBlendMultiply, 0.4},
        {hostsim::kChannelGlossiness, hostsim::kBlendNormal, hostsim::glossinessOfRoughness(0.3)},
        {hostsim::kChannelLuminosity, hostsim::kBlendMultiply, -1},
    };
    for (const Expect &e : expects) {
        SCOPED_TRACE(e.channel);
        ASSERT_NE(c.textures[e.channel], nullptr);
        ASSERT_EQ(c.textures[e.channel]->layers.size(), 1u);
        const hostsim::TextureLayer &l = *c.textures[e.channel]->layers[0];
        EXPECT_EQ(l.blend, e.blend);
        const auto *image = static_cast<const hostsim::Image *>(l.image);
        if (e.grey >= 0) {
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(image->pixels->channel(0, k), e.grey, 1e-4);
        }
    }
}
// A transform within range can still take a UV the file gives out of a float's range:
// it is left out as one beyond the range, and the mesh is read with its own UVs.
TEST(FileMaterials, ATransformThatOverflowsAUvIsLeftOut)
{
    std::string dir = testDir();
    velmora_test::writeAll(dir + "/far.mtl", "newmtl Far\nmap_Kd -s 1000 1 1 t.png\n");
    velmora_test::writeAll(dir + "/far.obj",
                           "mtllib far.mtl\nvt 3e38 0\nvt 1 0\nvt 1 1\nv 0 0 0\nv 1 0 0\n"
                           "v 0 1 0\nusemtl Far\nf 1/1 2/2 3/3\n");
    preview::MeshDef def;
    def.type = "obj";
    def.file = dir + "/far.obj";
    std::vector<preview::FileMaterial> materials;
    std::vector<hostsim::Mesh> layers = preview::buildMesh(def, "", {}, nullptr, &materials);
    expectKeyRow(materialOf(materials, "Far"),
                 {"Far",
                  "",
                  {"color map_Kd"},
                  {"its map_Kd's texture transform is not taken: it moves the UVs beyond 1e6"}});
    EXPECT_EQ(materialOf(materials, "Far")->maps.at(0).uvMap, "UV");
    EXPECT_EQ(uvAt(layers, "UV", 1, 0), (std::vector<float>{1, 0}));
}
