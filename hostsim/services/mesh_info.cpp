// Mesh-info handles: one mesh layer's points, polygons, tags and vertex maps.
#include "services.h"

#include <cstring>
#include <string>

#include "host.h"
#include "scene.h"

namespace hostsim::services {

namespace {

Scene &scene() { return Host::current().scene(); }

struct MeshHandle {
    LWMeshInfo table;  // first, so the handle is the table
    const Mesh *mesh;
    const VertexMap *vmap = nullptr;  // the selected one
};

const Mesh &meshOf(LWMeshInfoID m) { return *reinterpret_cast<MeshHandle *>(m)->mesh; }
bool validPoint(const Mesh &mesh, LWPntID p)
{
    int i = pointIndex(p);
    return i >= 0 && i < static_cast<int>(mesh.points.size());
}
bool validPolygon(const Mesh &mesh, LWPolID p)
{
    int i = polygonIndex(p);
    return i >= 0 && i < static_cast<int>(mesh.polygons.size());
}

void destroy(LWMeshInfoID m)
{
    delete reinterpret_cast<MeshHandle *>(m);
    scene().meshHandleClosed();
}
int numPoints(LWMeshInfoID m) { return static_cast<int>(meshOf(m).points.size()); }
int numPolygons(LWMeshInfoID m) { return static_cast<int>(meshOf(m).polygons.size()); }
size_t scanPoints(LWMeshInfoID m, LWPntScanFunc *func, void *data)
{
    for (std::size_t i = 0; i < meshOf(m).points.size(); ++i)
        if (size_t r = func(data, pointId(static_cast<int>(i)))) return r;
    return 0;
}
size_t scanPolys(LWMeshInfoID m, LWPolScanFunc *func, void *data)
{
    for (std::size_t i = 0; i < meshOf(m).polygons.size(); ++i)
        if (size_t r = func(data, polygonId(static_cast<int>(i)))) return r;
    return 0;
}
void pntBasePos(LWMeshInfoID m, LWPntID p, LWFVector pos)
{
    const Mesh &mesh = meshOf(m);
    if (!validPoint(mesh, p)) {
        pos[0] = pos[1] = pos[2] = 0.0f;
        return;
    }
    std::memcpy(pos, mesh.points[pointIndex(p)].base, sizeof(float) * 3);
}
// Vertex map IDs are the scene's, so a gradient's picked map serves every mesh.
void *pntVLookup(LWMeshInfoID m, LWID type, const char *name)
{
    void *id = name ? scene().vertexMapId(type, name) : nullptr;
    return id && scene().vertexMapOf(meshOf(m), id) ? id : nullptr;
}
// The map's dimension, 0 for an ID this mesh has no map of (nothing is then selected).
int pntVSelect(LWMeshInfoID m, void *vmap)
{
    auto *h = reinterpret_cast<MeshHandle *>(m);
    h->vmap = scene().vertexMapOf(*h->mesh, vmap);
    return h->vmap ? h->vmap->dim : 0;
}
// A point's value in the selected map (1), or 0 where it has none.
int pntVGet(LWMeshInfoID m, LWPntID p, float *vector)
{
    auto *h = reinterpret_cast<MeshHandle *>(m);
    if (!h->vmap || !validPoint(*h->mesh, p)) return 0;
    const VertexMap &vm = *h->vmap;
    std::size_t at = static_cast<std::size_t>(pointIndex(p)) * static_cast<std::size_t>(vm.dim);
    if (vm.dim < 1 || at + static_cast<std::size_t>(vm.dim) > vm.values.size() || !vm.values[at]) return 0;
    for (int d = 0; d < vm.dim; ++d) vector[d] = vm.values[at + static_cast<std::size_t>(d)].value_or(0.0f);
    return 1;
}
// A point's value as one polygon sees it: the polygon's own where it differs (a seam),
// else the point's.
int pntVPGet(LWMeshInfoID m, LWPntID p, LWPolID pol, float *vector)
{
    auto *h = reinterpret_cast<MeshHandle *>(m);
    if (!h->vmap || !validPoint(*h->mesh, p)) return 0;
    if (validPolygon(*h->mesh, pol)) {
        auto found = h->vmap->perPolygon.find({polygonIndex(pol), pointIndex(p)});
        if (found != h->vmap->perPolygon.end()) {
            std::memcpy(vector, found->second.data(), found->second.size() * sizeof(float));
            return 1;
        }
    }
    return pntVGet(m, p, vector);
}
LWID polType(LWMeshInfoID, LWPolID) { return LWPOLTYPE_FACE; }
int polSize(LWMeshInfoID m, LWPolID p)
{
    const Mesh &mesh = meshOf(m);
    return validPolygon(mesh, p) ? static_cast<int>(mesh.polygons[polygonIndex(p)].vertices.size()) : 0;
}
LWPntID polVertex(LWMeshInfoID m, LWPolID p, int vertex)
{
    const Mesh &mesh = meshOf(m);
    if (!validPolygon(mesh, p)) return nullptr;
    const Polygon &poly = mesh.polygons[polygonIndex(p)];
    if (vertex < 0 || vertex >= static_cast<int>(poly.vertices.size())) return nullptr;
    return pointId(poly.vertices[vertex]);
}
const char *polTag(LWMeshInfoID m, LWPolID p, LWID tagType)
{
    const Mesh &mesh = meshOf(m);
    if (!validPolygon(mesh, p) || tagType != LWPTAG_SURF) return nullptr;
    const Polygon &poly = mesh.polygons[polygonIndex(p)];
    return poly.surface.empty() ? nullptr : poly.surface.c_str();
}

// A handle over a mesh; its destroy is set by whoever owns it.
LWMeshInfoID makeHandle(const Mesh *mesh)
{
    auto *h = new MeshHandle();
    h->mesh = mesh;
    h->table.priv = h;
    h->table.destroy = nullptr;
    h->table.numPoints = numPoints;
    h->table.numPolygons = numPolygons;
    h->table.scanPoints = scanPoints;
    h->table.scanPolys = scanPolys;
    h->table.pntBasePos = pntBasePos;
    h->table.pntOtherPos = pntBasePos;
    h->table.pntVLookup = pntVLookup;
    h->table.pntVSelect = pntVSelect;
    h->table.pntVGet = pntVGet;
    h->table.pntVPGet = pntVPGet;
    h->table.polType = polType;
    h->table.polSize = polSize;
    h->table.polVertex = polVertex;
    h->table.polTag = polTag;
    return &h->table;
}

void releaseKept(LWMeshInfoID m) { delete reinterpret_cast<MeshHandle *>(m); }

}  // namespace

LWMeshInfoID openMeshInfo(const Mesh *mesh)
{
    Scene &s = scene();
    if (s.keepsMeshes()) return s.keptMesh(mesh, makeHandle, releaseKept);
    LWMeshInfoID m = makeHandle(mesh);
    m->destroy = destroy;
    s.meshHandleOpened();
    return m;
}

}  // namespace hostsim::services
