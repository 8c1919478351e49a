// "Scene Objects 4": objects by index, their names and mesh layers, the scene's vertex maps.
#include "services/services.h"

#include "model/scene.h"

namespace hostsim::services {

namespace {

Scene &scene() { return served().scene; }

// Gives null for an index that is negative or past the end, which each caller turns into its own
// empty answer, 0 or null. With 3 objects, 0 to 2 pass, while -1 and 3 give null.
Object *byIndex(int obj)
{
    Scene &s = scene();
    return obj >= 0 && obj < static_cast<int>(s.objects().size()) ? s.objects()[obj].get()
                                                                  : nullptr;
}
int numObjects() { return static_cast<int>(scene().objects().size()); }
const char *filename(int obj)
{
    Object *o = byIndex(obj);
    // An object without a filename answers null, as a bad index does; userName returns the
    // object's name even when it is empty.
    return o && !o->filename.empty() ? o->filename.c_str() : nullptr;
}
const char *userName(int obj)
{
    Object *o = byIndex(obj);
    return o ? o->name.c_str() : nullptr;
}
// One past the highest layer index; layers below it may be missing.
int maxLayers(int obj)
{
    Object *o = byIndex(obj);
    return o ? static_cast<int>(o->layers.size()) : 0;
}
int layerExists(int obj, int lnum)
{
    Object *o = byIndex(obj);
    // The slot is tested as well as its index, since a layer can be missing below the highest one.
    // With slots 0 and 2 filled, maxLayers gives 3 and layerExists gives 1, 0, 1 and then 0 for
    // index 3.
    return o && lnum >= 0 && lnum < static_cast<int>(o->layers.size()) && o->layers[lnum] ? 1 : 0;
}
LWMeshInfoID layerMesh(int obj, int lnum)
{
    if (!layerExists(obj, lnum)) return nullptr;
    // Both dereferences rely on the layerExists check above, which covers the object index, the
    // layer index and the slot.
    return openMeshInfo(&*byIndex(obj)->layers[lnum]);
}

// The scene's vertex maps by type (0: all types), indexed within that type.
int numVMaps(LWID type) { return static_cast<int>(scene().vertexMaps(type).size()); }
const char *vmapName(LWID type, int index)
{
    auto maps = scene().vertexMaps(type);
    // maps is a local copy, but each entry reaches its name through a pointer, so the returned
    // text is not part of the copy.
    return index >= 0 && index < static_cast<int>(maps.size()) ? maps[index].name->c_str()
                                                               : nullptr;
}
int vmapDim(LWID type, int index)
{
    auto maps = scene().vertexMaps(type);
    return index >= 0 && index < static_cast<int>(maps.size()) ? maps[index].dim : 0;
}
LWID vmapType(int index)
{
    // The index here runs over the maps of all types together, so it matches the index of vmapName
    // and vmapDim only when those are called with type 0.
    auto maps = scene().vertexMaps(0);
    return index >= 0 && index < static_cast<int>(maps.size()) ? maps[index].type : 0;
}

}  // namespace

LWObjectFuncs *objectFuncs()
{
    static LWObjectFuncs table = [] {
        LWObjectFuncs t{};
        t.numObjects = numObjects;
        t.filename = filename;
        t.maxLayers = maxLayers;
        t.layerExists = layerExists;
        t.layerMesh = layerMesh;
        t.numVMaps = numVMaps;
        t.vmapName = vmapName;
        t.vmapDim = vmapDim;
        t.vmapType = vmapType;
        t.userName = userName;
        return t;
    }();
    return &table;
}

}  // namespace hostsim::services
