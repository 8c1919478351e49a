#include "model/smoothing.h"

#include <algorithm>
#include <cmath>

#include "model/host_math.h"
#include "model/scene.h"

namespace hostsim {

namespace {

// Each polygon's smoothing angle (one for all, or one each) and smoothing group.
struct SmoothingRule {
    const std::vector<double> &angleDegrees;
    const std::vector<int> &groups;

    double angleOf(std::size_t k) const
    {
        return angleDegrees.empty() ? 0.0
                                    : angleDegrees[angleDegrees.size() == 1  ? 0
                                                   : k < angleDegrees.size() ? k
                                                                             : 0];
    }
    int groupOf(std::size_t k) const
    {
        return groups.empty() ? 0 : k < groups.size() ? groups[k] : -1;
    }
};

// Each polygon's unit normal (zero for a degenerate one), and the polygons round each
// point, as one list cut by point: those round point p are round[first[p]] up to
// round[first[p + 1]].
struct PolygonsRound {
    std::vector<double> normal;
    std::vector<bool> valid;
    std::vector<std::size_t> first, round;
    std::size_t corners = 0;
};

PolygonsRound polygonsRound(const Mesh &mesh)
{
    const std::size_t polygons = mesh.polygons.size(), points = mesh.points.size();
    PolygonsRound pr;
    std::vector<double> positions(points * 3);
    for (std::size_t p = 0; p < points; ++p)
        for (int r = 0; r < 3; ++r) positions[3 * p + r] = mesh.points[p].base[r];
    pr.normal.assign(polygons * 3, 0.0);
    pr.valid.assign(polygons, false);
    pr.first.assign(points + 1, 0);
    for (std::size_t k = 0; k < polygons; ++k) {
        const Polygon &poly = mesh.polygons[k];
        pr.corners += poly.vertices.size();
        bool inside = poly.vertices.size() >= 3;
        for (int v : poly.vertices)
            inside = inside && v >= 0 && static_cast<std::size_t>(v) < points;
        if (!inside) continue;
        newellNormal(positions.data(), poly.vertices.data(), poly.vertices.size(),
                     &pr.normal[3 * k]);
        pr.valid[k] = normalize(&pr.normal[3 * k]);
        if (pr.valid[k])
            for (int v : poly.vertices) ++pr.first[static_cast<std::size_t>(v) + 1];
    }
    for (std::size_t p = 0; p < points; ++p) pr.first[p + 1] += pr.first[p];
    pr.round.resize(pr.first[points]);
    std::vector<std::size_t> next(pr.first.begin(), pr.first.end() - 1);
    for (std::size_t k = 0; k < polygons; ++k)
        if (pr.valid[k])
            for (int v : mesh.polygons[k].vertices)
                pr.round[next[static_cast<std::size_t>(v)]++] = k;
    return pr;
}

// A point where every polygon round it that smooths is in one group and within every
// other's angle (their normals in a cone no wider than the narrowest angle there, with a
// margin) gives each of its corners the same sum, made once: a point that many polygons
// share then costs their number, not its square. uniform[p] says so, total holds the sum.
void uniformSums(const PolygonsRound &pr, const SmoothingRule &rule, std::size_t polygons,
                 std::vector<char> &uniform, std::vector<double> &total)
{
    const std::size_t points = pr.first.size() - 1;
    uniform.assign(points, 0);
    total.assign(points * 3, 0.0);
    for (std::size_t p = 0; p < points; ++p) {
        if (pr.first[p + 1] - pr.first[p] < 8) continue;  // few: the pairs are cheap
        double sum[3] = {0, 0, 0}, narrowest = 180.0;
        int group = 0;
        bool one = true, any = false;
        std::size_t last = polygons;
        for (std::size_t i = pr.first[p]; i < pr.first[p + 1] && one; ++i) {
            const std::size_t q = pr.round[i];
            if (q == last || rule.angleOf(q) <= 0) continue;
            last = q;
            if (!any) group = rule.groupOf(q);
            one = rule.groupOf(q) == group;
            any = true;
            narrowest = std::min(narrowest, rule.angleOf(q));
            for (int r = 0; r < 3; ++r) sum[r] += pr.normal[3 * q + r];
        }
        double centre[3] = {sum[0], sum[1], sum[2]};
        if (!one || !any || !normalize(centre)) continue;
        double widest = 1.0;  // the least cosine between the centre and a normal
        last = polygons;
        for (std::size_t i = pr.first[p]; i < pr.first[p + 1]; ++i) {
            const std::size_t q = pr.round[i];
            if (q == last || rule.angleOf(q) <= 0) continue;
            last = q;
            widest = std::min(widest, dot(centre, &pr.normal[3 * q]));
        }
        const double spread = 2.0 * std::acos(std::max(-1.0, std::min(1.0, widest))),
                     allowed = narrowest * 3.14159265358979323846 / 180.0;
        if (narrowest < 180.0 && spread + 1e-6 > allowed) continue;
        uniform[p] = 1;
        for (int r = 0; r < 3; ++r) total[3 * p + r] = sum[r];
    }
}

}  // namespace

std::vector<float> smoothNormals(const Mesh &mesh, const std::vector<double> &angleDegrees,
                                 const std::vector<int> &groups)
{
    const std::size_t polygons = mesh.polygons.size();
    const SmoothingRule rule{angleDegrees, groups};
    const PolygonsRound pr = polygonsRound(mesh);
    std::vector<char> uniform;
    std::vector<double> total;
    uniformSums(pr, rule, polygons, uniform, total);

    std::vector<float> out(pr.corners * 3, 0.0f);
    std::size_t at = 0;
    for (std::size_t k = 0; k < polygons; ++k) {
        const Polygon &poly = mesh.polygons[k];
        const double angle = rule.angleOf(k);
        if (!pr.valid[k]) {
            at += poly.vertices.size();
            continue;
        }
        const double *own = &pr.normal[3 * k];
        // Within the angle: the normals' cosine at least the angle's, a rounding step
        // allowed so that faces meeting at the angle itself are within it.
        const double least =
            angle >= 180.0 ? -2.0 : std::cos(angle * 3.14159265358979323846 / 180.0) - 1e-9;
        for (int v : poly.vertices) {
            double sum[3] = {own[0], own[1], own[2]};
            if (angle > 0 && uniform[static_cast<std::size_t>(v)]) {
                for (int r = 0; r < 3; ++r) sum[r] = total[3 * static_cast<std::size_t>(v) + r];
            } else if (angle > 0) {
                const std::size_t p = static_cast<std::size_t>(v);
                std::size_t last = polygons;  // a polygon that visits the point twice counts once
                for (std::size_t i = pr.first[p]; i < pr.first[p + 1]; ++i) {
                    const std::size_t q = pr.round[i];
                    if (q == last) continue;
                    last = q;
                    if (q == k || rule.angleOf(q) <= 0 || rule.groupOf(k) != rule.groupOf(q))
                        continue;
                    const double *n = &pr.normal[3 * q];
                    if (dot(own, n) < least) continue;
                    for (int r = 0; r < 3; ++r) sum[r] += n[r];
                }
            }
            if (normalize(sum))
                for (int r = 0; r < 3; ++r) out[3 * at + r] = static_cast<float>(sum[r]);
            ++at;
        }
    }
    return out;
}

}  // namespace hostsim
