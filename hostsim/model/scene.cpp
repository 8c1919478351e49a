/*
 * Holds a scene's items, surfaces, images and vertex map names, and works out where an item stands
 * at a given time. An item handle carries a kind tag and an index, which the lookups turn back
 * into an object, light, camera or bone, or null. Placement goes from an item's keyed transform up
 * through its parents; prepareTime stores it for every item, and the queries read that table when
 * asked for the very same time, else compute afresh. Adding items, layers or surfaces drops the
 * table, so prepareTime belongs after the edits. Images share decoded pixels within a scene and
 * across scenes, under a byte budget.
 */
#include "model/scene.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

#include "model/animation.h"
#include "model/host_math.h"
#include "model/owned.h"

namespace hostsim {

// The keys fill all three components first, then each envelope replaces its own, so X may follow
// an envelope while Y and Z stay keyed.
void Keyed3::at(double time, double out[3]) const
{
    atKeys(time, out);
    for (int i = 0; i < 3; ++i)
        if (channel[i]) out[i] = channel[i]->evaluate(time);
}

// Linear between keys and held flat outside them; the keys must be in ascending order of time.
// With keys 10 at time 0 and 20 at time 2, time 0.5 gives t = 0.25 and so 12.5.
void Keyed3::atKeys(double time, double out[3]) const
{
    if (keys.empty()) {
        for (int i = 0; i < 3; ++i) out[i] = value[i];
        return;
    }
    if (time <= keys.front().first) {
        for (int i = 0; i < 3; ++i) out[i] = keys.front().second[i];
        return;
    }
    for (std::size_t k = 1; k < keys.size(); ++k) {
        // The first key not before the time closes the span. Of two keys at one time, the earlier
        // gives the value at that time exactly and the later starts the next span, which makes a
        // step.
        if (time > keys[k].first) continue;
        const auto &a = keys[k - 1];
        const auto &b = keys[k];
        double t = b.first == a.first ? 0.0 : (time - a.first) / (b.first - a.first);
        for (int i = 0; i < 3; ++i) out[i] = a.second[i] + (b.second[i] - a.second[i]) * t;
        return;
    }
    // Reached when the time is past the last key, also when there is only one.
    for (int i = 0; i < 3; ++i) out[i] = keys.back().second[i];
}

// A value set for the point in this polygon wins over the point's shared one; a negative polygon
// asks for the shared one alone. False means the point is not in the map, and then `out` is
// untouched. `out` must have room for `dim` floats.
bool VertexMap::valueAt(int polygon, int point, float *out) const
{
    if (dim < 1 || point < 0) return false;
    const auto n = static_cast<std::size_t>(dim);
    if (polygon >= 0 && !perPolygon.empty()) {
        auto found = perPolygon.find({polygon, point});
        if (found != perPolygon.end()) {
            // A stored value shorter than `dim` is filled up with zeros.
            for (std::size_t d = 0; d < n; ++d)
                out[d] = d < found->second.size() ? found->second[d] : 0.0f;
            return true;
        }
    }
    const std::size_t at = static_cast<std::size_t>(point) * n;
    // The values lie flat, `dim` to a point: with dim 2, point 3 starts at 6 and needs 8 entries.
    // The first component decides whether the point is mapped; a later one that is unset reads as
    // 0.
    if (at + n > values.size() || !values[at]) return false;
    for (std::size_t d = 0; d < n; ++d) out[d] = values[at + d].value_or(0.0f);
    return true;
}

// Angles are in radians and the matrix is stored by rows. Bank acts on a vector first and heading
// last: a heading of a quarter turn alone gives the forward column (1, 0, 0).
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
    multiply3(ry, rx, t);
    multiply3(t, rz, m);
}

