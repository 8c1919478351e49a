#include "layer/mask_bump.h"

#include <cmath>

#include "layer/compose.h"
#include "layer/param_value.h"

namespace velmora {

namespace {

// The mask's gradient becomes the normal's offset at amp / 40: scaled by 0.25, then by
// 0.1, then by the amplitude, in that order, as the shader has always done it. One
// factor of 0.025 would round differently and move its pictures by a last bit.
constexpr double kMaskGradientScale = 0.25;
constexpr double kMaskBumpStrength = 0.1;

}  // namespace

Vec3 maskBump(const LayerInstance *inst, LWShaderAccess *sa, LWMicropol *mp, double rawMask)
{
    const double amp = inst->now.maskBumpAmp;
    const double mlo = inst->now.maskBumpLow;
    const double mhi = inst->now.maskBumpHigh;
    double m0 = clipRemap(rawMask, mlo, mhi);

    const Vec3 W = vecFrom(sa->wPos);
    const Vec3 O = vecFrom(sa->oPos);
    Vec3 axes[3];
    matUnitColumns(sa->wXfrm, axes);

    // Without scene information the scale is 1: the step is the spot size itself.
    const double h = inst->now.probeScale * sa->spotSize;
    // No step, no difference quotient: the normal is left as the host gave it.
    if (h == 0.0 || !std::isfinite(h)) return Vec3{0.0, 0.0, 0.0};

    Vec3 diag{1.0, 1.0, 1.0}, s;
    vecNormalize(diag, s);
    double A = vecLength(matMulVec(sa->oXfrm, s)) * h;

    double d[3];
    for (int k = 0; k < 3; ++k) {
        vecStore(W + h * axes[k], mp->wPos);
        vecStore(O, mp->oPos);
        mp->oPos[k] += A;
        double mk = clipRemap(paramValue(inst->mask, mp), mlo, mhi);
        d[k] = (mk - m0) / h;
    }

    Vec3 g = matMulVec(sa->oXfrm, Vec3{d[0], d[1], d[2]});
    Vec3 G{g.x * kMaskGradientScale * kMaskBumpStrength * amp,
           g.y * kMaskGradientScale * kMaskBumpStrength * amp,
           g.z * kMaskGradientScale * kMaskBumpStrength * amp};
    Vec3 n = vecFrom(sa->wNorm) - G, out;
    vecStore(vecNormalize(n, out), sa->wNorm);
    return G;
}

}  // namespace velmora
