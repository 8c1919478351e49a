#include "params/surface_bounds.h"

#include <cstddef>
#include <cstring>

#include "hostapi/services.h"

namespace velmora {

namespace {

// Far outside any real geometry, so the first counted point sets both ends of each axis.
constexpr double kStartMin = 1e16;
constexpr double kStartMax = -1e16;

struct ScanContext {
    const char *surfaceName;
    LWMeshInfoID mesh;
    double *box;
};

// Called by the host's scan for every polygon of one layer, from the thread that asked
// for the automatic size. Polygons are matched by the exact surface name in their tag.
std::size_t visitPolygon(void *data, LWPolID polygon)
{
    auto *scan = static_cast<ScanContext *>(data);
    LWMeshInfoID mesh = scan->mesh;
    const char *tag = mesh->polTag(mesh, polygon, LWPTAG_SURF);
    bool counts = (!tag && !scan->surfaceName) ||
                  (tag && scan->surfaceName && std::strcmp(tag, scan->surfaceName) == 0);
    if (!counts) return 0;
    int size = mesh->polSize(mesh, polygon);
    for (int k = 0; k < size; ++k) {
        float pos[3];
        mesh->pntBasePos(mesh, mesh->polVertex(mesh, polygon, k), pos);
        for (std::size_t axis = 0; axis < 3; ++axis) {
            double c = pos[axis];
            if (c < scan->box[2 * axis]) scan->box[2 * axis] = c;
            if (c > scan->box[2 * axis + 1]) scan->box[2 * axis + 1] = c;
        }
    }
    return 0;
}

bool listsSurface(const LWSurfaceID *list, LWSurfaceID surface)
{
    for (; list && *list; ++list)
        if (*list == surface) return true;
    return false;
}

// A host mesh record without one of the operations the scan needs is passed over
// rather than called through a null pointer.
bool canScan(LWMeshInfoID mesh) { return mesh->scanPolys && mesh->polTag && complete(mesh); }

}  // namespace

bool surfaceBounds(LWSurfaceID surface, double box[6])
{
    acquireLazyServices();
    for (std::size_t axis = 0; axis < 3; ++axis) {
        box[2 * axis] = kStartMin;
        box[2 * axis + 1] = kStartMax;
    }
    const LWObjectFuncs *objects = services.objects;
    const LWSurfaceFuncs *surfaces = services.surface;
    int count = objects && surfaces ? objects->numObjects() : 0;
    for (int i = 0; i < count; ++i) {
        const char *file = objects->filename(i);
        if (!file) continue;
        if (!listsSurface(surfaces->byObject(file), surface)) continue;
        // The host has no layer count: maxLayers is one past the highest layer index,
        // and layers below it may be absent.
        int layers = objects->maxLayers(i);
        for (int j = 0; j < layers; ++j) {
            if (!objects->layerExists(i, j)) continue;
            LWMeshInfoID mesh = objects->layerMesh(i, j);
            if (!mesh) continue;
            ScanContext scan{surfaces->name(surface), mesh, box};
            if (canScan(mesh)) mesh->scanPolys(mesh, visitPolygon, &scan);
            if (mesh->destroy) mesh->destroy(mesh);
        }
    }
    if (box[0] <= box[1] && box[2] <= box[3] && box[4] <= box[5]) return true;
    fallbackBox(box);
    return false;
}

void fallbackBox(double box[6])
{
    for (std::size_t axis = 0; axis < 3; ++axis) {
        box[2 * axis] = -0.5;
        box[2 * axis + 1] = 0.5;
    }
}

}  // namespace velmora
