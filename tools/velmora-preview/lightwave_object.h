// LightWave object files in the preview: read through the emulated host's own reader
// (not Open Asset Import), built into layers, described for an artist, and written back.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "io/lwo_file.h"
#include "io/lwo_object.h"
#include "meshes.h"
#include "scene_file.h"

namespace preview {

// The object file, read whole within the mesh-file limit; SceneError naming the file and
// the offset of what is wrong.
hostsim::lwo::ObjectFile readLightWaveObject(const std::string &path);
// The same from bytes in memory under a name.
hostsim::lwo::ObjectFile readLightWaveBytes(const std::string &bytes, const std::string &name);

// Its layers as the host's meshes, subpatches at `level`, within the budget. Polygons
// keep the file's surface names, except where the scene maps a name to another surface;
// a mapped name the file lacks is a SceneError listing the file's. `smoothing` (by the
// surface's name as mapped: degrees, or none for flat) replaces the file's SMAN.
std::vector<hostsim::Mesh> lightWaveLayers(
    const hostsim::lwo::ObjectFile &object, const std::string &name,
    const std::map<std::string, std::string> &surfaces, GeometryBudget &budget,
    int level = hostsim::lwo::MeshOptions().subpatchLevel,
    const std::map<std::string, std::optional<double>> &smoothing = {});

// What --describe prints: layers, surfaces with their channel values and envelopes,
// image maps, shader blocks and vertex maps by type and name.
// Each clip says the file it is found as (through `content`, the --content folder, as
// a render finds it) and what its pixels are taken as.
std::string describeLightWaveObject(const hostsim::lwo::ObjectFile &object, const std::string &name,
                                    const std::string &content = "");

}  // namespace preview
