/*
 * Computes procedural texture patterns as a brightness at a point, from a table of kinds with
 * their parameter names and defaults. proceduralIntensity picks the formula by kind and reads its
 * settings from k in the order the table lists them. The irregular patterns build on fractal,
 * which sums octaves of gradientNoise, which in turn takes its gradients from hash3. No state is
 * kept between calls, so the same input gives the same result.
 */
#include "model/procedurals.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace hostsim {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Not a number fails both comparisons and comes back unchanged.
double clamp01(double x) { return x < 0 ? 0.0 : x > 1 ? 1.0 : x; }
// Floor rather than truncation keeps the result from going negative: -0.25 gives 0.75, so cells
// repeat evenly across zero.
double fract(double x) { return x - std::floor(x); }

// A fixed hash of a lattice point: the same pattern in every run and on every machine.
std::uint32_t hash3(long long x, long long y, long long z)
{
    // The casts wrap modulo 2^32, which is well defined for negative coordinates too.
    std::uint32_t h = static_cast<std::uint32_t>(x) * 0x8da6b343u ^
                      static_cast<std::uint32_t>(y) * 0xd8163841u ^
                      static_cast<std::uint32_t>(z) * 0xcb1ab31fu;
    // The shifts fold high bits into the low ones, which matter most to callers that take a small
    // remainder.
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ (h >> 15);
}

// A lattice point's gradient: one of the twelve edge directions of a cube.
double grad(std::uint32_t h, double x, double y, double z)
{
    // Each case is the dot product of an edge direction with the offset (x, y, z), written out
    // without multiplications.
    switch (h % 12) {
        case 0:
            return x + y;
        case 1:
            return -x + y;
        case 2:
            return x - y;
        case 3:
            return -x - y;
        case 4:
            return x + z;
        case 5:
            return -x + z;
        case 6:
            return x - z;
        case 7:
            return -x - z;
        case 8:
            return y + z;
        case 9:
            return -y + z;
        case 10:
            return y - z;
        default:
            return -y - z;
    }
}

// Runs from 0 to 1 with zero first and second derivatives at both ends, so neighbouring noise
// cells join without visible creases; fade(0.5) is 0.5.
double fade(double t) { return t * t * t * (t * (t * 6 - 15) + 10); }
double lerp(double a, double b, double t) { return a + (b - a) * t; }

// Octaves of noise, each twice the frequency and `power` the weight of the one before,
// summed (absolute values for turbulence) and scaled back to about [-1, 1] ([0, 1]).
double fractal(const double q[3], int octaves, double power, bool absolute)
{
    double sum = 0, weight = 1, total = 0, f = 1;
    for (int i = 0; i < octaves; ++i) {
        double p[3] = {q[0] * f, q[1] * f, q[2] * f};
        double n = gradientNoise(p);
        sum += weight * (absolute ? std::fabs(n) : n);
        total += weight;
        weight *= power;
        f *= 2;
    }
    // Dividing by the summed weights keeps the range independent of the octave count: three
    // octaves at power 0.5 weigh 1 + 0.5 + 0.25 = 1.75. The test avoids a division by zero when a
    // negative power cancels the weights.
    return total > 0 ? sum / total : 0.0;
}

// A count parameter as a whole number within [1, most]; not a number is 1.
int countOf(double v, int most) { return v >= most ? most : v >= 1 ? static_cast<int>(v) : 1; }

// Stretches values about 0.5, which stays fixed: contrast 0 changes nothing within [0, 1], and
// contrast 1 takes 0.7 to 0.9.
double withContrast(double v, double contrast) { return clamp01(0.5 + (v - 0.5) * (1 + contrast)); }

// The distance from q to the middle of its cell, in cells.
double toCellMiddle(const double q[3])
{
    double d2 = 0;
    for (int i = 0; i < 3; ++i) {
        double d = fract(q[i]) - 0.5;
        d2 += d * d;
    }
    return std::sqrt(d2);
}

