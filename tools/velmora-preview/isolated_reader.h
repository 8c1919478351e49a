// A reader of outside files run in a child process of its own: whatever fault the
// reader has on a hostile file (a crash, an endless loop, memory without end) ends the
// child, and the file is reported as unreadable; the program goes on. Used for the
// mesh importer, a library whose parsers are not ours to mend.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "meshes.h"

namespace preview {

// Runs `read` in a child (CPU time and, outside sanitizer builds, memory bounded) and
// takes its layers and materials back; throws SceneError naming `file` for what the
// reader refused or for a child that did not finish. The child's memory is bounded by
// what it holds when it starts plus childMemoryBudget(fileBytes), the size of what it
// reads. What comes back is checked again here, against `budget`, before anything is
// built from it.
MeshFile readIsolated(const std::string &file, std::uint64_t fileBytes, GeometryBudget &budget,
                      const std::function<MeshFile()> &read);

// The memory a reader's child may take beyond what it starts with: a base for the
// importer's own tables and 64 bytes for each byte of the file, more than the importer's
// own copies of a mesh take (its largest file then gets about 8 GiB).
std::uint64_t childMemoryBudget(std::uint64_t fileBytes);
// False in sanitizer builds, whose shadow memory no address-space limit allows.
bool childMemoryBounded();

// For tests: with VELMORA_TEST_PAUSE_IN_READER naming a FIFO, a reader's child writes its
// process id and a newline there as it starts, and then waits to be ended.
constexpr const char *kPauseInReaderVariable = "VELMORA_TEST_PAUSE_IN_READER";

// The layers and materials as the child sends them, and back; decoding checks every
// count, index and value (a material's channels within what a scene may give).
std::string encodeLayers(const MeshFile &mesh);
MeshFile decodeLayers(const std::string &bytes, const std::string &file, GeometryBudget &budget);

}  // namespace preview
