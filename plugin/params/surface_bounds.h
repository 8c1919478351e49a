// The bounds of all geometry that carries a surface, for a texture's automatic size.
#pragma once

#include "lwsdk.h"

namespace velmora {

// Fills box (min x, max x, min y, max y, min z, max z) with the base positions of every
// polygon tagged with the surface's name, in every layer of every object that lists the
// surface, each in its own object coordinates. Returns false when nothing was counted
// and the box holds the fallback box.
bool surfaceBounds(LWSurfaceID surface, double box[6]);

// The box of a texture that has nothing to measure: -0.5 to 0.5 on every axis.
void fallbackBox(double box[6]);

}  // namespace velmora
