/*
 * Holds a simulated host's scene and serves it to callers through tables of C function pointers.
 * The Scene constructor fills those tables and registers them with the host; their functions
 * receive no scene argument, so they find it through the current host and read its lists. Items
 * are named by IDs that pack a type tag with a list position, while surfaces and images are named
 * by their addresses. Mesh data goes out through separate heap handles, created by openMesh and
 * released through the handle's own destroy entry. Item placement is worked out on request, from
 * keyed values sampled at a time and combined through the parent chain.
 */
#include "scene.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "animation.h"
#include "host.h"
#include "io/host_forms.h"

namespace hostsim {

// Samples the value at a time by linear interpolation, holding the first key's value before the
// keys start and the last one's after they end. The keys must be in ascending time order, because
// the scan stops at the first key that is not earlier than the time. With keys 0 at 0 s and 10 at
// 2 s, time 0.5 gives t = 0.25 and a result of 2.5.
void Keyed3::at(double time, double out[3]) const
{
    // An unkeyed channel is constant. This test must come first, since front() and back() need at
    // least one key.
    if (keys.empty()) {
        for (int i = 0; i < 3; ++i) out[i] = value[i];
        return;
    }
    if (time <= keys.front().first) {
        for (int i = 0; i < 3; ++i) out[i] = keys.front().second[i];
        return;
    }
    for (std::size_t k = 1; k < keys.size(); ++k) {
        // Two keys at the same time form a step. With 5 and then 9 both keyed at time 1, sampling
        // at 1 stops at the first and gives 5, while later times skip both and start from 9.
        if (time > keys[k].first) continue;
        const auto &a = keys[k - 1];
        const auto &b = keys[k];
        double t = b.first == a.first ? 0.0 : (time - a.first) / (b.first - a.first);
        for (int i = 0; i < 3; ++i) out[i] = a.second[i] + (b.second[i] - a.second[i]) * t;
        return;
    }
    for (int i = 0; i < 3; ++i) out[i] = keys.back().second[i];
}

// Angles are in radians and the matrix is stored row by row, so an axis is read from every third
// element. A heading of a quarter turn with no pitch or bank puts the forward axis (m[2], m[5],
// m[8]) at (1, 0, 0). Positive pitch tilts forward towards negative y.
void rotationMatrix(const double hpb[3], double m[9])
{
    // R = Ry(heading) * Rx(pitch) * Rz(bank); columns are the item's right, up and
    // forward axes in its parent's coordinates.
    double ch = std::cos(hpb[0]), sh = std::sin(hpb[0]);
    double cp = std::cos(hpb[1]), sp = std::sin(hpb[1]);
    double cb = std::cos(hpb[2]), sb = std::sin(hpb[2]);
    double ry[9] = {ch, 0, sh, 0, 1, 0, -sh, 0, ch};
    double rx[9] = {1, 0, 0, 0, cp, -sp, 0, sp, cp};
    double rz[9] = {cb, -sb, 0, sb, cb, 0, 0, 0, 1};
    double t[9];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            t[r * 3 + c] = ry[r * 3 + 0] * rx[0 * 3 + c] + ry[r * 3 + 1] * rx[1 * 3 + c] +
                           ry[r * 3 + 2] * rx[2 * 3 + c];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m[r * 3 + c] = t[r * 3 + 0] * rz[0 * 3 + c] + t[r * 3 + 1] * rz[1 * 3 + c] +
                           t[r * 3 + 2] * rz[2 * 3 + c];
}

namespace {

// Callbacks act on the scene of whichever host is current at the time of the call, so the right
// host must be current before a table function runs.
Scene &scene() { return Host::current().scene(); }

// The top four bits of an ID hold the item type and the low 28 bits hold the list index plus one.
std::uint32_t tagOf(LWItemID id) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(id)) & 0xf0000000u; }
// The stored index is one higher than the real one, so low bits of 3 mean index 2. A null ID comes
// out as -1, which callers must reject before indexing.
int indexOf(LWItemID id) { return static_cast<int>(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(id)) & 0x0fffffffu) - 1; }

// Resolves an ID only if both its tag and its index fit this list, and gives null otherwise.
// Callers rely on that null to try one item type after another with the same ID.
template <class T>
T *at(std::vector<std::unique_ptr<T>> &list, LWItemID id, std::uint32_t tag)
{
    if (tagOf(id) != tag) return nullptr;
    int i = indexOf(id);
    return i >= 0 && i < static_cast<int>(list.size()) ? list[i].get() : nullptr;
}

