// The scene's meshes as the host's: built-in ones made from their records, mesh files
// read through Open Asset Import, all within one geometry budget.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "bounded_file.h"
#include "scene_def.h"

namespace preview {

// Mesh files: read whole, from regular files only.
struct MeshLimits {
    // The geometry budget's two million polygons are some 40 MB of LightWave object and
    // about 100 MB of OBJ text.
    static constexpr std::size_t kFileBytes = 128u << 20;
};

// What the scene's meshes may still hold; taking more than is left is a SceneError.
struct GeometryBudget {
    long long points = SceneLimits::kPoints;
    long long polygons = SceneLimits::kPolygons;
    long long triangles = SceneLimits::kTriangles;
    void take(const std::string &file, int line, long long points, long long polygons,
              long long triangles);
};

// The mesh types read from files ("obj", "lwo", "gltf"), and whether a file's extension
// is one of its type's (".obj", ".lwo", ".gltf" or ".glb").
bool isMeshFileType(const std::string &type);
bool meshFileExtensionFits(const std::string &type, const std::string &file);

// A name from a mesh file (a material, group, surface or UV map) as scenes match and
// show it: valid UTF-8 as it is; any other name read as Latin-1, each byte the
// character of its value, and written as UTF-8 ("Terraind\xe6k" is "Terraindæk").
std::string meshName(const std::string &bytes);

// A picture held inside a mesh file (a .glb's, a data URI's), read from its bytes.
struct EmbeddedImage {
    std::string label;  // its name in the image list: the mesh file and its place there
    std::string type;   // its format's extension ("png", "jpg"), "" to tell by content
    std::string bytes;
};

// The channels a material's map may lie over, by their keys in a scene's surface: the
// host's channel, and whether its pictures hold data (used as stored) rather than colour.
struct MapChannel {
    const char *key;
    hostsim::SurfaceChannel channel;
    bool data;
};
extern const MapChannel kMapChannels[7];
// The row of a channel's key, null for none.
const MapChannel *mapChannel(const std::string &key);

// A material's image map: an image layer over one of the surface's channels, through a
// UV map.
struct FileMap {
    // The channel by its key in a scene's surface ("color", "luminosity", "specularity",
    // "glossiness", "reflection", "transparency", "bump").
    std::string channel;
    std::string key;  // what the file calls it ("map_Ks", "baseColorTexture")
    // A file's path, resolved against the mesh file's folder, or an embedded image's label.
    std::string image;
    bool embedded = false;
    std::string uvMap;   // the UV map it is laid through, any texture transform applied
    int component = -1;  // the image's channel it takes: 0 red, 1 green, 2 blue; -1 all
    // What its values are multiplied by (a glTF factor; 1 where the file gives none).
    double factor[3] = {1, 1, 1};
    bool invert = false;     // the channel takes 1 - its value (an MTL map_d)
    bool roughness = false;  // a glTF roughness, taken through the glossiness curve
    int wrap[2] = {1, 1};    // across and down: a hostsim::ImageWrap (repeat unless the file says)
    double amplitude = 1.0;  // a bump map's height
    // Read in the child, applied to its UV map there: u' = a u + b v + c, v' = d u + e v + f.
    double uvTransform[6] = {1, 0, 0, 0, 1, 0};
    int texCoord = 0;  // which of the mesh's UV sets
};

// An OBJ or glTF material as the host surface its polygons take starts: its channels
// (the host's defaults where the material has nothing for a channel) and its image maps.
// The scene's "surfaces" entry for that surface lays its own keys over these.
struct FileMaterial {
    std::string surface;   // the surface its polygons take
    std::string material;  // its name in the file
    hostsim::RenderChannels channels;
    std::vector<FileMap> maps;
    static constexpr std::size_t kMostMaps = 16;
    // The keys and maps it has that the host does not take, said as one warning ("" for
    // none).
    std::string left;
};

// What a mesh file gives the host: its layers, and its materials (one per surface: the
// first material that reaches a surface is the one it starts from).
struct MeshFile {
    std::vector<hostsim::Mesh> layers;
    std::vector<FileMaterial> materials;
    // What the file holds that the host does not get, said of the file as a whole.
    std::vector<std::string> warnings;
    // Every file read for it: the mesh file and its side files (an OBJ's materials, a
    // glTF's buffers), so that no output of the run replaces one.
    std::vector<std::string> files;
    std::vector<EmbeddedImage> images;  // the pictures its materials' maps take from it
};

// Built-in meshes, and mesh files through Open Asset Import: one mesh per layer (a
// LightWave object's layers; one for the other formats). A mesh's polygons face out:
// their vertices run clockwise seen from the outside, as the host's do. A file's
// polygons take the surface `surfaces` maps their material or group to, else
// `objectSurface`, or with none their own name; a `surfaces` entry for a name the file
// does not have is an error (the message lists those it has). Mesh file errors name the
// mesh file. Without a budget, the limits hold for this mesh alone.
// An OBJ's or glTF's materials go to *materials, the files read to *files, where given.
std::vector<hostsim::Mesh> buildMesh(const MeshDef &desc, const std::string &objectSurface,
                                     const std::map<std::string, std::string> &surfaces,
                                     GeometryBudget *budget = nullptr,
                                     std::vector<FileMaterial> *materials = nullptr,
                                     std::vector<std::string> *files = nullptr);
// Every object's layers and materials, in the scene's order, within one budget for the
// whole scene.
std::vector<MeshFile> buildMeshes(const SceneDef &scene);
// The same for a mesh file's bytes in memory, of a type isMeshFileType takes; no file is
// opened (an OBJ's material library is not read).
MeshFile readMeshBuffer(const void *data, std::size_t size, const std::string &type,
                        const std::string &objectSurface,
                        const std::map<std::string, std::string> &surfaces, GeometryBudget &budget);
// What --describe prints of an OBJ or glTF file: its surfaces (material, else group
// names) with the channels each starts from. SceneError as buildMesh.
std::string describeMeshFile(const std::string &path, const std::string &type);

}  // namespace preview
