// Mesh-info handles: one mesh layer's points, polygons, tags and vertex maps.
#include "services/services.h"

#include <atomic>
#include <cstring>

#include "model/scene.h"

namespace hostsim::services {

namespace {

Scene &scene() { return served().scene; }

struct MeshHandle {
    LWMeshInfo table;  // first, so the handle is the table
    const Mesh *mesh = nullptr;
    const VertexMap *vmap = nullptr;     // the selected one
    std::atomic<bool> *inUse = nullptr;  // its slot in a thread's pool; null when allocated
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
    auto *h = reinterpret_cast<MeshHandle *>(m);
    if (h->inUse)
        h->inUse->store(false, std::memory_order_release);
    else
        delete h;
    countMeshHandle(-1);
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
    return h->vmap->valueAt(-1, pointIndex(p), vector) ? 1 : 0;
}
// A point's value as one polygon sees it: the polygon's own where it differs (a seam),
// else the point's.
int pntVPGet(LWMeshInfoID m, LWPntID p, LWPolID pol, float *vector)
{
    auto *h = reinterpret_cast<MeshHandle *>(m);
    if (!h->vmap || !validPoint(*h->mesh, p)) return 0;
    const int polygon = validPolygon(*h->mesh, pol) ? polygonIndex(pol) : -1;
    return h->vmap->valueAt(polygon, pointIndex(p), vector) ? 1 : 0;
}
// The model's polygons are all faces.
LWID polType(LWMeshInfoID, LWPolID) { return LWPOLTYPE_FACE; }
int polSize(LWMeshInfoID m, LWPolID p)
{
    const Mesh &mesh = meshOf(m);
    return validPolygon(mesh, p) ? static_cast<int>(mesh.polygons[polygonIndex(p)].vertices.size())
                                 : 0;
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

// A handle's operations; destroy is the pooled one unless the scene keeps the handle.
LWMeshInfo tableFor(MeshHandle *h)
{
    LWMeshInfo t{};
    t.priv = h;
    t.destroy = destroy;
    t.numPoints = numPoints;
    t.numPolygons = numPolygons;
    t.scanPoints = scanPoints;
    t.scanPolys = scanPolys;
    t.pntBasePos = pntBasePos;
    t.pntOtherPos = pntBasePos;  // nothing deforms a mesh here
    t.pntVLookup = pntVLookup;
    t.pntVSelect = pntVSelect;
    t.pntVGet = pntVGet;
    t.pntVPGet = pntVPGet;
    t.polType = polType;
    t.polSize = polSize;
    t.polVertex = polVertex;
    t.polTag = polTag;
    return t;
}

// A handle the scene keeps (no destroy: it frees the handle when it ends).
LWMeshInfoID makeKept(const Mesh *mesh)
{
    auto *h = new MeshHandle();
    h->table = tableFor(h);
    h->table.destroy = nullptr;
    h->mesh = mesh;
    return &h->table;
}

void releaseKept(LWMeshInfoID m) { delete reinterpret_cast<MeshHandle *>(m); }

// Handles made once, a few per thread slot: a shader opens and releases one per sample,
// so opening claims a free handle of its own thread's slot (any other when those are
// taken) and allocates nothing; only when every one is open is a handle allocated.
// Each slot's handles and flags on cache lines of their own, so that threads opening
// at once never write a line another thread writes.
struct alignas(64) SlotHandles {
    static constexpr int kCount = 4;
    MeshHandle handles[kCount];
    std::atomic<bool> inUse[kCount];
};
SlotHandles pooled[kThreadSlots];

MeshHandle *claimPooled()
{
    const int own = threadSlot();
    for (int k = 0; k < kThreadSlots; ++k) {
        SlotHandles &slot = pooled[(own + k) % kThreadSlots];
        for (int i = 0; i < SlotHandles::kCount; ++i) {
            bool free = false;
            if (!slot.inUse[i].load(std::memory_order_relaxed) &&
                slot.inUse[i].compare_exchange_strong(free, true, std::memory_order_acquire)) {
                slot.handles[i].inUse = &slot.inUse[i];
                return &slot.handles[i];
            }
        }
    }
    return nullptr;
}

}  // namespace

LWMeshInfoID openMeshInfo(const Mesh *mesh)
{
    Scene &s = scene();
    if (s.keepsMeshes()) return s.keptMesh(mesh, makeKept, releaseKept);
    MeshHandle *h = claimPooled();
    if (!h) h = new MeshHandle();
    // Whole on every open: a caller may have written over the last one's table.
    h->table = tableFor(h);
    h->mesh = mesh;
    h->vmap = nullptr;
    countMeshHandle(+1);
    return &h->table;
}

}  // namespace hostsim::services