// The four tags differ, so at most one lookup succeeds. The result points into the item itself,
// which the list holds by unique_ptr, so it stays valid when the list grows.
const Transform *transformOf(Scene &s, LWItemID id)
{
    if (Object *o = s.object(id)) return &o->transform;
    if (Light *l = s.light(id)) return &l->transform;
    if (Camera *c = s.camera(id)) return &c->transform;
    if (Bone *b = s.bone(id)) return &b->transform;
    return nullptr;
}

// --- mesh-info handles -----------------------------------------------------------------

struct MeshHandle {
    LWMeshInfo table;  // first, so the handle is the table
    // Borrowed, not owned: the mesh must stay alive and at the same address while the handle is
    // open.
    const Mesh *mesh;
    // Index of the selected vertex map, or -1 for none. The selection belongs to the handle, so
    // two handles on one mesh do not disturb each other.
    int vmap = -1;
};

// The cast back works only for tables that came from openMesh, because it relies on the table
// being the first member of MeshHandle.
const Mesh &meshOf(LWMeshInfoID m) { return *reinterpret_cast<MeshHandle *>(m)->mesh; }
// Point IDs are turned back into indices, so they need this range check before they are used on
// the mesh arrays.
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

void mhDestroy(LWMeshInfoID m) { scene().closeMesh(m); }
int mhNumPoints(LWMeshInfoID m) { return static_cast<int>(meshOf(m).points.size()); }
int mhNumPolygons(LWMeshInfoID m) { return static_cast<int>(meshOf(m).polygons.size()); }
// Visits points in index order until the callback returns non-zero, then stops and passes that
// value on. A return of 0 means the scan ran to the end.
size_t mhScanPoints(LWMeshInfoID m, LWPntScanFunc *func, void *data)
{
    for (std::size_t i = 0; i < meshOf(m).points.size(); ++i)
        if (size_t r = func(data, pointId(static_cast<int>(i)))) return r;
    return 0;
}
size_t mhScanPolys(LWMeshInfoID m, LWPolScanFunc *func, void *data)
{
    for (std::size_t i = 0; i < meshOf(m).polygons.size(); ++i)
        if (size_t r = func(data, polygonId(static_cast<int>(i)))) return r;
    return 0;
}
// An unknown point yields the origin, so the caller's vector is written in either case.
void mhPntBasePos(LWMeshInfoID m, LWPntID p, LWFVector pos)
{
    const Mesh &mesh = meshOf(m);
    if (!validPoint(mesh, p)) {
        pos[0] = pos[1] = pos[2] = 0.0f;
        return;
    }
    std::memcpy(pos, mesh.points[pointIndex(p)].base, sizeof(float) * 3);
}
// Hands out the map's index plus one as an opaque pointer, which leaves null free to mean not
// found: map 0 becomes 1. A null name matches nothing. The result is a token for mhPntVSelect and
// must not be dereferenced.
void *mhPntVLookup(LWMeshInfoID m, LWID type, const char *name)
{
    const Mesh &mesh = meshOf(m);
    for (std::size_t i = 0; i < mesh.vmaps.size(); ++i)
        if (mesh.vmaps[i].type == type && name && mesh.vmaps[i].name == name)
            return reinterpret_cast<void *>(i + 1);
    return nullptr;
}
int mhPntVSelect(LWMeshInfoID m, void *vmap)
{
    auto *h = reinterpret_cast<MeshHandle *>(m);
    auto index = static_cast<int>(reinterpret_cast<std::uintptr_t>(vmap)) - 1;
    // Takes off the one that mhPntVLookup added. A null or out-of-range token therefore clears the
    // earlier selection and the call returns 0.
    h->vmap = index >= 0 && index < static_cast<int>(h->mesh->vmaps.size()) ? index : -1;
    return h->vmap >= 0 ? 1 : 0;
}
// Needs a successful mhPntVSelect on the same handle first. A return of 0 leaves the vector
// untouched, and on success only its first element is written.
int mhPntVGet(LWMeshInfoID m, LWPntID p, float *vector)
{
    auto *h = reinterpret_cast<MeshHandle *>(m);
    if (h->vmap < 0 || !validPoint(*h->mesh, p)) return 0;
    const auto &value = h->mesh->vmaps[h->vmap].values[pointIndex(p)];
    // A map need not cover every point; one without a value is reported as unmapped and not as
    // zero.
    if (!value) return 0;
    vector[0] = *value;
    return 1;
}
LWID mhPolType(LWMeshInfoID, LWPolID) { return LWPOLTYPE_FACE; }
int mhPolSize(LWMeshInfoID m, LWPolID p)
{
    const Mesh &mesh = meshOf(m);
    return validPolygon(mesh, p) ? static_cast<int>(mesh.polygons[polygonIndex(p)].vertices.size()) : 0;
}
LWPntID mhPolVertex(LWMeshInfoID m, LWPolID p, int vertex)
{
    const Mesh &mesh = meshOf(m);
    if (!validPolygon(mesh, p)) return nullptr;
    const Polygon &poly = mesh.polygons[polygonIndex(p)];
    if (vertex < 0 || vertex >= static_cast<int>(poly.vertices.size())) return nullptr;
    return pointId(poly.vertices[vertex]);
}
// Only surface tags are known here. A polygon with no surface gives null rather than an empty
// string, and a returned name points into the mesh's own storage.
const char *mhPolTag(LWMeshInfoID m, LWPolID p, LWID tagType)
{
    const Mesh &mesh = meshOf(m);
    if (!validPolygon(mesh, p) || tagType != LWPTAG_SURF) return nullptr;
    const Polygon &poly = mesh.polygons[polygonIndex(p)];
    return poly.surface.empty() ? nullptr : poly.surface.c_str();
}

}  // namespace

