#include "smoothing.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "host_math.h"

namespace hostsim {

void smoothNormals(Mesh &mesh, const std::vector<double> &maxAngle, const std::vector<int> &group)
{
    const std::size_t polys = mesh.polygons.size(), points = mesh.points.size();
    if (maxAngle.size() != polys || group.size() != polys)
        throw std::invalid_argument("smoothNormals: one angle and one group a polygon");
    std::vector<double> normal(3 * polys, 0.0);
    std::vector<char> valid(polys, 0);
    // The polygons around each point, as offsets into one list.
    std::vector<std::size_t> start(points + 1, 0);
    for (std::size_t k = 0; k < polys; ++k) {
        const Polygon &p = mesh.polygons[k];
        bool inRange = p.vertices.size() >= 3;
        for (int v : p.vertices) inRange = inRange && v >= 0 && static_cast<std::size_t>(v) < points;
        if (!inRange) continue;
        double *n = &normal[3 * k];
        for (std::size_t i = 0; i < p.vertices.size(); ++i) {
            const float *a = mesh.points[p.vertices[i]].base;
            const float *b = mesh.points[p.vertices[(i + 1) % p.vertices.size()]].base;
            n[0] += (double(a[1]) - b[1]) * (double(a[2]) + b[2]);
            n[1] += (double(a[2]) - b[2]) * (double(a[0]) + b[0]);
            n[2] += (double(a[0]) - b[0]) * (double(a[1]) + b[1]);
        }
        valid[k] = normalize(n);
        if (valid[k])
            for (int v : p.vertices) ++start[v + 1];
    }
    for (std::size_t v = 0; v < points; ++v) start[v + 1] += start[v];
    std::vector<std::size_t> around(start[points]);
    std::vector<std::size_t> fill(start.begin(), start.end() - 1);
    for (std::size_t k = 0; k < polys; ++k)
        if (valid[k])
            for (int v : mesh.polygons[k].vertices) around[fill[v]++] = k;

    for (std::size_t k = 0; k < polys; ++k) {
        Polygon &p = mesh.polygons[k];
        p.normals.clear();
        if (!valid[k] || !(maxAngle[k] > 0)) continue;
        const double limit = std::cos(std::min(maxAngle[k], 3.14159265358979323846));
        const double *own = &normal[3 * k];
        p.normals.reserve(3 * p.vertices.size());
        for (int v : p.vertices) {
            double sum[3] = {0, 0, 0};
            std::size_t last = static_cast<std::size_t>(-1);
            for (std::size_t a = start[v]; a < start[v + 1]; ++a) {
                std::size_t o = around[a];
                if (o == last) continue;  // a polygon that visits the point twice counts once
                last = o;
                const double *n = &normal[3 * o];
                if (o != k && (group[o] != group[k] || dot(own, n) < limit)) continue;
                for (int r = 0; r < 3; ++r) sum[r] += n[r];
            }
            if (!normalize(sum)) std::copy(own, own + 3, sum);
            for (double s : sum) p.normals.push_back(static_cast<float>(s));
        }
    }
}

void smoothNormals(Mesh &mesh, double maxAngle)
{
    smoothNormals(mesh, std::vector<double>(mesh.polygons.size(), maxAngle),
                  std::vector<int>(mesh.polygons.size(), 0));
}

}  // namespace hostsim
