#include "params/surface_bounds.h"

namespace velmora {

bool surfaceBounds(LWSurfaceID, double box[6])
{
    // The geometry scan is not in place yet: every surface gets the fallback box.
    for (int axis = 0; axis < 3; ++axis) {
        box[2 * axis] = -0.5;
        box[2 * axis + 1] = 0.5;
    }
    return false;
}

}  // namespace velmora
