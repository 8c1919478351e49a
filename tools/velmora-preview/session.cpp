#include "session.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "apply_setting.h"
#include "image_file.h"
#include "io/content_path.h"
#include "io/lwo_object.h"
#include "io/lwo_textures.h"
#include "lightwave_object.h"
#include "meshes.h"
#include "model/checked_int.h"
#include "model/gloss_curve.h"
#include "model/image_projection.h"
#include "model/textures.h"
#include "server_name.h"
#include "settings_table.h"
#include "stored_settings.h"
#include "whole_file.h"

namespace preview {

namespace {

// A file's path relative to a folder (both made absolute, links resolved), as a saved
// file names what lies beside it.
std::string relativeName(const std::string &file, const std::string &folder)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path from = fs::weakly_canonical(fs::absolute(folder), error);
    const fs::path to = fs::weakly_canonical(fs::absolute(file), error);
    const fs::path relative = to.lexically_relative(from);
    return error || relative.empty() ? file : relative.generic_string();
}

// A map's picture: a file's, or one its mesh file holds, taken as data where its channel
// takes data.
LWImageID mapPicture(hostsim::Scene &scene, const MeshFile &mesh, const FileMap &map,
                     std::optional<hostsim::ColorSpace> as, std::string *error)
{
    if (!map.embedded) {
        std::string name = map.image.substr(map.image.find_last_of('/') + 1);
        return scene.loadImage(name.substr(0, name.find_last_of('.')), map.image, error, as);
    }
    for (const EmbeddedImage &i : mesh.images)
        if (i.label == map.image) return scene.loadImageBytes(i.label, i.type, i.bytes, error, as);
    *error = "the mesh file does not hold it";
    return nullptr;
}

// One channel of a picture (its luminance for -1) as a grey picture of its own, a glTF
// roughness (times `factor`) turned into glossiness on the way: what the layer shows. Made
// once for each picture and reading, within the scene's image budget.
LWImageID greyPicture(hostsim::Scene &scene, LWImageID from, int component, bool roughness,
                      double factor, std::string *error)
{
    const hostsim::Image *src = scene.image(from);
    const char *names[] = {"luminance", "red", "green", "blue"};
    char buf[64];
    std::snprintf(buf, sizeof buf, ", roughness times %g as glossiness", factor);
    const std::string label =
        src->filename + " (" + names[component + 1] + (roughness ? buf : "") + ")";
    for (const auto &i : scene.images())
        if (i->filename == label) return i.get();
    const hostsim::ImagePixels &px = *src->pixels;
    const std::size_t pixels = static_cast<std::size_t>(px.width) * px.height;
    const std::uint64_t bytes = pixels * 3 * 2;
    if (scene.imageBytes() + bytes > scene.imageBudget()) {
        *error = "its picture read as one channel would pass the scene's image budget";
        return nullptr;
    }
    hostsim::ImagePixels grey;
    grey.width = px.width;
    grey.height = px.height;
    grey.kind = hostsim::PixelKind::U16;
    grey.space = hostsim::ColorSpace::Raw;
    grey.data.resize(bytes);
    for (std::size_t p = 0; p < pixels; ++p) {
        double v = component >= 0 ? px.channel(p, component)
                                  : 0.2126 * px.channel(p, 0) + 0.7152 * px.channel(p, 1) +
                                        0.0722 * px.channel(p, 2);
        if (roughness) v = hostsim::glossinessOfRoughness(std::clamp(factor * v, 0.0, 1.0));
        const auto u = static_cast<std::uint16_t>(std::lround(std::clamp(v, 0.0, 1.0) * 65535));
        for (int c = 0; c < 3; ++c) std::memcpy(&grey.data[2 * (3 * p + c)], &u, 2);
    }
    hostsim::Image image;
    image.name = src->name;
    image.filename = label;
    image.width = grey.width;
    image.height = grey.height;
    image.pixels = std::make_shared<const hostsim::ImagePixels>(std::move(grey));
    return scene.addImage(image);
}

int channelTextureType(int channel);

// A material's map as an image layer of its channel through its UV map. A glTF factor
// tints it: the channel's value is the factor, and the layer multiplies it. False, with
// why, where its picture cannot be had.
bool addMap(hostsim::Host &host, const MeshFile &mesh, const FileMap &map,
            const std::string &surface, hostsim::RenderChannels &channels, std::string *why)
{
    hostsim::Scene &scene = host.scene();
    const MapChannel *row = mapChannel(map.channel);
    std::optional<hostsim::ColorSpace> as;
    if (row->data) as = hostsim::ColorSpace::Raw;
    LWImageID img = mapPicture(scene, mesh, map, as, why);
    if (img && (map.component >= 0 || map.roughness))
        img = greyPicture(scene, img, map.component, map.roughness, map.factor[0], why);
    if (!img) return false;
    hostsim::Texture *&tex = channels.textures[row->channel];
    if (!tex)
        tex = host.textures().create(channelTextureType(row->channel), surface + " " + map.channel,
                                     nullptr, nullptr);
    hostsim::TextureLayer *layer = host.textures().addLayer(tex, TLT_IMAGE);
    layer->kind = hostsim::LayerKind::Image;
    layer->image = img;
    layer->projection = hostsim::kProjectUV;
    layer->uvMap = map.uvMap.empty() ? nullptr : scene.vertexMapId(hostsim::kUvMapType, map.uvMap);
    layer->wrap[0] = map.wrap[0];
    layer->wrap[1] = map.wrap[1];
    layer->negative = map.invert;
    layer->amplitude = map.amplitude;
    const bool tinted = map.factor[0] != 1 || map.factor[1] != 1 || map.factor[2] != 1;
    if (tinted && !map.roughness) layer->blend = hostsim::kBlendMultiply;
    return true;
}

const double kDeg = 3.14159265358979323846 / 180.0;

// A scene's setting as the panel takes it: a value's number, if it gives one (its keys
// and texture follow on the parameter).
velmora_tools::GivenSetting given(const SettingDef &s)
{
    velmora_tools::GivenSetting g;
    g.kind = s.kind == SettingDef::Toggle   ? velmora_tools::GivenSetting::Toggle
             : s.kind == SettingDef::Choice ? velmora_tools::GivenSetting::Choice
                                            : velmora_tools::GivenSetting::Value;
    g.toggle = s.toggle;
    g.choice = s.choice;
    g.components = s.param.hasValue ? s.param.components : 0;
    for (int c = 0; c < 3; ++c) g.value[c] = s.param.value[c];
    return g;
}

double timeOf(double frame, double fps) { return frame / fps; }

void toKeyed(const KeyedDef &k, double fps, double scale, hostsim::Keyed3 &out)
{
    for (int i = 0; i < 3; ++i) out.value[i] = k.value[i] * scale;
    out.keys.clear();
    for (const auto &key : k.keys) {
        std::array<double, 3> v;
        for (int i = 0; i < 3; ++i) v[i] = key.second[i] * scale;
        out.keys.push_back({timeOf(key.first, fps), v});
    }
}

// Heading and pitch that point an item's forward axis from `from` to `to`.
std::array<double, 3> aim(const std::array<double, 3> &from, const std::array<double, 3> &to)
{
    double d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
    double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (!(len > 0)) return {0, 0, 0};
    for (double &x : d) x /= len;
    return {std::atan2(d[0], d[2]), std::asin(std::max(-1.0, std::min(1.0, -d[1]))), 0.0};
}

void toTransform(const TransformDef &t, double fps, hostsim::Transform &out)
{
    toKeyed(t.position, fps, 1.0, out.position);
    toKeyed(t.scale, fps, 1.0, out.scale);
    if (t.hasTarget) {
        // Aimed at a fixed target: a rotation key wherever the position has one.
        out.rotation = hostsim::Keyed3();
        auto r = aim(t.position.value, t.target);
        std::copy(r.begin(), r.end(), out.rotation.value);
        for (const auto &key : t.position.keys)
            out.rotation.keys.push_back({timeOf(key.first, fps), aim(key.second, t.target)});
    } else {
        toKeyed(t.rotation, fps, kDeg, out.rotation);
    }
}

// An envelope of the host's animation made from a scene file's curve, in the item's
// channel group; null for none.
const hostsim::Envelope *envelopeOf(hostsim::Animation &anim, hostsim::ChanGroup *group,
                                    const std::string &name,
                                    const std::optional<hostsim::lws::Curve> &curve)
{
    if (!curve) return nullptr;
    hostsim::Envelope *env = anim.createEnvelope(group, name);
    env->setKeys(curve->keys);
    env->pre = curve->pre;
    env->post = curve->post;
    return env;
}

// A scene file's motion: each keyed channel an envelope in the item's group, under the
// host's channel names; the pivot and its rotation.
void addMotion(hostsim::Animation &anim, const std::string &item, const TransformDef &t,
               hostsim::Transform &out)
{
    static const char *const kNames[hostsim::lws::kChannels] = {
        "Position.X", "Position.Y", "Position.Z", "Rotation.H", "Rotation.P",
        "Rotation.B", "Scale.X",    "Scale.Y",    "Scale.Z"};
    hostsim::ChanGroup *group = nullptr;
    hostsim::Keyed3 *parts[3] = {&out.position, &out.rotation, &out.scale};
    for (std::size_t c = 0; c < t.curves.size(); ++c) {
        if (!t.curves[c]) continue;
        if (!group) group = anim.createGroup(nullptr, item);
        parts[c / 3]->channel[c % 3] = envelopeOf(anim, group, kNames[c], t.curves[c]);
    }
    std::copy(t.pivot.begin(), t.pivot.end(), out.pivot);
    std::copy(t.pivotRotation.begin(), t.pivotRotation.end(), out.pivotRotation);
}

// The layer type the host's texture editor makes for a kind of layer.
int layerType(const TextureLayerDef &s)
{
    return s.kind == hostsim::LayerKind::Image ? TLT_IMAGE : TLT_PROC;
}

// The texture a surface channel takes: a color, a bump's vector, else a scalar.
int channelTextureType(int channel)
{
    return channel == hostsim::kChannelColor  ? TRT_COLOR
           : channel == hostsim::kChannelBump ? TRT_VECTOR
                                              : TRT_SCALAR;
}

void fillLayer(hostsim::TextureLayer &l, const TextureLayerDef &s,
               const std::map<std::string, LWImageID> &images)
{
    l.kind = s.kind;
    if (s.kind == hostsim::LayerKind::Image) {
        l.image = images.at(s.image);
        l.projection = s.projection;
    }
    l.opacity = s.opacity;
    std::copy(s.a.begin(), s.a.end(), l.valueA);
    std::copy(s.b.begin(), s.b.end(), l.valueB);
    std::copy(s.center.begin(), s.center.end(), l.center);
    std::copy(s.size.begin(), s.size.end(), l.size);
    l.axis = s.axis;
    l.worldCoords = s.world;
    for (int i = 0; i < 3; ++i) l.rotation[i] = s.rotation[i] * kDeg;
    for (int i = 0; i < 2; ++i) {
        l.wrap[i] = s.wrap[i];
        l.wraps[i] = s.wraps[i];
    }
    l.blend = s.blend;
    l.negative = s.negative;
    l.pixelBlend = s.pixelBlend;
    l.procedural = s.procedural;
    std::copy(s.params.begin(), s.params.end(), l.procParams);
}

// The object's weight maps onto its mesh.
void addWeightMaps(const ObjectDef &o, hostsim::Mesh &mesh, const std::string &file)
{
    for (const WeightMapDef &w : o.weightMaps) {
        hostsim::VertexMap vm;
        vm.name = w.name;
        vm.type = LWVMAP_WGHT;
        if (w.ramp) {
            for (const hostsim::Point &p : mesh.points)
                vm.values.push_back(
                    static_cast<float>((p.base[w.axis] - w.from) / (w.to - w.from)));
        } else if (w.values.size() != mesh.points.size()) {
            throw SceneError(file, w.line,
                             "weight map \"" + w.name + "\" gives " +
                                 std::to_string(w.values.size()) + " values for the mesh's " +
                                 std::to_string(mesh.points.size()) + " points");
        } else {
            vm.values = w.values;
        }
        mesh.vmaps.push_back(std::move(vm));
    }
}

void dropGivenTextures(const SurfaceDef *ss, hostsim::RenderChannels &channels);

// Whether the scene gives a surface channel a value of its own (the bump's strength
// aside: it scales the bump's layers, it does not stand in for them).
bool givesValue(const SurfaceDef &ss, int channel)
{
    static const std::pair<ChannelKey, hostsim::SurfaceChannel> kKeys[] = {
        {ChannelKey::Color, hostsim::kChannelColor},
        {ChannelKey::Diffuse, hostsim::kChannelDiffuse},
        {ChannelKey::Specularity, hostsim::kChannelSpecular},
        {ChannelKey::Glossiness, hostsim::kChannelGlossiness},
        {ChannelKey::Luminosity, hostsim::kChannelLuminosity},
        {ChannelKey::Reflection, hostsim::kChannelReflection},
        {ChannelKey::Transparency, hostsim::kChannelTransparency},
        {ChannelKey::RefractionIndex, hostsim::kChannelEta},
        {ChannelKey::Translucency, hostsim::kChannelTranslucency},
    };
    for (const auto &k : kKeys)
        if (k.second == channel) return ss.given.test(static_cast<std::size_t>(k.first));
    return false;
}

// The object file's own texture layers on the surface, on each channel but those the
// scene gives a value of its own (the bump's strength aside).
void fileTextures(hostsim::Host &host, const hostsim::lwo::Surface &fs,
                  const hostsim::lwo::ObjectFile &file, const std::string &meshFile,
                  const hostsim::lwo::ClipImages &images, const SurfaceDef *ss,
                  hostsim::RenderChannels &channels, std::vector<std::string> &warnings)
{
    std::vector<std::string> said;
    hostsim::lwo::buildSurfaceTextures(fs, file, host.textures(), host.scene(), images, channels,
                                       &said);
    for (const std::string &w : said) warnings.push_back(meshFile + ": warning: " + w);
    dropGivenTextures(ss, channels);
}

// The texture layers of each channel the scene gives a value of its own are dropped (the
// bump's strength aside).
void dropGivenTextures(const SurfaceDef *ss, hostsim::RenderChannels &channels)
{
    if (!ss) return;
    for (int c = 0; c < hostsim::kSurfaceChannels; ++c)
        if (givesValue(*ss, c)) channels.textures[c] = nullptr;
}

std::string objectFile(std::size_t index, const std::vector<ObjectDef> &objects)
{
    return "Objects/" + std::to_string(index + 1) + "_" + objects[index].name + ".lwo";
}

}  // namespace

