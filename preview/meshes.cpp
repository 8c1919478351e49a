// Built-in meshes and Wavefront OBJ files as the host's meshes.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "scene_file.h"

namespace preview {

namespace {

const double kPi = 3.14159265358979323846;

int addPoint(hostsim::Mesh &m, double x, double y, double z)
{
    hostsim::Point p;
    p.base[0] = static_cast<float>(x);
    p.base[1] = static_cast<float>(y);
    p.base[2] = static_cast<float>(z);
    m.points.push_back(p);
    return static_cast<int>(m.points.size()) - 1;
}

// Adds a polygon facing away from `inside`: (v1 - v0) x (v2 - v0) points outward.
void addFacing(hostsim::Mesh &m, std::vector<int> v, const double inside[3], const std::string &surface)
{
    const float *a = m.points[v[0]].base;
    double c[3] = {0, 0, 0}, n[3] = {0, 0, 0};
    for (std::size_t i = 0; i < v.size(); ++i) {
        const float *p = m.points[v[i]].base;
        const float *q = m.points[v[(i + 1) % v.size()]].base;
        n[0] += (double(p[1]) - q[1]) * (double(p[2]) + q[2]);
        n[1] += (double(p[2]) - q[2]) * (double(p[0]) + q[0]);
        n[2] += (double(p[0]) - q[0]) * (double(p[1]) + q[1]);
        for (int k = 0; k < 3; ++k) c[k] += p[k] / v.size();
    }
    (void)a;
    double out = 0;
    for (int k = 0; k < 3; ++k) out += n[k] * (c[k] - inside[k]);
    if (out < 0) std::reverse(v.begin(), v.end());
    hostsim::Polygon poly;
    poly.vertices = std::move(v);
    poly.surface = surface;
    m.polygons.push_back(std::move(poly));
}

hostsim::Mesh plane(const MeshSpec &s, const std::string &surf)
{
    hostsim::Mesh m;
    int nx = s.segments[0], nz = s.segments[1];
    for (int j = 0; j <= nz; ++j)
        for (int i = 0; i <= nx; ++i)
            addPoint(m, (double(i) / nx - 0.5) * s.size[0], 0.0, (double(j) / nz - 0.5) * s.size[2]);
    double below[3] = {0, -1, 0};
    for (int j = 0; j < nz; ++j)
        for (int i = 0; i < nx; ++i) {
            int a = j * (nx + 1) + i;
            below[0] = m.points[a].base[0];
            below[2] = m.points[a].base[2];
            addFacing(m, {a, a + 1, a + nx + 2, a + nx + 1}, below, surf);
        }
    return m;
}

hostsim::Mesh box(const MeshSpec &s, const std::string &surf)
{
    hostsim::Mesh m;
    int n = s.segments[0];
    double center[3] = {0, 0, 0};
    // Six faces, each an n x n grid; points are not shared, so edges stay sharp.
    for (int axis = 0; axis < 3; ++axis)
        for (int sign = -1; sign <= 1; sign += 2) {
            int u = (axis + 1) % 3, w = (axis + 2) % 3;
            int first = static_cast<int>(m.points.size());
            for (int j = 0; j <= n; ++j)
                for (int i = 0; i <= n; ++i) {
                    double p[3];
                    p[axis] = sign * s.size[axis] / 2;
                    p[u] = (double(i) / n - 0.5) * s.size[u];
                    p[w] = (double(j) / n - 0.5) * s.size[w];
                    addPoint(m, p[0], p[1], p[2]);
                }
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    int a = first + j * (n + 1) + i;
                    addFacing(m, {a, a + 1, a + n + 2, a + n + 1}, center, surf);
                }
        }
    return m;
}

hostsim::Mesh sphere(const MeshSpec &s, const std::string &surf)
{
    hostsim::Mesh m;
    int nu = s.segments[0], nv = s.segments[1];
    int top = addPoint(m, 0, s.radius, 0);
    for (int j = 1; j < nv; ++j) {
        double th = kPi * j / nv;
        for (int i = 0; i < nu; ++i) {
            double ph = 2 * kPi * i / nu;
            addPoint(m, s.radius * std::sin(th) * std::cos(ph), s.radius * std::cos(th),
                     s.radius * std::sin(th) * std::sin(ph));
        }
    }
    int bottom = addPoint(m, 0, -s.radius, 0);
    double c[3] = {0, 0, 0};
    auto ring = [&](int j, int i) { return 1 + (j - 1) * nu + (i % nu); };
    for (int i = 0; i < nu; ++i) addFacing(m, {top, ring(1, i), ring(1, i + 1)}, c, surf);
    for (int j = 1; j + 1 < nv; ++j)
        for (int i = 0; i < nu; ++i)
            addFacing(m, {ring(j, i), ring(j + 1, i), ring(j + 1, i + 1), ring(j, i + 1)}, c, surf);
    for (int i = 0; i < nu; ++i) addFacing(m, {bottom, ring(nv - 1, i + 1), ring(nv - 1, i)}, c, surf);
    return m;
}

hostsim::Mesh torus(const MeshSpec &s, const std::string &surf)
{
    hostsim::Mesh m;
    int nu = s.segments[0], nv = s.segments[1];
    for (int i = 0; i < nu; ++i) {
        double ph = 2 * kPi * i / nu;
        for (int j = 0; j < nv; ++j) {
            double th = 2 * kPi * j / nv;
            double r = s.radius + s.minorRadius * std::cos(th);
            addPoint(m, r * std::cos(ph), s.minorRadius * std::sin(th), r * std::sin(ph));
        }
    }
    auto at = [&](int i, int j) { return (i % nu) * nv + (j % nv); };
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            // Faces look away from the tube's center line.
            double ph = 2 * kPi * (i + 0.5) / nu;
            double inside[3] = {s.radius * std::cos(ph), 0, s.radius * std::sin(ph)};
            addFacing(m, {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)}, inside, surf);
        }
    return m;
}

