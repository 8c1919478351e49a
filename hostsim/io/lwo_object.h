// An object file as the host builds it into its scene: each layer a mesh (subpatch cages
// subdivided, shading normals smoothed by each surface's angle and smoothing groups,
// vertex maps by name), each surface's basic channels at a time; and back, the host's
// meshes and surfaces as an object file.
#pragma once

#include <string>
#include <vector>

#include "io/lwo_file.h"
#include "model/scene.h"
#include "render/render.h"

namespace hostsim::lwo {

struct MeshOptions {
    // Subpatch level: 3, the host's default for a new object. A quad cage gives 64 faces
    // a quad: smooth at preview sizes, and two million polygons hold a 31,000-quad cage.
    int subpatchLevel = 3;
    std::size_t maxPolygons = Limits::kPolygons;
};
constexpr int kMaxSubpatchLevel = 8;

// The object's layers in file order. Polygons of fewer than three corners and types the
// renderer does not draw (curves, bones, metaballs) are left out; an untagged polygon
// takes the surface "Default". Throws FileError (naming `name`) when subdivision fails.
std::vector<Mesh> meshesOf(const ObjectFile &object, const std::string &name,
                           const MeshOptions &options = {});

// A surface's basic channels as the host renders them at a time (seconds): each value
// channel's envelope evaluated there. COLR's envelope is kept in the file but not
// evaluated (one envelope index for three components: the format does not say how they
// share it). The smoothing (SMAN) the channels say is in the meshes' corner normals.
RenderChannels channelsOf(const Surface &surface, const ObjectFile &object, double time);
// The channels written into a surface's value sub-chunks (their envelopes kept), and
// the renderer's smoothing as the smoothing angle (SMAN) of its own.
void setChannels(Surface &surface, const RenderChannels &channels);

// What the host says of a surface it renders otherwise than its file means, one line
// each: an LWO2 node network with links, which it does not evaluate, and what of the
// material it leaves out, its own vertex normals (NORM) among them
// (`surface "Hull": left out: ...`).
std::vector<std::string> surfaceNotes(const Surface &surface, const ObjectFile &object);
// The same of the object as a whole, in one line or none: the object tags (OTAG) it
// keeps but does not use (`object: left out: ...`).
std::vector<std::string> objectNotes(const ObjectFile &object);

// An object file of host meshes, one layer each: points, polygons with their surface
// tags, vertex maps (a UV seam as a VMAD), and a surface for every tag with the host's
// default channels. The corner normals an OBJ or glTF file gave are not kept: the
// format has no normal map.
ObjectFile objectOf(const std::vector<const Mesh *> &layers);

}  // namespace hostsim::lwo
