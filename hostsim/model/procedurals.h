// The host's procedural textures by name: a pattern intensity in [0, 1] at a point in
// the layer's frame, which blends the channel toward the layer's value.
//
// Checkerboard, Grid, Dots and Value are drawn exactly, in cells of the layer's size
// laid from its centre. The noise-based ones are this host's own approximations, built
// on one gradient noise: the same name gives a pattern of the same kind and parameters,
// not the same pixels.
#pragma once

#include <string>

namespace hostsim {

enum class Procedural : int {
    Checkerboard,
    Grid,
    Dots,
    Value,
    FractalNoise,
    Turbulence,
    FractalBumps,
    Marble,
    Wood,
    Ripples,
    Underwater,
    Crumple,
    BumpArray,
    Crust,
    Veins,
};

constexpr int kProceduralParams = 4;

struct ProceduralRow {
    Procedural kind;
    const char *name;  // as the host's texture editor lists it
    bool exact;        // drawn as the host draws it; else an approximation
    // The parameters in the order the host keeps them; a count (Frequencies, Wave
    // Sources) is whole.
    const char *params[kProceduralParams];
    double defaults[kProceduralParams];
    bool whole[kProceduralParams];
};

// Every procedural, one row each.
extern const ProceduralRow kProcedurals[];
extern const int kProceduralCount;

// The row of a name, or null.
const ProceduralRow *proceduralNamed(const std::string &name);
const ProceduralRow &proceduralRow(Procedural kind);

// The intensity at q (the layer's frame divided by its size, so that a cell is one
// unit), with the row's parameters and `axis` for the patterns that run along one.
// Allocates nothing; a point not finite gives 0.
double proceduralIntensity(Procedural kind, const double params[kProceduralParams], int axis,
                           const double q[3]);

// Gradient noise in about [-1, 1], 0 on the integer lattice.
double gradientNoise(const double p[3]);

}  // namespace hostsim