[[noreturn]] void objFail(const std::string &file, int line, const std::string &what)
{
    throw SceneError(file, line, what);
}

// OBJ is right-handed with counter-clockwise fronts; the host is left-handed with
// clockwise fronts. Mirroring z and reversing each face keeps both shape and facing.
hostsim::Mesh obj(const MeshSpec &s, const std::string &surf, const std::map<std::string, std::string> &groups)
{
    std::ifstream in(s.file);
    if (!in) objFail(s.file, 0, "cannot open the mesh file");
    hostsim::Mesh m;
    std::string line, group, material;
    int n = 0;
    auto surfaceFor = [&]() {
        const std::string &key = !material.empty() ? material : group;
        auto found = groups.find(key);
        return found != groups.end() ? found->second : surf;
    };
    while (std::getline(in, line)) {
        ++n;
        auto hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream ls(line);
        std::string tag;
        if (!(ls >> tag)) continue;
        if (tag == "v") {
            double x, y, z;
            if (!(ls >> x >> y >> z) || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
                objFail(s.file, n, "a vertex needs three numbers");
            addPoint(m, x, y, -z);
        } else if (tag == "f") {
            std::vector<int> v;
            std::string item;
            while (ls >> item) {
                char *end = nullptr;
                long idx = std::strtol(item.c_str(), &end, 10);
                if (end == item.c_str() || (*end && *end != '/'))
                    objFail(s.file, n, "face vertex \"" + item + "\" is not an index");
                long count = static_cast<long>(m.points.size());
                long k = idx > 0 ? idx - 1 : count + idx;
                if (idx == 0 || k < 0 || k >= count)
                    objFail(s.file, n, "face vertex " + std::to_string(idx) + " refers to no vertex (" +
                                           std::to_string(count) + " so far)");
                v.push_back(static_cast<int>(k));
            }
            if (v.size() < 3) objFail(s.file, n, "a face needs at least three vertices");
            std::reverse(v.begin(), v.end());
            hostsim::Polygon poly;
            poly.vertices = std::move(v);
            poly.surface = surfaceFor();
            m.polygons.push_back(std::move(poly));
        } else if (tag == "g" || tag == "o") {
            std::string name;
            ls >> name;
            if (tag == "g") group = name;
        } else if (tag == "usemtl") {
            ls >> material;
        }
        // Texture coordinates, normals, smoothing groups and libraries are not used.
    }
    if (m.polygons.empty()) objFail(s.file, n, "the mesh file holds no faces");
    return m;
}

}  // namespace

hostsim::Mesh buildMesh(const MeshSpec &desc, const std::string &objectSurface,
                        const std::map<std::string, std::string> &groups)
{
    if (desc.type == "plane") return plane(desc, objectSurface);
    if (desc.type == "box") return box(desc, objectSurface);
    if (desc.type == "sphere") return sphere(desc, objectSurface);
    if (desc.type == "torus") return torus(desc, objectSurface);
    return obj(desc, objectSurface, groups);
}

}  // namespace preview