void Session::fail(int line, const std::string &what) const
{
    throw SceneError(scene_.file, line, what);
}

// The surface's stored settings through the module's load, and what the host saw of it
// said: a file the module took nothing of is refused, one it read in part is a warning,
// as is an image it names that the scene does not hold.
void Session::loadStored(ShaderUse &use, const SurfaceDef &surface)
{
    const std::string &file = surface.storedSettings;
    std::size_t imagesBefore = host_->scene().images().size();
    std::string error;
    StoredLoad seen;
    if (!loadStoredSettings(*driver_, *use.instance, file, &error, &seen))
        fail(surface.storedLine, error);
    const hostsim::LoadTally &t = seen.tally;
    if (t.itemsRead == 0 && t.itemsSkipped == 0)
        fail(surface.storedLine,
             file +
                 " holds no settings the shader read: it is not a file of stored settings, or "
                 "of another version (write one with --save-settings)");
    if (t.itemsSkipped > 0 || t.blocksUnknown > 0) {
        std::string names;
        for (const auto &n : t.skipped) names += (names.empty() ? " (\"" : ", \"") + n + "\"";
        if (!names.empty()) names += ")";
        warn(surface.storedLine, file + ": the shader read " + std::to_string(t.itemsRead) +
                                     " items, skipped " + std::to_string(t.itemsSkipped) + names +
                                     ", and passed over " + std::to_string(t.blocksUnknown) +
                                     " blocks it does not know");
    }
    for (const auto &note : seen.notes)
        warn(surface.storedLine, file + " names the " + note +
                                     " and the scene's images do not hold: its layer has no image");
    const auto &images = host_->scene().images();
    for (std::size_t i = imagesBefore; i < images.size(); ++i)
        warn(surface.storedLine, file + " names the image \"" + images[i]->name +
                                     "\", which the scene's images do " + "not hold; read from " +
                                     images[i]->filename);
}

