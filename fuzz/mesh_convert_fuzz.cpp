// The child's half of the mesh reader, in this process: an importer's scene made from
// any bytes (nodes with transforms and children, meshes with points, normals, texture
// coordinates and faces, materials by name; counts and indices allowed out of range,
// numbers allowed to be infinite or NaN) converted into the host's layers. Whatever
// converts must pass the parent's decoding of the child's reply unchanged. Refusals are
// SceneErrors; anything else escaping, a crash, a leak or a sanitizer report is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <assimp/material.h>
#include <assimp/scene.h>
#include <fuzzer/FuzzedDataProvider.h>

#include "isolated_reader.h"
#include "mesh_import.h"

namespace {

// Mostly plain numbers, sometimes any bit pattern (infinities, NaN, denormals).
float number(FuzzedDataProvider &in)
{
    if (in.ConsumeIntegralInRange(0, 7) == 0) {
        std::uint32_t bits = in.ConsumeIntegral<std::uint32_t>();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    return static_cast<float>(in.ConsumeIntegralInRange(-64, 64)) / 4.0f;
}

aiString name(FuzzedDataProvider &in)
{
    static const char *const known[] = {"Red", "Frame", "", AI_DEFAULT_MATERIAL_NAME};
    if (in.ConsumeBool()) return aiString(known[in.ConsumeIntegralInRange(0, 3)]);
    return aiString(in.ConsumeRandomLengthString(24));
}

aiMesh *makeMesh(FuzzedDataProvider &in, unsigned materials)
{
    auto *m = new aiMesh;
    m->mMaterialIndex = in.ConsumeIntegralInRange<unsigned>(0, materials);
    m->mNumVertices = in.ConsumeIntegralInRange<unsigned>(0, 48);
    if (m->mNumVertices > 0) {
        m->mVertices = new aiVector3D[m->mNumVertices];
        for (unsigned v = 0; v < m->mNumVertices; ++v)
            m->mVertices[v].Set(number(in), number(in), number(in));
        if (in.ConsumeBool()) {
            m->mNormals = new aiVector3D[m->mNumVertices];
            for (unsigned v = 0; v < m->mNumVertices; ++v)
                m->mNormals[v].Set(number(in), number(in), number(in));
        }
        unsigned channels = in.ConsumeIntegralInRange<unsigned>(0, 3);
        for (unsigned c = 0; c < channels; ++c) {
            m->mTextureCoords[c] = new aiVector3D[m->mNumVertices];
            m->mNumUVComponents[c] = 2;
            for (unsigned v = 0; v < m->mNumVertices; ++v)
                m->mTextureCoords[c][v].Set(number(in), number(in), 0);
            if (in.ConsumeBool()) m->SetTextureCoordsName(c, name(in));
        }
    }
    m->mNumFaces = in.ConsumeIntegralInRange<unsigned>(0, 32);
    if (m->mNumFaces > 0) m->mFaces = new aiFace[m->mNumFaces];
    for (unsigned f = 0; f < m->mNumFaces; ++f) {
        aiFace &face = m->mFaces[f];
        face.mNumIndices = in.ConsumeIntegralInRange<unsigned>(0, 6);
        if (face.mNumIndices == 0) continue;
        face.mIndices = new unsigned[face.mNumIndices];
        // Now and then one index past the points, else any of them.
        for (unsigned k = 0; k < face.mNumIndices; ++k)
            face.mIndices[k] = in.ConsumeIntegralInRange<unsigned>(
                0, m->mNumVertices + (in.ConsumeIntegralInRange(0, 15) == 0));
    }
    return m;
}

aiNode *makeNode(FuzzedDataProvider &in, unsigned meshes, int depth)
{
    auto *n = new aiNode(name(in).C_Str());
    if (in.ConsumeBool()) {
        float *cell = &n->mTransformation.a1;
        for (int i = 0; i < 16; ++i) cell[i] = in.ConsumeBool() ? number(in) : cell[i];
    }
    n->mNumMeshes = in.ConsumeIntegralInRange<unsigned>(0, 3);
    if (n->mNumMeshes > 0) n->mMeshes = new unsigned[n->mNumMeshes];
    for (unsigned k = 0; k < n->mNumMeshes; ++k)
        n->mMeshes[k] = in.ConsumeIntegralInRange<unsigned>(0, meshes);
    unsigned children = depth < 3 ? in.ConsumeIntegralInRange<unsigned>(0, 3) : 0;
    if (children > 0) {
        n->mChildren = new aiNode *[children];
        for (unsigned c = 0; c < children; ++c) {
            n->mChildren[c] = makeNode(in, meshes, depth + 1);
            n->mChildren[c]->mParent = n;
        }
        n->mNumChildren = children;
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    static const char *const formats[] = {"obj", "lwo", "gltf"};
    std::string format = formats[in.ConsumeIntegralInRange(0, 2)];
    std::string objectSurface = in.ConsumeBool() ? "Default" : "";
    static const std::map<std::string, std::string> surfaces = {{"Red", "R"}, {"Frame", "F"}};

    auto scene = std::make_unique<aiScene>();
    scene->mNumMaterials = in.ConsumeIntegralInRange<unsigned>(0, 3);
    if (scene->mNumMaterials > 0) scene->mMaterials = new aiMaterial *[scene->mNumMaterials];
    for (unsigned k = 0; k < scene->mNumMaterials; ++k) {
        scene->mMaterials[k] = new aiMaterial;
        if (in.ConsumeBool()) {
            aiString n = name(in);
            scene->mMaterials[k]->AddProperty(&n, AI_MATKEY_NAME);
        }
    }
    unsigned meshes = in.ConsumeIntegralInRange<unsigned>(0, 4);
    if (meshes > 0) scene->mMeshes = new aiMesh *[meshes];
    for (unsigned k = 0; k < meshes; ++k) scene->mMeshes[k] = makeMesh(in, scene->mNumMaterials);
    scene->mNumMeshes = meshes;
    if (in.ConsumeIntegralInRange(0, 31) != 0) scene->mRootNode = makeNode(in, meshes, 0);

    // A small budget now and then, so that running out is met at every place it is taken.
    preview::GeometryBudget budget;
    if (in.ConsumeBool()) {
        budget.points = in.ConsumeIntegralInRange(0, 64);
        budget.polygons = in.ConsumeIntegralInRange(0, 64);
        budget.triangles = in.ConsumeIntegralInRange(0, 128);
    }
    const preview::GeometryBudget given = budget;
    preview::MeshFile layers;
    try {
        layers = preview::convertImported(scene.get(), "", "<scene>", format, objectSurface,
                                          surfaces, budget, "");
    } catch (const preview::SceneError &) {
        return 0;
    }
    // The reply the child would send: the parent must take it whole, within the budget
    // the child was given.
    std::string reply = preview::encodeLayers(layers);
    try {
        preview::GeometryBudget parent = given;
        if (preview::encodeLayers(preview::decodeLayers(reply, "<reply>", parent)) != reply) {
            std::fprintf(stderr, "the converted layers change on their way through the reply\n");
            std::abort();
        }
    } catch (const preview::SceneError &e) {
        std::fprintf(stderr, "the converted layers do not decode: %s\n", e.what_text().c_str());
        std::abort();
    }
    return 0;
}
