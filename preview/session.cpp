/*
 * Turns a scene definition into a live host with camera, lights, images, meshes and shader
 * instances, then renders frames from it. Construction does the whole setup, from meshes through
 * host, view, images and shader module to objects and surfaces, and each shader gets its settings
 * through its own panel. Problems traced to the scene are thrown as SceneError with a line, and a
 * setup that throws is torn down before the exception leaves. Shaded and bypassed pictures have a
 * renderer each, built on first use and dropped before the module unloads. Frames become seconds
 * and degrees become radians on the way to the host.
 */
#include "session.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <thread>

#include "stored_settings.h"

namespace preview {

namespace {

const double kDeg = 3.14159265358979323846 / 180.0;

// Keys and frames are given in frames but the host wants seconds: frame 12 at 24 fps is 0.5.
double timeOf(double frame, double fps) { return frame / fps; }

// Copies a resting value and its keys, applying one scale to both so they stay in the same unit.
// With kDeg as scale, a heading of 90 arrives as about 1.5708. Keys already in `out` are dropped
// first, so the result holds this definition's keys alone.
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
    // A target at the position itself has no direction, and dividing by the zero length would give
    // NaN angles. The negated test also catches a length that is already NaN.
    if (!(len > 0)) return {0, 0, 0};
    for (double &x : d) x /= len;
    // Heading is measured from +Z towards +X, and pitch is negative when looking up: from the
    // origin, (1, 0, 1) gives heading 0.785 and pitch 0, while (0, 1, 0) gives heading 0 and pitch
    // -1.571. The clamp is there because rounding may leave the divided component just outside -1
    // to 1, where asin returns NaN. Bank stays 0.
    return {std::atan2(d[0], d[2]), std::asin(std::max(-1.0, std::min(1.0, -d[1]))), 0.0};
}

// Position and scale are copied as they are; rotation has two sources. With a target it is worked
// out from the position and the definition's own rotation is ignored, otherwise the given degrees
// are converted to radians.
void toTransform(const TransformDef &t, double fps, hostsim::Transform &out)
{
    toKeyed(t.position, fps, 1.0, out.position);
    toKeyed(t.scale, fps, 1.0, out.scale);
    if (t.hasTarget) {
        // Aimed at a fixed target: a rotation key wherever the position has one.
        out.rotation = hostsim::Keyed3();
        auto r = aim(t.position.value, t.target);
        std::copy(r.begin(), r.end(), out.rotation.value);
        // Each rotation key takes the time of its position key, so the two channels change
        // together. The aim is computed at these times only; nothing here recomputes it between
        // keys.
        for (const auto &key : t.position.keys)
            out.rotation.keys.push_back({timeOf(key.first, fps), aim(key.second, t.target)});
    } else {
        toKeyed(t.rotation, fps, kDeg, out.rotation);
    }
}

// The layer type the host's texture editor makes for a kind of layer.
int layerType(const TextureLayerDef &s) { return s.kind == hostsim::LayerKind::Image ? TLT_IMAGE : TLT_PROC; }

void fillLayer(hostsim::TextureLayer &l, const TextureLayerDef &s,
               const std::map<std::string, LWImageID> &images)
{
    l.kind = s.kind;
    // Only image layers have an image and a projection to set; other kinds keep the new layer's
    // own values. The lookup uses at(), so an unknown name throws instead of adding an empty
    // entry, which means the images must be loaded before any layer is filled.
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
}

// The object's weight maps onto its mesh.
void addWeightMaps(const ObjectDef &o, hostsim::Mesh &mesh, const std::string &file)
{
    for (const WeightMapDef &w : o.weightMaps) {
        hostsim::VertexMap vm;
        vm.name = w.name;
        vm.type = LWVMAP_WGHT;
        // A ramp computes one weight per point from its coordinate on the chosen axis, 0 at `from`
        // and 1 at `to`: with from 0 and to 2, a point at 0.5 gets 0.25. Nothing is clamped, so
        // points beyond the ends get weights below 0 or above 1. Listed values are matched to
        // points by order, so their count must equal the point count.
        if (w.ramp) {
            for (const hostsim::Point &p : mesh.points)
                vm.values.push_back(static_cast<float>((p.base[w.axis] - w.from) / (w.to - w.from)));
        } else if (w.values.size() != mesh.points.size()) {
            throw SceneError(file, w.line, "weight map \"" + w.name + "\" gives " + std::to_string(w.values.size()) +
                                               " values for the mesh's " + std::to_string(mesh.points.size()) + " points");
        } else {
            vm.values = w.values;
        }
        mesh.vmaps.push_back(std::move(vm));
    }
}

// The made-up file name under which an object and its surfaces are registered with the host. The
// 1-based index keeps it distinct when two objects share a name: index 0 named Ball gives
// Objects/1_Ball.lwo. Both loops in build() must get the same name here, or the surfaces would not
// belong to their object.
std::string objectFile(std::size_t index, const std::vector<ObjectDef> &objects)
{
    return "Objects/" + std::to_string(index + 1) + "_" + objects[index].name + ".lwo";
}

}  // namespace