// A sharp band where v is near a whole number: 1 on it, falling off with `sharpness`.
double band(double v, double sharpness)
{
    // The absolute value makes the cosine repeat at every whole number instead of every second
    // one. With sharpness 4, v = 0.25 gives 0.25; sharpness 0 or less gives 1 nearly everywhere.
    double c = std::fabs(std::cos(v * kTwoPi / 2));
    return std::pow(c, std::max(sharpness, 0.0));
}

}  // namespace

// The order of names and defaults in a row is the order of k in proceduralIntensity: Marble's vein
// spacing is k[2] there. Reordering them changes what the formulas read. The first row also serves
// as proceduralRow's fallback.
const ProceduralRow kProcedurals[] = {
    {Procedural::Checkerboard, "Checkerboard", true, {}, {}, {}},
    {Procedural::Grid, "Grid", true, {"Line Thickness"}, {0.1}, {}},
    {Procedural::Dots, "Dots", true, {"Dot Diameter", "Fuzzy Edge Width"}, {0.5, 0.0}, {}},
    {Procedural::Value, "Value", true, {}, {}, {}},
    {Procedural::FractalNoise,
     "Fractal Noise",
     false,
     {"Frequencies", "Contrast", "Small Power"},
     {3, 0, 0.5},
     {true}},
    {Procedural::Turbulence,
     "Turbulence",
     false,
     {"Frequencies", "Contrast", "Small Power"},
     {3, 0, 0.5},
     {true}},
    {Procedural::FractalBumps, "Fractal Bumps", false, {"Frequencies"}, {3}, {true}},
    {Procedural::Marble,
     "Marble",
     false,
     {"Frequencies", "Turbulence", "Vein Spacing", "Vein Sharpness"},
     {3, 0.5, 0.5, 4},
     {true}},
    {Procedural::Wood,
     "Wood",
     false,
     {"Frequencies", "Turbulence", "Ring Spacing", "Ring Sharpness"},
     {3, 0.5, 0.25, 4},
     {true}},
    {Procedural::Ripples,
     "Ripples",
     false,
     {"Wave Sources", "Wavelength", "Wave Speed"},
     {1, 0.5, 0.01},
     {true}},
    {Procedural::Underwater,
     "Underwater",
     false,
     {"Wave Sources", "Wavelength", "Wave Speed", "Band Sharpness"},
     {3, 0.5, 0.01, 4},
     {true}},
    {Procedural::Crumple, "Crumple", false, {"Frequencies", "Small Power"}, {3, 0.5}, {true}},
    {Procedural::BumpArray,
     "Bump Array",
     false,
     {"Radius", "Spacing", "Bump Strength"},
     {0.5, 1, 1},
     {}},
    {Procedural::Crust,
     "Crust",
     false,
     {"Coverage", "Ledge Level", "Ledge Width", "Bump Strength"},
     {0.5, 0, 0.5, 1},
     {}},
    {Procedural::Veins,
     "Veins",
     false,
     {"Coverage", "Ledge Level", "Ledge Width", "Bump Strength"},
     {0.5, 0, 0.5, 1},
     {}},
};
const int kProceduralCount = sizeof kProcedurals / sizeof kProcedurals[0];

const ProceduralRow *proceduralNamed(const std::string &name)
{
    for (const ProceduralRow &r : kProcedurals)
        if (name == r.name) return &r;
    return nullptr;
}

const ProceduralRow &proceduralRow(Procedural kind)
{
    for (const ProceduralRow &r : kProcedurals)
        if (r.kind == kind) return r;
    return kProcedurals[0];
}

