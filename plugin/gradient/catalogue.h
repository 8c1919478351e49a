// The extra gradient inputs that the module's texture context offers, in the order of
// registration: the host numbers them from 1 in this order.
#pragma once

#include <array>

#include "lwsdk.h"

namespace velmora {

// Occlusion comes at five qualities, Preview, Low, Medium, High and Very High, each an
// input of its own.
constexpr int kOcclusionQualityCount = 5;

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
    InAmbientOcclusionVeryHigh = InAmbientOcclusionPreview + kOcclusionQualityCount - 1,
    InHalfOcclusionPreview,
    InHalfOcclusionVeryHigh = InHalfOcclusionPreview + kOcclusionQualityCount - 1,
};

constexpr int kGradientInputCount = InHalfOcclusionVeryHigh;

// kGradientInputCount descriptors, input n at n - 1, and a terminating record whose
// name is null; made from the rows in catalogue.cpp, each of which gives its number.
extern const std::array<LWTxtrParamDesc, kGradientInputCount + 1> gradientInputs;

constexpr double kHalfPi = 1.5707963267948966;

}  // namespace velmora
