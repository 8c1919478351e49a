#include "gradient/catalogue.h"

namespace velmora {

namespace {

// The host's codes, passed on unchanged. Unit: 2 a fraction, 3 a distance, 4 a plain
// number, 5 an angle. Flags: 4 the start is fixed, 12 start and end are. Pickable item:
// -1 none, 0 object, 1 light, 2 camera, 4 vertex map.
constexpr int Fraction = 2, Distance = 3, Number = 4, Angle = 5;
constexpr int Start = 4, StartEnd = 12;
constexpr int NoItem = -1, Object = 0, Light = 1, Camera = 2, VertexMap = 4;

constexpr LWTxtrParamDesc input(const char *name, double start, double end, int type,
                                int flags, int itemType)
{
    return LWTxtrParamDesc{name, start, end, type, flags, itemType, nullptr, nullptr};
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