// Allocates a handle that the caller must release exactly once through its destroy entry, which
// leads to closeMesh. liveMeshHandles_ counts those still open.
LWMeshInfoID Scene::openMesh(const Mesh *mesh)
{
    auto *h = new MeshHandle();
    h->mesh = mesh;
    h->table.priv = h;
    h->table.destroy = mhDestroy;
    h->table.numPoints = mhNumPoints;
    h->table.numPolygons = mhNumPolygons;
    h->table.scanPoints = mhScanPoints;
    h->table.scanPolys = mhScanPolys;
    h->table.pntBasePos = mhPntBasePos;
    // Both position entries share one function, so the other position of a point is the same as
    // its base position.
    h->table.pntOtherPos = mhPntBasePos;
    h->table.pntVLookup = mhPntVLookup;
    h->table.pntVSelect = mhPntVSelect;
    h->table.pntVGet = mhPntVGet;
    h->table.polType = mhPolType;
    h->table.polSize = mhPolSize;
    h->table.polVertex = mhPolVertex;
    h->table.polTag = mhPolTag;
    ++liveMeshHandles_;
    return &h->table;
}

// Each call lowers the count, so it has to be paired with one openMesh call.
void Scene::closeMesh(LWMeshInfoID mesh)
{
    delete reinterpret_cast<MeshHandle *>(mesh);
    --liveMeshHandles_;
}

// --- service functions -------------------------------------------------------------------

struct SceneServices {
    // LW Item Info 3
    static LWItemID first(LWItemType type, LWItemID parent)
    {
        Scene &s = scene();
        // Objects, lights and cameras are flat lists here, so asking for those under a parent
        // finds nothing. Bones are the one type looked up by parent.
        switch (type) {
        case LWI_OBJECT:
            return !parent && !s.objects_.empty() ? itemId(kObjectTag, 0) : nullptr;
        case LWI_LIGHT:
            return !parent && !s.lights_.empty() ? itemId(kLightTag, 0) : nullptr;
        case LWI_CAMERA:
            return !parent && !s.cameras_.empty() ? itemId(kCameraTag, 0) : nullptr;
        case LWI_BONE:
            for (std::size_t i = 0; i < s.bones_.size(); ++i)
                if (s.bones_[i]->parent == parent) return itemId(kBoneTag, static_cast<int>(i));
            return nullptr;
        default:
            return nullptr;
        }
    }
    static LWItemID next(LWItemID item)
    {
        Scene &s = scene();
        int i = indexOf(item);
        // The tag selects the list to continue in, so a walk never crosses from one item type to
        // another.
        switch (tagOf(item)) {
        case kObjectTag:
            return i >= 0 && i + 1 < static_cast<int>(s.objects_.size()) ? itemId(kObjectTag, i + 1) : nullptr;
        case kLightTag:
            return i >= 0 && i + 1 < static_cast<int>(s.lights_.size()) ? itemId(kLightTag, i + 1) : nullptr;
        case kCameraTag:
            return i >= 0 && i + 1 < static_cast<int>(s.cameras_.size()) ? itemId(kCameraTag, i + 1) : nullptr;
        case kBoneTag: {
            Bone *b = s.bone(item);
            if (!b) return nullptr;
            // Bones of different objects share one list, so the walk skips those with another
            // parent. If bones 0, 1 and 2 belong to A, B and A, the one after bone 0 is bone 2.
            for (std::size_t k = static_cast<std::size_t>(i) + 1; k < s.bones_.size(); ++k)
                if (s.bones_[k]->parent == b->parent) return itemId(kBoneTag, static_cast<int>(k));
            return nullptr;
        }
        default:
            return nullptr;
        }
    }
    // Children are bones only, so an object that is not a bone's parent has none.
    static LWItemID firstChild(LWItemID parent) { return first(LWI_BONE, parent); }
    // The parent argument is not needed, because next() reads the parent from the previous bone.
    static LWItemID nextChild(LWItemID, LWItemID prev) { return next(prev); }
    static LWItemID parentOf(LWItemID item)
    {
        Bone *b = scene().bone(item);
        return b ? b->parent : nullptr;
    }
    static LWItemID none(LWItemID) { return nullptr; }
    static LWItemType type(LWItemID item) { return scene().itemType(item); }
    static const char *name(LWItemID item)
    {
        Scene &s = scene();
        if (Object *o = s.object(item)) return o->name.c_str();
        if (Light *l = s.light(item)) return l->name.c_str();
        if (Camera *c = s.camera(item)) return c->name.c_str();
        if (Bone *b = s.bone(item)) return b->name.c_str();
        return nullptr;
    }
    static void param(LWItemID item, LWItemParam code, LWTime time, LWDVector out)
    {
        scene().itemParam(item, code, time, out);
    }
    // Returns 0 for no limits and leaves both vectors unwritten.
    static unsigned int limits(LWItemID, LWItemParam, LWDVector, LWDVector) { return 0; }

