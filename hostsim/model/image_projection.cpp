#include "model/image_projection.h"

#include <cmath>

#include "model/checked_int.h"

namespace hostsim {

namespace {

// The two axes that the image spans when it is projected along one.
constexpr int kUAxis[3] = {2, 0, 0};
constexpr int kVAxis[3] = {1, 2, 1};

double across(const double p[3], const double center[3], const double size[3], int a)
{
    return size[a] > 0 ? (p[a] - center[a]) / size[a] + 0.5 : 0.5;
}

int wrap(long i, int n)
{
    long r = i % n;
    return static_cast<int>(r < 0 ? r + n : r);
}

}  // namespace

bool imageCoordinates(int projection, int axis, int normalAxis, const double p[3],
                      const double center[3], const double size[3], double uv[2])
{
    int along;
    if (projection == kProjectPlanar)
        along = axis;
    else if (projection == kProjectCubic)
        along = normalAxis;
    else
        return false;
    if (along < 0 || along > 2) along = 0;
    uv[0] = across(p, center, size, kUAxis[along]);
    uv[1] = across(p, center, size, kVAxis[along]);
    return true;
}

void sampleImage(const ImagePixels *image, double u, double v, double out[3])
{
    out[0] = out[1] = out[2] = 0.0;
    if (!image || !image->whole() || !std::isfinite(u) || !std::isfinite(v)) return;
    const int width = image->width, height = image->height;
    // Pixel centres sit at half steps; v = 1 is the top row.
    double x = u * width - 0.5;
    double y = (1.0 - v) * height - 0.5;
    // A tiny layer size puts a finite u or v past where u * width stays finite.
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    double fx0 = std::floor(x), fy0 = std::floor(y);
    double fx = x - fx0, fy = y - fy0;
    long x0 = clampToInt<long>(std::fmod(fx0, static_cast<double>(width)));
    long y0 = clampToInt<long>(std::fmod(fy0, static_cast<double>(height)));
    int xs[2] = {wrap(x0, width), wrap(x0 + 1, width)};
    int ys[2] = {wrap(y0, height), wrap(y0 + 1, height)};
    double wx[2] = {1 - fx, fx}, wy[2] = {1 - fy, fy};
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            const std::size_t px = static_cast<std::size_t>(ys[j]) * width + xs[i];
            const double w = wx[i] * wy[j];
            for (int c = 0; c < 3; ++c) out[c] += image->channel(px, c) * w;
        }
}

}  // namespace hostsim
