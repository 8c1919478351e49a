/*
 * Builds the table of input descriptors that gradientContext registers with the host. The rows
 * carry a number beside each descriptor, a compile-time check compares those numbers with the
 * rows' places, and descriptors() then copies the descriptors alone into the exported array. That
 * array is one longer than the rows, and the null name of its last element ends the registration
 * loop. A new input therefore needs an enumerator and a row at the same place in both lists.
 */
#include "gradient/catalogue.h"

#include <array>

namespace velmora {

namespace {

// The host's codes, passed on as they are.
constexpr int Fraction = LWIPT_FLOAT, Distance = LWIPT_DISTANCE, Number = LWIPT_PERCENT,
              Angle = LWIPT_ANGLE;
// Start is for inputs whose upper end is only nominal, such as the distances; StartEnd is for
// those with a closed range, such as the angles.
constexpr int Start = LWGF_FIXED_START, StartEnd = LWGF_FIXED_START | LWGF_FIXED_END;
constexpr int NoItem = LWGI_NONE, Object = LWGI_OBJECT, Light = LWGI_LIGHT, Camera = LWGI_CAMERA,
              VertexMap = LWGI_VMAP;

// The host declares the name writable; it only reads it, and keeps its own copy.
constexpr LWTxtrParamDesc input(const char *name, double start, double end, int type, int flags,
                                int itemType)
{
    // Nothing is picked at registration, so itemID starts null, which pickedItem, weightMap and
    // pickedLightIncidence all read as no pick.
    return LWTxtrParamDesc{
        const_cast<char *>(name), start, end, type, flags, itemType, nullptr, nullptr};
}

// One input: its number, by which the host asks for it and which is its place in the
// order of registration, then its name, nominal range, unit, fixed ends and the item it
// may pick.
struct InputRow {
    // Serves only the check below: descriptors() drops it, so the host goes by the row's position
    // alone.
    int number;
    LWTxtrParamDesc desc;
};

constexpr InputRow row(int number, const char *name, double start, double end, int type, int flags,
                       int itemType)
{
    return {number, input(name, start, end, type, flags, itemType)};
}

// The middle occlusion qualities have no enumerators and are written as offsets from Preview.
// InAmbientOcclusionPreview is 27, so Low is 28, Medium 29, High 30 and Very High 31; the half
// occlusion rows follow at 32 to 36.
constexpr InputRow kInputRows[] = {
    row(InBump, "Bump", 0, 1, Fraction, Start, NoItem),
    row(InSlope, "Slope", 0, 1, Fraction, StartEnd, NoItem),
    row(InIncidenceAngle, "Incidence Angle", 0, kHalfPi, Angle, StartEnd, NoItem),
    row(InLightIncidence, "Light Incidence", 0, kHalfPi, Angle, StartEnd, Light),
    row(InDistanceToCamera, "Distance to Camera", 0, 10, Distance, Start, Camera),
    row(InDistanceToObject, "Distance to Object", 0, 10, Distance, Start, Object),
    row(InXDistanceToObject, "X Distance to Object", 0, 10, Distance, Start, Object),
    row(InYDistanceToObject, "Y Distance to Object", 0, 10, Distance, Start, Object),
    row(InZDistanceToObject, "Z Distance to Object", 0, 10, Distance, Start, Object),
    row(InWeightMap, "Weight Map", -1, 1, Number, Start, VertexMap),
    row(InSurfaceThickness, "Surface Thickness", 0, 1, Distance, Start, NoItem),
    row(InObjectXAxis, "Object X Axis", -kHalfPi, kHalfPi, Angle, StartEnd, Object),
    row(InObjectYAxis, "Object Y Axis", -kHalfPi, kHalfPi, Angle, StartEnd, Object),
    row(InObjectZAxis, "Object Z Axis", -kHalfPi, kHalfPi, Angle, StartEnd, Object),
    row(InWorldXAxis, "World X Axis", -kHalfPi, kHalfPi, Angle, StartEnd, NoItem),
    row(InWorldYAxis, "World Y Axis", -kHalfPi, kHalfPi, Angle, StartEnd, NoItem),
    row(InWorldZAxis, "World Z Axis", -kHalfPi, kHalfPi, Angle, StartEnd, NoItem),
    row(InXYDistanceToObject, "XY Distance to Object", 0, 10, Distance, Start, Object),
    row(InYZDistanceToObject, "YZ Distance to Object", 0, 10, Distance, Start, Object),
    row(InZXDistanceToObject, "ZX Distance to Object", 0, 10, Distance, Start, Object),
    row(InLightSpecularIncidence, "Light Specular Incidence", 0, 1, Fraction, StartEnd, Light),
    row(InLightPhongIncidence, "Light Phong Incidence", 0, 1, Fraction, StartEnd, Light),
    row(InGradientAmbient, "Gradient Ambient", 0, 1, Fraction, Start, NoItem),
    row(InGradientDiffuse, "Gradient Diffuse", 0, 1, Fraction, Start, NoItem),
    row(InGradientSpecular, "Gradient Specular", 0, 1, Fraction, Start, NoItem),
    row(InGradientPhong, "Gradient Phong", 0, 1, Fraction, Start, NoItem),
    row(InAmbientOcclusionPreview, "Ambient Occlusion (Preview)", 0, 1, Fraction, StartEnd, NoItem),
    row(InAmbientOcclusionPreview + 1, "Ambient Occlusion (Low)", 0, 1, Fraction, StartEnd, NoItem),
    row(InAmbientOcclusionPreview + 2, "Ambient Occlusion (Medium)", 0, 1, Fraction, StartEnd,
        NoItem),
    row(InAmbientOcclusionPreview + 3, "Ambient Occlusion (High)", 0, 1, Fraction, StartEnd,
        NoItem),
    row(InAmbientOcclusionVeryHigh, "Ambient Occlusion (Very High)", 0, 1, Fraction, StartEnd,
        NoItem),
    row(InHalfOcclusionPreview, "Half Occlusion (Preview)", 0, 1, Fraction, StartEnd, NoItem),
    row(InHalfOcclusionPreview + 1, "Half Occlusion (Low)", 0, 1, Fraction, StartEnd, NoItem),
    row(InHalfOcclusionPreview + 2, "Half Occlusion (Medium)", 0, 1, Fraction, StartEnd, NoItem),
    row(InHalfOcclusionPreview + 3, "Half Occlusion (High)", 0, 1, Fraction, StartEnd, NoItem),
    row(InHalfOcclusionVeryHigh, "Half Occlusion (Very High)", 0, 1, Fraction, StartEnd, NoItem),
};

// Row i must carry number i + 1, so a swapped, repeated or skipped row fails at the first wrong
// place.
constexpr bool inputRowsAtTheirNumbers()
{
    // Counted from the array itself, so the loop stays within the rows that exist even when some
    // are missing.
    constexpr int n = sizeof kInputRows / sizeof kInputRows[0];
    for (int i = 0; i < n; ++i)
        if (kInputRows[i].number != i + 1) return false;
    // Catches rows missing at the end, which the loop cannot see: 35 rows in order pass it, but 35
    // is not 36.
    return n == kGradientInputCount;
}
static_assert(inputRowsAtTheirNumbers(),
              "each gradient input's row sits at its own number, and every number has one");

constexpr std::array<LWTxtrParamDesc, kGradientInputCount + 1> descriptors()
{
    // The empty braces zero every record, including the last one, which the loop leaves alone.
    std::array<LWTxtrParamDesc, kGradientInputCount + 1> t{};
    for (int i = 0; i < kGradientInputCount; ++i) t[i] = kInputRows[i].desc;
    return t;  // the last record's name is null
}

}  // namespace

// A const at namespace scope is private to its source file unless declared extern first; the
// declaration in the included header is what lets context.cpp link to this one.
const std::array<LWTxtrParamDesc, kGradientInputCount + 1> gradientInputs = descriptors();

}  // namespace velmora