double gradientNoise(const double p[3])
{
    const double fx = std::floor(p[0]), fy = std::floor(p[1]), fz = std::floor(p[2]);
    // The sum is not finite if any term is not. The 1e15 limit keeps the conversion to long long
    // in range and leaves doubles enough precision for a fraction within the cell.
    if (!std::isfinite(fx + fy + fz) || std::fabs(fx) > 1e15 || std::fabs(fy) > 1e15 ||
        std::fabs(fz) > 1e15)
        return 0.0;
    const long long x = static_cast<long long>(fx), y = static_cast<long long>(fy),
                    z = static_cast<long long>(fz);
    const double dx = p[0] - fx, dy = p[1] - fy, dz = p[2] - fz;
    const double u = fade(dx), v = fade(dy), w = fade(dz);
    // Each corner's value is its gradient dotted with the offset from that corner to p, hence dx -
    // i. At a lattice point the nearest corner's offset is zero and takes all the weight, so the
    // noise there is 0.
    double c[2][2][2];
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 2; ++k)
                c[i][j][k] = grad(hash3(x + i, y + j, z + k), dx - i, dy - j, dz - k);
    // a blends the four corners at z and b the four at z + 1, across x first and then y; w then
    // blends the two.
    const double a = lerp(lerp(c[0][0][0], c[1][0][0], u), lerp(c[0][1][0], c[1][1][0], u), v);
    const double b = lerp(lerp(c[0][0][1], c[1][0][1], u), lerp(c[0][1][1], c[1][1][1], u), v);
    return lerp(a, b, w);
}

