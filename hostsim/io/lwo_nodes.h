// A surface's node network (NODS) as the object reader takes it: its nodes and links in
// either generation, and an LWO3 surface's material, which lives in that network, as the
// host's channels and image layers.
#pragma once

#include "io/lwo_chunks.h"
#include "io/lwo_file.h"

namespace hostsim::lwo {

// The nodes (server, name, constant input values, an Image node's still) and links of a
// NODS window. What the reader does not know inside a node is passed over.
NodeNetwork readNodeNetwork(In &in);

// The material of an LWO3 surface: the node on the Surface node's Material input, when it
// is a Standard or Principled BSDF node, gives its constant inputs as the surface's value
// channels (roughness as glossiness through the host's curve, metallic as reflection) and
// each Image node on one of them an image layer on that channel (a clip of the object).
// Every other link is named in the surface's leftOut.
void takeNodeMaterial(Surface &surface, ObjectFile &object);

}  // namespace hostsim::lwo
