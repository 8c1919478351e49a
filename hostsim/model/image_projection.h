// How an image texture layer lays its image over space: where a point falls on the
// image, and the image's colour there.
//
// Image coordinates: s runs from the image's left edge (0) to its right (1), t from its
// top row (0, the first row stored) down to its bottom (1).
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
    return projection >= kProjectPlanar && projection <= kProjectUV;
}

// What happens beyond the image's edges, numbered as the host numbers them.
enum ImageWrap : int {
    kWrapReset = 0,   // nothing: the layer drops out there
    kWrapRepeat = 1,  // the image again
    kWrapMirror = 2,  // the image again, every other tile flipped
    kWrapEdge = 3,    // the nearest edge pixel
};
inline bool wrapSupported(int wrap) { return wrap >= kWrapReset && wrap <= kWrapEdge; }

// The point p in a layer's own frame: q = R^-1 (p - center), R the rotation of heading,
// pitch and bank (radians) as an item of the scene turns.
void layerFrame(const double p[3], const double center[3], const double rotation[3], double q[3]);

// Image coordinates of q (in the layer's frame) for a projection drawn from a point:
// planar along `axis` (0 x, 1 y, 2 z), cubic along `normalAxis` (the dominant axis of
// the geometric normal), cylindrical and spherical around `axis`. Planar and cubic divide
// by size on the image's two axes, cylindrical on its axis; spherical uses no size.
// Cylindrical and spherical s (and spherical t) repeat `wraps` times round the full turn
// when that is not 1. An axis of zero size puts every point on the image's middle along
// it; an axis out of range is x. False for front and UV projections, whose coordinates
// come from the camera and the mesh (see TextureLayer).
bool projectImage(int projection, int axis, int normalAxis, const double q[3], const double size[3],
                  const double wraps[2], double st[2]);

// How an image is read at a point.
struct ImageLookup {
    int wrap[2] = {kWrapRepeat, kWrapRepeat};  // across s and t
    bool smooth = true;      // between the four nearest pixels; else the pixel the point is in
    double footprint = 0.0;  // the filter's width in image widths; 0 or less: one lookup
    bool negative = false;   // every channel c read as 1 - c
};

// The image's colour at s, t into out; returns the share of the lookup that fell on the
// image (0 beyond a Reset edge, where out is black). No image, an empty one or a point
// without coordinates gives 0 and black. Allocates nothing.
double lookupImage(const ImagePixels *image, double s, double t, const ImageLookup &how,
                   double out[3]);

}  // namespace hostsim