// Does not return: callers rely on the throw and carry on as if the checked condition held.
void Session::fail(int line, const std::string &what) const { throw SceneError(scene_.file, line, what); }

Session::Session(const SceneDef &sceneFile, const std::string &modulePath) : scene_(sceneFile)
{
    const auto start = std::chrono::steady_clock::now();
    // A destructor does not run for an object whose constructor throws, so teardown() has to be
    // called by hand here before the exception is passed on.
    try {
        build(modulePath);
        // Mesh reading is timed apart and taken out here: 5 seconds in all with 2 of import leaves
        // a build time of 3.
        buildSeconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() - importSeconds_;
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
    // The host keeps a bare pointer into the session's own copy of the scene, so scene_.file must
    // not be changed or moved while the host is in use.
    info.filename = scene_.file.c_str();
    info.frameWidth = scene_.width;
    info.frameHeight = scene_.height;
    info.minSamplesPerPixel = scene_.samples;
    info.maxSamplesPerPixel = scene_.samples;
    info.framesPerSecond = scene_.fps;
    // The scene covers one frame, so first and last are equal; render() sets both again for the
    // frame it draws.
    info.frameStart = info.frameEnd = scene_.frame;
    for (int i = 0; i < 3; ++i) scene.ambient[i] = scene_.ambient[i];
    scene.ambientIntensity = scene_.ambientIntensity;

    hostsim::Camera cam;
    cam.name = "Camera";
    cam.fov = scene_.fov * kDeg;
    toTransform(scene_.camera, scene_.fps, cam.transform);
    scene.addCamera(cam);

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
        lightIds[ls.name] = scene.addLight(l);
    }
    return lightIds;
}

