// "Surface Functions 2": the scene's surfaces by object and name, and their channel groups.
#include "services/services.h"

#include "model/owned.h"
#include "model/scene.h"

namespace hostsim::services {

namespace {

Scene &scene() { return served().scene; }

LWSurfaceID create(const char *objName, const char *surfName)
{
    // Both names are needed; with either one null no surface is added and the result is null.
    if (!objName || !surfName) return nullptr;
    return scene().addSurface(objName, surfName);
}
LWSurfaceID first()
{
    Scene &s = scene();
    // Starts the walk that next continues over the same list; null when the scene has no surfaces.
    return s.surfaces().empty() ? nullptr : s.surfaces().front().get();
}
LWSurfaceID next(LWSurfaceID surf) { return nextOwned(scene().surfaces(), surf); }
LWSurfaceID *byName(const char *name, const char *objName)
{
    // Only the surface name has to be present. A null objName is handed on to surfacesNamed as it
    // is.
    return name ? scene().surfacesNamed(name, objName) : nullptr;
}
LWSurfaceID *byObject(const char *objName)
{
    return objName ? scene().surfacesOf(objName) : nullptr;
}
const char *name(LWSurfaceID surf)
{
    Surface *s = scene().surface(surf);
    // The ID is looked up in the scene first, and one with no surface behind it gives null here,
    // in sceneObject and in chanGrp. The text returned belongs to the surface, so it must not be
    // used after the surface is gone or renamed.
    return s ? s->name.c_str() : nullptr;
}
const char *sceneObject(LWSurfaceID surf)
{
    Surface *s = scene().surface(surf);
    return s ? s->object.c_str() : nullptr;
}
LWChanGroupID chanGrp(LWSurfaceID surf)
{
    Surface *s = scene().surface(surf);
    return s ? s->group : nullptr;
}

}  // namespace

LWSurfaceFuncs *surfaceFuncs()
{
    static LWSurfaceFuncs table = [] {
        LWSurfaceFuncs t{};
        t.create = create;
        t.first = first;
        t.next = next;
        t.byName = byName;
        t.byObject = byObject;
        t.name = name;
        t.sceneObject = sceneObject;
        t.chanGrp = chanGrp;
        return t;
    }();
    return &table;
}

}  // namespace hostsim::services
