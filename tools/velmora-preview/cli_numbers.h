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

// A plain decimal number within [lo, hi] ("1.5", "-3", "2e1"); nothing before or after
// it, nothing a double cannot hold.
inline bool parseDecimal(const std::string &text, double lo, double hi, double &out)
{
    if (text.empty()) return false;
    const char *first = text.data(), *last = first + text.size();
    double v = 0;
    auto r = std::from_chars(first, last, v, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != last || !(v >= lo && v <= hi)) return false;
    out = v;
    return true;
}

// "WxH" with both sides whole numbers within [1, max].
inline bool parseSize(const std::string &text, int max, int &w, int &h)
{
    auto x = text.find('x');
    if (x == std::string::npos) return false;
    long long a, b;
    if (!parseWhole(text.substr(0, x), 1, max, a) || !parseWhole(text.substr(x + 1), 1, max, b))
        return false;
    w = static_cast<int>(a);
    h = static_cast<int>(b);
    return true;
}

// "A-B" or "A-B:STEP": frames A to B (A <= B, either may be negative) every STEP.
struct FrameRange {
    int first = 0;
    int last = 0;
    int step = 1;
};
inline bool parseFrameRange(const std::string &text, int limit, FrameRange &out)
{
    std::string range = text, step = "1";
    auto colon = text.find(':');
    if (colon != std::string::npos) {
        range = text.substr(0, colon);
        step = text.substr(colon + 1);
    }
    auto dash = range.find('-', 1);  // a first frame may itself be negative
    if (dash == std::string::npos) return false;
    long long a, b, s;
    if (!parseWhole(range.substr(0, dash), -limit, limit, a) ||
        !parseWhole(range.substr(dash + 1), -limit, limit, b) ||
        !parseWhole(step, 1, 2LL * limit, s) || a > b)
        return false;
    out = {static_cast<int>(a), static_cast<int>(b), static_cast<int>(s)};
    return true;
}

// A file name for one frame of a sequence: a "%d" or "%0Nd" in the name (N up to 9; "%%"
// for a percent sign) takes the frame number; a name without one takes ".%04d" before
// its extension. False for a name with any other "%" directive.
inline bool frameFileName(const std::string &pattern, int frame, std::string &out)
{
    std::string name;
    bool placed = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            name += pattern[i];
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            name += '%';
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        int width = 0;
        if (j + 1 < pattern.size() && pattern[j] == '0' && pattern[j + 1] >= '1' &&
            pattern[j + 1] <= '9') {
            width = pattern[j + 1] - '0';
            j += 2;
        }
        if (placed || j >= pattern.size() || pattern[j] != 'd') return false;
        std::string digits = std::to_string(frame < 0 ? -static_cast<long long>(frame) : frame);
        if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), '0');
        name += (frame < 0 ? "-" : "") + digits;
        placed = true;
        i = j;
    }
    if (!placed) {
        auto dot = name.rfind('.');
        auto slash = name.find_last_of('/');
        std::string mark;
        frameFileName(".%04d", frame, mark);
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
            name.insert(dot, mark);
        else
            name += mark;
    }
    out = name;
    return true;
}

}  // namespace preview
