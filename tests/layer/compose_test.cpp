// The layer's per-value arithmetic: compose modes, the clip window, vector operations.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "common/vecops.h"
#include "layer/compose.h"
#include "layer/instance.h"

namespace velmora {
namespace {

// Here a is the host's value, b the layer's and m the mask that moves from a towards the blend.
// MultiplyHalfMask: the blend is 0.6 * 0.2 = 0.12, and half way there from 0.6 is 0.36. The mode
// is a plain int so that rows can hold numbers outside the valid range.
struct ComposeCase {
    const char *name;
    int mode;
    double a, b, m, expected;
};
// GoogleTest finds this overload by argument type and prints the row's name in a failure instead
// of its raw bytes.
void PrintTo(const ComposeCase &c, std::ostream *os) { *os << c.name; }

// a = 0.3, b = 0.8 at m = 1 gives each mode's blend; the rest are the listed values and
// the two sides of every test a mode makes.
const ComposeCase kComposeCases[] = {
    {"MixBlend", 0, 0.3, 0.8, 1.0, 0.8},
    {"AddBlend", 1, 0.3, 0.8, 1.0, 1.1},
    {"SubtractBlend", 2, 0.3, 0.8, 1.0, -0.5},
    {"MultiplyBlend", 3, 0.3, 0.8, 1.0, 0.24},
    {"ScreenBlend", 4, 0.3, 0.8, 1.0, 0.86},
    {"OverlayBlend", 5, 0.3, 0.8, 1.0, 0.48},
    {"SoftlightBlend", 6, 0.3, 0.8, 1.0, 0.4486335345030996},
    {"HardlightBlend", 7, 0.3, 0.8, 1.0, 0.72},
    {"DodgeBlend", 8, 0.3, 0.8, 1.0, 1.0},
    {"BurnBlend", 9, 0.3, 0.8, 1.0, 0.125},
    {"LightenBlend", 10, 0.3, 0.8, 1.0, 0.8},
    {"DarkenBlend", 11, 0.3, 0.8, 1.0, 0.3},
    {"DifferenceBlend", 12, 0.3, 0.8, 1.0, 0.5},
    {"ExclusionBlend", 13, 0.3, 0.8, 1.0, 0.62},

    {"MixQuarterMask", 0, 0.4, 0.6, 0.25, 0.45},
    {"AddNotClamped", 1, 0.8, 0.7, 1.0, 1.5},
    {"SubtractNotClamped", 2, 0.2, 0.7, 1.0, -0.5},
    {"MultiplyHalfMask", 3, 0.6, 0.2, 0.5, 0.36},
    {"OverlayLowHost", 5, 0.3, 0.8, 1.0, 0.48},
    {"OverlayHighHost", 5, 0.7, 0.8, 1.0, 0.88},
    {"OverlayHostAtHalfGivesLayer", 5, 0.5, 0.8, 1.0, 0.8},
    {"OverlayJustBelowHalf", 5, 0.49, 0.8, 1.0, 2 * 0.49 * 0.8},
    {"OverlayJustAboveHalf", 5, 0.51, 0.8, 1.0, 1 - 2 * 0.49 * 0.2},
    {"OverlayTestsHostNotLayer", 5, 0.7, 0.2, 1.0, 1 - 2 * 0.3 * 0.8},
    {"HardlightTestsLayer", 7, 0.3, 0.8, 1.0, 0.72},
    {"HardlightJustBelowHalf", 7, 0.8, 0.49, 1.0, 2 * 0.8 * 0.49},
    {"HardlightJustAboveHalf", 7, 0.8, 0.51, 1.0, 1 - 2 * 0.2 * 0.49},
    {"SoftlightLayerHalfGivesHost", 6, 0.37, 0.5, 1.0, 0.37},
    {"SoftlightLayerJustBelowHalf", 6, 0.25, 0.49, 1.0, 0.25 - 0.02 * 0.1875},
    {"SoftlightLayerJustAboveHalf", 6, 0.25, 0.51, 1.0, 0.25 + 0.02 * 0.25},
    {"SoftlightSqrtBranch", 6, 0.25, 1.0, 1.0, 0.5},
    {"SoftlightLowBranch", 6, 0.1, 1.0, 1.0, 0.1 + 0.09 * 2.2},
    {"SoftlightKneeIsNotQuarter", 6, 0.2, 1.0, 1.0, 0.4472135954999579},
    {"SoftlightAtKneeTakesLowBranch", 6, 32.0 / 255.0, 1.0, 1.0, 0.34454464723221084},
    {"SoftlightJustAboveKnee", 6, 0.13, 1.0, 1.0, 0.13 + (std::sqrt(0.13) - 0.13)},
    {"DodgeSumOneDivides", 8, 0.5, 0.5, 1.0, 1.0},
    {"DodgeSumBelowOne", 8, 0.2, 0.7, 1.0, 0.2 / 0.3},
    {"DodgeBlackStaysBlack", 8, 0.0, 1.0, 1.0, 0.0},
    {"DodgeSumAboveOne", 8, 0.6, 0.6, 1.0, 1.0},
    {"DodgeNegativeHostFullLayer", 8, -0.2, 1.0, 1.0, 0.0},
    {"DodgeNegativeHostFullLayerHalfMask", 8, -0.2, 1.0, 0.5, -0.1},
    {"BurnSumOneDivides", 9, 0.5, 0.5, 1.0, 0.0},
    {"BurnZeroLayer", 9, 1.0, 0.0, 1.0, 1.0},
    {"BurnSumBelowOne", 9, 0.3, 0.5, 1.0, 0.0},
    {"BurnSumAboveOne", 9, 0.6, 0.6, 1.0, 1.0 - 0.4 / 0.6},
    {"LightenHostHigher", 10, 0.9, 0.2, 1.0, 0.9},
    {"DarkenHostLower", 11, 0.1, 0.2, 1.0, 0.1},
    {"DarkenLayerLower", 11, 0.9, 0.2, 1.0, 0.2},
    {"DifferenceNegative", 12, 0.2, 0.9, 1.0, 0.7},
    {"Mode14IsMix", 14, 0.4, 0.6, 0.25, 0.45},
    {"ModeMinusOneIsMix", -1, 0.4, 0.6, 0.25, 0.45},
};

class ComposeScalar : public testing::TestWithParam<ComposeCase> {};

TEST_P(ComposeScalar, GivesTheModesValue)
{
    const ComposeCase &c = GetParam();
    // The mask is applied after the blend's own limits. DodgeNegativeHostFullLayerHalfMask: the
    // blend of -0.2 is 0, so half the mask gives -0.1. The tolerance covers rounding in the
    // decimal constants.
    EXPECT_NEAR(composeScalar(c.a, c.b, c.m, c.mode), c.expected, 1e-12);
}

// Row names become test names, so they must be unique and hold only characters GoogleTest accepts
// there, such as letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, ComposeScalar, testing::ValuesIn(kComposeCases),
                         [](const testing::TestParamInfo<ComposeCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(ComposeScalarModes, ZeroMaskKeepsHostValueInEveryMode)
{
    // Includes a zero divisor for dodge and an out-of-range mode.
    for (int mode = -1; mode <= 14; ++mode) {
        // Compared exactly: at a mask of 0 the host's value has to come back without any rounding.
        EXPECT_EQ(composeScalar(0.3, 0.8, 0.0, mode), 0.3) << "mode " << mode;
        // With b = 1 the dodge divisor 1 - b is 0. An infinite blend multiplied by a zero mask
        // would be NaN, which equals nothing and would fail here.
        EXPECT_EQ(composeScalar(-0.2, 1.0, 0.0, mode), -0.2) << "mode " << mode;
    }
}

TEST(ComposeScalarModes, LightenAndDarkenReturnLayerWhenEqual)
{
    // -0 equals +0, so the sign of the blend shows which side was taken.
    EXPECT_FALSE(std::signbit(composeBlend(-0.0, 0.0, ModeLighten)));
    // On a tie neither side is smaller or larger, and both modes take the layer's value.
    EXPECT_FALSE(std::signbit(composeBlend(-0.0, 0.0, ModeDarken)));
    // The signs are swapped, so a result that is +0 whatever the input cannot pass both halves of
    // the test.
    EXPECT_TRUE(std::signbit(composeBlend(0.0, -0.0, ModeLighten)));
    EXPECT_TRUE(std::signbit(composeBlend(0.0, -0.0, ModeDarken)));
    // And through the mask: a host -0 under a layer +0 at full mask.
    EXPECT_FALSE(std::signbit(composeScalar(-0.0, 0.0, 1.0, ModeLighten)));
}

TEST(ComposeScalarModes, DodgeAndBurnStayFiniteWithinUnitRange)
{
    // Steps of 0.05 over the unit square. The ends are reached exactly, so the zero divisors are
    // included: a layer of 1 for dodge and a layer of 0 for burn, each also with a host of 0 and
    // of 1.
    for (int i = 0; i <= 20; ++i)
        for (int j = 0; j <= 20; ++j) {
            double a = i / 20.0, b = j / 20.0;
            double dodge = composeScalar(a, b, 1.0, ModeColorDodge);
            double burn = composeScalar(a, b, 1.0, ModeColorBurn);
            // The small margin allows for rounding in the division next to the limit.
            EXPECT_TRUE(std::isfinite(dodge) && dodge <= 1.0 + 1e-12) << a << " " << b;
            EXPECT_TRUE(std::isfinite(burn) && burn >= -1e-12) << a << " " << b;
        }
}

TEST(ComposeColor, ComposesEachComponentOnItsOwn)
{
    // One component has the host at full, one the layer and one both at half, so mixing up
    // components would change a product.
    Vec3 a{1.0, 0.0, 0.5}, b{0.0, 1.0, 0.5};
    Vec3 mul = composeColor(a, b, 1.0, ModeMultiply);
    EXPECT_DOUBLE_EQ(mul.x, 0.0);
    EXPECT_DOUBLE_EQ(mul.y, 0.0);
    EXPECT_DOUBLE_EQ(mul.z, 0.25);

    // Overlay tests each component's own host value: low, high and at the switch.
    Vec3 ov = composeColor(Vec3{0.3, 0.7, 0.5}, Vec3{0.8, 0.8, 0.8}, 1.0, ModeOverlay);
    // Low host: 2 * 0.3 * 0.8 = 0.48.
    EXPECT_NEAR(ov.x, 0.48, 1e-12);
    // High host: 1 - 2 * 0.3 * 0.2 = 0.88.
    EXPECT_NEAR(ov.y, 0.88, 1e-12);
    // At 0.5 both formulas give 0.8, so the switch makes no jump.
    EXPECT_NEAR(ov.z, 0.8, 1e-12);

    // Half a mask lands midway: 0.2 and 1.0 give 0.6, 0.4 and 0.0 give 0.2, and equal values stay
    // as they are.
    Vec3 half = composeColor(Vec3{0.2, 0.4, 0.6}, Vec3{1.0, 0.0, 0.6}, 0.5, ModeMix);
    EXPECT_NEAR(half.x, 0.6, 1e-12);
    EXPECT_NEAR(half.y, 0.2, 1e-12);
    EXPECT_NEAR(half.z, 0.6, 1e-12);
}

// The value v goes through a window whose ends a and b may come in either order.
struct ClipCase {
    const char *name;
    double v, a, b, expected;
};
void PrintTo(const ClipCase &c, std::ostream *os) { *os << c.name; }

// The value is limited to 0..1 before the window applies: 1.5 becomes 1, and in a window of 0 to 2
// that is 0.5, where the unlimited value would give 0.75. A window without width gives 0 even for
// a value above it, so nothing is divided by zero.
const ClipCase kClipCases[] = {
    {"InsideWindow", 0.4, 0.2, 0.6, 0.5},
    {"BelowWindow", 0.1, 0.2, 0.6, 0.0},
    {"AboveWindow", 0.9, 0.2, 0.6, 1.0},
    {"ReversedInside", 0.4, 0.6, 0.2, 0.5},
    {"ReversedBelow", 0.1, 0.6, 0.2, 0.0},
    {"ReversedAbove", 0.9, 0.6, 0.2, 1.0},
    {"AtLowEdge", 0.2, 0.2, 0.6, 0.0},
    {"AtHighEdge", 0.6, 0.2, 0.6, 1.0},
    {"ZeroWidth", 0.5, 0.3, 0.3, 0.0},
    {"ZeroWidthAtValue", 0.3, 0.3, 0.3, 0.0},
    {"ValueAboveOneClampedFirst", 1.5, 0.0, 2.0, 0.5},
    {"ValueBelowZeroClampedFirst", -1.0, -1.0, 1.0, 0.5},
    {"FullWindowIsIdentity", 0.37, 0.0, 1.0, 0.37},
};

class ClipRemap : public testing::TestWithParam<ClipCase> {};

TEST_P(ClipRemap, MapsThroughTheWindow)
{
    const ClipCase &c = GetParam();
    EXPECT_NEAR(clipRemap(c.v, c.a, c.b), c.expected, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClipRemap, testing::ValuesIn(kClipCases),
                         [](const testing::TestParamInfo<ClipCase> &info) {
                             return std::string(info.param.name);
                         });

// The tolerance hides the sign of a zero and tiny leftovers; tests that care about those compare
// the components directly.
void expectVec(const Vec3 &v, double x, double y, double z)
{
    EXPECT_NEAR(v.x, x, 1e-12);
    EXPECT_NEAR(v.y, y, 1e-12);
    EXPECT_NEAR(v.z, z, 1e-12);
}

TEST(VecOps, NormalizeChangesItsArgumentAndReturnsTheCopy)
{
    Vec3 v{3.0, 0.0, 4.0}, out{9.0, 9.0, 9.0};
    // The length is 5, so 3 and 4 become 0.6 and 0.8. The source is overwritten as well as the
    // output, and the returned reference is the output itself.
    Vec3 &r = vecNormalize(v, out);
    EXPECT_EQ(&r, &out);
    expectVec(v, 0.6, 0.0, 0.8);
    expectVec(out, 0.6, 0.0, 0.8);

    // The -0 has to come back as +0, which shows that a zero vector is written over and not merely
    // left alone.
    Vec3 zero{0.0, -0.0, 0.0};
    // Reset so that the zeros checked below must have been written by this call.
    out = Vec3{9.0, 9.0, 9.0};
    vecNormalize(zero, out);
    EXPECT_EQ(zero.x, 0.0);
    EXPECT_FALSE(std::signbit(zero.y));
    EXPECT_EQ(out.x, 0.0);
    EXPECT_EQ(out.y, 0.0);
    EXPECT_EQ(out.z, 0.0);
}

TEST(VecOps, NormalizedLeavesItsArgumentAndZeroStaysZero)
{
    Vec3 v{0.0, 2.0, 0.0};
    expectVec(vecNormalized(v), 0.0, 1.0, 0.0);
    expectVec(v, 0.0, 2.0, 0.0);
    Vec3 z = vecNormalized(Vec3{0.0, 0.0, 0.0});
    // Dividing by a zero length would give 0 / 0, which is NaN.
    EXPECT_FALSE(std::isnan(z.x) || std::isnan(z.y) || std::isnan(z.z));
    expectVec(z, 0.0, 0.0, 0.0);
    // A squared length that underflows makes the length exactly 0: no division.
    expectVec(vecNormalized(Vec3{1e-200, 0.0, 0.0}), 0.0, 0.0, 0.0);
}

// Floating-point addition depends on its order, so the results are compared exactly. Taking z and
// y first gives -1e16 + 1e16 = 0, and the 1 from x survives.
TEST(VecOps, DotAddsZThenYThenX)
{
    // Added x first, the 1 would be absorbed by 1e16.
    EXPECT_EQ(vecDot(Vec3{1.0, 1e16, -1e16}, Vec3{1.0, 1.0, 1.0}), 1.0);
    EXPECT_EQ(vecDot(Vec3{1.0, 2.0, 3.0}, Vec3{4.0, 5.0, 6.0}), 32.0);
}

TEST(VecOps, LengthCrossReflectAndMatrix)
{
    EXPECT_EQ(vecLength(Vec3{2.0, 3.0, 6.0}), 7.0);
    EXPECT_EQ(vecLength(Vec3{0.0, 0.0, 0.0}), 0.0);
    expectVec(vecCross(Vec3{1, 0, 0}, Vec3{0, 1, 0}), 0, 0, 1);
    // x is 2 * 6 - 3 * 5 = -3, y is 3 * 4 - 1 * 6 = 6 and z is 1 * 5 - 2 * 4 = -3.
    expectVec(vecCross(Vec3{1, 2, 3}, Vec3{4, 5, 6}), -3, 6, -3);

    const double h = std::sqrt(0.5);
    // Neither input has unit length, yet the result does: the normal's length of 2 must not scale
    // the reflection.
    expectVec(vecReflect(Vec3{1, -1, 0}, Vec3{0, 2, 0}), h, h, 0);
    // A zero normal leaves the direction unchanged apart from normalizing it.
    expectVec(vecReflect(Vec3{0, 0, 5}, Vec3{0, 0, 0}), 0, 0, 1);
    expectVec(vecReflect(Vec3{0, 0, 0}, Vec3{0, 1, 0}), 0, 0, 0);

    const double m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The nine values are stored row by row, so the x axis picks out the first column, 1, 4, 7.
    // Column storage would give 1, 2, 3.
    expectVec(matMulVec(m, Vec3{1, 0, 0}), 1, 4, 7);
    expectVec(matMulVec(m, Vec3{1, 1, 1}), 6, 15, 24);
}

}  // namespace
}  // namespace velmora
