// The scene the host serves: objects with layers of meshes, surfaces, lights, cameras
// and bones, items animated over time, and images. The services in hostsim/services
// ("LW Item Info 3", "LW Scene Info 3", "LW Light Info 3", "LW Object Info 4",
// "Surface Functions 2", "Scene Objects 4", "LW Image List 3") read it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lwsdk.h"
#include "model/host_math.h"
#include "model/image_pixels.h"

namespace hostsim {

class Animation;
struct ChanGroup;
struct Envelope;

// A vector that may be keyed over time; linear between keys. A component with an
// envelope (an item's motion channel, owned by the animation) follows that instead.
struct Keyed3 {
    double value[3] = {0, 0, 0};
    std::vector<std::pair<double, std::array<double, 3>>> keys;
    const Envelope *channel[3] = {nullptr, nullptr, nullptr};
    void at(double time, double out[3]) const;

private:
    void atKeys(double time, double out[3]) const;
};

// An item's motion relative to its parent: the matrix T(position) R(rotation) S(scale)
// T(-pivot), so the position places the pivot and rotation and scale turn about it.
struct Transform {
    Keyed3 position;
    Keyed3 rotation;  // heading, pitch, bank in radians: about Y, then X, then Z
    Keyed3 scale{{1, 1, 1}, {}};
    double pivot[3] = {0, 0, 0};          // in the item's own coordinates
    double pivotRotation[3] = {0, 0, 0};  // heading, pitch, bank in radians, before rotation
    LWItemID parent = nullptr;            // an object, light or camera; null for the world
};

struct Point {
    float base[3];  // object coordinates before any deformation
};

struct Polygon {
    std::vector<int> vertices;  // point indices
    std::string surface;        // the SURF tag; empty for none
    // Unit normals at its corners as the object's file gives them, 3 per vertex, in
    // object coordinates; empty where the file gives none (the surface's smoothing then).
    std::vector<float> normals{};
};

// The host's vertex-map type of texture UVs (the plug-in asks for weight maps only, so
// the interface headers do not carry it).
constexpr LWID kUvMapType = LWID_('T', 'X', 'U', 'V');
// Vertex colours: three values a point, or four with alpha.
constexpr LWID kRgbMapType = LWID_('R', 'G', 'B', ' ');
constexpr LWID kRgbaMapType = LWID_('R', 'G', 'B', 'A');

struct VertexMap {
    std::string name;
    LWID type = LWID_('W', 'G', 'H', 'T');
    std::vector<std::optional<float>> values;  // `dim` per point, all or none set
    int dim = 1;
    // A polygon's corner that differs from its point's value (a UV seam), by polygon
    // and point index: `dim` values.
    std::map<std::pair<int, int>, std::vector<float>> perPolygon{};

