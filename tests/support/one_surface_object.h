// The object the tests build by hand: one layer holding one polygon over the points
// given (a triangle unless told), every point in it, on one surface of the name given.
// A test adds what it is about (channels, blocks, vertex maps) to layers[0] and
// surfaces[0].
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "io/lwo_file.h"

namespace velmora_test {

inline hostsim::lwo::ObjectFile oneSurfaceObject(const std::string &surface = "Hull",
                                                 const std::vector<std::array<float, 3>> &points = {
                                                     {0, 0, 0}, {1, 0, 0}, {0, 1, 0}})
{
    namespace lwo = hostsim::lwo;
    lwo::ObjectFile o;
    o.tags = {surface};
    lwo::Layer l;
    l.points = points;
    lwo::Polygon p;
    for (std::uint32_t i = 0; i < points.size(); ++i) p.vertices.push_back(i);
    p.surface = 0;
    l.polygons.push_back(p);
    o.layers.push_back(l);
    lwo::Surface s;
    s.name = surface;
    o.surfaces.push_back(s);
    return o;
}

}  // namespace velmora_test
