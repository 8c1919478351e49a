// What a mesh file's materials give the host's surfaces: their channels, their image
// maps, and each key they hold that the host does not take, said. Runs inside the
// reader's child (isolated_reader.h), beside the importer's scene.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "meshes.h"

struct aiMaterial;

namespace preview {

// An OBJ material library's statements as written: each material's lines, in order, as
// their words (the keyword first), with the line number.
struct MtlStatement {
    std::vector<std::string> words;
    int line = 0;
    std::string file;
};
using MtlMaterials = std::map<std::string, std::vector<MtlStatement>>;

// What materials are read from beside the importer's tables: a glTF's own document (and
// a .glb's binary chunk), an OBJ's material libraries. Empty: the importer's keys alone.
struct MaterialSources {
    const nlohmann::json *gltf = nullptr;
    const std::string *glbBinary = nullptr;
    const MtlMaterials *mtl = nullptr;
};

// A glTF's JSON (the whole text of a .gltf, a .glb's first chunk) and a .glb's binary
// chunk. `doc` is discarded where the JSON cannot be read (the importer says why). A .glb
// without its JSON chunk is a SceneError.
struct GltfText {
    nlohmann::json doc;
    std::string binary;
};
GltfText readGltfText(const void *data, std::size_t size, const std::string &file);

// An OBJ's material libraries (its mtllib lines, read beside it within the mesh limits),
// by material name; a library that cannot be read gives nothing (the importer says so).
MtlMaterials readMtlLibraries(const std::string &objText, const std::string &objFile);

// The material the importer made as `index` (a glTF's materials in the file's order),
// as the surface it starts: channels, maps and what is left out. Images held in the
// mesh file join `images`.
FileMaterial fileMaterial(const aiMaterial &m, unsigned index, const std::string &format,
                          const std::string &meshFile, const MaterialSources &sources,
                          std::vector<EmbeddedImage> &images);

}  // namespace preview
