// Numbers on a command line: decimal, whole, nothing before or after, within range.
#pragma once

#include <charconv>
#include <string>

namespace preview {

// False for anything but a plain decimal integer within [lo, hi] ("+1", " 1", "1x",
// "0x10" and out-of-range values are all refused, never wrapped or cut).
inline bool parseWhole(const std::string &text, long long lo, long long hi, long long &out)
{
    if (text.empty()) return false;
    const char *first = text.data(), *last = first + text.size();
    long long v = 0;
    auto r = std::from_chars(first, last, v, 10);
    if (r.ec != std::errc() || r.ptr != last || v < lo || v > hi) return false;
    out = v;
    return true;
}

// "WxH" with both sides whole numbers within [1, max].
inline bool parseSize(const std::string &text, int max, int &w, int &h)
{
    auto x = text.find('x');
    if (x == std::string::npos) return false;
    long long a, b;
    if (!parseWhole(text.substr(0, x), 1, max, a) || !parseWhole(text.substr(x + 1), 1, max, b)) return false;
    w = static_cast<int>(a);
    h = static_cast<int>(b);
    return true;
}

}  // namespace preview
