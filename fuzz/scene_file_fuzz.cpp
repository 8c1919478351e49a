// Scene files: any bytes as a scene's text, read and checked, then its meshes built
// (mesh files resolve beside the shipped scenes). Refusals are SceneErrors; anything
// else escaping, a crash, a leak or a sanitizer report is a fault.
#include <cstddef>
#include <cstdint>
#include <string>

#include "meshes.h"
#include "scene_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    try {
        preview::SceneDef scene =
            preview::readSceneText(text, VELMORA_SCENES_DIR "/tests/fuzz.json");
        // Built-in meshes are counted before they are built and their builders are plain
        // loops; large ones only slow the run down, so only small scenes are built.
        long long polygons = 0;
        for (const auto &o : scene.objects) polygons += o.mesh.polygons();
        if (polygons <= 20000) preview::buildMeshes(scene);
    } catch (const preview::SceneError &) {
    }
    return 0;
}
