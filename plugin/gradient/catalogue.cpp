#include "gradient/catalogue.h"

namespace velmora {

namespace {

// The host's codes, passed on as they are.
constexpr int Fraction = LWIPT_FLOAT, Distance = LWIPT_DISTANCE, Number = LWIPT_PERCENT,
              Angle = LWIPT_ANGLE;
constexpr int Start = LWGF_FIXED_START, StartEnd = LWGF_FIXED_START | LWGF_FIXED_END;
constexpr int NoItem = LWGI_NONE, Object = LWGI_OBJECT, Light = LWGI_LIGHT, Camera = LWGI_CAMERA,
              VertexMap = LWGI_VMAP;

// The host declares the name writable; it only reads it, and keeps its own copy.
LWTxtrParamDesc input(const char *name, double start, double end, int type, int flags, int itemType)
{
    return LWTxtrParamDesc{
        const_cast<char *>(name), start, end, type, flags, itemType, nullptr, nullptr};
}

}  // namespace

const LWTxtrParamDesc gradientInputs[kGradientInputCount + 1] = {
    input("Bump", 0, 1, Fraction, Start, NoItem),
    input("Slope", 0, 1, Fraction, StartEnd, NoItem),
    input("Incidence Angle", 0, kHalfPi, Angle, StartEnd, NoItem),
    input("Light Incidence", 0, kHalfPi, Angle, StartEnd, Light),
    input("Distance to Camera", 0, 10, Distance, Start, Camera),
    input("Distance to Object", 0, 10, Distance, Start, Object),
    input("X Distance to Object", 0, 10, Distance, Start, Object),
    input("Y Distance to Object", 0, 10, Distance, Start, Object),
    input("Z Distance to Object", 0, 10, Distance, Start, Object),
    input("Weight Map", -1, 1, Number, Start, VertexMap),
    input("Surface Thickness", 0, 1, Distance, Start, NoItem),
    input("Object X Axis", -kHalfPi, kHalfPi, Angle, StartEnd, Object),
    input("Object Y Axis", -kHalfPi, kHalfPi, Angle, StartEnd, Object),
    input("Object Z Axis", -kHalfPi, kHalfPi, Angle, StartEnd, Object),
    input("World X Axis", -kHalfPi, kHalfPi, Angle, StartEnd, NoItem),
    input("World Y Axis", -kHalfPi, kHalfPi, Angle, StartEnd, NoItem),
    input("World Z Axis", -kHalfPi, kHalfPi, Angle, StartEnd, NoItem),
    input("XY Distance to Object", 0, 10, Distance, Start, Object),
    input("YZ Distance to Object", 0, 10, Distance, Start, Object),
    input("ZX Distance to Object", 0, 10, Distance, Start, Object),
    input("Light Specular Incidence", 0, 1, Fraction, StartEnd, Light),
    input("Light Phong Incidence", 0, 1, Fraction, StartEnd, Light),
    input("Gradient Ambient", 0, 1, Fraction, Start, NoItem),
    input("Gradient Diffuse", 0, 1, Fraction, Start, NoItem),
    input("Gradient Specular", 0, 1, Fraction, Start, NoItem),
    input("Gradient Phong", 0, 1, Fraction, Start, NoItem),
    input("Ambient Occlusion (Preview)", 0, 1, Fraction, StartEnd, NoItem),
    input("Ambient Occlusion (Low)", 0, 1, Fraction, StartEnd, NoItem),
    input("Ambient Occlusion (Medium)", 0, 1, Fraction, StartEnd, NoItem),
    input("Ambient Occlusion (High)", 0, 1, Fraction, StartEnd, NoItem),
    input("Ambient Occlusion (Very High)", 0, 1, Fraction, StartEnd, NoItem),
    input("Half Occlusion (Preview)", 0, 1, Fraction, StartEnd, NoItem),
    input("Half Occlusion (Low)", 0, 1, Fraction, StartEnd, NoItem),
    input("Half Occlusion (Medium)", 0, 1, Fraction, StartEnd, NoItem),
    input("Half Occlusion (High)", 0, 1, Fraction, StartEnd, NoItem),
    input("Half Occlusion (Very High)", 0, 1, Fraction, StartEnd, NoItem),
    LWTxtrParamDesc{},
};

}  // namespace velmora
