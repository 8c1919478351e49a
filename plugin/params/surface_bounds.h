// The bounds of all geometry that carries a surface, for a texture's automatic size.
#pragma once

#include "lwsdk.h"

namespace velmora {

// Fills box (min x, max x, min y, max y, min z, max z); returns false when it holds
// the fallback box of -0.5 to 0.5 on every axis.
bool surfaceBounds(LWSurfaceID surface, double box[6]);

}  // namespace velmora