void Session::warn(int line, const std::string &what)
{
    warnings_.push_back(scene_.file + (line > 0 ? ":" + std::to_string(line) : std::string()) +
                        ": warning: " + what);
}

// A value the host takes as typed, but beyond what its control shows: "Kl": 30 is
// 3000 %, more often a slip for 0.30 than meant.
void Session::warnKeysOutsideRange(const SettingsPanel &panel, const SettingDef &set)
{
    const ParamDef &ps = set.param;
    for (const ParamKey &k : ps.keys) {
        std::string why =
            velmora_tools::outsideUsualRange(panel, set.key, k.value.data(), ps.keyComponents);
        if (why.empty()) continue;
        char frame[32];
        std::snprintf(frame, sizeof frame, "%g", k.frame);
        warn(set.line, "\"" + set.key + "\" at frame " + frame + ": " + why + "; taken as given");
    }
}

Session::Session(const SceneDef &sceneFile, const std::string &modulePath) : scene_(sceneFile)
{
    const auto start = std::chrono::steady_clock::now();
    try {
        build(modulePath);
        buildSeconds_ =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() -
            importSeconds_;
    } catch (...) {
        // A scene the host refuses still ends every instance it made, in order.
        teardown();
        throw;
    }
}

// The scene's frame, camera and lights; the lights' IDs by name.
std::map<std::string, LWItemID> Session::buildView()
{
    hostsim::Scene &scene = host_->scene();
    LWSceneInfo &info = scene.info();
    info.name = "velmora-preview";
    info.filename = scene_.file.c_str();
    info.frameWidth = scene_.width;
    info.frameHeight = scene_.height;
    info.minSamplesPerPixel = scene_.samples;
    info.maxSamplesPerPixel = scene_.samples;
    info.framesPerSecond = scene_.fps;
    info.frameStart = info.frameEnd = scene_.frame;
    for (int i = 0; i < 3; ++i) scene.ambient[i] = scene_.ambient[i];
    scene.ambientIntensity = scene_.ambientIntensity;

    hostsim::Animation &anim = host_->animation();
    hostsim::Camera cam;
    cam.name = "Camera";
    cam.fov = scene_.fov * kDeg;
    toTransform(scene_.camera, scene_.fps, cam.transform);
    addMotion(anim, cam.name, scene_.camera, cam.transform);
    cam.zoomEnvelope = envelopeOf(anim, nullptr, "Camera.Zoom", scene_.zoomCurve);
    camera_ = scene.addCamera(cam);

    std::map<std::string, LWItemID> lightIds;
    for (const LightDef &ls : scene_.lights) {
        hostsim::Light l;
        l.name = ls.name;
        l.type = ls.type;
        std::copy(ls.color.begin(), ls.color.end(), l.color);
        l.intensity = ls.intensity;
        l.flags = ls.flags;
        l.shadowType = ls.shadows ? LWLSHAD_RAYTRACE : LWLSHAD_OFF;
        l.range = ls.range;
        l.coneAngle = ls.cone * kDeg;
        l.coneEdge = ls.edge * kDeg;
        toTransform(ls.transform, scene_.fps, l.transform);
        addMotion(anim, ls.name, ls.transform, l.transform);
        l.intensityEnvelope = envelopeOf(anim, nullptr, ls.name + ".Intensity", ls.intensityCurve);
        l.coneEnvelope = envelopeOf(anim, nullptr, ls.name + ".ConeAngle", ls.coneCurve);
        l.edgeEnvelope = envelopeOf(anim, nullptr, ls.name + ".EdgeAngle", ls.edgeCurve);
        lightIds[ls.name] = scene.addLight(l);
    }
    return lightIds;
}

