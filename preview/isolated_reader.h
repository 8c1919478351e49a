// A reader of outside files run in a child process of its own: whatever fault the
// reader has on a hostile file (a crash, an endless loop, memory without end) ends the
// child, and the file is reported as unreadable; the program goes on. Used for the
// mesh importer, a library whose parsers are not ours to mend.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "meshes.h"

namespace preview {

// Runs `read` in a child (CPU time and, outside sanitizer builds, memory bounded) and
// takes its layers and materials back; throws SceneError naming `file` for what the reader refused or
// for a child that did not finish. What comes back is checked again here, against
// `budget`, before anything is built from it.
MeshFile readIsolated(const std::string &file, GeometryBudget &budget, const std::function<MeshFile()> &read);

// The layers and materials as the child sends them, and back; decoding checks every
// count, index and value (a material's channels within what a scene may give).
std::string encodeLayers(const MeshFile &mesh);
MeshFile decodeLayers(const std::string &bytes, const std::string &file, GeometryBudget &budget);

}  // namespace preview