void Session::build(const std::string &modulePath)
{
    // Meshes first: a broken mesh file stops the scene before the module is touched.
    // Weight maps give values point by point, for the object's first layer.
    const auto importStart = std::chrono::steady_clock::now();
    // One entry per object, in the order of scene_.objects, each holding that object's layers. The
    // loops below index both lists with the same number, so neither may be reordered. An object
    // without layers has an empty entry and is skipped for weight maps.
    std::vector<std::vector<hostsim::Mesh>> meshes = buildMeshes(scene_);
    importSeconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - importStart).count();
    for (std::size_t oi = 0; oi < scene_.objects.size(); ++oi)
        if (!meshes[oi].empty()) addWeightMaps(scene_.objects[oi], meshes[oi].front(), scene_.file);

    host_ = std::make_unique<hostsim::Host>();
    hostsim::Scene &scene = host_->scene();
    scene.radiosity = scene_.radiosity;
    std::map<std::string, LWItemID> lightIds = buildView();

    std::string error;
    for (const ImageDef &is : scene_.images) {
        LWImageID img = scene.loadImage(is.name, is.file, &error);
        if (!img) fail(is.line, "image \"" + is.name + "\": " + error);
        images_[is.name] = img;
    }

    // The module comes after the view and images, so the host's scene is already described when
    // the module is loaded. A failure here has no scene line to point at and is thrown as a plain
    // runtime error naming the module.
    driver_ = hostsim::ShaderDriver::load(modulePath, "Orvik_Velmora", &error);
    if (!driver_) throw std::runtime_error(modulePath + ": " + error);

    // Every object is in the scene before any shader setting names one.
    std::vector<std::vector<std::string>> surfaceNames(scene_.objects.size());
    for (std::size_t oi = 0; oi < scene_.objects.size(); ++oi) {
        const ObjectDef &os = scene_.objects[oi];
        LWItemID id = scene.addObject(os.name, objectFile(oi, scene_.objects));
        hostsim::Object *o = scene.object(id);
        toTransform(os.transform, scene_.fps, o->transform);
        for (const std::string &ex : os.exclude) o->excluded.push_back(lightIds[ex]);
        // Surface names are gathered from the polygons in the order first met, once per object,
        // and this has to happen before the layer is moved into the scene, since the move takes
        // its polygons away.
        for (hostsim::Mesh &layer : meshes[oi]) {
            for (const auto &p : layer.polygons)
                if (std::find(surfaceNames[oi].begin(), surfaceNames[oi].end(), p.surface) == surfaceNames[oi].end())
                    surfaceNames[oi].push_back(p.surface);
            scene.addLayer(id, std::move(layer));
        }
    }
    for (std::size_t oi = 0; oi < scene_.objects.size(); ++oi) {
        std::string filename = objectFile(oi, scene_.objects);
        // Surfaces are made per object, so a name used by two objects gives two host surfaces and,
        // where it has a shader, two instances with the same settings.
        for (const std::string &name : surfaceNames[oi]) {
            // Null when a mesh uses a surface the scene does not describe; such a surface is still
            // added, with default channels and no shader.
            const SurfaceDef *ss = scene_.surface(name);
            hostsim::RenderSurface rs;
            rs.id = scene.addSurface(filename, name);
            if (ss) {
                rs.channels = ss->channels;
                if (!ss->bumpTexture.empty()) {
                    hostsim::Texture *t = host_->textures().create(TRT_VECTOR, name + " bump", nullptr, nullptr);
                    for (const auto &ls : ss->bumpTexture) addLayer(t, ls);
                    rs.channels.bumpTexture = t;
                }
            }
            if (ss && ss->hasShader) {
                auto use = std::make_unique<ShaderUse>();
                use->surface = name;
                use->instance = driver_->create(rs.id, name, &error);
                if (!use->instance) fail(ss->shaderLine, error);
                // The panel is opened once here because maskBuffer() and applySettings() work on
                // the instance's panel instead of opening it themselves.
                if (driver_->hasPanelServer()) driver_->openPanel(*use->instance, nullptr);
                // The reference stays valid after the move below: the vector takes over the
                // pointer, while the ShaderUse itself stays where it is, even when the vector
                // grows.
                ShaderUse &made = *use;
                shaders_.push_back(std::move(use));
                // Stored settings go in before the scene's own, so a setting given in both ends
                // with the scene's value. The mask channel is read after both, as either may
                // change it.
                if (!ss->storedSettings.empty()) {
                    std::string loadError;
                    if (!loadStoredSettings(*driver_, *made.instance, ss->storedSettings, &loadError))
                        fail(ss->storedLine, loadError);
                }
                applySettings(made, *ss);
                rs.buffer = maskBuffer(made);
                rs.shaders.push_back({driver_.get(), made.instance});
            }
            surfaces_.push_back(std::move(rs));
        }
    }
    // The artist's "automatic size" in the texture editor, with every object in place.
    for (const AutoSized &a : autoSized_)
        if (!host_->params().autoSizeLayer(a.param, a.layer))
            fail(a.line, "the shader gave no box for the layer's automatic size");
}