std::vector<std::string> sceneInputs(const SceneDef &scene)
{
    std::vector<std::string> inputs = {scene.file};
    for (const auto &obj : scene.objects)
        if (!obj.mesh.file.empty()) inputs.push_back(obj.mesh.file);
    for (const auto &img : scene.images) inputs.push_back(img.file);
    for (const auto &srf : scene.surfaces)
        if (!srf.storedSettings.empty()) inputs.push_back(srf.storedSettings);
    return inputs;
}

std::vector<std::string> Session::inputs() const
{
    std::vector<std::string> all = sceneInputs(scene_);
    all.insert(all.end(), meshFiles_.begin(), meshFiles_.end());
    for (const auto &img : host_->scene().images()) all.push_back(img->filename);
    return all;
}

// Meshes first: a broken mesh file stops the scene before the module is touched.
// Weight maps give values point by point, for the object's first layer.
std::vector<MeshFile> Session::importMeshes()
{
    const auto importStart = std::chrono::steady_clock::now();
    warnings_.insert(warnings_.end(), scene_.notes.begin(), scene_.notes.end());
    std::vector<MeshFile> meshes = buildMeshes(scene_);
    for (const MeshFile &m : meshes)
        for (const EmbeddedImage &i : m.images) heldImages_.emplace(i.label, i);
    importSeconds_ =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - importStart).count();
    for (const MeshFile &m : meshes)
        meshFiles_.insert(meshFiles_.end(), m.files.begin(), m.files.end());
    for (std::size_t oi = 0; oi < scene_.objects.size(); ++oi) {
        if (!meshes[oi].layers.empty())
            addWeightMaps(scene_.objects[oi], meshes[oi].layers.front(), scene_.file);
        for (const std::string &w : meshes[oi].warnings)
            warnings_.push_back(scene_.objects[oi].mesh.file + ": warning: " + w);
    }
    return meshes;
}

void Session::loadImages()
{
    std::string error;
    for (const ImageDef &is : scene_.images) {
        LWImageID img = host_->scene().loadImage(is.name, is.file, &error, is.colorSpace);
        if (!img) fail(is.line, "image \"" + is.name + "\": " + error);
        images_[is.name] = img;
    }
}

// Every object in the scene, with its motion, dissolve, excluded lights and mesh layers,
// before any shader setting names one; each object's surface names into surfaceNames,
// in the order its polygons first use them.
std::vector<LWItemID> Session::addObjects(std::vector<MeshFile> &meshes,
                                          std::map<std::string, LWItemID> &lightIds,
                                          std::vector<std::vector<std::string>> &surfaceNames)
{
    hostsim::Scene &scene = host_->scene();
    std::vector<LWItemID> objectIds;
    for (std::size_t oi = 0; oi < scene_.objects.size(); ++oi) {
        const ObjectDef &os = scene_.objects[oi];
        LWItemID id = scene.addObject(os.name, objectFile(oi, scene_.objects));
        objectIds.push_back(id);
        hostsim::Object *o = scene.object(id);
        toTransform(os.transform, scene_.fps, o->transform);
        addMotion(host_->animation(), os.name, os.transform, o->transform);
        o->dissolve = os.dissolve.value;
        o->dissolveEnvelope =
            envelopeOf(host_->animation(), nullptr, os.name + ".Dissolve", os.dissolve.curve);
        for (const std::string &ex : os.exclude) o->excluded.push_back(lightIds[ex]);
        for (hostsim::Mesh &layer : meshes[oi].layers) {
            for (const auto &p : layer.polygons)
                if (std::find(surfaceNames[oi].begin(), surfaceNames[oi].end(), p.surface) ==
                    surfaceNames[oi].end())
                    surfaceNames[oi].push_back(p.surface);
            scene.addLayer(id, std::move(layer));
        }
    }
    return objectIds;
}

// A surface's channels: the file's surface or material first, the scene's keys over it;
// then the file's textures, the material's maps over their channels through their UV
// maps (unless the scene gives the channel a value of its own), and the scene's layers
// on a channel in place of the file's there.
void Session::surfaceChannels(std::size_t oi, const std::string &name, const MeshFile &mesh,
                              double time, hostsim::RenderSurface &rs, SurfaceShaders &uses)
{
    const SurfaceDef *ss = scene_.surface(name);
    const hostsim::lwo::ObjectFile *file = objectFiles_[oi].get();
    const hostsim::lwo::Surface *fs = file ? file->surface(name) : nullptr;
    if (fs) rs.channels = hostsim::lwo::channelsOf(*fs, *file, time);
    const FileMaterial *material = nullptr;
    for (const FileMaterial &m : mesh.materials)
        if (m.surface == name) material = &m;
    const std::string &meshFile = scene_.objects[oi].mesh.file;
    if (material) rs.channels = material->channels;
    if (ss) {
        rs.channels = layChannels(rs.channels, *ss);
        uses.sceneChannels = ss->given.any();
    }
    if (fs)
        fileTextures(
            *host_, *fs, *file, meshFile,
            [&](const hostsim::lwo::Clip &clip, std::string *why) {
                return clipImage(oi, clip, why);
            },
            ss, rs.channels, warnings_);
    if (material) {
        std::string said = material->left;
        for (const FileMap &map : material->maps) {
            std::string why;
            if (!addMap(*host_, mesh, map, name, rs.channels, &why))
                said += (said.empty() ? "" : "; ") + std::string("its ") + map.key + " \"" +
                        map.image + "\" over the " + map.channel + " is not used: " + why;
        }
        if (!said.empty())
            warnings_.push_back(meshFile + ": warning: material \"" + material->material +
                                "\": " + said);
        dropGivenTextures(ss, rs.channels);
    }
    for (int c = 0; ss && c < hostsim::kSurfaceChannels; ++c) {
        if (ss->textures[c].empty()) continue;
        hostsim::Texture *t = host_->textures().create(
            channelTextureType(c), name + " channel " + std::to_string(c), nullptr, nullptr);
        for (const auto &ls : ss->textures[c]) addLayer(t, ls);
        rs.channels.textures[c] = t;
    }
}