double proceduralIntensity(Procedural kind, const double k[kProceduralParams], int axis,
                           const double q[3])
{
    if (kind == Procedural::Checkerboard) {
        // The cells' parity in floating point: no position overflows an integer; a cell
        // too far out to tell (or not finite) counts as even.
        double odd = 0;
        for (int i = 0; i < 3; ++i) {
            double cell = std::floor(q[i]);
            // fmod keeps the sign, so cell -3 gives -1 and needs the absolute value to count as
            // odd. Cells (0, 1, 2) sum to 1 and give 1.0.
            if (std::isfinite(cell)) odd += std::fabs(std::fmod(cell, 2.0));
        }
        return std::fmod(odd, 2.0) == 1.0 ? 1.0 : 0.0;
    }
    if (!std::isfinite(q[0]) || !std::isfinite(q[1]) || !std::isfinite(q[2])) return 0.0;
    // The axis indexes q below, so one out of range falls back to the first.
    if (axis < 0 || axis > 2) axis = 0;
    switch (kind) {
        case Procedural::Checkerboard:  // drawn above, before the finite check
            return 0.0;
        case Procedural::Grid: {
            // A three-dimensional grid of lines: the cells' edges, where two of the
            // coordinates are within half the thickness of a cell wall.
            const double half = k[0] / 2;
            int near = 0;
            for (int i = 0; i < 3; ++i) {
                double f = fract(q[i]);
                if (f < half || 1 - f < half) ++near;
            }
            // Near one wall only is a face, not an edge. With thickness 0.1, (0.02, 0.97, 0.5) is
            // near two walls and is drawn.
            return near >= 2 ? 1.0 : 0.0;
        }
        case Procedural::Dots: {
            // A dot in the middle of each cell, its edge fading inward over the fuzzy width.
            const double r = toCellMiddle(q), radius = k[0] / 2, fuzzy = k[1];
            // With diameter 0.5 and fuzzy width 0.1, distance 0.15 gives 1, 0.2 gives 0.5 and 0.25
            // gives 0. A width of 0 takes the hard edge below, avoiding the division.
            if (fuzzy > 0) return clamp01((radius - r) / fuzzy);
            return r <= radius ? 1.0 : 0.0;
        }
        case Procedural::Value:
            return 1.0;
        case Procedural::FractalNoise:
            // Signed noise is moved from about [-1, 1] to [0, 1] before contrast is applied.
            return withContrast(0.5 + 0.5 * fractal(q, countOf(k[0], 16), k[2], false), k[1]);
        case Procedural::Turbulence:
            // The gain of 1.6 brightens the sum, which saturates from 0.625 up; it is clamped
            // first so that contrast works on [0, 1].
            return withContrast(clamp01(1.6 * fractal(q, countOf(k[0], 16), k[2], true)), k[1]);
        case Procedural::FractalBumps:
            return clamp01(0.5 + 0.5 * fractal(q, countOf(k[0], 16), 0.5, false));
        case Procedural::Marble: {
            const double spacing = k[2] > 0 ? k[2] : 1;
            // Veins lie across the chosen axis, one per spacing. The noise is added in units of
            // spacing, so turbulence 0.5 shifts a vein by about half a spacing at most.
            const double v = q[axis] / spacing + k[1] * fractal(q, countOf(k[0], 16), 0.5, false);
            return band(v, k[3]);
        }
        case Procedural::Wood: {
            // Rings depend on the distance from the axis line, so the coordinate along it is
            // skipped. For axis 2, (0.3, 0.4, 9) is 0.5 away: two spacings of 0.25, on a ring when
            // turbulence is 0.
            double r2 = 0;
            for (int i = 0; i < 3; ++i)
                if (i != axis) r2 += q[i] * q[i];
            const double spacing = k[2] > 0 ? k[2] : 1;
            const double v =
                std::sqrt(r2) / spacing + k[1] * fractal(q, countOf(k[0], 16), 0.5, false);
            return band(v, k[3]);
        }
        case Procedural::Ripples:
        case Procedural::Underwater: {
            // Circular waves from sources laid by the fixed hash inside the unit cell.
            const int sources = countOf(k[0], 16);
            const double wavelength = k[1] > 0 ? k[1] : 1;
            double sum = 0;
            for (int s = 0; s < sources; ++s) {
                double d2 = 0;
                for (int i = 0; i < 3; ++i) {
                    // The first source sits at the origin and the others at hashed offsets in
                    // [-0.5, 0.5) on each axis, so adding a source leaves the earlier ones in
                    // place.
                    const double c = s == 0 ? 0.0 : (hash3(s, i, 7) % 1024) / 1024.0 - 0.5;
                    d2 += (q[i] - c) * (q[i] - c);
                }
                sum += std::cos(std::sqrt(d2) / wavelength * kTwoPi);
            }
            // Dividing by the source count keeps the sum of cosines within [0, 1] after the shift.
            const double v = 0.5 + 0.5 * sum / sources;
            // Half the sharpness is used because, for one source, v is already a squared cosine;
            // sharpness 4 squares v.
            return kind == Procedural::Ripples ? v : std::pow(v, std::max(k[3], 0.0) / 2);
        }
        case Procedural::Crumple:
            // Turbulence inverted: brightest where the noise is near zero, and black once the sum
            // reaches 0.625. The octave weight is k[1] here, not k[2].
            return clamp01(1 - 1.6 * fractal(q, countOf(k[0], 16), k[1], true));
        case Procedural::BumpArray: {
            const double spacing = k[1] > 0 ? k[1] : 1;
            const double cell[3] = {q[0] / spacing, q[1] / spacing, q[2] / spacing};
            // The distance is measured in cells and scaled back, so the radius is in the same
            // units as q whatever the spacing.
            const double r = toCellMiddle(cell) * spacing, radius = k[0] / 2;
            // A hemisphere's height: with radius 0.25, r = 0.15 gives sqrt(1 - 0.36) = 0.8.
            return r < radius && radius > 0 ? std::sqrt(1 - (r / radius) * (r / radius)) : 0.0;
        }
        case Procedural::Crust:
        case Procedural::Veins: {
            // Crust is high at the noise's peaks, Veins where the noise passes through zero, which
            // traces thin lines.
            double n = kind == Procedural::Crust ? 0.5 + 0.5 * fractal(q, 4, 0.5, false)
                                                 : 1 - std::fabs(fractal(q, 4, 0.5, false));
            const double edge = 1 - k[0];
            // More coverage lowers the edge. Coverage 0.5 and ledge width 0.5 give edge 0.5 and
            // width 0.1, so n = 0.55 yields 0.5. The small minimum prevents a division by zero.
            const double width = std::max(k[2], 1e-6) * 0.2;
            return clamp01((n - edge) / width);
        }
    }
    // Reached only by a kind that has no case above.
    return 0.0;
}

}  // namespace hostsim
