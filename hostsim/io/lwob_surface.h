// A surface of an LWOB object (LightWave 5 and before) in the host's records: its old
// channels (percentages of 256, a flag word, glossiness in steps) as LWO2's, and its
// textures as image and procedural layers; what has no LWO2 form is kept and described.
#pragma once

#include "io/lwo_chunks.h"
#include "io/lwo_file.h"

namespace hostsim::lwo {

// A SURF chunk's window: the name, then sub-chunks of 2-byte lengths. A texture's image
// becomes a clip of `object`.
Surface readLwobSurface(In &in, ObjectFile &object);

}  // namespace hostsim::lwo