// The surface's shaders: the object file's first, in their order (one that is disabled
// is loaded and kept but not run); then the scene's settings over the first that runs,
// else on a new instance. The surface keeps the mask's channel that the first names.
void Session::attachShaders(std::size_t oi, const std::string &name, hostsim::RenderSurface &rs,
                            SurfaceShaders &uses)
{
    const SurfaceDef *ss = scene_.surface(name);
    const hostsim::lwo::ObjectFile *file = objectFiles_[oi].get();
    const hostsim::lwo::Surface *fs = file ? file->surface(name) : nullptr;
    const std::string &meshFile = scene_.objects[oi].mesh.file;
    auto use = [&](hostsim::ShaderInstance *inst, bool run) {
        auto made = std::make_unique<ShaderUse>();
        made->surface = name;
        made->instance = inst;
        if (driver_->hasPanelServer()) driver_->openPanel(*inst, nullptr);
        if (run) rs.shaders.push_back({driver_.get(), inst});
        shaders_.push_back(std::move(made));
        return shaders_.back().get();
    };
    ShaderUse *first = nullptr;
    if (fs) {
        std::string why;
        std::vector<std::string> said;
        uses.fromFile = hostsim::lwo::loadShaderBlocks(
            *driver_, velmora_tools::kServerName, rs.id, *fs, &said, &why,
            std::filesystem::path(meshFile).parent_path().string());
        if (!why.empty()) throw SceneError(meshFile, 0, why);
        for (const std::string &w : said) warnings_.push_back(meshFile + ": warning: " + w);
        for (const std::string &w : hostsim::lwo::surfaceNotes(*fs, *file))
            warnings_.push_back(meshFile + ": warning: " + w);
        for (const auto &b : uses.fromFile) {
            ShaderUse *u = use(b.instance, b.enabled);
            if (!first && b.enabled) first = u;
        }
    }
    if (ss && ss->hasShader) {
        if (!first) {
            std::string error;
            hostsim::ShaderInstance *inst = driver_->create(rs.id, name, &error);
            if (!inst) fail(ss->shaderLine, error);
            uses.added.push_back(inst);
            first = use(inst, true);
        }
        if (!ss->storedSettings.empty()) loadStored(*first, *ss);
        applySettings(*first, *ss);
    }
    if (first) rs.buffer = maskBuffer(*first);
}

void Session::build(const std::string &modulePath)
{
    std::vector<MeshFile> meshes = importMeshes();
    host_ = std::make_unique<hostsim::Host>();
    hostsim::Scene &scene = host_->scene();
    scene.radiosity = scene_.radiosity;
    std::map<std::string, LWItemID> lightIds = buildView();
    loadImages();

    std::string error;
    driver_ = hostsim::ShaderDriver::load(modulePath, velmora_tools::kServerName, &error);
    if (!driver_) throw std::runtime_error(modulePath + ": " + error);

    std::vector<std::vector<std::string>> surfaceNames(scene_.objects.size());
    std::vector<LWItemID> objectIds = addObjects(meshes, lightIds, surfaceNames);
    linkParents(objectIds);
    objectFiles_.resize(scene_.objects.size());
    for (std::size_t oi = 0; oi < scene_.objects.size(); ++oi)
        if (scene_.objects[oi].mesh.type == "lwo") {
            const std::string &file = scene_.objects[oi].mesh.file;
            objectFiles_[oi] =
                std::make_shared<hostsim::lwo::ObjectFile>(readLightWaveObject(file));
            for (const std::string &w : hostsim::lwo::objectNotes(*objectFiles_[oi]))
                warnings_.push_back(file + ": warning: " + w);
        }
    const double time = timeOf(scene_.frame, scene_.fps);
    for (std::size_t oi = 0; oi < scene_.objects.size(); ++oi) {
        std::string filename = objectFile(oi, scene_.objects);
        for (const std::string &name : surfaceNames[oi]) {
            hostsim::RenderSurface rs;
            rs.id = scene.addSurface(filename, name);
            SurfaceShaders uses;
            uses.object = oi;
            uses.surface = surfaces_.size();
            uses.name = name;
            surfaceChannels(oi, name, meshes[oi], time, rs, uses);
            attachShaders(oi, name, rs, uses);
            surfaces_.push_back(std::move(rs));
            surfaceShaders_.push_back(std::move(uses));
        }
    }
    // The artist's "automatic size" in the texture editor, with every object in place.
    for (const AutoSized &a : autoSized_)
        if (!host_->params().autoSizeLayer(a.param, a.layer))
            fail(a.line, "the shader gave no box for the layer's automatic size");
    warnSceneSlips(objectIds, surfaceNames);
}

// Scenes that render, but not what was meant: said before the render costs anything.
void Session::warnSceneSlips(const std::vector<LWItemID> &objects,
                             const std::vector<std::vector<std::string>> &surfaceNames)
{
    bool ambient =
        scene_.ambientIntensity > 0 &&
        std::any_of(scene_.ambient.begin(), scene_.ambient.end(), [](double c) { return c > 0; });
    if (scene_.lights.empty() && !ambient)
        warn(0, "the scene has no light and no ambient light: only luminous surfaces will show");
    if (!objects.empty() && !cameraSeesAny(objects))
        warn(0, "the camera sees no object at frame " + std::to_string(scene_.frame) +
                    ": every object's bounds lie outside its view");
    for (const SurfaceDef &ss : scene_.surfaces) {
        if (!ss.hasShader) continue;
        bool used = std::any_of(
            surfaceNames.begin(), surfaceNames.end(), [&](const std::vector<std::string> &names) {
                return std::find(names.begin(), names.end(), ss.name) != names.end();
            });
        if (!used)
            warn(ss.line,
                 "surface \"" + ss.name + "\" carries the shader, but no object's polygons use it");
    }
}

// Whether any object's bounding sphere reaches into the camera's view at the scene's
// frame: a test that errs towards "sees", so that its warning is never wrong.
bool Session::cameraSeesAny(const std::vector<LWItemID> &objects)
{
    hostsim::Scene &scene = host_->scene();
    const double time = timeOf(scene_.frame, scene_.fps);
    double eye[3], axis[3][3];
    scene.itemParam(camera_, LWIP_W_POSITION, time, eye);
    for (int a = 0; a < 3; ++a) scene.itemAxis(camera_, a, time, axis[a]);
    const double tanV = std::tan(scene_.fov * kDeg / 2);
    const double tanH = tanV * scene_.width / std::max(1, scene_.height);
    for (LWItemID id : objects) {
        double m[9], pos[3];
        scene.objectMatrix(id, time, m, pos);
        double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
        for (const auto &layer : scene.object(id)->layers) {
            if (!layer) continue;
            for (const hostsim::Point &p : layer->points)
                for (int r = 0; r < 3; ++r) {
                    double w = pos[r] + m[r * 3] * p.base[0] + m[r * 3 + 1] * p.base[1] +
                               m[r * 3 + 2] * p.base[2];
                    lo[r] = std::min(lo[r], w);
                    hi[r] = std::max(hi[r], w);
                }
        }
        if (!(lo[0] <= hi[0])) continue;  // no points
        double c[3], radius = 0;
        for (int r = 0; r < 3; ++r) {
            c[r] = (lo[r] + hi[r]) / 2 - eye[r];
            radius += (hi[r] - lo[r]) * (hi[r] - lo[r]) / 4;
        }
        radius = std::sqrt(radius);
        double x = 0, y = 0, z = 0;
        for (int r = 0; r < 3; ++r) {
            x += c[r] * axis[0][r];
            y += c[r] * axis[1][r];
            z += c[r] * axis[2][r];
        }
        // Within reach of each of the view's five bounding planes.
        if (z >= -radius && std::abs(x) - z * tanH <= radius * std::sqrt(1 + tanH * tanH) &&
            std::abs(y) - z * tanV <= radius * std::sqrt(1 + tanV * tanV))
            return true;
    }
    return false;
}

