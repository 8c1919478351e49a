#include "model/key_curve.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace hostsim {

namespace {

// Half the time from one key to a later one: times far apart (both ends of the doubles)
// would overflow their difference, and the ratios of two infinite differences are NaN.
// Halving is exact, so ratios of these are those of the plain differences.
double half(double later, double earlier) { return later / 2 - earlier / 2; }

// A slope steeper than the doubles hold, as the steepest they do: a cubic weighs a
// tangent by at most 4/27, so the curve stays finite.
double clampFinite(double v)
{
    return std::isfinite(v) ? v : std::copysign(std::numeric_limits<double>::max(), v);
}

// A handle's slope times the span: a handle with no length (time offset 0) stands for a
// nearly vertical one.
double handleSlope(double dt, double dv, double halfSpan)
{
    if (dv == 0) return 0;
    double ratio = std::fabs(dt) > 1e-5 ? 2 * halfSpan / dt : 2 * halfSpan * 1e5;
    return clampFinite(dv * ratio);
}

bool keepsTcb(int shape) { return shape == SHAPE_TCB; }

// The tangent leaving key i towards key i + 1, as a change of value over that span.
// Kochanek-Bartels with the neighbouring span's slope scaled to this span's length, so
// that uneven key spacing keeps the curve smooth; a linear key's tangent is the plain
// average of both slopes; Hermite keys give theirs; a 2D Bezier key's follows its handle.
double outgoing(const Key *k, std::size_t i)
{
    const Key &a = k[i], &b = k[i + 1];
    switch (a.shape) {
        case SHAPE_STEP:
            return 0;
        case SHAPE_HERM:
        case SHAPE_BEZI:
            return a.param[1];
        case SHAPE_BEZ2:
            return handleSlope(a.param[2], a.param[3], half(b.time, a.time));
        default:
            break;
    }
    double next = b.value - a.value;
    bool tcb = keepsTcb(a.shape);
    double t = tcb ? a.tension : 0, c = tcb ? a.continuity : 0, bias = tcb ? a.bias : 0;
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
    switch (b.shape) {
        case SHAPE_STEP:
            return 0;
        case SHAPE_HERM:
        case SHAPE_BEZI:
            return b.param[0];
        case SHAPE_BEZ2:
            return handleSlope(b.param[0], b.param[1], half(b.time, a.time));
        default:
            break;
    }
    double prev = b.value - a.value;
    bool tcb = keepsTcb(b.shape);
    double t = tcb ? b.tension : 0, c = tcb ? b.continuity : 0, bias = tcb ? b.bias : 0;
    double from = (1 - t) * (1 - c) * (1 + bias), to = (1 - t) * (1 + c) * (1 - bias);
    if (i + 2 >= count) return from * prev;
    const Key &n = k[i + 2];
    double span = half(b.time, a.time) / half(n.time, a.time);
    return span * (from * prev + to * (n.value - b.value));
}

double cubic(double p0, double p1, double p2, double p3, double u)
{
    double v = 1 - u;
    return v * v * v * p0 + 3 * v * v * u * p1 + 3 * v * u * u * p2 + u * u * u * p3;
}

// A 2D Bezier span at s (0 to 1 across it): the control points in span units of time,
// the curve's parameter found by halving where its time is s. A key before it of another
// shape lends its outgoing tangent as a handle a third of the span long.
double bezier2(const Key *k, std::size_t i, double s)
{
    const Key &a = k[i], &b = k[i + 1];
    double h = half(b.time, a.time);
    double x1 = 1.0 / 3, y1 = a.value + outgoing(k, i) / 3;
    if (a.shape == SHAPE_BEZ2) {
        x1 = a.param[2] / 2 / h;
        y1 = a.value + a.param[3];
    }
    double x2 = 1 + b.param[0] / 2 / h, y2 = b.value + b.param[1];
    double lo = 0, hi = 1;
    for (int step = 0; step < 60 && hi - lo > 1e-12; ++step) {
        double mid = (lo + hi) / 2;
        if (cubic(0, x1, x2, 1, mid) < s)
            lo = mid;
        else
            hi = mid;
    }
    return cubic(a.value, y1, y2, b.value, (lo + hi) / 2);
}

// The value between the first key's time and the last's.
double within(const Key *keys, std::size_t count, double time)
{
    if (time >= keys[count - 1].time) return keys[count - 1].value;
    // The span that holds the time, found by halving: keys[i].time <= time < keys[i + 1].time.
    const Key *after = std::upper_bound(keys + 1, keys + count - 1, time,
                                        [](double t, const Key &k) { return t < k.time; });
    std::size_t i = static_cast<std::size_t>(after - keys) - 1;
    const Key &a = keys[i], &b = keys[i + 1];
    if (time == a.time || !(b.time > a.time)) return a.value;
    double s = half(time, a.time) / half(b.time, a.time);
    if (b.shape == SHAPE_STEP) return a.value;
    if (b.shape == SHAPE_LINE) return a.value + s * (b.value - a.value);
    if (b.shape == SHAPE_BEZ2) return bezier2(keys, i, s);
    // Cubic Hermite between the keys with the tangents above.
    double s2 = s * s, s3 = s2 * s;
    double h1 = 2 * s3 - 3 * s2 + 1, h2 = -2 * s3 + 3 * s2, h3 = s3 - 2 * s2 + s, h4 = s3 - s2;
    return h1 * a.value + h2 * b.value + h3 * outgoing(keys, i) + h4 * incoming(keys, count, i);
}

}  // namespace

double evaluateCurve(const Key *keys, std::size_t count, double time, int pre, int post)
{
    if (count == 0) return 0.0;
    const Key &first = keys[0], &last = keys[count - 1];
    if (std::isnan(time) || count == 1) return first.value;
    bool before = time < first.time;
    if (!before && !(time > last.time)) return within(keys, count, time);
    const Key &end = before ? first : last;
    switch (before ? pre : post) {
        case BEH_RESET:
            return 0.0;
        case BEH_LINEAR:
            // Straight on with the end key's slope over its span.
            if (before)
                return clampFinite(first.value + outgoing(keys, 0) * half(time, first.time) /
                                                     half(keys[1].time, first.time));
            return clampFinite(last.value + incoming(keys, count, count - 2) *
                                                half(time, last.time) /
                                                half(last.time, keys[count - 2].time));
        case BEH_REPEAT:
        case BEH_OSCILLATE:
        case BEH_OFFSET: {
            double range = last.time - first.time, since = time - first.time;
            if (!(range > 0) || !std::isfinite(range) || !std::isfinite(since)) return end.value;
            double into = std::fmod(since, range);
            if (into < 0) into += range;
            double cycle = std::floor(since / range);
            int mode = before ? pre : post;
            if (mode == BEH_OSCILLATE && std::fmod(cycle, 2.0) != 0) into = range - into;
            double v = within(keys, count, first.time + into);
            // Far enough on, the offsets pass what the doubles hold.
            if (mode == BEH_OFFSET) v = clampFinite(v + cycle * (last.value - first.value));
            return v;
        }
        default:
            return end.value;
    }
}

}  // namespace hostsim
