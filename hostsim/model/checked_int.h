// Floating point to integer without undefined behaviour: a plain cast of NaN, of an
// infinity or of a value past the integer's range is undefined, and such values reach the
// host from files, panels and arithmetic that overflows. Every such conversion in the
// host and the tools goes through clampToInt.
#pragma once

#include <cmath>
#include <limits>
#include <type_traits>

namespace hostsim {

// Towards zero as a cast does; NaN gives 0; below the type's range (-inf included) its
// lowest value, above it (+inf included) its highest.
template <class Int = int>
constexpr Int clampToInt(double v)
{
    static_assert(std::is_integral_v<Int>, "clampToInt converts to an integer type");
    using Limits = std::numeric_limits<Int>;
    if (v != v) return 0;
    // The bounds as doubles: lowest is a power of two (or 0), so exact; highest + 1 is a
    // power of two too, exact where highest itself would round up.
    constexpr double lo = static_cast<double>(Limits::lowest());
    constexpr double hiPlusOne = (static_cast<double>(Limits::max() / 2 + 1)) * 2.0;
    if (v <= lo) return Limits::lowest();
    if (v >= hiPlusOne) return Limits::max();
    return static_cast<Int>(v);
}

}  // namespace hostsim
