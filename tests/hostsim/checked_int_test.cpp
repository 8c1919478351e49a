// The host's one conversion from floating point to integers, at the values a plain cast
// leaves undefined.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "model/checked_int.h"

namespace {

using hostsim::clampToInt;
// Feeds clampToInt the doubles at and around the limits of several integer types and compares the
// results with exact integers. NaN must give zero, values out of range the nearest limit, and the
// rest must lose their fraction toward zero. The first test covers int through a table, the second
// narrower, wider and unsigned types.
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::nan("");

// Inputs with a fraction just past a limit, such as 2147483647.9, truncate to the limit itself, so
// clamping and truncation must agree there.
TEST(CheckedInt, IntAtNanInfinitiesAndLimits)
{
    constexpr int lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
    struct Case {
        double in;
        int out;
    } cases[] = {
        {kNan, 0},
        {-kNan, 0},
        {kInf, hi},
        {-kInf, lo},
        {2147483647.0, hi},
        {2147483647.9, hi},
        {2147483648.0, hi},
        {1e300, hi},
        {-2147483648.0, lo},
        {-2147483648.9, lo},
        {-2147483649.0, lo},
        {-1e300, lo},
        {0.0, 0},
        {-0.0, 0},
        {2.9, 2},
        {-2.9, -2},
        {std::numeric_limits<double>::denorm_min(), 0},
    };
    for (const Case &c : cases) EXPECT_EQ(clampToInt(c.in), c.out) << c.in;
}

TEST(CheckedInt, OtherTypesAtTheirLimits)
{
    // Unsigned: everything below zero is zero.
    EXPECT_EQ(clampToInt<std::uint8_t>(kNan), 0);
    EXPECT_EQ(clampToInt<std::uint8_t>(-kInf), 0);
    EXPECT_EQ(clampToInt<std::uint8_t>(-0.5), 0);
    EXPECT_EQ(clampToInt<std::uint8_t>(-300.0), 0);
    // Above the limit as a double, yet truncation already brings 255.5 to 255; 256.0 is the first
    // value that needs the clamp.
    EXPECT_EQ(clampToInt<std::uint8_t>(255.5), 255);
    EXPECT_EQ(clampToInt<std::uint8_t>(256.0), 255);
    EXPECT_EQ(clampToInt<std::uint8_t>(kInf), 255);
    EXPECT_EQ(clampToInt<std::uint8_t>(127.5), 127);
    // 64 bits: the highest values are not doubles; 2^63 and 2^64 are the first past them.
    constexpr auto lo64 = std::numeric_limits<std::int64_t>::min();
    constexpr auto hi64 = std::numeric_limits<std::int64_t>::max();
    // The highest int64 rounds up to 2^63 when made a double, so a test for "greater than the
    // limit" would let this input through to the cast.
    EXPECT_EQ(clampToInt<std::int64_t>(9223372036854775808.0), hi64);
    EXPECT_EQ(clampToInt<std::int64_t>(9223372036854774784.0),
              9223372036854774784LL);  // the last double below
    EXPECT_EQ(clampToInt<std::int64_t>(-9223372036854775808.0), lo64);
    EXPECT_EQ(clampToInt<std::int64_t>(-1e19), lo64);
    EXPECT_EQ(clampToInt<std::int64_t>(kNan), 0);
    EXPECT_EQ(clampToInt<std::uint64_t>(18446744073709551616.0),
              std::numeric_limits<std::uint64_t>::max());
    // Doubles just below 2^64 lie 2048 apart, so this is 2^64 - 2048 and must come through
    // unchanged.
    EXPECT_EQ(clampToInt<std::uint64_t>(18446744073709549568.0), 18446744073709549568ULL);
    EXPECT_EQ(clampToInt<std::uint64_t>(-1.0), 0u);
    // The width of long differs between platforms, so the limits are asked for by type.
    EXPECT_EQ(clampToInt<long>(-kInf), std::numeric_limits<long>::min());
    EXPECT_EQ(clampToInt<long>(kInf), std::numeric_limits<long>::max());
    // Usable where a constant is needed.
    static_assert(clampToInt<short>(1e9) == std::numeric_limits<short>::max());
}

}  // namespace
