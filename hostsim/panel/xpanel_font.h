// A small bitmap font for the panel pictures: 5 pixels wide, 7 above the
// baseline and 2 below it for descenders, printable ASCII.
#pragma once

#include <cstdint>

namespace hostsim {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 9;

// The nine rows of the glyph, bit 4 the leftmost column; a box for characters outside
// printable ASCII.
const std::uint8_t *glyph(char c);

}  // namespace hostsim
