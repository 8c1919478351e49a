// LightWave scene files (.lws, every version from 1 to 5): the items a scene loads and
// adds (objects by layer, nulls, lights, cameras), their parents, pivots and motion
// channels, the camera's lens and frame, the lights, ambient light and the frame range,
// as plain data. Units are the host's: metres, radians, colours 0 to 1, key times in
// seconds. What the host does not render is listed, not dropped silently.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/key_curve.h"

namespace hostsim::lws {

// "name:line: text"; the line and text apart for a caller's own messages.
class SceneFileError : public std::runtime_error {
public:
    SceneFileError(const std::string &name, int line, const std::string &text)
        : std::runtime_error(name + ":" + std::to_string(line) + ": " + text),
          line_(line),
          text_(text)
    {
    }
    int line() const { return line_; }
    const std::string &text() const { return text_; }

private:
    int line_;
    std::string text_;
};

// One channel's keys and what it does beyond them.
struct Curve {
    std::vector<Key> keys;  // sorted by time
    int pre = BEH_CONSTANT, post = BEH_CONSTANT;
    double at(double time) const;
};

// A value a scene gives either as a number or as an envelope.
struct Animated {
    double value = 0;
    std::optional<Curve> curve;
    double at(double time) const { return curve ? curve->at(time) : value; }
};

enum class ItemType { Object, Light, Camera, Bone };

// A reference to another item as written: its ID (type in the top nibble), or for the
// oldest scenes an object's place.
struct ItemRef {
    std::uint32_t id = 0;
    int line = 0;
};

// Motion channels: position x y z, heading pitch bank, scale x y z.
constexpr int kChannels = 9;

struct Item {
    std::string name;
    int line = 0;
    std::uint32_t id = 0;  // as written (from version 4), else made from the item's place
    std::array<Animated, kChannels> motion{};
    std::optional<ItemRef> parentRef;
    // The parent once the whole file is read: its type and index; -1 for the world.
    ItemType parentType = ItemType::Object;
    int parent = -1;
    std::array<double, 3> pivot{0, 0, 0};
    std::array<double, 3> pivotRotation{0, 0, 0};  // radians
};

struct ObjectItem : Item {
    std::string path;            // as written: relative to the content folder, or with a drive
    int layer = 0;               // 1-based as the scene numbers them; 0: every layer
    bool null = false;           // an AddNullObject: no geometry
    Animated dissolve;           // 0 solid, 1 gone
    unsigned shadowOptions = 7;  // bits: self-shadow, cast, receive
    std::vector<ItemRef> excludedRefs;
    std::vector<int> excludedLights;  // light indices, resolved
};

struct LightItem : Item {
    int type = 0;         // 0 distant, 1 point, 2 spot, 3 linear, 4 area, more by plug-in
    std::string handler;  // the light's plug-in server, from later versions
    std::array<double, 3> color{1, 1, 1};
    Animated intensity{1.0, {}};
    Animated cone{0.5235987755982988, {}};  // half-angle, radians (30 degrees)
    Animated edge{0.0872664625997165, {}};  // soft band inside the cone (5 degrees)
    int falloff = 0;
    double range = 1;
    int shadowType = 1;  // 0 off, 1 ray trace, 2 shadow map
    bool affectDiffuse = true, affectSpecular = true;
};

struct CameraItem : Item {
    std::string handler;  // the camera's plug-in server, from later versions
    Animated zoom{3.2, {}};
    int width = 640, height = 480;
    double multiplier = 1.0;
    double pixelAspect = 1.0;  // a pixel's width over its height
    double apertureHeight = 0.015;
    int aaSamples = 0;  // the camera's own antialiasing passes; 0 when not given
    bool useGlobalResolution = false;
};

struct Note {
    int line = 0;
    std::string text;
};

struct SceneFile {
    std::string name;
    int version = 0;
    int firstFrame = 1, lastFrame = 1, frameStep = 1;
    double fps = 30.0;
    std::array<double, 3> ambientColor{1, 1, 1};
    Animated ambientIntensity{0.05, {}};
    std::array<double, 3> backdrop{0, 0, 0};
    std::vector<ObjectItem> objects;  // loaded layers, whole objects and nulls in file order
    std::vector<LightItem> lights;
    std::vector<CameraItem> cameras;
    int currentCamera = 0;
    int antialiasing = 0;  // the scene's level: 0 off, 1 low, 2 medium, 3 high, 4 extreme
    // The scene's own frame size when a camera takes it (UseGlobalResolution).
    int globalWidth = 640, globalHeight = 480;
    double globalMultiplier = 1.0, globalPixelAspect = 1.0;
    std::vector<std::string> plugins;  // "class server" of each plug-in block, not run
    std::vector<Note> leftOut;         // lights and settings the host does not render

    // The camera that renders: CurrentCamera where it names one, else the first; null
    // for a scene without cameras.
    const CameraItem *renderCamera() const;
};

// The camera's vertical field of view (radians) at a zoom factor: the zoom is twice the
// focal length over the film's height.
double verticalFov(double zoom);
// The image a camera renders: its frame size (or the scene's) times the multiplier, at
// least a pixel; and its pixel aspect.
std::array<int, 2> frameSize(const SceneFile &scene, const CameraItem &camera);
double pixelAspect(const SceneFile &scene, const CameraItem &camera);
// Camera samples per pixel: the camera's passes where given, else the scene's level.
int samples(const SceneFile &scene, const CameraItem &camera);

// Reads a scene's text; `name` starts each error ("name:line: ..."). Throws
// SceneFileError for what cannot be read: a missing header, a number that is not one,
// an envelope cut short, an unknown span type or behaviour.
SceneFile readSceneFile(const std::string &text, const std::string &name);

}  // namespace hostsim::lws
