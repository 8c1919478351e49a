// The mesh importer's half that runs inside the reader's child (see isolated_reader.h):
// the importer's scene turned into the host's layers. Declared here for the fuzz
// target that calls it in its own process; mesh files are read through buildMesh.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "mesh_materials.h"
#include "meshes.h"
#include "scene_file.h"

struct aiScene;

namespace preview {

// The importer's scene (null when it read none) as the host's layers and the surfaces'
// materials, within `budget`:
// what the child sends back. `format` is the mesh type (a LightWave object keeps a
// layer per node and no normals); `importerError` and `refused` say why there is no scene.
// Materials are read from `sources` where it has them, else from the importer's keys.
MeshFile convertImported(const aiScene *scene, const std::string &importerError,
                         const std::string &file, const std::string &format,
                         const std::string &objectSurface,
                         const std::map<std::string, std::string> &surfaces, GeometryBudget &budget,
                         const std::string &refused,
                         const MaterialSources &sources = MaterialSources());

}  // namespace preview