    // LW Light Info 3
    static void ambient(LWTime, LWDVector color)
    {
        Scene &s = scene();
        // Ambient color is delivered with its intensity multiplied in: 0.8 at intensity 0.25 gives
        // 0.2. Light colors, by contrast, go out unscaled, with their intensity in a separate
        // call.
        for (int i = 0; i < 3; ++i) color[i] = s.ambient[i] * s.ambientIntensity;
    }
    static int lightType(LWItemID light)
    {
        Light *l = scene().light(light);
        return l ? l->type : -1;
    }
    static void lightColor(LWItemID light, LWTime, LWDVector color)
    {
        Light *l = scene().light(light);
        for (int i = 0; i < 3; ++i) color[i] = l ? l->color[i] : 0.0;
    }
    static int shadowType(LWItemID light)
    {
        Light *l = scene().light(light);
        return l ? l->shadowType : LWLSHAD_OFF;
    }
    static void coneAngles(LWItemID light, LWTime, double *radius, double *edge)
    {
        Light *l = scene().light(light);
        // Either output pointer may be null when the caller wants only one of the angles.
        if (radius) *radius = l ? l->coneAngle : 0.0;
        if (edge) *edge = l ? l->coneEdge : 0.0;
    }
    static unsigned int lightFlags(LWItemID light)
    {
        Light *l = scene().light(light);
        return l ? l->flags : 0;
    }
    static double range(LWItemID light, LWTime)
    {
        Light *l = scene().light(light);
        return l ? l->range : 0.0;
    }
    static int falloff(LWItemID) { return 0; }
    static double intensity(LWItemID light, LWTime)
    {
        Light *l = scene().light(light);
        return l ? l->intensity : 0.0;
    }

    // LW Object Info 4
    static const char *objFilename(LWItemID obj)
    {
        Object *o = scene().object(obj);
        return o ? o->filename.c_str() : nullptr;
    }
    static int objNumPoints(LWItemID obj)
    {
        Object *o = scene().object(obj);
        int n = 0;
        // Adds up the layers that exist. For an object with several layers this can exceed the
        // point count of the handle from meshInfo, which covers one layer.
        if (o)
            for (const auto &layer : o->layers)
                if (layer) n += static_cast<int>(layer->points.size());
        return n;
    }
    static int objNumPolygons(LWItemID obj)
    {
        Object *o = scene().object(obj);
        int n = 0;
        if (o)
            for (const auto &layer : o->layers)
                if (layer) n += static_cast<int>(layer->polygons.size());
        return n;
    }
    static unsigned int shadowOpts(LWItemID) { return 7; }
    static double dissolve(LWItemID, LWTime) { return 0.0; }
    // The shaded object's first mesh layer: that is where its polygon IDs point.
    static LWMeshInfoID meshInfo(LWItemID obj, int)
    {
        Scene &s = scene();
        Object *o = s.object(obj);
        if (!o) return nullptr;
        // Every successful call opens a new handle, which the caller has to destroy.
        for (const auto &layer : o->layers)
            if (layer) return s.openMesh(&*layer);
        return nullptr;
    }
    static unsigned int objFlags(LWItemID obj)
    {
        Object *o = scene().object(obj);
        return o ? o->flags : 0;
    }
    static int excluded(LWItemID obj, LWItemID light)
    {
        Object *o = scene().object(obj);
        if (!o) return 0;
        for (LWItemID id : o->excluded)
            if (id == light) return 1;
        return 0;
    }

