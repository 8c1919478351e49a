// "Scene Objects 4": objects by index, their surfaces and mesh layers.
#include "services.h"

#include <cstring>
#include <string>

#include "host.h"
#include "scene.h"

namespace hostsim::services {

namespace {

Scene &scene() { return Host::current().scene(); }

Object *byIndex(int obj)
{
    Scene &s = scene();
    return obj >= 0 && obj < static_cast<int>(s.objects().size()) ? s.objects()[obj].get() : nullptr;
}
int numObjects() { return static_cast<int>(scene().objects().size()); }
const char *filename(int obj)
{
    Object *o = byIndex(obj);
    return o && !o->filename.empty() ? o->filename.c_str() : nullptr;
}
const char *userName(int obj)
{
    Object *o = byIndex(obj);
    return o ? o->name.c_str() : nullptr;
}
int numPoints(int obj)
{
    int n = 0;
    if (Object *o = byIndex(obj))
        for (const auto &layer : o->layers)
            if (layer) n += static_cast<int>(layer->points.size());
    return n;
}
int numPolygons(int obj)
{
    int n = 0;
    if (Object *o = byIndex(obj))
        for (const auto &layer : o->layers)
            if (layer) n += static_cast<int>(layer->polygons.size());
    return n;
}
int numSurfaces(int obj)
{
    Object *o = byIndex(obj);
    LWSurfaceID *list = o ? scene().surfacesOf(o->filename) : nullptr;
    int n = 0;
    while (list && list[n]) ++n;
    return n;
}
const char *surfaceName(int obj, int surf)
{
    Object *o = byIndex(obj);
    if (!o || surf < 0 || surf >= numSurfaces(obj)) return nullptr;
    Surface *s = scene().surface(scene().surfacesOf(o->filename)[surf]);
    return s ? s->name.c_str() : nullptr;
}
int numLayers(int obj)
{
    Object *o = byIndex(obj);
    return o ? static_cast<int>(o->layers.size()) : 0;
}
int layerExists(int obj, int lnum)
{
    Object *o = byIndex(obj);
    return o && lnum >= 0 && lnum < static_cast<int>(o->layers.size()) && o->layers[lnum] ? 1 : 0;
}
LWMeshInfoID layerMesh(int obj, int lnum)
{
    if (!layerExists(obj, lnum)) return nullptr;
    return openMeshInfo(&*byIndex(obj)->layers[lnum]);
}

}  // namespace

LWObjectFuncs *objectFuncs()
{
    static LWObjectFuncs table = [] {
        LWObjectFuncs t{};
        t.numObjects = numObjects;
        t.filename = filename;
        t.userName = userName;
        t.numPoints = numPoints;
        t.numPolygons = numPolygons;
        t.numSurfaces = numSurfaces;
        t.surfaceName = surfaceName;
        t.numLayers = numLayers;
        t.layerExists = layerExists;
        t.layerMesh = layerMesh;
        return t;
    }();
    return &table;
}

}  // namespace hostsim::services