Session::~Session() { teardown(); }

void Session::teardown()
{
    // Instances end before the renderer that refers to them; the driver destroys them
    // in the order they were made, then unloads the module, which still talks to the host.
    renderer_.reset();
    bypassed_.reset();
    if (driver_) driver_->unload();
}

const std::vector<std::string> &Session::calls() const { return driver_->calls(); }

// The object as it will be saved, before its surfaces' shaders: what was read from its
// LightWave file (its stills named relative to `folder`, its polygons on the surfaces
// they rendered with), else its layers as the host holds them.
hostsim::lwo::ObjectFile Session::objectToSave(std::size_t oi, const std::string &folder) const
{
    namespace lwo = hostsim::lwo;
    lwo::ObjectFile out;
    if (!objectFiles_[oi]) {
        const hostsim::Object *o =
            host_->scene().object(itemId(hostsim::kObjectTag, static_cast<int>(oi)));
        std::vector<const hostsim::Mesh *> layers;
        for (const auto &l : o->layers)
            if (l) layers.push_back(&*l);
        return lwo::objectOf(layers);
    }
    out = *objectFiles_[oi];
    const std::string &meshFile = scene_.objects[oi].mesh.file;
    for (lwo::Clip &c : out.clips) {
        if (c.still.empty()) continue;
        const hostsim::ContentFile found = hostsim::findContentFile(
            c.still, hostsim::contentFolders(scene_.content, scene_.file), meshFile);
        if (!found.path.empty()) c.setStill(relativeName(found.path, folder));
    }
    // Polygons take the surfaces they rendered with, as the object's "surfaces" maps
    // them; a file's surface no polygon keeps is left out.
    const std::map<std::string, std::string> &renamed = scene_.objects[oi].groupSurfaces;
    if (!renamed.empty()) {
        std::set<std::string> used;
        for (lwo::Layer &l : out.layers)
            for (lwo::Polygon &p : l.polygons) {
                auto to = renamed.find(out.surfaceOf(p));
                if (to != renamed.end()) p.surface = out.tag(to->second);
                used.insert(out.surfaceOf(p));
            }
        out.surfaces.erase(std::remove_if(out.surfaces.begin(), out.surfaces.end(),
                                          [&](const lwo::Surface &f) {
                                              return renamed.count(f.name) && !used.count(f.name);
                                          }),
                           out.surfaces.end());
    }
    return out;
}

// One surface of the saved object: its channels where the scene set them (or the mesh
// is no LightWave object), its shader blocks saved by their instances, and the texture
// layers that rendered. False, with *error, for a block the module could not save.
bool Session::saveSurface(const SurfaceShaders &uses, const std::string &path,
                          const std::string &folder, hostsim::lwo::ObjectFile &out,
                          std::string *error)
{
    namespace lwo = hostsim::lwo;
    const std::size_t oi = uses.object;
    lwo::Surface *s = nullptr;
    for (lwo::Surface &f : out.surfaces)
        if (f.name == uses.name) s = &f;
    const bool made = !s;
    if (made) {
        out.surfaces.emplace_back();
        s = &out.surfaces.back();
        s->name = uses.name;
    }
    if (made || uses.sceneChannels || !objectFiles_[oi])
        lwo::setChannels(*s, surfaces_[uses.surface].channels);
    auto keep = [&](LWImageID img, std::string *why) { return keptPicture(img, path, why); };
    // A mesh of another format keeps its pictures as the host's image layers.
    if (!objectFiles_[oi]) {
        std::vector<std::string> said;
        lwo::saveSurfaceTextures(surfaces_[uses.surface].channels, host_->scene(), keep, out, *s,
                                 &said);
        for (const std::string &w : said) warnings_.push_back(path + ": warning: " + w);
    }
    std::string why;
    for (const lwo::BlockInstance &b : uses.fromFile)
        if (!lwo::saveShaderBlock(*driver_, *b.instance, velmora_tools::kServerName,
                                  s->blocks[b.block], &why, folder)) {
            if (error) *error = "surface " + uses.name + ": " + why;
            return false;
        }
    for (hostsim::ShaderInstance *inst : uses.added) {
        lwo::Block b;
        b.ordinal =
            s->blocks.empty() ? lwo::ordinalFor(0) : s->blocks.back().ordinal + lwo::ordinalFor(0);
        if (!lwo::saveShaderBlock(*driver_, *inst, velmora_tools::kServerName, b, &why, folder)) {
            if (error) *error = "surface " + uses.name + ": " + why;
            return false;
        }
        s->blocks.push_back(std::move(b));
    }
    // An object file's channels keep the texture layers that rendered: the scene's in
    // place of the file's, and none where the scene gave a channel a value of its own.
    const SurfaceDef *ss = objectFiles_[oi] ? scene_.surface(uses.name) : nullptr;
    for (int c = 0; ss && c < hostsim::kSurfaceChannels; ++c) {
        const hostsim::Texture *t = surfaces_[uses.surface].channels.textures[c];
        if (ss->textures[c].empty() && !givesValue(*ss, c)) continue;
        std::vector<std::string> said;
        lwo::saveChannelTextures(t, c, host_->scene(), keep, out, *s, &said);
        for (const std::string &w : said) warnings_.push_back(path + ": warning: " + w);
    }
    return true;
}

bool Session::saveObject(const std::string &object, const std::string &path, std::string *error)
{
    std::size_t oi = 0;
    while (oi < scene_.objects.size() && scene_.objects[oi].name != object) ++oi;
    if (oi == scene_.objects.size()) {
        if (error) *error = "the scene has no object \"" + object + "\"";
        return false;
    }
    // Where the object goes: the files it names are named relative to it, so that it can
    // move with them.
    const std::string folder = std::filesystem::absolute(path).parent_path().string();
    hostsim::lwo::ObjectFile out = objectToSave(oi, folder);
    for (const SurfaceShaders &uses : surfaceShaders_)
        if (uses.object == oi && !saveSurface(uses, path, folder, out, error)) return false;
    std::string bytes;
    try {
        bytes = hostsim::lwo::writeObject(out);
    } catch (const hostsim::lwo::FileError &e) {
        if (error) *error = path + ": not written: " + e.what();
        return false;
    }
    return velmora_tools::writeWholeBytes(path, bytes, error);
}