    // Surface Functions 2
    static LWSurfaceID surfCreate(const char *objName, const char *surfName)
    {
        if (!objName || !surfName) return nullptr;
        return scene().addSurface(objName, surfName);
    }
    static LWSurfaceID surfFirst()
    {
        Scene &s = scene();
        return s.surfaces_.empty() ? nullptr : s.surfaces_.front().get();
    }
    static LWSurfaceID surfNext(LWSurfaceID surf)
    {
        Scene &s = scene();
        // Writing the bound as i + 1 keeps an empty list from wrapping the unsigned size. The last
        // surface and an unknown one both end the walk with null.
        for (std::size_t i = 0; i + 1 < s.surfaces_.size(); ++i)
            if (s.surfaces_[i].get() == surf) return s.surfaces_[i + 1].get();
        return nullptr;
    }
    static LWSurfaceID *byName(const char *name, const char *objName)
    {
        Scene &s = scene();
        if (!name) return nullptr;
        // The array is kept in the scene under this key, so it outlives the call. "Skin" in
        // "a.lwo" is stored under "name:Skin|a.lwo", and the prefix keeps it apart from the "obj:"
        // lists.
        std::string key = std::string("name:") + name + "|" + (objName ? objName : "");
        auto &list = s.surfaceLists_[key];
        // Rebuilt on each request to pick up surfaces added since. A repeated query reuses the
        // same vector, so a pointer from the earlier one should not be kept.
        list.clear();
        for (const auto &surf : s.surfaces_)
            if (surf->name == name && (!objName || surf->object == objName)) list.push_back(surf.get());
        list.push_back(nullptr);
        return list.data();
    }
    static LWSurfaceID *byObject(const char *objName)
    {
        Scene &s = scene();
        if (!objName) return nullptr;
        // Uses find because operator[] would create an entry for an unknown file. Unknown files
        // give null, while a registered object without surfaces gives a list holding just the
        // terminator. Adding a surface to the object may move the array.
        auto found = s.surfaceLists_.find(std::string("obj:") + objName);
        if (found == s.surfaceLists_.end()) return nullptr;
        return found->second.data();
    }
    static const char *surfName(LWSurfaceID surf)
    {
        Surface *s = scene().surface(surf);
        return s ? s->name.c_str() : nullptr;
    }
    static const char *surfObject(LWSurfaceID surf)
    {
        Surface *s = scene().surface(surf);
        return s ? s->object.c_str() : nullptr;
    }
    static LWChanGroupID chanGrp(LWSurfaceID surf)
    {
        Surface *s = scene().surface(surf);
        return s ? s->group : nullptr;
    }

    // Scene Objects 4
    static Object *byIndex(int obj)
    {
        Scene &s = scene();
        return obj >= 0 && obj < static_cast<int>(s.objects_.size()) ? s.objects_[obj].get() : nullptr;
    }
    static int numObjects() { return static_cast<int>(scene().objects_.size()); }
    static const char *filename(int obj)
    {
        Object *o = byIndex(obj);
        return o && !o->filename.empty() ? o->filename.c_str() : nullptr;
    }
    static const char *userName(int obj)
    {
        Object *o = byIndex(obj);
        return o ? o->name.c_str() : nullptr;
    }
    // One past the highest layer index; layers below it may be missing.
    static int maxLayers(int obj)
    {
        Object *o = byIndex(obj);
        return o ? static_cast<int>(o->layers.size()) : 0;
    }
    static int layerExists(int obj, int lnum)
    {
        Object *o = byIndex(obj);
        return o && lnum >= 0 && lnum < static_cast<int>(o->layers.size()) && o->layers[lnum] ? 1 : 0;
    }
    static LWMeshInfoID layerMesh(int obj, int lnum)
    {
        // This check covers both indices and a missing layer, which is what permits the unchecked
        // access below.
        if (!layerExists(obj, lnum)) return nullptr;
        return scene().openMesh(&*byIndex(obj)->layers[lnum]);
    }