namespace {

// A handle of another kind gives null rather than an item of the wrong list, which lets callers
// try the kinds in turn. The items are held by pointer, so one found here stays where it is when
// the list grows.
template <class T>
T *at(std::vector<std::unique_ptr<T>> &list, LWItemID id, std::uint32_t tag)
{
    if (itemTag(id) != tag) return nullptr;
    int i = itemIndex(id);
    return i >= 0 && i < static_cast<int>(list.size()) ? list[i].get() : nullptr;
}

// Null for a handle that names no item; placeAt then takes the identity at the origin.
const Transform *transformOf(Scene &s, LWItemID id)
{
    if (Object *o = s.object(id)) return &o->transform;
    if (Light *l = s.light(id)) return &l->transform;
    if (Camera *c = s.camera(id)) return &c->transform;
    if (Bone *b = s.bone(id)) return &b->transform;
    return nullptr;
}

}  // namespace

Scene::Scene(Animation &animation) : animation_(animation)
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
}

// The scene owns the handles that keptMesh made. With none made, the release function is not
// called and may be unset.
Scene::~Scene()
{
    for (const auto &k : kept_) releaseKept_(k.second);
}

// One handle per mesh, made at the first request and kept until the scene ends. The lock is held
// through `make`, so two threads asking for one mesh get the same handle, but `make` must not call
// back in here or it would wait for itself. One release function serves all the handles, so
// callers must pass the same one.
LWMeshInfoID Scene::keptMesh(const Mesh *mesh, LWMeshInfoID (*make)(const Mesh *),
                             void (*release)(LWMeshInfoID))
{
    std::lock_guard<std::mutex> lock(keptMutex_);
    LWMeshInfoID &handle = kept_[mesh];
    if (!handle) handle = make(mesh);
    releaseKept_ = release;
    return handle;
}

LWItemID Scene::addObject(const std::string &name, const std::string &filename)
{
    touched();
    auto o = std::make_unique<Object>();
    o->name = name;
    o->filename = filename;
    objects_.push_back(std::move(o));
    // The object lists its surfaces from now on (none yet unless its file has some).
    auto &list = surfaceLists_["obj:" + filename];
    // Objects of one filename share a list, so a list already there keeps its surfaces; a new one
    // holds only the closing null.
    if (list.empty()) list.push_back(nullptr);
    return itemId(kObjectTag, static_cast<int>(objects_.size()) - 1);
}

// Gives the layer's index, or -1 when the handle is not an object's. A vertex map is registered
// once per scene by type and name, however many layers carry it.
int Scene::addLayer(LWItemID object, Mesh mesh)
{
    touched();
    Object *o = this->object(object);
    if (!o) return -1;
    for (const VertexMap &vm : mesh.vmaps)
        if (!vertexMapId(vm.type, vm.name)) {
            // Each pair is allocated on its own because its address is the map's id and must not
            // move as the vector grows. The dimensions run parallel to the names, and the first
            // layer to bring a map sets its dimension.
            vertexMapNames_.push_back(
                std::make_unique<std::pair<LWID, std::string>>(vm.type, vm.name));
            vertexMapDims_.push_back(vm.dim);
        }
    // The scene's counts grow by the layer's own: a count over every object at each
    // addition would make a scene of many objects cost their number squared.
    info_.numPoints += static_cast<int>(mesh.points.size());
    info_.numPolygons += static_cast<int>(mesh.polygons.size());
    // The move comes last: the maps and the counts above are read from the mesh, which may be
    // empty afterwards.
    o->layers.emplace_back(std::move(mesh));
    return static_cast<int>(o->layers.size()) - 1;
}

LWItemID Scene::addLight(const Light &light)
{
    touched();
    lights_.push_back(std::make_unique<Light>(light));
    return itemId(kLightTag, static_cast<int>(lights_.size()) - 1);
}

LWItemID Scene::addCamera(const Camera &camera)
{
    touched();
    cameras_.push_back(std::make_unique<Camera>(camera));
    return itemId(kCameraTag, static_cast<int>(cameras_.size()) - 1);
}

