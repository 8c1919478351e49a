// A scene as the preview reads it from its file: plain records, each value already
// checked, with the lines that later errors name.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "io/lws_file.h"
#include "model/image_projection.h"
#include "model/key_curve.h"
#include "model/scene.h"
#include "model/textures.h"
#include "render/render.h"

namespace preview {

// What a scene file may ask of the reader. A scene is a small text that places things;
// anything beyond these is a mistake or an attack, refused before it costs memory.
struct SceneLimits {
    static constexpr std::size_t kFileBytes =
        4u << 20;                      // scenes are kilobytes; meshes are files of their own
    static constexpr int kDepth = 32;  // a scene nests about ten deep
    static constexpr std::size_t kKeyBytes =
        256;  // keys are names of settings, surfaces and lights
    static constexpr std::size_t kStringBytes = 4096;  // the longest text is a file path (PATH_MAX)
    // Members of one object (surfaces, images or settings by name): the parser's ordered
    // objects look each new key up among the others, so their time grows as the square.
    static constexpr int kMembers = 1024;
    // The whole scene's geometry, built-in and mesh files together: a few hundred bytes
    // each once placed and cast, so about a gigabyte at most.
    static constexpr long long kPoints = 2'000'000;
    static constexpr long long kPolygons = 2'000'000;
    static constexpr long long kTriangles = 4'000'000;
};

// A value keyed over frames.
struct KeyedDef {
    std::array<double, 3> value{0, 0, 0};
    std::vector<std::pair<double, std::array<double, 3>>> keys;  // (frame, value)
};

// An item another one is parented to: an object, a light or the camera, by its place
// among the scene's objects or lights.
struct ParentDef {
    int type = -1;  // LWI_OBJECT, LWI_LIGHT, LWI_CAMERA; -1 for the world
    int index = -1;
    int line = 0;
};

struct TransformDef {
    KeyedDef position;
    KeyedDef rotation;  // degrees: heading, pitch, bank
    KeyedDef scale{{1, 1, 1}, {}};
    bool hasTarget = false;
    std::array<double, 3> target{0, 0, 0};
    // A LightWave scene's motion: an envelope per channel (x y z, heading pitch bank in
    // radians, scale x y z; times in seconds) in place of the keys above where given.
    std::array<std::optional<hostsim::lws::Curve>, hostsim::lws::kChannels> curves;
    std::array<double, 3> pivot{0, 0, 0};
    std::array<double, 3> pivotRotation{0, 0, 0};  // radians
    ParentDef parent;
};

struct TextureLayerDef {
    hostsim::LayerKind kind = hostsim::LayerKind::Constant;
    std::array<double, 3> a{0, 0, 0};
    std::array<double, 3> b{1, 1, 1};
    std::array<double, 3> center{0, 0, 0};
    std::array<double, 3> size{1, 1, 1};
    int axis = 0;
    double opacity = 1.0;
    bool world = false;
    std::string image;   // an image layer's image, by its name in the scene's images
    int projection = 0;  // a hostsim::ImageProjection
    std::array<double, 3> rotation{0, 0, 0};  // heading, pitch, bank in degrees
    std::array<int, 2> wrap{1, 1};            // hostsim::ImageWrap across and down
    std::array<double, 2> wraps{1, 1};        // repeats round a cylinder or sphere
    int blend = 0;                            // a hostsim::TextureBlend
    bool negative = false;
    bool pixelBlend = true;
    hostsim::Procedural procedural = hostsim::Procedural::Checkerboard;  // kind procedural
    std::array<double, hostsim::kProceduralParams> params{};
    std::string uvMap;  // a UV layer's map by name; empty for the object's first
    int uvMapLine = 0;
    bool autoSize = false;  // "size": "auto": sized by the texture editor on the shader's box
    int line = 0;
    // A gradient layer: the input by its listed name, the picked item (an object,
    // light, camera or bone, or for "Weight Map" a weight map) by name, and keys.
    bool gradient = false;
    std::string input, item;
    std::vector<std::pair<double, std::array<double, 3>>> keys;  // by position
    int inputLine = 0, itemLine = 0;
};

// A parameter's key: its frame and value, and the shape of the span that ends at it
// (the host's default, TCB, unless the scene says otherwise).
struct ParamKey {
    double frame = 0;
    std::array<double, 3> value{0, 0, 0};
    int shape = hostsim::SHAPE_TCB;
    double tension = 0, continuity = 0, bias = 0;
};

// A parameter as a scene gives it: a value, keys, a texture stack, or several.
struct ParamDef {
    bool hasValue = false;
    std::array<double, 3> value{0, 0, 0};
    int components = 1;  // 3 when given as a color
    std::vector<ParamKey> keys;
    int keyComponents = 1;
    std::vector<TextureLayerDef> texture;
};

// One shader setting by its key, as written; what it means is the panel's to say.
struct SettingDef {
    std::string key;
    enum Kind { Toggle, Choice, Parameter } kind = Parameter;
    bool toggle = false;
    std::string choice;
    ParamDef param;
    int line = 0;
};

struct MeshDef {
    std::string type;  // plane, box, sphere, torus, obj
    std::array<double, 3> size{1, 1, 1};
    std::array<int, 2> segments{1, 1};
    double radius = 0.5;
    double minorRadius = 0.2;
    std::string file;       // resolved against the scene file's folder
    int subpatchLevel = 3;  // a LightWave object's subpatches: the host's default level
    // A LightWave object's smoothing as the scene's surfaces give it, by surface name (as
    // the object's "surfaces" maps them): an angle in degrees, or none for flat; filled
    // by buildMeshes from the scene's surface keys.
    std::map<std::string, std::optional<double>> smoothing;
    int layer = -1;  // a LightWave object's one layer by its number; -1 for all
    // What a built-in mesh holds, counted before it is built.
    long long points() const;
    long long polygons() const;
    long long triangles() const;
};

// A weight map of an object's mesh: a ramp along an object axis (value 0 at `from`,
// 1 at `to`, linear beyond), or one value per point in the mesh's order (for an OBJ
// file, the order of its "v" lines; null for a point without a value).
struct WeightMapDef {
    std::string name;
    bool ramp = false;
    int axis = 1;
    double from = 0.0, to = 1.0;
    std::vector<std::optional<float>> values;
    int line = 0;
};

struct ObjectDef {
    std::string name;
    std::vector<WeightMapDef> weightMaps;
    MeshDef mesh;
    std::string surface = "Default";
    std::map<std::string, std::string> groupSurfaces;  // OBJ group -> surface
    TransformDef transform;
    std::vector<std::string> exclude;  // light names
    hostsim::lws::Animated dissolve;   // 0 solid, 1 gone
    int line = 0;
};

struct LightDef {
    std::string name;
    int type = LWLIGHT_DISTANT;
    std::array<double, 3> color{1, 1, 1};
    double intensity = 1.0;
    bool shadows = true;
    unsigned flags = 0;
    double cone = 30.0;  // degrees
    double edge = 5.0;
    double range = 10.0;
    TransformDef transform;
    // Envelopes over the values above (cone and edge in radians).
    std::optional<hostsim::lws::Curve> intensityCurve, coneCurve, edgeCurve;
};

// A surface's channels as a scene names them: an entry changes only those it gives.
enum class ChannelKey {
    Color,
    Diffuse,
    Specularity,
    Glossiness,
    Luminosity,
    Reflection,
    Transparency,
    RefractionIndex,
    Translucency,
    ColorHighlights,
    ColorFilter,
    Bump,
    Smoothing,
    DoubleSided,
    Count
};
using ChannelKeys = std::bitset<static_cast<std::size_t>(ChannelKey::Count)>;

struct SurfaceDef {
    std::string name;
    hostsim::RenderChannels channels;  // the host's defaults where `given` is clear
    ChannelKeys given;
    // Texture layers over each channel (hostsim::SurfaceChannel), the bump's a height.
    std::array<std::vector<TextureLayerDef>, hostsim::kSurfaceChannels> textures;
    bool hasShader = false;
    // A file of stored settings ("stored"), resolved against the scene file's folder;
    // the module loads it before any other key of the block is applied.
    std::string storedSettings;
    int storedLine = 0;
    std::vector<SettingDef> shader;
    int line = 0;
    int shaderLine = 0;
};

// An image of the scene's image list, read from an image file.
struct ImageDef {
    std::string name;
    std::string file;  // resolved against the scene file's folder
    int line = 0;
    std::optional<hostsim::ColorSpace> colorSpace;  // none: as the file says
};

struct SceneDef {
    std::string file;
    // The content folder the files that objects name are found in (--content DIR);
    // empty: the scene's folder, then its parent.
    std::string content;
    int width = 160;
    int height = 120;
    int samples = 1;
    int frame = 1;
    double fps = 30.0;
    std::array<double, 3> background{0, 0, 0};
    std::array<double, 3> ambient{1, 1, 1};
    double ambientIntensity = 0.0;
    bool radiosity = false;  // the host answers for indirect light
    TransformDef camera;
    double fov = 40.0;                             // degrees, vertical
    std::optional<hostsim::lws::Curve> zoomCurve;  // a zoom factor over time, for the fov
    double pixelAspect = 1.0;
    std::optional<hostsim::lws::Curve> ambientCurve;  // the ambient intensity over time
    // The frames a sequence renders by default (a LightWave scene's range).
    bool hasRange = false;
    int firstFrame = 1, lastFrame = 1, frameStep = 1;
    // What the scene's reader said of the file that does not stop the render, each a
    // whole line ("shot.lws:12: warning: ...").
    std::vector<std::string> notes;
    std::vector<LightDef> lights;
    std::vector<ObjectDef> objects;
    std::vector<SurfaceDef> surfaces;  // in file order
    std::vector<ImageDef> images;
    const SurfaceDef *surface(const std::string &name) const
    {
        for (const auto &s : surfaces)
            if (s.name == name) return &s;
        return nullptr;
    }
};

}  // namespace preview