    // LW Image List 3
    static LWImageID imgFirst()
    {
        Scene &s = scene();
        return s.images_.empty() ? nullptr : s.images_.front().get();
    }
    static LWImageID imgNext(LWImageID img)
    {
        Scene &s = scene();
        for (std::size_t i = 0; i + 1 < s.images_.size(); ++i)
            if (s.images_[i].get() == img) return s.images_[i + 1].get();
        return nullptr;
    }
    static const char *imgName(LWImageID img)
    {
        Image *i = scene().image(img);
        return i ? i->name.c_str() : nullptr;
    }
    static const char *imgFilename(LWImageID img, LWFrame)
    {
        Image *i = scene().image(img);
        return i ? i->filename.c_str() : nullptr;
    }
    static LWImageID imgLoad(const char *file) { return file ? scene().loadImage(file) : nullptr; }
    // An image of the list by its file, as a scene stores it; called while a scene is
    // read or written.
    static LWImageID imgSceneLoad(const LWLoadState *state)
    {
        return loadImageForm(Host::current(), state);
    }
    static void imgSceneSave(const LWSaveState *state, LWImageID img)
    {
        // An image that is not in the scene's list writes nothing.
        if (Image *i = scene().image(img)) saveImageForm(*i, state);
    }
    static int imgIsColor(LWImageID img) { return scene().image(img) ? 1 : 0; }
    static void imgSize(LWImageID img, int *w, int *h)
    {
        Image *i = scene().image(img);
        if (w) *w = i ? i->width : 0;
        if (h) *h = i ? i->height : 0;
    }
    // The host gives a pixel as three floats from 0 to 1.
    static void imgRGB(LWImageID img, int x, int y, float rgb[3])
    {
        Image *i = scene().image(img);
        // Coordinates outside the image, like an unknown image, read as black.
        if (!i || x < 0 || y < 0 || x >= i->width || y >= i->height) {
            rgb[0] = rgb[1] = rgb[2] = 0.0f;
            return;
        }
        // Pixels are stored row by row, three bytes each, so rgb must hold width * height * 3
        // bytes. At width 4, pixel (1, 2) starts at byte (2 * 4 + 1) * 3 = 27. The cast makes the
        // product use size_t and not int.
        const unsigned char *px = &i->rgb[(static_cast<std::size_t>(y) * i->width + x) * 3];
        for (int c = 0; c < 3; ++c) rgb[c] = px[c] / 255.0f;
    }
};

// Each table is filled before it is provided, and the host receives the address of the Scene's own
// member, so the tables live only as long as this Scene.
Scene::Scene(Host &host) : host_(host)
{
    info_.name = "hostsim";
    info_.filename = "";
    info_.frameStart = 1;
    info_.frameEnd = 1;
    info_.frameStep = 1;
    info_.framesPerSecond = 30.0;
    info_.frameWidth = 640;
    info_.frameHeight = 480;
    info_.pixelAspect = 1.0;
    info_.minSamplesPerPixel = 1;
    info_.maxSamplesPerPixel = 1;
    info_.recursionDepth = 4;
    info_.numThreads = 1;
    host_.provide(LWSCENEINFO_GLOBAL, &info_);

    using S = SceneServices;
    itemInfo_.first = S::first;
    itemInfo_.next = S::next;
    itemInfo_.firstChild = S::firstChild;
    itemInfo_.nextChild = S::nextChild;
    itemInfo_.parent = S::parentOf;
    // Items have neither target nor goal, so both entries share the function that returns null.
    itemInfo_.target = S::none;
    itemInfo_.goal = S::none;
    itemInfo_.type = S::type;
    itemInfo_.name = S::name;
    itemInfo_.param = S::param;
    itemInfo_.limits = S::limits;
    host_.provide(LWITEMINFO_GLOBAL, &itemInfo_);

    lightInfo_.ambient = S::ambient;
    lightInfo_.type = S::lightType;
    lightInfo_.color = S::lightColor;
    lightInfo_.shadowType = S::shadowType;
    lightInfo_.coneAngles = S::coneAngles;
    lightInfo_.flags = S::lightFlags;
    lightInfo_.range = S::range;
    lightInfo_.falloff = S::falloff;
    lightInfo_.intensity = S::intensity;
    host_.provide(LWLIGHTINFO_GLOBAL, &lightInfo_);

    objectInfo_.filename = S::objFilename;
    objectInfo_.numPoints = S::objNumPoints;
    objectInfo_.numPolygons = S::objNumPolygons;
    objectInfo_.shadowOpts = S::shadowOpts;
    objectInfo_.dissolve = S::dissolve;
    objectInfo_.meshInfo = S::meshInfo;
    objectInfo_.flags = S::objFlags;
    objectInfo_.excluded = S::excluded;
    host_.provide(LWOBJECTINFO_GLOBAL, &objectInfo_);

    surfaceFuncs_.create = S::surfCreate;
    surfaceFuncs_.first = S::surfFirst;
    surfaceFuncs_.next = S::surfNext;
    surfaceFuncs_.byName = S::byName;
    surfaceFuncs_.byObject = S::byObject;
    surfaceFuncs_.name = S::surfName;
    surfaceFuncs_.sceneObject = S::surfObject;
    surfaceFuncs_.chanGrp = S::chanGrp;
    host_.provide(LWSURFACEFUNCS_GLOBAL, &surfaceFuncs_);

    objectFuncs_.numObjects = S::numObjects;
    objectFuncs_.filename = S::filename;
    objectFuncs_.maxLayers = S::maxLayers;
    objectFuncs_.layerExists = S::layerExists;
    objectFuncs_.layerMesh = S::layerMesh;
    objectFuncs_.userName = S::userName;
    host_.provide(LWOBJECTFUNCS_GLOBAL, &objectFuncs_);

    imageList_.first = S::imgFirst;
    imageList_.next = S::imgNext;
    imageList_.load = S::imgLoad;
    imageList_.name = S::imgName;
    imageList_.filename = S::imgFilename;
    imageList_.isColor = S::imgIsColor;
    imageList_.size = S::imgSize;
    imageList_.RGB = S::imgRGB;
    imageList_.sceneLoad = S::imgSceneLoad;
    imageList_.sceneSave = S::imgSceneSave;
    host_.provide(LWIMAGELIST_GLOBAL, &imageList_);
}