Session::~Session() { teardown(); }

// Also runs after a build that stopped half way, so the driver may not exist yet and the renderers
// may never have been made.
void Session::teardown()
{
    // Instances end before the renderer that refers to them; the driver destroys them
    // in the order they were made, then unloads the module, which still talks to the host.
    renderer_.reset();
    bypassed_.reset();
    if (driver_) driver_->unload();
}

// A session that finished building has a driver, since build() throws without one, so there is no
// null check.
const std::vector<std::string> &Session::calls() const { return driver_->calls(); }

// When several objects use the surface name, the instance made first is the one opened. The result
// is null for a surface without a shader, and for any surface when the module has no panel server.
std::unique_ptr<SettingsPanel> Session::panel(const std::string &surface)
{
    for (auto &use : shaders_)
        if (use->surface == surface && driver_->hasPanelServer())
            return hostsim::PanelSettings::open(*host_, driver_->openPanel(*use->instance, nullptr));
    return nullptr;
}

// The host channel the shader's settings send its mask to, as its panel shows it: the
// renderer keeps that channel of the record after the shader ran, which is the mask
// itself (its last write), for the picture's mask channel. None where the mask stays
// inside the shader: the host sees nothing else of it.
hostsim::RecordChannel Session::maskBuffer(ShaderUse &use)
{
    // The texts are matched exactly against the entries of the shader's panel, so a changed label
    // there makes the lookup fall through to None.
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
    std::unique_ptr<SettingsPanel> panel = hostsim::PanelSettings::open(*host_, use.instance->panel());
    // The control is found by its label, as the key behind it belongs to the shader. A missing
    // panel, a missing control, an unreadable value or an index outside the entries all mean no
    // mask channel, not an error.
    std::string key = panel ? panel->keyFor("Mask output channel") : std::string();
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
    // A shader without settings in the scene needs no panel, so this test comes before the one
    // that demands it.
    if (surface.shader.empty()) return;
    std::unique_ptr<SettingsPanel> panel = hostsim::PanelSettings::open(*host_, use.instance->panel());
    if (!panel)
        fail(surface.shaderLine, "the shader of surface \"" + surface.name +
                                     "\" offers no options panel, so its settings cannot be applied");
    // An artist works down the panel: switches and choices first, since they enable
    // the value controls, then the values.
    // A setting is named by its key or by its control's label.
    std::vector<SettingDef> named = surface.shader;
    // Both lists point into `named`, so that vector must not grow or be reordered from here on.
    // Its keys are first rewritten from labels to real keys, which the kind and position lookups
    // below use.
    std::vector<const SettingDef *> integers, params;
    for (SettingDef &s : named) {
        std::string key = panel->keyFor(s.key);
        if (key.empty()) fail(s.line, "the shader's panel has no control for \"" + s.key + "\": " + panel->unknown(s.key));
        s.key = key;
    }
    for (const SettingDef &s : named) {
        SettingsPanel::Kind k = panel->kind(s.key);
        (k == SettingsPanel::Kind::Parameter ? params : integers).push_back(&s);
    }
    // Switches and choices follow their place on the panel, not in the scene file, so one that
    // enables another comes before it. Settings at equal positions keep the file's order, as the
    // values do throughout.
    std::stable_sort(integers.begin(), integers.end(), [&](const SettingDef *a, const SettingDef *b) {
        return panel->position(a->key) < panel->position(b->key);
    });
    for (const SettingDef *s : integers) {
        SettingsPanel::Kind k = panel->kind(s->key);
        std::string error;
        if (k == SettingsPanel::Kind::Choice) {
            if (s->kind != SettingDef::Choice)
                fail(s->line, "\"" + s->key + "\" is a choice: give one of its entries as text");
            // Entries match in any case; one not listed is named with every entry.
            if (panel->entry(s->key, s->choice) < 0) {
                panel->choose(s->key, s->choice, &error);
                fail(s->line, error);
            }
            if (!panel->choose(s->key, s->choice, &error))
                fail(s->line, "the panel refused \"" + s->key + "\": " + error);
        } else {
            if (s->kind != SettingDef::Toggle) fail(s->line, "\"" + s->key + "\" is a toggle: give true or false");
            if (!panel->setInteger(s->key, s->toggle ? 1 : 0, &error))
                fail(s->line, "the panel refused \"" + s->key + "\": " + error);
        }
    }
    for (const SettingDef *s : params) {
        if (s->kind != SettingDef::Parameter)
            fail(s->line, "\"" + s->key + "\" is a value: give a number, a color, keys or a texture");
        std::string error;
        LWVParmID id = panel->parameter(s->key, &error);
        if (!id) fail(s->line, "the panel gives no parameter for \"" + s->key + "\": " + error);
        // The parameter is edited first and the panel told afterwards, so that the shader is
        // notified with the new value, keys and texture already in place.
        applyParameter(id, *s);
        if (!panel->parameterEdited(s->key, id, &error)) fail(s->line, "\"" + s->key + "\": " + error);
    }
}