    // A point's value as a polygon sees it: the polygon's own at a seam, else the
    // point's (polygon -1: the point's alone). `dim` floats into out; false, out left,
    // where it has none. Allocates nothing.
    bool valueAt(int polygon, int point, float *out) const;
};

struct Mesh {
    std::vector<Point> points;
    std::vector<Polygon> polygons;
    std::vector<VertexMap> vmaps;
};

// Point and polygon IDs are 1-based indices, valid with every handle of the mesh.
inline LWPntID pointId(int index)
{
    return reinterpret_cast<LWPntID>(static_cast<std::uintptr_t>(index + 1));
}
inline LWPolID polygonId(int index)
{
    return reinterpret_cast<LWPolID>(static_cast<std::uintptr_t>(index + 1));
}
inline int pointIndex(LWPntID id)
{
    return static_cast<int>(reinterpret_cast<std::uintptr_t>(id)) - 1;
}
inline int polygonIndex(LWPolID id)
{
    return static_cast<int>(reinterpret_cast<std::uintptr_t>(id)) - 1;
}

struct Object {
    std::string name;
    std::string filename;
    std::vector<std::optional<Mesh>> layers;  // a layer index may be empty
    Transform transform;
    std::vector<LWItemID> excluded;  // lights (or LWITEM_RADIOSITY) that do not reach it
    unsigned int flags = 0;
    // How far the object has faded out (0 solid, 1 gone); an envelope when it changes.
    double dissolve = 0.0;
    const Envelope *dissolveEnvelope = nullptr;
    double dissolveAt(double time) const;
    // Over every layer.
    int numPoints() const;
    int numPolygons() const;
};

struct Light {
    std::string name;
    int type = LWLIGHT_DISTANT;
    double color[3] = {1, 1, 1};
    double intensity = 1.0;
    unsigned int flags = 0;
    int shadowType = LWLSHAD_RAYTRACE;
    double range = kFarDistance;
    double coneAngle = 0.5;  // radians
    double coneEdge = 0.1;
    Transform transform;
    // Envelopes that animate the values above (null: the value holds).
    const Envelope *intensityEnvelope = nullptr;
    const Envelope *coneEnvelope = nullptr;  // radians
    const Envelope *edgeEnvelope = nullptr;
    double intensityAt(double time) const;
    double coneAngleAt(double time) const;
    double coneEdgeAt(double time) const;
};

struct Camera {
    std::string name;
    double fov = 0.8;  // vertical, radians
    Transform transform;
    // A zoom factor over time (null: the fov holds): the vertical view is 2 atan(1 / zoom).
    const Envelope *zoomEnvelope = nullptr;
    double fovAt(double time) const;
};

struct Bone {
    std::string name;
    LWItemID parent = nullptr;  // the object
    Transform transform;
};

struct Surface {
    std::string name;
    std::string object;  // the object's file name
    ChanGroup *group = nullptr;
};

struct Image {
    std::string name;
    std::string filename;
    int width = 0;
    int height = 0;
    // Shared by every image of the list that names the same file; null for none.
    std::shared_ptr<const ImagePixels> pixels;
};

// Item IDs are small type-tagged values: the type in the top nibble, a 1-based index.
enum : std::uint32_t {
    kObjectTag = 0x10000000u,
    kLightTag = 0x20000000u,
    kCameraTag = 0x30000000u,
    kBoneTag = 0x40000000u,
};
inline LWItemID itemId(std::uint32_t tag, int index)
{
    return reinterpret_cast<LWItemID>(
        static_cast<std::uintptr_t>(tag | static_cast<std::uint32_t>(index + 1)));
}
inline std::uint32_t itemTag(LWItemID id)
{
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(id)) & 0xf0000000u;
}
inline int itemIndex(LWItemID id)
{
    return static_cast<int>(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(id)) &
                            0x0fffffffu) -
           1;
}

class Scene {
public:
    explicit Scene(Animation &animation);
    ~Scene();

    LWItemID addObject(const std::string &name, const std::string &filename);
    // Adds a mesh layer to an object; returns the layer index.
    int addLayer(LWItemID object, Mesh mesh);
    LWItemID addLight(const Light &light);
    LWItemID addCamera(const Camera &camera);
    LWItemID addBone(LWItemID object, const Bone &bone);
    LWSurfaceID addSurface(const std::string &objectFilename, const std::string &name);
    LWImageID addImage(const Image &image);
    // Reads an image file into the image list under a name; null, with the reason in
    // `error`, for a file it cannot read. Its pixels are taken as `as` says, else as the
    // file says (fileColorSpace). A file already decoded so (the same device and inode,
    // by whatever name) is shared, not read again; a new one must fit in what is left of
    // the image budget.
    LWImageID loadImage(const std::string &name, const std::string &path, std::string *error,
                        std::optional<ColorSpace> as = std::nullopt);
    // The bytes the scene's images may take decoded, and what they take (each shared
    // picture once).
    void setImageBudget(std::uint64_t bytes) { imageBudget_ = bytes; }
    std::uint64_t imageBudget() const { return imageBudget_; }
    std::uint64_t imageBytes() const;
    // The image list's load: the list's image of that file, else the file read in under
    // its base name without folder and extension; null, with the reason, when unreadable.
    LWImageID loadImageFile(const std::string &file, std::string *error);
    // An image held in another file (a glTF's embedded picture) from its bytes, under
    // `label` as its file name, within the same budget; the list's image of that label
    // if it has one. `type` is the format's extension ("png"), else it is told by content.
    // Taken as `as` says where given, as loadImage takes a file's.
    LWImageID loadImageBytes(const std::string &label, const std::string &type,
                             const std::string &bytes, std::string *error,
                             std::optional<ColorSpace> as = std::nullopt);

