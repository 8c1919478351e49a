// One mesh format (VELMORA_MESH_TYPE): any bytes as a mesh file, read through Open Asset
// Import into the host's layers within a geometry budget. Refusals are SceneErrors.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "meshes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const std::map<std::string, std::string> surfaces = {{"Red", "R"}, {"Frame", "F"}};
    preview::GeometryBudget budget;
    try {
        preview::readMeshBuffer(data, size, VELMORA_MESH_TYPE, "Default", surfaces, budget);
    } catch (const preview::SceneError &) {
    }
    return 0;
}