LWItemID Scene::addBone(LWItemID object, const Bone &bone)
{
    touched();
    bones_.push_back(std::make_unique<Bone>(bone));
    // The argument replaces any parent in the copied bone. placeAt follows this field for a bone,
    // and the transform's parent for the other kinds.
    bones_.back()->parent = object;
    return itemId(kBoneTag, static_cast<int>(bones_.size()) - 1);
}

// The object need not exist yet, as the list is made on demand. Growing that list may move it, so
// an array from surfacesOf should be fetched again afterwards.
LWSurfaceID Scene::addSurface(const std::string &objectFilename, const std::string &name)
{
    touched();
    auto s = std::make_unique<Surface>();
    s->name = name;
    s->object = objectFilename;
    s->group = animation_.createGroup(nullptr, name);
    Surface *raw = s.get();
    surfaces_.push_back(std::move(s));
    auto &list = surfaceLists_["obj:" + objectFilename];
    // The closing null is taken off and put back behind the new surface: {A, null} becomes {A, B,
    // null}.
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

// A file already held under this exact name is not loaded again. The image is named without folder
// and last extension: "maps/wood.v2.png" becomes "wood.v2", and a name with neither is kept whole.
LWImageID Scene::loadImageFile(const std::string &file, std::string *error)
{
    for (const auto &i : images_)
        if (i->filename == file) return i.get();
    std::string name = file.substr(file.find_last_of("/\\") + 1);
    name = name.substr(0, name.find_last_of('.'));
    return loadImage(name, file, error);
}

LWImageID Scene::loadImageBytes(const std::string &label, const std::string &type,
                                const std::string &bytes, std::string *error,
                                std::optional<ColorSpace> as)
{
    // The label stands for the contents: the bytes are not compared, so different images need
    // different labels. Asking for another colour space than the one held decodes a second image.
    for (const auto &i : images_)
        if (i->filename == label && i->pixels && (!as || i->pixels->space == *as)) return i.get();
    if (bytes.size() > kMaxImageFileBytes) {
        if (error)
            *error =
                "the image is larger than " + std::to_string(kMaxImageFileBytes >> 20) + " MiB";
        return nullptr;
    }
    const std::uint64_t used = imageBytes();
    ImagePixels px;
    // The made-up file name passes the type on as an extension. The budget left is tested before
    // subtracting, since unsigned numbers would wrap: 90 used of 100 leaves 10, while 120 used
    // leaves 0.
    if (!readImageMemory(bytes.data(), bytes.size(), "image." + type,
                         used < imageBudget_ ? imageBudget_ - used : 0, px, error))
        return nullptr;
    // This only relabels the pixels' colour space; their values are not converted here.
    if (as) px.space = *as;
    Image image;
    image.name = label.substr(label.find_last_of("/\\") + 1);
    image.filename = label;
    image.width = px.width;
    image.height = px.height;
    image.pixels = std::make_shared<const ImagePixels>(std::move(px));
    return addImage(image);
}

// The array ends with a null; an unknown filename gives null instead of an empty array.
LWSurfaceID *Scene::surfacesOf(const std::string &objectFilename)
{
    auto found = surfaceLists_.find("obj:" + objectFilename);
    return found == surfaceLists_.end() ? nullptr : found->second.data();
}

// The list is rebuilt at each call, so an array from an earlier call with the same arguments
// should not be kept. Without an object filename, surfaces of every object match. The "name:"
// prefix keeps these lists apart from the "obj:" ones that addSurface grows.
LWSurfaceID *Scene::surfacesNamed(const std::string &name, const char *objectFilename)
{
    auto &list = surfaceLists_["name:" + name + "|" + (objectFilename ? objectFilename : "")];
    list.clear();
    for (const auto &surf : surfaces_)
        if (surf->name == name && (!objectFilename || surf->object == objectFilename))
            list.push_back(surf.get());
    list.push_back(nullptr);
    return list.data();
}

namespace {

// Pixels decoded in this process, by file (its identity, size and time of change) and
// colour space, for as long as any scene holds them: another scene of the run (a
// gallery's next tile) takes them instead of decoding the file again.
struct DecodedKey {
    FileIdentity id;
    std::uintmax_t size;
    std::int64_t changed;
    // -1 when the caller asked for no particular space, so such pixels are kept apart from
    // relabelled ones.
    int space;
    bool operator<(const DecodedKey &o) const
    {
        // Identities are compared with `<` alone: when neither is less they are equal, and the
        // next field decides.
        if (id < o.id || o.id < id) return id < o.id;
        if (size != o.size) return size < o.size;
        return changed != o.changed ? changed < o.changed : space < o.space;
    }
};
// Guards the map below; it is held for a lookup or a store, not while a file is decoded.
std::mutex decodedLock;
std::map<DecodedKey, std::weak_ptr<const ImagePixels>> &decodedInProcess()
{
    // The map is never deleted, so it can still be used while other statics are being destroyed.
    static auto *held = new std::map<DecodedKey, std::weak_ptr<const ImagePixels>>;
    return *held;
}

}  // namespace

// Looks for the pixels in this scene, then among those of the process, and decodes the file last.
// Each success adds a new image, even when its pixels are shared.
LWImageID Scene::loadImage(const std::string &name, const std::string &path, std::string *error,
                           std::optional<ColorSpace> as)
{
    FileIdentity id;
    if (!imageFileIdentity(path, id, error)) return nullptr;
    const std::pair<FileIdentity, int> key{id, as ? static_cast<int>(*as) : -1};
    // This is a reference into the scene's map and makes an empty entry when there is none.
    // Filling it below stores the pixels, and a failed read has to erase it.
    std::shared_ptr<const ImagePixels> &pixels = decoded_[key];
    std::error_code sized, dated;
    const auto size = std::filesystem::file_size(path, sized);
    const auto changed = std::filesystem::last_write_time(path, dated);
    const DecodedKey everywhere{
        id, size, static_cast<std::int64_t>(changed.time_since_epoch().count()), key.second};
    // Without both size and time a changed file could not be told from the old one, so the
    // process-wide map is then neither read nor written.
    const bool known = !sized && !dated;
    const std::uint64_t used = imageBytes(), left = used < imageBudget_ ? imageBudget_ - used : 0;
    if (!pixels && known) {
        std::lock_guard<std::mutex> lock(decodedLock);
        auto found = decodedInProcess().find(everywhere);
        if (found != decodedInProcess().end()) {
            // The map holds weak pointers, so this is null once the last scene using the pixels
            // has let them go.
            std::shared_ptr<const ImagePixels> held = found->second.lock();
            if (held && held->bytes() <= left) pixels = held;  // else refused as read
        }
    }
    if (!pixels) {
        ImagePixels px;
        if (!readImage(path, left, px, error, &id)) {
            decoded_.erase(key);
            return nullptr;
        }
        if (as) px.space = *as;
        pixels = std::make_shared<const ImagePixels>(std::move(px));
        if (known) {
            std::lock_guard<std::mutex> lock(decodedLock);
            // Also replaces an entry whose pixels are gone. Two scenes decoding one file at once
            // each keep their own copy, and the later store is the one found afterwards.
            decodedInProcess()[everywhere] = pixels;
        }
    }
    Image image;
    image.name = name;
    image.filename = path;
    image.width = pixels->width;
    image.height = pixels->height;
    image.pixels = pixels;
    return addImage(image);
}

// Pixels shared by several images count once: two images on one 4 MiB buffer use 4 MiB of the
// budget.
std::uint64_t Scene::imageBytes() const
{
    std::vector<const ImagePixels *> seen;
    std::uint64_t n = 0;
    for (const auto &i : images_) {
        const ImagePixels *px = i->pixels.get();
        if (!px || std::find(seen.begin(), seen.end(), px) != seen.end()) continue;
        seen.push_back(px);
        n += px->bytes();
    }
    return n;
}

Object *Scene::object(LWItemID id) { return at(objects_, id, kObjectTag); }
Light *Scene::light(LWItemID id) { return at(lights_, id, kLightTag); }
Camera *Scene::camera(LWItemID id) { return at(cameras_, id, kCameraTag); }
Bone *Scene::bone(LWItemID id) { return at(bones_, id, kBoneTag); }

Surface *Scene::surface(LWSurfaceID id) { return findOwned(surfaces_, id); }
Image *Scene::image(LWImageID id) { return findOwned(images_, id); }

int Scene::itemType(LWItemID id) const
{
    // The lookups are not const but change nothing, so the cast is only for the call.
    auto *self = const_cast<Scene *>(this);
    if (self->object(id)) return LWI_OBJECT;
    if (self->light(id)) return LWI_LIGHT;
    if (self->camera(id)) return LWI_CAMERA;
    if (self->bone(id)) return LWI_BONE;
    return -1;
}

namespace {

// The item's matrix rows and the world position of its coordinates' origin at a time,
// computed from its keys and its parents'; `world` (if given) is where its pivot is.
// Parents are followed a bounded number of steps, so that a cycle ends.
void placeAt(Scene &s, LWItemID id, double time, double m[9], double pos[3],
             double *world = nullptr, int depth = 0)
{
    const Transform *t = transformOf(s, id);
    double hpb[3] = {0, 0, 0}, scale[3] = {1, 1, 1};
    pos[0] = pos[1] = pos[2] = 0;
    if (t) {
        t->rotation.at(time, hpb);
        t->scale.at(time, scale);
        t->position.at(time, pos);
    }
    rotationMatrix(hpb, m);
    if (t && (t->pivotRotation[0] || t->pivotRotation[1] || t->pivotRotation[2])) {
        double pr[9], r[9];
        rotationMatrix(t->pivotRotation, pr);
        // The pivot rotation stands on the left, so a point is turned by the keyed rotation first
        // and by this one after.
        multiply3(pr, m, r);
        std::memcpy(m, r, sizeof r);
    }
    // Scaling the columns stretches the item along its own axes, before it is turned: a scale of
    // (2, 1, 1) doubles m[0], m[3] and m[6].
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[r * 3 + c] *= scale[c];
    // Kept before the shift below, as this is where the pivot lands. The origin moves so that the
    // pivot meets it: position 5, pivot 1 and scale 2 along X give an origin at 3, and 2 * 1 + 3
    // is 5 again.
    double at[3] = {pos[0], pos[1], pos[2]};
    if (t)
        for (int r = 0; r < 3; ++r)
            pos[r] -=
                m[r * 3] * t->pivot[0] + m[r * 3 + 1] * t->pivot[1] + m[r * 3 + 2] * t->pivot[2];
    Bone *b = s.bone(id);
    LWItemID parent = b ? b->parent : t ? t->parent : nullptr;
    // At the depth limit the item is placed as if it had no parent. The parent is taken at the
    // same time, and its own pivot position is not needed.
    if (parent && depth < kParentDepth) {
        double pm[9], ppos[3];
        placeAt(s, parent, time, pm, ppos, nullptr, depth + 1);
        double local[3] = {pos[0], pos[1], pos[2]}, mm[9];
        for (int r = 0; r < 3; ++r) {
            pos[r] = ppos[r] + pm[r * 3] * local[0] + pm[r * 3 + 1] * local[1] +
                     pm[r * 3 + 2] * local[2];
            double w = ppos[r] + pm[r * 3] * at[0] + pm[r * 3 + 1] * at[1] + pm[r * 3 + 2] * at[2];
            if (world) world[r] = w;
            for (int c = 0; c < 3; ++c)
                mm[r * 3 + c] =
                    pm[r * 3] * m[c] + pm[r * 3 + 1] * m[3 + c] + pm[r * 3 + 2] * m[6 + c];
        }
        // Each row of mm reads the whole of m, so m can be replaced only after the loop.
        std::memcpy(m, mm, sizeof mm);
    } else if (world) {
        std::memcpy(world, at, sizeof at);
    }
}

// The place of a kind's list in frames_; it must agree with the order of tags in prepareTime. -1
// is a tag that is none of the four.
int frameList(std::uint32_t tag)
{
    switch (tag) {
        case kObjectTag:
            return 0;
        case kLightTag:
            return 1;
        case kCameraTag:
            return 2;
        case kBoneTag:
            return 3;
        default:
            return -1;
    }
}

}  // namespace

void Scene::computeFrame(LWItemID id, double time, ItemFrame &f)
{
    placeAt(*this, id, time, f.m, f.pos, f.world);
    inverse3(f.m, f.inverse);
    for (int c = 0; c < 3; ++c) {
        double *axis = f.axis[c];
        for (int r = 0; r < 3; ++r) axis[r] = f.m[r * 3 + c];
        // An axis that cannot be normalized, as when the scale along it is 0, becomes the zero
        // vector.
        if (!normalize(axis)) axis[0] = axis[1] = axis[2] = 0.0;
    }
}

// The result points into the prepared table or at `computed`, so the caller must keep `computed`
// alive as long as it uses the result.
const Scene::ItemFrame *Scene::frameOf(LWItemID id, double time, ItemFrame &computed)
{
    if (const ItemFrame *f = preparedFrame(id, time)) return f;
    computeFrame(id, time, computed);
    return &computed;
}

void Scene::prepareTime(double time)
{
    const std::size_t counts[4] = {objects_.size(), lights_.size(), cameras_.size(), bones_.size()};
    const std::uint32_t tags[4] = {kObjectTag, kLightTag, kCameraTag, kBoneTag};
    // Lowered first and raised last, so that the table does not count as prepared while its frames
    // are being rewritten.
    prepared_ = false;
    for (int k = 0; k < 4; ++k) {
        frames_[k].resize(counts[k]);
        for (std::size_t i = 0; i < counts[k]; ++i)
            computeFrame(itemId(tags[k], static_cast<int>(i)), time, frames_[k][i]);
    }
    preparedTime_ = time;
    prepared_ = true;
}

void Scene::touched()
{
    prepared_ = false;
    ++revision_;
}

// For edits made to items or meshes in place, which the running totals of addLayer do not see:
// everything is counted again.
void Scene::changed()
{
    touched();
    countGeometry();
}

void Scene::countGeometry()
{
    info_.numPoints = info_.numPolygons = 0;
    for (const auto &o : objects_) {
        info_.numPoints += o->numPoints();
        info_.numPolygons += o->numPolygons();
    }
}

namespace {

// An envelope replaces the constant value; the two are not combined.
double animated(const Envelope *e, double value, double time)
{
    return e ? e->evaluate(time) : value;
}

}  // namespace

double Light::intensityAt(double time) const
{
    return animated(intensityEnvelope, intensity, time);
}
double Light::coneAngleAt(double time) const { return animated(coneEnvelope, coneAngle, time); }
double Light::coneEdgeAt(double time) const { return animated(edgeEnvelope, coneEdge, time); }

// In radians, from half a view of 1 at a distance of `zoom`: a zoom of 1 gives a quarter turn, a
// zoom of 2 about 0.927.
double Camera::fovAt(double time) const
{
    if (!zoomEnvelope) return fov;
    double zoom = zoomEnvelope->evaluate(time);
    // A zoom at or below 0 has no view; the widest the camera can take stands in.
    return zoom > 0 ? 2 * std::atan(1 / zoom) : 3.14159;
}

double Object::dissolveAt(double time) const
{
    return dissolveEnvelope ? dissolveEnvelope->evaluate(time) : dissolve;
}

int Object::numPoints() const
{
    int n = 0;
    for (const auto &layer : layers)
        if (layer) n += static_cast<int>(layer->points.size());
    return n;
}

int Object::numPolygons() const
{
    int n = 0;
    for (const auto &layer : layers)
        if (layer) n += static_cast<int>(layer->polygons.size());
    return n;
}

// Times are compared exactly, so a time that differs by rounding misses the table. Null also
// covers handles outside it; callers then compute the placement themselves.
const Scene::ItemFrame *Scene::preparedFrame(LWItemID id, double time) const
{
    if (!prepared_ || time != preparedTime_) return nullptr;
    int list = frameList(itemTag(id));
    int i = itemIndex(id);
    if (list < 0 || i < 0 || i >= static_cast<int>(frames_[list].size())) return nullptr;
    return &frames_[list][i];
}

void Scene::objectMatrix(LWItemID id, double time, double m[9], double pos[3])
{
    if (const ItemFrame *f = preparedFrame(id, time)) {
        std::memcpy(m, f->m, sizeof f->m);
        std::memcpy(pos, f->pos, sizeof f->pos);
        return;
    }
    // Only the matrix and origin are computed here, without the inverse and unit axes that frameOf
    // would add.
    placeAt(*this, id, time, m, pos);
}

// An unknown item or code leaves `out` at zero.
void Scene::itemParam(LWItemID id, int code, double time, double out[3])
{
    out[0] = out[1] = out[2] = 0.0;
    const Transform *t = transformOf(*this, id);
    if (!t) return;
    // The keyed values are read as they are; only the world codes need the placement.
    const bool placed = (code >= LWIP_RIGHT && code <= LWIP_FORWARD) ||
                        (code >= LWIP_W_POSITION && code <= LWIP_W_FORWARD);
    ItemFrame computed;
    // `f` is null for the keyed and pivot codes; a case that reads it must lie within the ranges
    // tested above.
    const ItemFrame *f = placed ? frameOf(id, time, computed) : nullptr;
    auto column = [&](const double *a, int c) {
        for (int r = 0; r < 3; ++r) out[r] = a[r * 3 + c];
    };
    switch (code) {
        case LWIP_POSITION:
            t->position.at(time, out);
            break;
        case LWIP_RIGHT:
        case LWIP_UP:
        case LWIP_FORWARD:
            // The codes are consecutive, so the difference is the column, 0 to 2. These columns
            // carry the item's scale, unlike the unit axes of itemAxis.
            column(f->m, code - LWIP_RIGHT);
            break;
        case LWIP_W_RIGHT:
        case LWIP_W_UP:
        case LWIP_W_FORWARD:
            // Columns of the inverse are the world's axes in the item's own coordinates.
            column(f->inverse, code - LWIP_W_RIGHT);
            break;
        case LWIP_ROTATION:
            t->rotation.at(time, out);
            break;
        case LWIP_SCALING:
            t->scale.at(time, out);
            break;
        case LWIP_PIVOT:
            std::memcpy(out, t->pivot, sizeof t->pivot);
            break;
        case LWIP_PIVOT_ROT:
            std::memcpy(out, t->pivotRotation, sizeof t->pivotRotation);
            break;
        case LWIP_W_POSITION:
            std::memcpy(out, f->world, sizeof f->world);
            break;
        default:
            break;
    }
}

void Scene::itemAxis(LWItemID id, int axis, double time, double out[3])
{
    out[0] = out[1] = out[2] = 0.0;
    if (!transformOf(*this, id) || axis < 0 || axis > 2) return;
    ItemFrame computed;
    std::memcpy(out, frameOf(id, time, computed)->axis[axis], 3 * sizeof(double));
}

const char *Scene::itemName(LWItemID id) const
{
    auto *self = const_cast<Scene *>(this);
    if (Object *o = self->object(id)) return o->name.c_str();
    if (Light *l = self->light(id)) return l->name.c_str();
    if (Camera *c = self->camera(id)) return c->name.c_str();
    if (Bone *b = self->bone(id)) return b->name.c_str();
    return nullptr;
}

// The first match wins, objects before lights, cameras and bones: an object "Key" hides a light of
// that name.
LWItemID Scene::itemNamed(const std::string &name) const
{
    for (std::size_t i = 0; i < objects_.size(); ++i)
        if (objects_[i]->name == name) return itemId(kObjectTag, static_cast<int>(i));
    for (std::size_t i = 0; i < lights_.size(); ++i)
        if (lights_[i]->name == name) return itemId(kLightTag, static_cast<int>(i));
    for (std::size_t i = 0; i < cameras_.size(); ++i)
        if (cameras_[i]->name == name) return itemId(kCameraTag, static_cast<int>(i));
    for (std::size_t i = 0; i < bones_.size(); ++i)
        if (bones_[i]->name == name) return itemId(kBoneTag, static_cast<int>(i));
    return nullptr;
}

// The id is only compared with the addresses held, not followed, so a pointer of another kind
// gives null.
const std::string *Scene::vertexMapName(void *id) const
{
    for (const auto &n : vertexMapNames_)
        if (n.get() == id) return &n->second;
    return nullptr;
}

LWID Scene::vertexMapType(void *id) const
{
    for (const auto &n : vertexMapNames_)
        if (n.get() == id) return n->first;
    return 0;
}

void *Scene::vertexMapId(LWID type, const std::string &name) const
{
    for (const auto &n : vertexMapNames_)
        if (n->first == type && n->second == name) return n.get();
    return nullptr;
}

// Type 0 takes the maps of every type, in the order they were registered. The entries point at the
// scene's own strings, so they must not outlive it.
std::vector<Scene::VertexMapEntry> Scene::vertexMaps(LWID type) const
{
    std::vector<VertexMapEntry> out;
    for (std::size_t i = 0; i < vertexMapNames_.size(); ++i)
        if (type == 0 || vertexMapNames_[i]->first == type)
            out.push_back(
                {vertexMapNames_[i]->first, &vertexMapNames_[i]->second, vertexMapDims_[i]});
    return out;
}

// The id belongs to the whole scene; the mesh's own map is found by the type and name behind it,
// and null means this mesh has none.
const VertexMap *Scene::vertexMapOf(const Mesh &mesh, void *id) const
{
    for (const auto &n : vertexMapNames_) {
        if (n.get() != id) continue;
        for (const VertexMap &vm : mesh.vmaps)
            if (vm.type == n->first && vm.name == n->second) return &vm;
    }
    return nullptr;
}

// The count covers the whole process, so handles opened through other scenes are in it too.
int Scene::liveMeshHandles() const { return openMeshHandles(); }

namespace {

// Open handles counted in slots of a cache line each, a thread's slot taken when it
// first opens one, round the table: the threads of a render never share a line per
// open, and nothing is kept per thread that would have to be undone at its end.
struct alignas(64) HandleCount {
    std::atomic<long> open{0};
};
HandleCount handleCounts[kThreadSlots];
std::atomic<unsigned> nextThreadSlot{0};
thread_local int ownThreadSlot = -1;

}  // namespace

// Threads beyond the table's size share slots: with 4 slots the fifth thread gets slot 0. The
// counters are therefore atomic even though most threads may have one to themselves.
int threadSlot()
{
    if (ownThreadSlot < 0)
        ownThreadSlot = static_cast<int>(nextThreadSlot.fetch_add(1) % kThreadSlots);
    return ownThreadSlot;
}

void countMeshHandle(int delta)
{
    // A handle closed by another thread than its opener leaves +1 in one slot and -1 in another;
    // only the sum over the slots means anything.
    handleCounts[threadSlot()].open.fetch_add(delta, std::memory_order_relaxed);
}

// The slots are read one after another, so the sum is exact only while no thread opens or closes a
// handle.
int openMeshHandles()
{
    long n = 0;
    for (const HandleCount &c : handleCounts) n += c.open.load(std::memory_order_relaxed);
    return static_cast<int>(n);
}

}  // namespace hostsim
