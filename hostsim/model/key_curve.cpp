#include "model/key_curve.h"

#include <algorithm>

namespace hostsim {

namespace {

const int kLinear = SHAPE_LINE, kStep = SHAPE_STEP;

// Half the time from one key to a later one: times far apart (both ends of the doubles)
// would overflow their difference, and the ratios of two infinite differences are NaN.
// Halving is exact, so ratios of these are those of the plain differences.
double half(double later, double earlier) { return later / 2 - earlier / 2; }

// The tangent leaving key i towards key i + 1: Kochanek-Bartels with the neighbouring
// span's slope scaled to this span's length, so that uneven key spacing keeps the
// curve smooth. A linear key's tangent is the plain average of both slopes.
double outgoing(const Key *k, std::size_t i)
{
    const Key &a = k[i], &b = k[i + 1];
    double next = b.value - a.value;
    double t = a.shape == kLinear ? 0 : a.tension, c = a.shape == kLinear ? 0 : a.continuity,
           bias = a.shape == kLinear ? 0 : a.bias;
    double from = (1 - t) * (1 + c) * (1 + bias), to = (1 - t) * (1 - c) * (1 - bias);
    if (i == 0) return to * next;
    const Key &p = k[i - 1];
    double span = half(b.time, a.time) / half(b.time, p.time);
    return span * (from * (a.value - p.value) + to * next);
}

// The tangent arriving at key i + 1 from key i.
double incoming(const Key *k, std::size_t count, std::size_t i)
{
    const Key &a = k[i], &b = k[i + 1];
    double prev = b.value - a.value;
    double t = b.shape == kLinear ? 0 : b.tension, c = b.shape == kLinear ? 0 : b.continuity,
           bias = b.shape == kLinear ? 0 : b.bias;
    double from = (1 - t) * (1 - c) * (1 + bias), to = (1 - t) * (1 + c) * (1 - bias);
    if (i + 2 >= count) return from * prev;
    const Key &n = k[i + 2];
    double span = half(b.time, a.time) / half(n.time, a.time);
    return span * (from * prev + to * (n.value - b.value));
}

}  // namespace

double evaluateCurve(const Key *keys, std::size_t count, double time)
{
    if (count == 0) return 0.0;
    if (!(time > keys[0].time)) return keys[0].value;  // NaN times take the first key
    if (time >= keys[count - 1].time) return keys[count - 1].value;
    // The span that holds the time, found by halving: keys[i].time <= time < keys[i + 1].time.
    const Key *after = std::upper_bound(keys + 1, keys + count - 1, time,
                                        [](double t, const Key &k) { return t < k.time; });
    std::size_t i = static_cast<std::size_t>(after - keys) - 1;
    const Key &a = keys[i], &b = keys[i + 1];
    if (time == a.time || !(b.time > a.time)) return a.value;
    double s = half(time, a.time) / half(b.time, a.time);
    if (b.shape == kStep) return a.value;
    if (b.shape == kLinear) return a.value + s * (b.value - a.value);
    // Cubic Hermite between the keys with the tangents above.
    double s2 = s * s, s3 = s2 * s;
    double h1 = 2 * s3 - 3 * s2 + 1, h2 = -2 * s3 + 3 * s2, h3 = s3 - 2 * s2 + s, h4 = s3 - s2;
    return h1 * a.value + h2 * b.value + h3 * outgoing(keys, i) + h4 * incoming(keys, count, i);
}

}  // namespace hostsim