    Object *object(LWItemID id);
    Light *light(LWItemID id);
    Camera *camera(LWItemID id);
    Bone *bone(LWItemID id);
    Surface *surface(LWSurfaceID id);
    Image *image(LWImageID id);
    // The item's type, or -1 for an ID the scene does not have.
    int itemType(LWItemID id) const;
    // An item's name, null for none; the first object, light, camera or bone of a name.
    const char *itemName(LWItemID id) const;
    LWItemID itemNamed(const std::string &name) const;
    // The name of a vertex map ID, null for none; its type, 0 for none.
    const std::string *vertexMapName(void *id) const;
    LWID vertexMapType(void *id) const;

    const std::vector<std::unique_ptr<Object>> &objects() const { return objects_; }
    const std::vector<std::unique_ptr<Light>> &lights() const { return lights_; }
    const std::vector<std::unique_ptr<Camera>> &cameras() const { return cameras_; }
    const std::vector<std::unique_ptr<Bone>> &bones() const { return bones_; }
    const std::vector<std::unique_ptr<Surface>> &surfaces() const { return surfaces_; }
    const std::vector<std::unique_ptr<Image>> &images() const { return images_; }
    // Null-ended lists of surfaces, kept while the scene lives: those of an object's file
    // (null for an object the scene does not have), and those of a name, of one object's
    // file or of all when objectFilename is null.
    LWSurfaceID *surfacesOf(const std::string &objectFilename);
    LWSurfaceID *surfacesNamed(const std::string &name, const char *objectFilename);

    // The scene-info record: its point and polygon totals and render camera follow the
    // scene; the rest is the renderer's settings, which its caller writes.
    LWSceneInfo &info() { return info_; }
    double ambient[3] = {0, 0, 0};
    double ambientIntensity = 0.0;
    // With radiosity on, illuminate answers LWITEM_RADIOSITY with the indirect light
    // gathered at the point; off, it answers 0.
    bool radiosity = false;

    // Item parameters at a time (LWIP_* codes), as the item-info service reports them:
    // axes 2-4 with the item's scale, 9-11 the world's axes in the item's coordinates.
    void itemParam(LWItemID id, int code, double time, double out[3]);
    // The item's right, up or forward axis (0, 1, 2) in world coordinates, unit length.
    void itemAxis(LWItemID id, int axis, double time, double out[3]);

    // Vertex maps by type and name, one ID for the scene: valid with the mesh-info
    // handle of every mesh that has a map of that name. Null for a name no mesh has.
    void *vertexMapId(LWID type, const std::string &name) const;
    const VertexMap *vertexMapOf(const Mesh &mesh, void *id) const;
    // The scene's vertex maps of one type (0: every type) in the order they came, with
    // the dimension the first mesh that has each gives it; for the object functions'
    // listing.
    struct VertexMapEntry {
        LWID type;
        const std::string *name;
        int dim;
    };
    std::vector<VertexMapEntry> vertexMaps(LWID type) const;
    // The object's transforms at a time: rows of the object-to-world matrix (rotation
    // and scale) and its world position.
    void objectMatrix(LWItemID id, double time, double m[9], double pos[3]);

