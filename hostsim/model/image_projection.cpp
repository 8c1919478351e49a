#include "model/image_projection.h"

#include <cmath>

#include "model/scene.h"

namespace hostsim {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;

// q's coordinate a over the size there, from the middle; the middle for no size.
double across(const double q[3], const double size[3], int a)
{
    return size[a] > 0 ? q[a] / size[a] : 0.0;
}

double fract(double x) { return x - std::floor(x); }

// Planar along an axis: the image's s on z, x, x and its top toward +y, +z, +y.
void planar(int along, const double q[3], const double size[3], double st[2])
{
    constexpr int kS[3] = {2, 0, 0};
    constexpr int kT[3] = {1, 2, 1};
    st[0] = across(q, size, kS[along]) + 0.5;
    st[1] = -across(q, size, kT[along]) + 0.5;
}

// The point turned so that the projection's axis is y: cylindrical and spherical are
// the y rule applied to these (x right, y up the axis, z toward the seam).
void aroundAxis(int axis, const double q[3], double r[3])
{
    if (axis == 0) {
        r[0] = -q[2], r[1] = q[0], r[2] = -q[1];
    } else if (axis == 2) {
        r[0] = q[0], r[1] = q[2], r[2] = -q[1];
    } else {
        r[0] = q[0], r[1] = q[1], r[2] = q[2];
    }
}

// Round the axis, from the seam: the heading turned the other way, so that the image
// reads unmirrored from outside; 0 on the axis itself.
double turn(const double r[3]) { return fract(-std::atan2(r[0], r[2]) / kTwoPi); }

double repeated(double u, double count) { return count != 1.0 ? fract(count * u) : u; }

// A pixel index along a side of n pixels, as the wrap mode lays the image out beyond
// it. Reset reads as Edge here: a lookup past a Reset edge is refused before this.
int texel(double i, int n, int wrap)
{
    if (wrap == kWrapEdge || wrap == kWrapReset) return i < 0 ? 0 : i >= n ? n - 1 : int(i);
    if (wrap == kWrapMirror) {
        double r = std::fmod(i, 2.0 * n);
        if (r < 0) r += 2.0 * n;
        int k = static_cast<int>(r);
        return k < n ? k : 2 * n - 1 - k;
    }
    double r = std::fmod(i, static_cast<double>(n));
    if (r < 0) r += n;
    int k = static_cast<int>(r);
    return k < n ? k : n - 1;
}

bool outside(double x, int wrap) { return wrap == kWrapReset && (x < 0.0 || x > 1.0); }

// One lookup: the pixel s, t fall in, or the four nearest it; false past a Reset edge.
bool tap(const ImagePixels &image, double s, double t, const ImageLookup &how, double out[3])
{
    out[0] = out[1] = out[2] = 0.0;
    if (outside(s, how.wrap[0]) || outside(t, how.wrap[1])) return false;
    const int width = image.width, height = image.height;
    double x = s * width, y = t * height;
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    if (!how.smooth) {
        const std::size_t px =
            static_cast<std::size_t>(texel(std::floor(y), height, how.wrap[1])) * width +
            texel(std::floor(x), width, how.wrap[0]);
        for (int c = 0; c < 3; ++c) out[c] = image.channel(px, c);
        return true;
    }
    // Pixel centres sit at half steps.
    x -= 0.5;
    y -= 0.5;
    const double fx0 = std::floor(x), fy0 = std::floor(y);
    const double fx = x - fx0, fy = y - fy0;
    const int xs[2] = {texel(fx0, width, how.wrap[0]), texel(fx0 + 1, width, how.wrap[0])};
    const int ys[2] = {texel(fy0, height, how.wrap[1]), texel(fy0 + 1, height, how.wrap[1])};
    const double wx[2] = {1 - fx, fx}, wy[2] = {1 - fy, fy};
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            const std::size_t px = static_cast<std::size_t>(ys[j]) * width + xs[i];
            const double w = wx[i] * wy[j];
            for (int c = 0; c < 3; ++c) out[c] += image.channel(px, c) * w;
        }
    return true;
}

}  // namespace

void layerFrame(const double p[3], const double center[3], const double rotation[3], double q[3])
{
    double d[3] = {p[0] - center[0], p[1] - center[1], p[2] - center[2]};
    if (rotation[0] == 0 && rotation[1] == 0 && rotation[2] == 0) {
        q[0] = d[0], q[1] = d[1], q[2] = d[2];
        return;
    }
    // The rotation's columns are the layer's axes: its inverse is its transpose.
    double m[9];
    rotationMatrix(rotation, m);
    for (int c = 0; c < 3; ++c) q[c] = m[c] * d[0] + m[3 + c] * d[1] + m[6 + c] * d[2];
}

bool projectImage(int projection, int axis, int normalAxis, const double q[3], const double size[3],
                  const double wraps[2], double st[2])
{
    if (axis < 0 || axis > 2) axis = 0;
    switch (projection) {
        case kProjectPlanar:
            planar(axis, q, size, st);
            return true;
        case kProjectCubic:
            planar(normalAxis < 0 || normalAxis > 2 ? 0 : normalAxis, q, size, st);
            return true;
        case kProjectCylindrical: {
            double r[3];
            aroundAxis(axis, q, r);
            st[0] = repeated(turn(r), wraps[0]);
            st[1] = -across(q, size, axis) + 0.5;
            return true;
        }
        case kProjectSpherical: {
            double r[3];
            aroundAxis(axis, q, r);
            const double latitude = std::atan2(r[1], std::sqrt(r[0] * r[0] + r[2] * r[2]));
            st[0] = repeated(turn(r), wraps[0]);
            st[1] = repeated(0.5 - latitude / kPi, wraps[1]);
            return true;
        }
        default:
            return false;
    }
}

double lookupImage(const ImagePixels *image, double s, double t, const ImageLookup &how,
                   double out[3])
{
    out[0] = out[1] = out[2] = 0.0;
    if (!image || !image->whole() || !std::isfinite(s) || !std::isfinite(t)) return 0.0;
    double alpha = 0.0;
    const double fs = how.footprint, ft = fs * image->width / image->height;
    if (fs * image->width > 1.0 && std::isfinite(ft)) {
        // A spot wider than a pixel: the mean of a grid of lookups across it.
        constexpr int kGrid = 3;
        for (int j = 0; j < kGrid; ++j)
            for (int i = 0; i < kGrid; ++i) {
                double c[3];
                const double ds = fs * ((i + 0.5) / kGrid - 0.5);
                const double dt = ft * ((j + 0.5) / kGrid - 0.5);
                if (!tap(*image, s + ds, t + dt, how, c)) continue;
                alpha += 1.0 / (kGrid * kGrid);
                for (int k = 0; k < 3; ++k) out[k] += c[k] / (kGrid * kGrid);
            }
        if (alpha > 0)
            for (int k = 0; k < 3; ++k) out[k] /= alpha;
    } else {
        alpha = tap(*image, s, t, how, out) ? 1.0 : 0.0;
    }
    if (alpha > 0 && how.negative)
        for (int k = 0; k < 3; ++k) out[k] = 1.0 - out[k];
    return alpha;
}

}  // namespace hostsim
