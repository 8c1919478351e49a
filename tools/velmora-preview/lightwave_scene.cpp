/*
 * Turns a LightWave scene file into the preview's scene definition, or into a text report. Lights
 * and cameras the preview can't show are dropped, so the scene's indices and the definition's
 * differ; a table of each light's new place, filled while lights are converted, translates
 * excluded lights and parents. Hence the order: lights before objects, parents last. What is left
 * out becomes a warning in the definition, while an object file that can't be found ends the
 * conversion with a SceneError. The report works straight from the parsed scene and so can list
 * what the conversion drops or refuses.
 */
#include "lightwave_scene.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "bounded_file.h"
#include "io/content_path.h"
#include "lightwave_object.h"

namespace preview {

namespace lws = hostsim::lws;

namespace {

// Radians in one degree. Dividing by it turns the scene's radians into degrees: 1.5708 / kDeg is
// about 90.
const double kDeg = 3.14159265358979323846 / 180.0;

// In the order of the motion channels that transformOf splits by number: 0 to 2 position, 3 to 5
// rotation, 6 to 8 scale.
const char *const kChannelNames[lws::kChannels] = {"x",    "y",       "z",       "heading", "pitch",
                                                   "bank", "scale x", "scale y", "scale z"};

// The item's motion as the preview's transform: envelopes where the scene keys a
// channel, the value where it holds one.
TransformDef transformOf(const lws::Item &item)
{
    TransformDef t;
    for (int c = 0; c < lws::kChannels; ++c) {
        const lws::Animated &a = item.motion[static_cast<std::size_t>(c)];
        // A curve is copied as it stands, under the same channel number; only the held rotation
        // values below are converted to degrees. The held value is set even where there is a
        // curve.
        if (a.curve) t.curves[static_cast<std::size_t>(c)] = *a.curve;
        // Channel 4, pitch, with a value of 0.7854 lands in rotation.value[1] as about 45.
        if (c < 3)
            t.position.value[c] = a.value;
        else if (c < 6)
            t.rotation.value[c - 3] = a.value / kDeg;
        else
            t.scale.value[c - 6] = a.value;
    }
    t.pivot = item.pivot;
    t.pivotRotation = item.pivotRotation;
    return t;
}

// Cuts at the last dot only: "ship.v2.lwo" gives "ship.v2". A name whose only dot comes first,
// such as ".lwo", is kept whole, as cutting it would leave nothing.
std::string stem(const std::string &name)
{
    std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Names the preview can tell apart: the second of a name is "name (2)", as Layout
// numbers its copies.
std::string unique(const std::string &name, std::set<std::string> &taken)
{
    std::string made = name.empty() ? "Unnamed" : name;
    // Counts up until a name is free, so if the scene itself already has a "Lamp (2)", the next
    // "Lamp" becomes "Lamp (3)". The caller owns `taken`; lights and objects use separate sets, so
    // a light and an object may share a name.
    for (int n = 2; taken.count(made); ++n) made = name + " (" + std::to_string(n) + ")";
    taken.insert(made);
    return made;
}

std::string lineOf(const std::string &path, int line)
{
    return line > 0 ? path + ":" + std::to_string(line) : path;
}

// The host's check guards the index, so the table must have a name, in the host's order, for each
// behaviour that check accepts.
const char *behaviourName(int b)
{
    static const char *const kNames[] = {"reset",     "constant",      "repeat",
                                         "oscillate", "offset repeat", "linear"};
    return hostsim::knownBehavior(b) ? kNames[b] : "?";
}

// Indexed like the behaviours: the host's check comes first, and the order of the names is that of
// its shape numbers.
const char *shapeName(int s)
{
    static const char *const kNames[] = {"TCB",    "Hermite", "Bezier",
                                         "linear", "stepped", "2D Bezier"};
    return hostsim::knownShape(s) ? kNames[s] : "?";
}

std::string number(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// The object's surfaces and the shaders each carries, as the render takes them.
std::string surfacesOf(const std::string &file)
{
    hostsim::lwo::ObjectFile object;
    try {
        // A failure becomes a line of the report, so one unreadable object does not end the
        // description of the whole scene.
        object = readLightWaveObject(file);
    } catch (const SceneError &e) {
        return std::string("    not readable: ") + e.what() + "\n";
    }
    std::string out;
    for (const hostsim::lwo::Surface &srf : object.surfaces) {
        out += "    surface \"" + hostsim::lwo::printable(srf.name) + "\"";
        for (const hostsim::lwo::Block &b : srf.blocks)
            if (b.type == hostsim::lwo::kShaderBlock)
                out += ", shader \"" + hostsim::lwo::printable(b.function) + "\"" +
                       (b.enabled ? "" : " (disabled)");
        out += "\n";
    }
    return out;
}

}  // namespace

// A file that can't be opened, or is shorter than four bytes, leaves gcount below 4 and is simply
// not a scene. The string is built with its length because `head` has no terminating zero.
bool isLightWaveScene(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    char head[4] = {0, 0, 0, 0};
    in.read(head, 4);
    return in.gcount() == 4 && std::string(head, 4) == "LWSC";
}

ObjectFinder contentFinder(const std::vector<std::string> &folders)
{
    // The folders are captured by value, so the finder may outlive the vector it was made from. An
    // empty path means not found; `tried` may be null when the caller does not want the list of
    // places.
    return [folders](const std::string &written, std::vector<std::string> *tried) {
        hostsim::ContentFile found = hostsim::findContentFile(written, folders);
        if (tried) *tried = found.tried;
        return found.path;
    };
}

namespace {

// A scene's warnings, each at its line of the scene file.
struct Notes {
    // Both members are references: a Notes must not outlive the path or the definition it was made
    // with. They are also why the const call operator can still add to the definition's notes.
    const std::string &path;
    SceneDef &def;
    void operator()(int line, const std::string &text) const
    {
        def.notes.push_back(lineOf(path, line) + ": warning: " + text);
    }
};

// The camera that renders; a scene without one looks from the origin along +Z. Its
// index among the scene's cameras, or -1.
int cameraOf(const lws::SceneFile &file, SceneDef &def, const Notes &note)
{
    const lws::CameraItem *camera = file.renderCamera();
    if (!camera) {
        // Only size and field of view are set here; transform, pixel aspect and samples keep the
        // definition's defaults.
        def.width = 640;
        def.height = 480;
        def.fov = lws::verticalFov(3.2) / kDeg;
        note(0, "the scene has no camera: one at the origin looks along +Z");
        return -1;
    }
    def.camera = transformOf(*camera);
    // The field of view comes from the held zoom value; a zoom envelope is passed on beside it as
    // a curve.
    def.fov = lws::verticalFov(camera->zoom.value) / kDeg;
    def.zoomCurve = camera->zoom.curve;
    auto size = lws::frameSize(file, *camera);
    def.width = size[0];
    def.height = size[1];
    def.pixelAspect = lws::pixelAspect(file, *camera);
    // Written as a negated test so that NaN is caught along with zero and negative values.
    if (!(def.pixelAspect > 0)) def.pixelAspect = 1.0;
    def.samples = lws::samples(file, *camera);
    // The difference of pointers is the index, which holds because renderCamera returns an element
    // of file.cameras and not a copy.
    return static_cast<int>(camera - file.cameras.data());
}

// The lights the host has; the others are noted by the reader and left out. Each
// scene light's place among those kept, or -1.
std::vector<int> lightsOf(const lws::SceneFile &file, SceneDef &def, std::set<std::string> &names)
{
    // Lights of types 0, 4 and 2 give places 0, -1 and 1: the second is dropped and the third
    // moves up.
    std::vector<int> place(file.lights.size(), -1);
    for (std::size_t i = 0; i < file.lights.size(); ++i) {
        const lws::LightItem &l = file.lights[i];
        if (l.type < 0 || l.type > 2) continue;
        LightDef d;
        d.name = unique(l.name, names);
        d.type = l.type == 0 ? LWLIGHT_DISTANT : l.type == 1 ? LWLIGHT_POINT : LWLIGHT_SPOT;
        d.color = l.color;
        d.intensity = l.intensity.value;
        d.intensityCurve = l.intensity.curve;
        d.shadows = l.shadowType != 0;
        // The sense is inverted: the scene says what a light affects, the host's flags say what it
        // leaves out. A light that affects both has flags of 0.
        d.flags =
            (l.affectDiffuse ? 0u : LWLFL_NO_DIFFUSE) | (l.affectSpecular ? 0u : LWLFL_NO_SPECULAR);
        d.cone = l.cone.value / kDeg;
        d.edge = l.edge.value / kDeg;
        d.coneCurve = l.cone.curve;
        d.edgeCurve = l.edge.curve;
        d.range = l.range;
        d.transform = transformOf(l);
        // Taken before the push, when the size is still the index the light is about to get.
        place[i] = static_cast<int>(def.lights.size());
        def.lights.push_back(std::move(d));
    }
    return place;
}

// Each object (a null, or a layer of an object file found in the content folders) with
// its motion, dissolve and the kept lights it excludes.
void objectsOf(const lws::SceneFile &file, const std::string &path, const ObjectFinder &find,
               const std::vector<int> &lightPlace, SceneDef &def)
{
    std::set<std::string> names;
    for (const lws::ObjectItem &o : file.objects) {
        ObjectDef d;
        d.line = o.line;
        // Layers above the first carry their number: layer 2 of "ship.lwo" is "ship:2", while
        // layer 1, or no layer, is "ship". Loading the same layer again then gives "ship (2)".
        d.name = unique(
            o.null ? o.name : stem(o.name) + (o.layer > 1 ? ":" + std::to_string(o.layer) : ""),
            names);
        if (o.null) {
            d.mesh.type = "null";
        } else {
            std::vector<std::string> tried;
            std::string found = find(o.path, &tried);
            // Unlike a missing camera or parent, this is an error and not a warning. The message
            // lists every place that was tried.
            if (found.empty()) {
                std::string list;
                for (const std::string &t : tried) list += (list.empty() ? "" : ", ") + t;
                throw SceneError(path, o.line,
                                 "object \"" + o.path + "\" not found (tried " +
                                     (list.empty() ? std::string("no path") : list) +
                                     "; --content names the content folder)");
            }
            d.mesh.type = "lwo";
            d.mesh.file = found;
            // LoadObjectLayer numbers layers from 1; the file's LAYR from 0.
            d.mesh.layer = o.layer > 0 ? o.layer - 1 : -1;
        }
        d.transform = transformOf(o);
        d.dissolve = o.dissolve;
        // The scene excludes lights by its own index, the definition by name, so each goes through
        // lightPlace to the name made unique earlier. An excluded light that was not kept needs no
        // entry and is passed over. The indices must lie within the scene's lights.
        for (int l : o.excludedLights)
            if (lightPlace[static_cast<std::size_t>(l)] >= 0)
                d.exclude.push_back(
                    def.lights[static_cast<std::size_t>(lightPlace[static_cast<std::size_t>(l)])]
                        .name);
        // Every object of the scene gets here or the function throws, so object i of the scene is
        // object i of the definition. parentsOf relies on this; skipping an object would shift the
        // parents.
        def.objects.push_back(std::move(d));
    }
}

// Every kept item's parent by its place in what the preview keeps; a parent not kept is
// noted and the item left unparented.
void parentsOf(const lws::SceneFile &file, const std::vector<int> &lightPlace, int cameraIndex,
               SceneDef &def, const Notes &note)
{
    // Writes the parent only when it is kept. Otherwise type and index stay as they were, and just
    // the line is set, for the warning. That line is the one where the parent is named, or the
    // item's own if there is none.
    auto parentOf = [&](const lws::Item &item, ParentDef &out) {
        if (item.parent < 0) return;
        out.line = item.parentRef ? item.parentRef->line : item.line;
        if (item.parentType == lws::ItemType::Object) {
            out.type = LWI_OBJECT;
            out.index = item.parent;
        } else if (item.parentType == lws::ItemType::Light &&
                   lightPlace[static_cast<std::size_t>(item.parent)] >= 0) {
            out.type = LWI_LIGHT;
            out.index = lightPlace[static_cast<std::size_t>(item.parent)];
        } else if (item.parentType == lws::ItemType::Camera && item.parent == cameraIndex) {
            // The definition has a single camera, so its index is always 0, whatever its place in
            // the scene. With no camera, cameraIndex is -1 and can't match, as negative parents
            // have returned already.
            out.type = LWI_CAMERA;
            out.index = 0;
        } else {
            note(out.line,
                 "\"" + item.name + "\": its parent is not rendered here; left unparented");
        }
    };
    // Runs once all items are in place: the references passed here point into vectors that no
    // longer grow, and an item may have a parent that the scene lists after it.
    for (std::size_t i = 0; i < file.objects.size(); ++i)
        parentOf(file.objects[i], def.objects[i].transform.parent);
    for (std::size_t i = 0; i < file.lights.size(); ++i)
        if (lightPlace[i] >= 0)
            parentOf(file.lights[i],
                     def.lights[static_cast<std::size_t>(lightPlace[i])].transform.parent);
    if (cameraIndex >= 0)
        parentOf(file.cameras[static_cast<std::size_t>(cameraIndex)], def.camera.parent);
}

}  // namespace

SceneDef lightWaveSceneDef(const lws::SceneFile &file, const std::string &path,
                           const ObjectFinder &find)
{
    SceneDef def;
    def.file = path;
    def.fps = file.fps;
    def.frame = file.firstFrame;
    def.hasRange = true;
    def.firstFrame = file.firstFrame;
    // A scene whose last frame comes before its first renders the first alone: 10 to 5 becomes 10
    // to 10.
    def.lastFrame = std::max(file.firstFrame, file.lastFrame);
    def.frameStep = file.frameStep;
    def.ambient = file.ambientColor;
    // The ambient intensity is sampled at the first frame's time, in seconds: frame 30 at 30
    // frames a second is 1. The curve goes along for the other frames.
    const double firstTime = file.firstFrame / file.fps;
    def.ambientIntensity = file.ambientIntensity.at(firstTime);
    def.ambientCurve = file.ambientIntensity.curve;
    def.background = file.backdrop;
    // Made before any conversion step, since the reader's own notes and those of the steps below
    // all go through it into def.notes, in that order.
    const Notes note{path, def};
    for (const lws::Note &n : file.leftOut) note(n.line, n.text);
    if (!file.plugins.empty()) {
        std::string list;
        for (const std::string &p : file.plugins) list += (list.empty() ? "" : ", ") + p;
        note(0, "scene plug-ins not run here: " + list);
    }
    const int cameraIndex = cameraOf(file, def, note);
    std::set<std::string> lightNames;
    // Must come before objectsOf and parentsOf, which both look up lights by the places found
    // here.
    const std::vector<int> lightPlace = lightsOf(file, def, lightNames);
    objectsOf(file, path, find, lightPlace, def);
    parentsOf(file, lightPlace, cameraIndex, def, note);
    return def;
}

lws::SceneFile readLightWaveSceneFile(const std::string &path)
{
    std::string text = readBoundedFile(path, SceneLimits::kFileBytes, "scene file");
    try {
        return lws::readSceneFile(text, path);
    } catch (const lws::SceneFileError &e) {
        // Keeps the reader's line number apart from its text, so the error points into the scene
        // file as those raised during conversion do.
        throw SceneError(path, e.line(), e.text());
    }
}

SceneDef readLightWaveScene(const std::string &path, const std::string &content)
{
    return lightWaveSceneDef(readLightWaveSceneFile(path), path,
                             contentFinder(hostsim::contentFolders(content, path)));
}

// Builds no SceneDef, so an object file that is missing is marked "(not found)" instead of ending
// the report. A scene file that can't be read or parsed still throws.
std::string describeLightWaveScene(const std::string &path, const std::string &content)
{
    lws::SceneFile file = readLightWaveSceneFile(path);
    ObjectFinder find = contentFinder(hostsim::contentFolders(content, path));
    std::ostringstream out;
    out << path << ": LightWave scene, version " << file.version << "\n";
    out << "frames " << file.firstFrame << " to " << file.lastFrame << " every " << file.frameStep
        << " at " << number(file.fps) << " per second\n";
    auto motion = [&](const lws::Item &item, int channels) {
        for (int c = 0; c < channels; ++c) {
            const lws::Animated &a = item.motion[static_cast<std::size_t>(c)];
            // A curve with fewer than two keys does not move anything and gets no line.
            if (!a.curve || a.curve->keys.size() < 2) continue;
            std::set<std::string> shapes;
            // Starts at the second key, as a key's shape describes the span that leads to it and
            // the first has none before it. The set names each shape once: five linear keys print
            // "5 keys (linear)".
            for (std::size_t k = 1; k < a.curve->keys.size(); ++k)
                shapes.insert(shapeName(a.curve->keys[k].shape));
            std::string list;
            for (const std::string &s : shapes) list += (list.empty() ? "" : ", ") + s;
            out << "    " << kChannelNames[c] << ": " << a.curve->keys.size() << " keys (" << list
                << "), before " << behaviourName(a.curve->pre) << ", after "
                << behaviourName(a.curve->post) << "\n";
        }
    };
    auto place = [&](const lws::Item &item) {
        if (item.parent >= 0) {
            // The casts give the three branches one type, the base they share, which is all that
            // is needed for the name.
            const lws::Item *p = item.parentType == lws::ItemType::Object
                                     ? static_cast<const lws::Item *>(
                                           &file.objects[static_cast<std::size_t>(item.parent)])
                                 : item.parentType == lws::ItemType::Light
                                     ? static_cast<const lws::Item *>(
                                           &file.lights[static_cast<std::size_t>(item.parent)])
                                     : static_cast<const lws::Item *>(
                                           &file.cameras[static_cast<std::size_t>(item.parent)]);
            out << "    parent \"" << p->name << "\"\n";
        }
        if (item.pivot != std::array<double, 3>{0, 0, 0})
            out << "    pivot " << number(item.pivot[0]) << " " << number(item.pivot[1]) << " "
                << number(item.pivot[2]) << "\n";
    };
    out << "objects:\n";
    if (file.objects.empty()) out << "  (none)\n";
    for (const lws::ObjectItem &o : file.objects) {
        if (o.null) {
            out << "  null \"" << o.name << "\"\n";
        } else {
            std::vector<std::string> tried;
            std::string found = find(o.path, &tried);
            out << "  \"" << o.name << "\" from " << o.path;
            if (o.layer > 0) out << ", layer " << o.layer;
            out << (found.empty() ? " (not found)" : " (" + found + ")") << "\n";
            if (!found.empty()) out << surfacesOf(found);
        }
        place(o);
        if (o.dissolve.curve)
            out << "    dissolve: envelope\n";
        else if (o.dissolve.value != 0)
            out << "    dissolve " << number(o.dissolve.value) << "\n";
        // Objects show all nine channels; lights and cameras below show six, leaving out scale.
        motion(o, lws::kChannels);
    }
    // Has more names than the types lightsOf keeps, since the report also lists lights that are
    // not rendered. A type outside the table is shown by its handler's name.
    static const char *const kLightTypes[] = {"distant", "point", "spot", "linear", "area"};
    out << "lights:\n";
    if (file.lights.empty()) out << "  (none)\n";
    for (const lws::LightItem &l : file.lights) {
        out << "  \"" << l.name
            << "\": " << (l.type >= 0 && l.type <= 4 ? kLightTypes[l.type] : l.handler.c_str())
            << ", colour " << number(l.color[0]) << " " << number(l.color[1]) << " "
            << number(l.color[2]) << ", intensity "
            << (l.intensity.curve ? std::string("envelope") : number(l.intensity.value));
        if (l.type == 2)
            out << ", cone " << number(l.cone.value / kDeg) << " edge "
                << number(l.edge.value / kDeg) << " degrees";
        out << ", shadows " << (l.shadowType == 0 ? "off" : "on") << "\n";
        place(l);
        motion(l, 6);
    }
    out << "cameras:\n";
    if (file.cameras.empty()) out << "  (none)\n";
    for (const lws::CameraItem &c : file.cameras) {
        // The rendering camera is told by address, so another of the same name is not marked too.
        auto size = lws::frameSize(file, c);
        out << "  \"" << c.name << "\"" << (&c == file.renderCamera() ? " (renders)" : "")
            << ": zoom " << (c.zoom.curve ? std::string("envelope") : number(c.zoom.value))
            << ", vertical view " << number(lws::verticalFov(c.zoom.value) / kDeg) << " degrees, "
            << size[0] << "x" << size[1] << ", pixel aspect " << number(lws::pixelAspect(file, c))
            << ", " << lws::samples(file, c) << " samples a pixel\n";
        place(c);
        motion(c, 6);
    }
    out << "ambient " << number(file.ambientColor[0]) << " " << number(file.ambientColor[1]) << " "
        << number(file.ambientColor[2]) << " at "
        << (file.ambientIntensity.curve ? std::string("an envelope")
                                        : number(file.ambientIntensity.value))
        << "\n";
    // The same notes that become warnings in a render; the line is given only where the reader has
    // one.
    for (const lws::Note &n : file.leftOut)
        out << "left out: " << n.text
            << (n.line > 0 ? " (line " + std::to_string(n.line) + ")" : "") << "\n";
    if (!file.plugins.empty()) {
        out << "scene plug-ins not run here:";
        for (const std::string &p : file.plugins) out << " " << p << ";";
        out << "\n";
    }
    return out.str();
}

}  // namespace preview
