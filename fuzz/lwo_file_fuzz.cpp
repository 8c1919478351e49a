// The host's object-file reader: any bytes as an object file (LWO2, LWO3, LWOB, LWLO),
// read within its limits, built into meshes (subpatches refined once, smoothing applied),
// its texture blocks judged, and what was read written as LWO2 and read again. A refusal is a
// FileError; anything else that goes wrong is a fault: a file the reader took must write, read
// back, and write to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "io/lwo_file.h"
#include "io/lwo_object.h"
#include "io/lwo_textures.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace hostsim::lwo;
    std::string bytes(reinterpret_cast<const char *>(data), size);
    ObjectFile object;
    try {
        object = readObject(bytes, "fuzz.lwo");
    } catch (const FileError &) {
        return 0;
    }
    try {
        MeshOptions options;
        options.subpatchLevel = 1;
        options.maxPolygons = 20000;
        meshesOf(object, "fuzz.lwo", options);
        for (const Surface &s : object.surfaces) {
            channelsOf(s, object, 0.5);
            // Each texture block judged, a procedural's parameters read from its data.
            for (const Block &b : s.blocks) {
                blockDrawing(b, object);
                double params[hostsim::kProceduralParams];
                if (const hostsim::ProceduralRow *row = hostsim::proceduralNamed(b.procedural.name))
                    proceduralParams(*row, b.procedural.data, params);
            }
        }
    } catch (const FileError &) {
    }
    std::string once = writeObject(object);  // throws past libFuzzer: a fault
    std::string twice = writeObject(readObject(once, "fuzz-written.lwo"));
    if (once != twice) std::abort();
    return 0;
}
