// "LW Object Info 4": objects of the scene, their meshes and light exclusions.
#include "services/services.h"

#include "model/scene.h"

namespace hostsim::services {

namespace {

Scene &scene() { return served().scene; }

const char *filename(LWItemID obj)
{
    Object *o = scene().object(obj);
    return o ? o->filename.c_str() : nullptr;
}
int numPoints(LWItemID obj)
{
    Object *o = scene().object(obj);
    return o ? o->numPoints() : 0;
}
int numPolygons(LWItemID obj)
{
    Object *o = scene().object(obj);
    return o ? o->numPolygons() : 0;
}
// The model keeps no shadow options: the ray caster lets every object cast, receive
// and shadow itself (the three low bits).
unsigned int shadowOpts(LWItemID) { return 7; }
// The object's dissolve at the time (the renderer leaves a wholly dissolved one out).
double dissolve(LWItemID obj, LWTime time)
{
    Object *o = scene().object(obj);
    return o ? o->dissolveAt(time) : 0.0;
}
// The shaded object's first mesh layer: that is where its polygon IDs point.
LWMeshInfoID meshInfo(LWItemID obj, int)
{
    Scene &s = scene();
    Object *o = s.object(obj);
    if (!o) return nullptr;
    for (const auto &layer : o->layers)
        if (layer) return openMeshInfo(&*layer);
    return nullptr;
}
unsigned int flags(LWItemID obj)
{
    Object *o = scene().object(obj);
    return o ? o->flags : 0;
}
int excluded(LWItemID obj, LWItemID light)
{
    Object *o = scene().object(obj);
    if (!o) return 0;
    for (LWItemID id : o->excluded)
        if (id == light) return 1;
    return 0;
}

}  // namespace

LWObjectInfo *objectInfo()
{
    static LWObjectInfo table = [] {
        LWObjectInfo t{};
        t.filename = filename;
        t.numPoints = numPoints;
        t.numPolygons = numPolygons;
        t.shadowOpts = shadowOpts;
        t.dissolve = dissolve;
        t.meshInfo = meshInfo;
        t.flags = flags;
        t.excluded = excluded;
        return t;
    }();
    return &table;
}

}  // namespace hostsim::services