    // Computes every item's placement at the time once; objectMatrix, itemParam and
    // itemAxis serve that time from it until releaseTime, the next call, or a change of
    // the scene. Called by the renderer before its threads start and released after
    // they end (never while a thread reads).
    void prepareTime(double time);
    void releaseTime() { prepared_ = false; }
    // Items or meshes were edited in place: prepared placements are dropped and the
    // renderer places the geometry again. Adding anything to the scene does this too.
    void changed();
    // Grows whenever the scene changes: what the renderer's placement was built from.
    std::uint64_t revision() const { return revision_; }

    // Mesh-info handles the services opened and not yet released, on every thread of
    // the process (each thread counts its own; summed when asked).
    int liveMeshHandles() const;

    // A host may hand out mesh-info handles that it owns itself: their destroy is null,
    // and each mesh has one such handle, alive until the scene ends.
    void setKeepsMeshes(bool keeps) { keepsMeshes_ = keeps; }
    bool keepsMeshes() const { return keepsMeshes_; }
    // The kept handle of a mesh: made by `make` on first asking, freed by `release`
    // when the scene ends. Safe from several threads.
    LWMeshInfoID keptMesh(const Mesh *mesh, LWMeshInfoID (*make)(const Mesh *),
                          void (*release)(LWMeshInfoID));

private:
    Animation &animation_;
    std::vector<std::unique_ptr<Object>> objects_;
    std::vector<std::unique_ptr<Light>> lights_;
    std::vector<std::unique_ptr<Camera>> cameras_;
    std::vector<std::unique_ptr<Bone>> bones_;
    std::vector<std::unique_ptr<Surface>> surfaces_;
    std::vector<std::unique_ptr<Image>> images_;
    std::map<std::string, std::vector<LWSurfaceID>> surfaceLists_;  // per object, null-ended
    // By file and what the scene takes it as (-1: as the file says).
    std::map<std::pair<FileIdentity, int>, std::shared_ptr<const ImagePixels>> decoded_;
    std::uint64_t imageBudget_ = kDefaultImageBudget;
    bool keepsMeshes_ = false;
    std::mutex keptMutex_;
    std::map<const Mesh *, LWMeshInfoID> kept_;
    void (*releaseKept_)(LWMeshInfoID) = nullptr;
    LWSceneInfo info_{};
    // The scene info's point and polygon totals counted again over every mesh, after an
    // edit in place; an addition adds its own.
    void countGeometry();
    // What an addition does: prepared placements dropped, the totals kept.
    void touched();
    // Every vertex map name a layer brings, kept for the scene's life; IDs point here.
    std::vector<std::unique_ptr<std::pair<LWID, std::string>>> vertexMapNames_;
    std::vector<int> vertexMapDims_;  // beside vertexMapNames_

    // One item at the prepared time: its matrix rows, their inverse and its world
    // position, and its unit world axes (right, up, forward) as itemAxis gives them.
    struct ItemFrame {
        double m[9];
        double inverse[9];
        double pos[3];
        double world[3];  // the pivot's world position
        double axis[3][3];
    };
    void computeFrame(LWItemID id, double time, ItemFrame &f);
    const ItemFrame *preparedFrame(LWItemID id, double time) const;
    // The prepared frame, else one computed into `computed`.
    const ItemFrame *frameOf(LWItemID id, double time, ItemFrame &computed);
    bool prepared_ = false;
    double preparedTime_ = 0.0;
    std::vector<ItemFrame> frames_[4];  // objects, lights, cameras, bones by index
    std::uint64_t revision_ = 1;
};

// A small index of the calling thread, taken once, round a table of kThreadSlots:
// threads alive together hold different ones unless more than that many were made
// between them.
constexpr int kThreadSlots = 64;
int threadSlot();
// Mesh-info handles open in the process: each thread counts its opens and closes in
// its own slot (no counter shared per open); the sum is taken when asked.
void countMeshHandle(int delta);
int openMeshHandles();

// How many parents an item's placement follows: deeper chains (only a cycle makes one
// this long) stop there.
constexpr int kParentDepth = 256;

// Rotation matrix (rows) of heading, pitch and bank.
void rotationMatrix(const double hpb[3], double m[9]);

}  // namespace hostsim