// Edits a parameter as the host's own controls do: value, envelope keys, texture.
void Session::applyParameter(LWVParmID id, const SettingDef &set)
{
    LWVParmFuncs *vp = hostsim::services::parameters();
    // The ID comes from the shader's panel, so it is checked against the host's own parameters
    // before being turned into a Param and read.
    if (!host_->params().isParam(id)) fail(set.line, "\"" + set.key + "\" is not a parameter of this host");
    hostsim::Param *p = hostsim::Params::of(id);
    const ParamDef &ps = set.param;
    // Three components offered to a one-number parameter are refused, for the value and the keys
    // alike. A single number for a color parameter passes this test.
    if ((ps.hasValue && ps.components > p->components) || (!ps.keys.empty() && ps.keyComponents > p->components))
        fail(set.line, "\"" + set.key + "\" takes one number, not a color");
    if (ps.hasValue) {
        double v[3] = {ps.value[0], ps.value[1], ps.value[2]};
        vp->setVal(id, v);
    }
    // Each component has its own envelope, so the key list is built once per component with the
    // same times and shapes but that component's number. Without keys the loop does not run and
    // existing envelopes are left alone.
    for (int c = 0; c < p->components && !ps.keys.empty(); ++c) {
        std::vector<hostsim::Key> keys;
        for (const auto &k : ps.keys)
            keys.push_back({timeOf(k.frame, scene_.fps), k.value[c], k.shape, k.tension, k.continuity, k.bias});
        host_->params().setKeys(id, c, keys);
    }
    if (!ps.texture.empty()) {
        hostsim::Texture *t = host_->params().attachTexture(id);
        if (!t) fail(set.line, "\"" + set.key + "\" takes no texture");
        for (const auto &ls : ps.texture) {
            hostsim::TextureLayer *layer = addLayer(t, ls);
            // Only noted here: the box may depend on objects, so build() sizes the layer once
            // everything is in place. The entry keeps the layer's address, so the layer must stay
            // where it is until then.
            if (ls.autoSize) autoSized_.push_back({id, layer, ls.line});
        }
    }
}