Scene::~Scene() = default;

LWItemID Scene::addObject(const std::string &name, const std::string &filename)
{
    auto o = std::make_unique<Object>();
    o->name = name;
    o->filename = filename;
    objects_.push_back(std::move(o));
    surfaceLists_["obj:" + filename];  // the object lists its surfaces from now on
    // The terminator lets byObject return a valid empty list for a new object. A list that already
    // has entries is left alone, so objects with the same filename share one list.
    if (surfaceLists_["obj:" + filename].empty()) surfaceLists_["obj:" + filename].push_back(nullptr);
    // IDs encode list positions, so items may only be appended: removing or reordering them would
    // make IDs already handed out refer to different items.
    return itemId(kObjectTag, static_cast<int>(objects_.size()) - 1);
}

int Scene::addLayer(LWItemID object, Mesh mesh)
{
    // The parameter hides the member function of the same name, hence the explicit this.
    Object *o = this->object(object);
    if (!o) return -1;
    o->layers.emplace_back(std::move(mesh));
    return static_cast<int>(o->layers.size()) - 1;
}

LWItemID Scene::addLight(const Light &light)
{
    lights_.push_back(std::make_unique<Light>(light));
    return itemId(kLightTag, static_cast<int>(lights_.size()) - 1);
}

LWItemID Scene::addCamera(const Camera &camera)
{
    cameras_.push_back(std::make_unique<Camera>(camera));
    return itemId(kCameraTag, static_cast<int>(cameras_.size()) - 1);
}

LWItemID Scene::addBone(LWItemID object, const Bone &bone)
{
    bones_.push_back(std::make_unique<Bone>(bone));
    // Replaces whatever parent the passed bone carried. The bone enumeration and objectMatrix both
    // depend on this link.
    bones_.back()->parent = object;
    return itemId(kBoneTag, static_cast<int>(bones_.size()) - 1);
}

// Creates the surface with its own channel group and appends it to both the scene's list and the
// object's null-terminated list. The object need not have been added yet, since the list is
// created on demand.
LWSurfaceID Scene::addSurface(const std::string &objectFilename, const std::string &name)
{
    auto s = std::make_unique<Surface>();
    s->name = name;
    s->object = objectFilename;
    s->group = host_.animation().createGroup(nullptr, name);
    Surface *raw = s.get();
    surfaces_.push_back(std::move(s));
    auto &list = surfaceLists_["obj:" + objectFilename];
    // Drops the old terminator before appending, so {A, null} becomes {A, B, null}.
    if (!list.empty()) list.pop_back();
    list.push_back(raw);
    list.push_back(nullptr);
    return raw;
}

LWImageID Scene::addImage(const Image &image)
{
    images_.push_back(std::make_unique<Image>(image));
    return images_.back().get();
}

LWImageID Scene::loadImage(const std::string &file)
{
    // An image already listed under exactly the same filename is reused, so loading a file twice
    // gives the same ID.
    for (const auto &i : images_)
        if (i->filename == file) return i.get();
    // The list holds only images whose file can be read; its pixels are not decoded.
    std::FILE *f = std::fopen(file.c_str(), "rb");
    if (!f) return nullptr;
    std::fclose(f);
    Image image;
    image.filename = file;
    // Accepts both slash styles: "maps/wood.png" gets the name "wood.png", and a path without a
    // slash is used whole.
    std::size_t slash = file.find_last_of("/\\");
    image.name = slash == std::string::npos ? file : file.substr(slash + 1);
    return addImage(image);
}