std::string Session::keptPicture(LWImageID image, const std::string &object, std::string *why)
{
    const hostsim::Image *img = host_->scene().image(image);
    const std::string folder = std::filesystem::absolute(object).parent_path().string();
    std::error_code error;
    if (!img) return {};
    // Read again, a file gives the same values only where it is taken as it says (a bump
    // map's sRGB picture taken as data does not).
    const auto srgb = [](hostsim::ColorSpace s) { return s == hostsim::ColorSpace::Srgb; };
    const bool asItSays = !img->pixels || srgb(img->pixels->space) == srgb(img->pixels->fileSpace);
    if (asItSays && std::filesystem::is_regular_file(img->filename, error))
        return relativeName(img->filename, folder);
    // A picture of no file of its own (held in a mesh file, or made here from a map's
    // one channel) or not taken as its file says is written beside the object, once for
    // each reading, and named from there.
    const std::string key =
        img->filename +
        (asItSays ? "" : std::string(" as ") + hostsim::colorSpaceName(img->pixels->space));
    auto kept = keptPictures_.find(key);
    if (kept != keptPictures_.end()) return kept->second;
    const std::string stem = std::filesystem::path(object).stem().string() + "-image" +
                             std::to_string(keptPictures_.size() + 1);
    std::string file;
    auto held = heldImages_.find(img->filename);
    if (asItSays && held != heldImages_.end()) {
        file = stem + "." + (held->second.type.empty() ? "png" : held->second.type);
        if (!velmora_tools::writeWholeBytes(folder + "/" + file, held->second.bytes, why))
            return {};
    } else {
        // Its values as they are, in floats: read back as linear light, they are the same.
        hostsim::RenderImage picture;
        picture.width = img->pixels->width;
        picture.height = img->pixels->height;
        const std::size_t pixels = static_cast<std::size_t>(picture.width) * picture.height;
        picture.rgb.resize(3 * pixels);
        picture.alpha.assign(pixels, 1.0f);
        for (std::size_t p = 0; p < pixels; ++p)
            for (int c = 0; c < 3; ++c)
                picture.rgb[3 * p + c] = static_cast<float>(img->pixels->channel(p, c));
        file = stem + ".exr";
        if (!writeImage(folder + "/" + file, picture, true, why, true)) return {};
    }
    keptPictures_.emplace(key, file);
    return file;
}

LWImageID Session::clipImage(std::size_t object, const hostsim::lwo::Clip &clip, std::string *why)
{
    if (object >= scene_.objects.size() || clip.still.empty()) {
        if (why) *why = "clip " + std::to_string(clip.index) + " is not a still image";
        return nullptr;
    }
    const std::string &meshFile = scene_.objects[object].mesh.file;
    const hostsim::ContentFile found = hostsim::findContentFile(
        clip.still, hostsim::contentFolders(scene_.content, scene_.file), meshFile);
    const std::string note = hostsim::contentFileNote(clip.still, found);
    if (found.path.empty()) {
        if (why) *why = "clip " + std::to_string(clip.index) + ": " + note;
        return nullptr;
    }
    std::string error;
    LWImageID img = host_->scene().loadImageFile(found.path, &error);
    if (!img) {
        if (why) *why = "clip " + std::to_string(clip.index) + ": " + error;
        return nullptr;
    }
    // Said once for each clip that lies elsewhere than written.
    const std::string said =
        meshFile + ": warning: clip " + std::to_string(clip.index) + " " + note;
    if (!note.empty() && std::find(warnings_.begin(), warnings_.end(), said) == warnings_.end())
        warnings_.push_back(said);
    return img;
}

std::unique_ptr<SettingsPanel> Session::panel(const std::string &surface)
{
    for (auto &use : shaders_)
        if (use->surface == surface && driver_->hasPanelServer())
            return hostsim::PanelSettings::open(host_->xpanel(),
                                                driver_->openPanel(*use->instance, nullptr));
    return nullptr;
}

// The host channel the shader's settings send its mask to, as its panel shows it: the
// renderer keeps that channel of the record after the shader ran, which is the mask
// itself (its last write), for the picture's mask channel. None where the mask stays
// inside the shader: the host sees nothing else of it.
hostsim::RecordChannel Session::maskBuffer(ShaderUse &use)
{
    static const std::pair<const char *, hostsim::RecordChannel> kChannels[] = {
        {"Luminosity", hostsim::RecordChannel::Luminous},
        {"Diffuse", hostsim::RecordChannel::Diffuse},
        {"Specularity", hostsim::RecordChannel::Specular},
        {"Reflection", hostsim::RecordChannel::Mirror},
        {"Transparency", hostsim::RecordChannel::Transparency},
        {"Translucency", hostsim::RecordChannel::Translucency},
        {"Gradient bump input", hostsim::RecordChannel::BumpHeight},
    };
    if (!driver_->hasPanelServer()) return hostsim::RecordChannel::None;
    std::unique_ptr<SettingsPanel> panel =
        hostsim::PanelSettings::open(host_->xpanel(), use.instance->panel());
    std::string key =
        panel ? velmora_tools::settingKey(*panel, "Mask output channel") : std::string();
    int index = -1;
    if (key.empty() || !panel->integer(key, &index)) return hostsim::RecordChannel::None;
    std::vector<std::string> entries = panel->choices(key);
    if (index < 0 || index >= static_cast<int>(entries.size())) return hostsim::RecordChannel::None;
    for (const auto &c : kChannels)
        if (entries[index] == c.first) return c.second;
    return hostsim::RecordChannel::None;
}

void Session::applySettings(ShaderUse &use, const SurfaceDef &surface)
{
    if (surface.shader.empty()) return;
    std::unique_ptr<SettingsPanel> panel =
        hostsim::PanelSettings::open(host_->xpanel(), use.instance->panel());
    if (!panel)
        fail(surface.shaderLine,
             "the shader of surface \"" + surface.name +
                 "\" offers no options panel, so its settings cannot be applied");
    // An artist works down the panel: switches and choices first, since they enable
    // the value controls, then the values. A setting is named by its key or by its
    // control's label; one the panel does not have is refused before any is applied.
    std::vector<std::pair<std::string, const SettingDef *>> integers, params;
    for (const SettingDef &s : surface.shader) {
        std::string key = velmora_tools::settingKey(*panel, s.key);
        if (key.empty()) fail(s.line, velmora_tools::unknownSetting(*panel, s.key));
        (panel->kind(key) == SettingsPanel::Kind::Parameter ? params : integers)
            .push_back({key, &s});
    }
    std::stable_sort(integers.begin(), integers.end(), [&](const auto &a, const auto &b) {
        return panel->position(a.first) < panel->position(b.first);
    });
    for (const auto *list : {&integers, &params})
        for (const auto &[key, s] : *list) {
            SettingDef set = *s;
            set.key = key;
            std::string error, warning;
            auto more = [&](LWVParmID id, std::string *) {
                applyParameter(id, set);
                return true;
            };
            if (!velmora_tools::applySetting(*panel, key, given(set), &error, &warning, more))
                fail(set.line, error);
            if (!warning.empty())
                warn(set.line, "\"" + key + "\": " + warning + "; taken as given");
            warnKeysOutsideRange(*panel, set);
        }
}

