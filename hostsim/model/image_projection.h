// How an image texture layer lays its image over space: where a point falls on the
// image, and the image's colour there.
#pragma once

#include "model/image_pixels.h"

namespace hostsim {

// Projections, numbered as the host numbers a texture layer's projection.
enum ImageProjection : int {
    kProjectPlanar = 0,
    kProjectCylindrical = 1,
    kProjectSpherical = 2,
    kProjectCubic = 3,
    kProjectFront = 4,
    kProjectUV = 5,
};

// The projections this host draws; a layer is refused any other.
inline bool projectionSupported(int projection)
{
    return projection == kProjectPlanar || projection == kProjectCubic || projection == kProjectUV;
}

// Image coordinates of point p for a layer centred at `center` with `size`: u and v run
// from 0 to 1 across the layer's box, left to right and bottom to top, and repeat beyond
// it. Planar projects along `axis` (0 x, 1 y, 2 z); cubic along `normalAxis`, the
// dominant axis of the surface normal. Seen along the axis, the image lies with u on
// z for x, x for y and x for z, and v on y, z and y. An axis of zero size puts every
// point on the image's middle along it. Returns false for a projection not drawn from
// a point (UV coordinates come from the mesh: TextureLayer::uvAt).
bool imageCoordinates(int projection, int axis, int normalAxis, const double p[3],
                      const double center[3], const double size[3], double uv[2]);

// The image's colour (0 to 1 a channel for 8- and 16-bit pixels, as stored for float
// ones) at u, v, between its four nearest pixels, the image repeating in both
// directions. No image, or an empty one, is black. Allocates nothing.
void sampleImage(const ImagePixels *image, double u, double v, double out[3]);

}  // namespace hostsim
