// The extra gradient inputs that the module's texture context offers, in the order of
// registration: the host numbers them from 1 in this order.
#pragma once

#include "lwsdk.h"

namespace velmora {

enum GradientInputNumber {
    InBump = 1,
    InSlope,
    InIncidenceAngle,
    InLightIncidence,
    InDistanceToCamera,
    InDistanceToObject,
    InXDistanceToObject,
    InYDistanceToObject,
    InZDistanceToObject,
    InWeightMap,
    InSurfaceThickness,
    InObjectXAxis,
    InObjectYAxis,
    InObjectZAxis,
    InWorldXAxis,
    InWorldYAxis,
    InWorldZAxis,
    InXYDistanceToObject,
    InYZDistanceToObject,
    InZXDistanceToObject,
    InLightSpecularIncidence,
    InLightPhongIncidence,
    InGradientAmbient,
    InGradientDiffuse,
    InGradientSpecular,
    InGradientPhong,
    InAmbientOcclusionPreview,
    InAmbientOcclusionVeryHigh = InAmbientOcclusionPreview + 4,
    InHalfOcclusionPreview,
    InHalfOcclusionVeryHigh = InHalfOcclusionPreview + 4,
};

constexpr int kGradientInputCount = InHalfOcclusionVeryHigh;

// kGradientInputCount descriptors and a terminating record whose name is null.
extern const LWTxtrParamDesc gradientInputs[kGradientInputCount + 1];

constexpr double kHalfPi = 1.5707963267948966;

}  // namespace velmora