// Edits a parameter as the host's own controls do, after its value: envelope keys,
// texture.
void Session::applyParameter(LWVParmID id, const SettingDef &set)
{
    if (!host_->params().isParam(id))
        fail(set.line, "\"" + set.key + "\" is not a parameter of this host");
    hostsim::Param *p = hostsim::Params::of(id);
    const ParamDef &ps = set.param;
    if (!ps.keys.empty() && ps.keyComponents > p->components)
        fail(set.line, "\"" + set.key + "\" takes one number, not a color");
    for (int c = 0; c < p->components && !ps.keys.empty(); ++c) {
        std::vector<hostsim::Key> keys;
        for (const auto &k : ps.keys)
            keys.push_back({timeOf(k.frame, scene_.fps), k.value[c], k.shape, k.tension,
                            k.continuity, k.bias});
        host_->params().setKeys(id, c, keys);
    }
    if (!ps.texture.empty()) {
        hostsim::Texture *t = host_->params().attachTexture(id);
        if (!t) fail(set.line, "\"" + set.key + "\" takes no texture");
        for (const auto &ls : ps.texture) {
            hostsim::TextureLayer *layer = addLayer(t, ls);
            if (ls.autoSize) autoSized_.push_back({id, layer, ls.line});
        }
    }
}

hostsim::TextureLayer *Session::addLayer(hostsim::Texture *t, const TextureLayerDef &def)
{
    if (!def.gradient) {
        hostsim::TextureLayer *layer = host_->textures().addLayer(t, layerType(def));
        fillLayer(*layer, def, images_);
        if (def.kind == hostsim::LayerKind::Image && def.projection == hostsim::kProjectUV &&
            !def.uvMap.empty()) {
            layer->uvMap = host_->scene().vertexMapId(hostsim::kUvMapType, def.uvMap);
            if (!layer->uvMap)
                fail(def.uvMapLine, "no object has a UV map named \"" + def.uvMap +
                                        "\" (velmora-preview --describe FILE lists a mesh file's)");
        }
        return layer;
    }
    int input = hostsim::gradientInputNumber(t->context, def.input);
    if (input < 0) {
        std::string all;
        for (const std::string &n : hostsim::gradientInputNames(t->context))
            all += (all.empty() ? "\"" : ", \"") + n + "\"";
        fail(def.inputLine, "no gradient input is named \"" + def.input + "\" here (" + all + ")");
    }
    LWItemID item = nullptr;
    if (!def.item.empty()) {
        const bool own = hostsim::hostInputOf(t->context, input) != hostsim::HostInput::None;
        bool vertexMap =
            own ? hostsim::hostInputOf(t->context, input) == hostsim::HostInput::WeightMap
                : input > 0 && t->context->inputs[input - 1].itemType == LWGI_VMAP;
        item = vertexMap ? static_cast<LWItemID>(host_->scene().vertexMapId(LWVMAP_WGHT, def.item))
                         : host_->scene().itemNamed(def.item);
        if (!item)
            fail(def.itemLine,
                 std::string(vertexMap ? "no weight map" : "no object, light, camera or bone") +
                     " is named \"" + def.item + "\"");
    }
    hostsim::TextureLayer *layer = host_->textures().addLayer(t, TLT_GRAD);
    layer->opacity = def.opacity;
    layer->blend = def.blend;
    layer->keyed.input = input;
    layer->keyed.item = item;
    for (const auto &k : def.keys)
        layer->keyed.keys.push_back({k.first, {k.second[0], k.second[1], k.second[2]}});
    return layer;
}

// Each item to its parent, once every item is in the scene.
void Session::linkParents(const std::vector<LWItemID> &objects)
{
    hostsim::Scene &scene = host_->scene();
    auto idOf = [&](const ParentDef &p) -> LWItemID {
        if (p.type == LWI_OBJECT && p.index >= 0 && p.index < static_cast<int>(objects.size()))
            return objects[static_cast<std::size_t>(p.index)];
        if (p.type == LWI_LIGHT && p.index >= 0 &&
            p.index < static_cast<int>(scene.lights().size()))
            return hostsim::itemId(hostsim::kLightTag, p.index);
        if (p.type == LWI_CAMERA) return camera_;
        return nullptr;
    };
    for (std::size_t i = 0; i < objects.size(); ++i)
        scene.object(objects[i])->transform.parent = idOf(scene_.objects[i].transform.parent);
    for (std::size_t i = 0; i < scene_.lights.size(); ++i)
        scene.light(hostsim::itemId(hostsim::kLightTag, static_cast<int>(i)))->transform.parent =
            idOf(scene_.lights[i].transform.parent);
    scene.camera(camera_)->transform.parent = idOf(scene_.camera.parent);
    scene.changed();
}

hostsim::RenderOptions Session::options() const
{
    hostsim::RenderOptions o;
    o.width = scene_.width;
    o.height = scene_.height;
    o.samples = scene_.samples;
    o.frame = scene_.frame;
    o.time = timeOf(scene_.frame, scene_.fps);
    o.pixelAspect = scene_.pixelAspect;
    std::copy(scene_.background.begin(), scene_.background.end(), o.background);
    return o;
}

hostsim::RenderImage Session::render(double frame, hostsim::RenderOptions options,
                                     hostsim::RenderStats *stats, bool bypass)
{
    const int whole = hostsim::clampToInt(std::floor(frame));
    options.frame = whole;
    options.time = timeOf(frame, scene_.fps);
    LWSceneInfo &info = host_->scene().info();
    info.frameWidth = options.width;
    info.frameHeight = options.height;
    info.minSamplesPerPixel = info.maxSamplesPerPixel = options.samples;
    info.frameStart = info.frameEnd = whole;
    if (scene_.ambientCurve)
        host_->scene().ambientIntensity = scene_.ambientCurve->at(options.time);
    int threads = options.threads > 0 ? options.threads
                                      : static_cast<int>(std::thread::hardware_concurrency());
    info.numThreads = std::max(1, threads);

    if (bypass) {
        if (!bypassed_) {
            std::vector<hostsim::RenderSurface> plain = surfaces_;
            for (auto &s : plain) {
                s.shaders.clear();
                s.buffer = hostsim::RecordChannel::None;  // no shader, no mask in it
            }
            bypassed_ = std::make_unique<hostsim::Renderer>(host_->scene(), plain, options);
        }
        return bypassed_->render(options, stats);
    }
    std::string error;
    if (!driver_->beginFrame(whole, options.time, &error)) {
        driver_->endFrame();
        throw std::runtime_error(error);
    }
    hostsim::RenderImage image;
    if (!renderer_)
        renderer_ = std::make_unique<hostsim::Renderer>(host_->scene(), surfaces_, options);
    image = renderer_->render(options, stats);
    driver_->endFrame();
    return image;
}

}  // namespace preview
