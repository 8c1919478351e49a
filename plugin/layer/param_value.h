// The value of one layer parameter at renderTime, with its texture applied at the
// sample when one is given.
#pragma once

#include "hostapi/render_time.h"
#include "hostapi/services.h"
#include "layer/instance.h"
#include "params/anim_param.h"

namespace velmora {

inline double paramValue(const AnimParam *param, LWMicropol *mp)
{
    // The host needs room for three values but writes only as many as the parameter
    // has; only the first is read, so only the first needs a value should it write none.
    double result[3];
    result[0] = 0.0;
    services.vparm->getVal(param->handle, renderTime, mp, result);
    return result[0];
}

}  // namespace velmora
