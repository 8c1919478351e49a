// What velmora-preview says of a render: the statistics line and the warning of a frame
// that met no light.
#pragma once

#include <string>

#include "render/render.h"

namespace preview {

// Seconds spent before the frame: reading the scene file, importing its mesh files,
// and building the host's scene with the module's instances.
struct SetupTimes {
    double load = 0, import = 0, build = 0;
};

// One line naming its parts: load, import, build (the scene, then the frame's geometry
// placement and ray-kernel structure), frame; camera, shadow and shader rays with rays
// per second of the frame; shader evaluations; invalid rays; polygons drawn as fans
// because their edges cross; peak memory of the process.
std::string statsLine(double frame, const hostsim::RenderImage &image, int samples,
                      const hostsim::RenderStats &st, const SetupTimes &setup);

// The warning for stderr when the frame met no light and no ambient; empty otherwise.
std::string unlitWarning(const hostsim::RenderStats &st);

}  // namespace preview