// Adds one layer to a texture and returns it, still owned by the host's texture. Image and
// procedural layers are filled directly; a gradient must first have its input and item resolved by
// name, and the layer is added only once both are found.
hostsim::TextureLayer *Session::addLayer(hostsim::Texture *t, const TextureLayerDef &def)
{
    if (!def.gradient) {
        hostsim::TextureLayer *layer = host_->textures().addLayer(t, layerType(def));
        fillLayer(*layer, def, images_);
        return layer;
    }
    int input = hostsim::gradientInputNumber(t->context, def.input);
    if (input < 0) {
        std::string all;
        for (const std::string &n : hostsim::gradientInputNames(t->context)) all += (all.empty() ? "\"" : ", \"") + n + "\"";
        fail(def.inputLine, "no gradient input is named \"" + def.input + "\" here (" + all + ")");
    }
    LWItemID item = nullptr;
    if (!def.item.empty()) {
        // Input numbers above 0 are one more than their place in the context's list, so input 1 is
        // inputs[0], and input 0 has no entry to look at. The entry's item type decides whether
        // the name is sought among weight maps or scene items.
        bool vertexMap = input > 0 && t->context->inputs[input - 1].itemType == LWGI_VMAP;
        item = vertexMap ? static_cast<LWItemID>(host_->scene().vertexMapId(LWVMAP_WGHT, def.item))
                         : host_->scene().itemNamed(def.item);
        if (!item)
            fail(def.itemLine, std::string(vertexMap ? "no weight map" : "no object, light, camera or bone") +
                                    " is named \"" + def.item + "\"");
    }
    hostsim::TextureLayer *layer = host_->textures().addLayer(t, TLT_GRAD);
    layer->opacity = def.opacity;
    layer->keyed.input = input;
    layer->keyed.item = item;
    for (const auto &k : def.keys) layer->keyed.keys.push_back({k.first, {k.second[0], k.second[1], k.second[2]}});
    return layer;
}

// The scene file's own picture settings, as a starting point that a caller may change before
// handing them to render().
hostsim::RenderOptions Session::options() const
{
    hostsim::RenderOptions o;
    o.width = scene_.width;
    o.height = scene_.height;
    o.samples = scene_.samples;
    o.frame = scene_.frame;
    o.time = timeOf(scene_.frame, scene_.fps);
    std::copy(scene_.background.begin(), scene_.background.end(), o.background);
    return o;
}

// Draws one picture at a frame that may lie between whole frames. The host's scene information is
// brought in line with the options first, since shaders may read it from there.
hostsim::RenderImage Session::render(double frame, hostsim::RenderOptions options, hostsim::RenderStats *stats,
                                     bool bypass)
{
    // The frame number is rounded down while the time keeps the fraction: frame 12.5 at 25 fps is
    // frame 12 at 0.5 seconds. Rounding down also holds below zero, where -0.5 becomes frame -1.
    const int whole = static_cast<int>(std::floor(frame));
    options.frame = whole;
    options.time = timeOf(frame, scene_.fps);
    LWSceneInfo &info = host_->scene().info();
    info.frameWidth = options.width;
    info.frameHeight = options.height;
    info.minSamplesPerPixel = info.maxSamplesPerPixel = options.samples;
    info.frameStart = info.frameEnd = whole;
    int threads = options.threads > 0 ? options.threads : static_cast<int>(std::thread::hardware_concurrency());
    // The standard library may report 0 hardware threads when it cannot tell, so at least one is
    // claimed.
    info.numThreads = std::max(1, threads);

    if (bypass) {
        if (!bypassed_) {
            // The surfaces are copied so that removing the shaders leaves the originals for the
            // shaded renderer. This path starts no shader frame, as no shader will be evaluated.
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
    // The instances must be told of the frame before any evaluation, and endFrame() follows even
    // when some of them refused it. The message is kept in `error` until after that call.
    if (!driver_->beginFrame(whole, options.time, &error)) {
        driver_->endFrame();
        throw std::runtime_error(error);
    }
    hostsim::RenderImage image;
    // Built at the first shaded frame, after beginFrame(), and kept for later ones; the current
    // options go in again with every render() call.
    if (!renderer_) renderer_ = std::make_unique<hostsim::Renderer>(host_->scene(), surfaces_, options);
    image = renderer_->render(options, stats);
    driver_->endFrame();
    return image;
}

}  // namespace preview