Object *Scene::object(LWItemID id) { return at(objects_, id, kObjectTag); }
Light *Scene::light(LWItemID id) { return at(lights_, id, kLightTag); }
Camera *Scene::camera(LWItemID id) { return at(cameras_, id, kCameraTag); }
Bone *Scene::bone(LWItemID id) { return at(bones_, id, kBoneTag); }

// Compares addresses without dereferencing the ID, so an ID that matches no listed surface simply
// gives null.
Surface *Scene::surface(LWSurfaceID id)
{
    for (const auto &s : surfaces_)
        if (s.get() == id) return s.get();
    return nullptr;
}

Image *Scene::image(LWImageID id)
{
    for (const auto &i : images_)
        if (i.get() == id) return i.get();
    return nullptr;
}

int Scene::itemType(LWItemID id) const
{
    // The lookups are non-const members, and this function only tests their results and changes
    // nothing.
    auto *self = const_cast<Scene *>(this);
    if (self->object(id)) return LWI_OBJECT;
    if (self->light(id)) return LWI_LIGHT;
    if (self->camera(id)) return LWI_CAMERA;
    if (self->bone(id)) return LWI_BONE;
    return -1;
}

// Builds the item's matrix and position from its own keys, then applies the parent's result if the
// item is a bone. The recursion ends at the first parent that is not a bone, so parent links must
// not form a loop. An unknown ID gives the identity matrix at the origin.
void Scene::objectMatrix(LWItemID id, double time, double m[9], double pos[3])
{
    const Transform *t = transformOf(*this, id);
    double hpb[3] = {0, 0, 0}, scale[3] = {1, 1, 1};
    pos[0] = pos[1] = pos[2] = 0;
    if (t) {
        t->rotation.at(time, hpb);
        t->scale.at(time, scale);
        t->position.at(time, pos);
    }
    rotationMatrix(hpb, m);
    // Scales whole columns, so scaling acts along the item's own axes before rotation. An x scale
    // of 2 doubles m[0], m[3] and m[6].
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[r * 3 + c] *= scale[c];
    if (Bone *b = bone(id)) {
        double pm[9], ppos[3];
        objectMatrix(b->parent, time, pm, ppos);
        // A copy is needed because pos is overwritten row by row while later rows still read the
        // local position.
        double local[3] = {pos[0], pos[1], pos[2]};
        double mm[9];
        for (int r = 0; r < 3; ++r) {
            // The parent's matrix carries its scale, so it stretches the bone's offset too. Under
            // an unrotated parent at (0, 1, 0) with scale 2, a bone at (0, 0, 3) lands at (0, 1,
            // 6).
            pos[r] = ppos[r] + pm[r * 3] * local[0] + pm[r * 3 + 1] * local[1] + pm[r * 3 + 2] * local[2];
            for (int c = 0; c < 3; ++c)
                mm[r * 3 + c] = pm[r * 3] * m[c] + pm[r * 3 + 1] * m[3 + c] + pm[r * 3 + 2] * m[6 + c];
        }
        std::memcpy(m, mm, sizeof mm);
    }
}

// Position, rotation and scaling return the item's own sampled keys, relative to its parent. The
// axes and the W_ position come from objectMatrix and include the parent chain. Unknown items and
// unhandled codes leave the result at zero.
void Scene::itemParam(LWItemID id, int code, double time, double out[3])
{
    out[0] = out[1] = out[2] = 0.0;
    const Transform *t = transformOf(*this, id);
    if (!t) return;
    double m[9], wpos[3];
    objectMatrix(id, time, m, wpos);
    auto column = [&](int c) {
        // Divides the scale back out so that an axis has unit length. An axis scaled to zero has
        // no direction and returns zeros instead of dividing by zero.
        double len = std::sqrt(m[c] * m[c] + m[3 + c] * m[3 + c] + m[6 + c] * m[6 + c]);
        for (int r = 0; r < 3; ++r) out[r] = len > 0 ? m[r * 3 + c] / len : 0.0;
    };
    switch (code) {
    case LWIP_POSITION: t->position.at(time, out); break;
    // Plain and W_ axis codes give the same vector; for a bone, both include the parent's
    // rotation.
    case LWIP_RIGHT: case LWIP_W_RIGHT: column(0); break;
    case LWIP_UP: case LWIP_W_UP: column(1); break;
    case LWIP_FORWARD: case LWIP_W_FORWARD: column(2); break;
    case LWIP_ROTATION: t->rotation.at(time, out); break;
    case LWIP_SCALING: t->scale.at(time, out); break;
    // Pivots are reported as the zeros set at the start.
    case LWIP_PIVOT: case LWIP_PIVOT_ROT: break;
    case LWIP_W_POSITION: std::memcpy(out, wpos, sizeof wpos); break;
    default: break;
    }
}

}  // namespace hostsim
