// Textures ("Texture Functions 3"): stacks of layers with opacity, evaluated at a
// texture sample, and the texture contexts that add gradient inputs.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lwsdk.h"
#include "model/gradient.h"
#include "model/procedurals.h"

namespace hostsim {

// Values a texture of the return type gives: three for a color or vector, else one.
inline int textureComponents(int returnType)
{
    return returnType == TRT_COLOR || returnType == TRT_VECTOR ? 3 : 1;
}

class Animation;
class Scene;
struct ChanGroup;
struct Mesh;
struct Texture;

// What a layer computes. Patterns give a blend t in [0, 1] between valueA and valueB.
enum class LayerKind {
    Constant,    // valueA everywhere
    Checker,     // 3D checker of cells `size`, valueA on even cells
    Ramp,        // along `axis` from center - size/2 (valueA) to center + size/2 (valueB)
    Rings,       // distance from center, repeating every size.x: valueA at 0, valueB at half
    Image,       // the layer's image, projected as `projection` says (image_projection.h)
    Procedural,  // one of the host's procedurals by name (procedurals.h)
};

// How a layer's value L lays over what the layers below give, B, with the layer's
// coverage a (its opacity times its own alpha), numbered as the host numbers them.
enum TextureBlend : int {
    kBlendNormal = 0,        // B + (L - B) a
    kBlendSubtractive = 1,   // B - L a
    kBlendDifference = 2,    // B + (|B - L| - B) a
    kBlendMultiply = 3,      // B + (B L - B) a
    kBlendDivide = 4,        // B + (B / L - B) a; B where L is 0
    kBlendAlpha = 5,         // the layers below shown where L is 1, the base where it is 0
    kBlendDisplacement = 6,  // distorts the layers below: not drawn by this host
    kBlendAdditive = 7,      // B + L a
};
constexpr int kBlendCount = 8;
// Names of the blend types by number, as the scene format and a description write them.
extern const char *const kBlendNames[kBlendCount];

// One component's blend; `base` is the value the stack started from (for Alpha).
double blendValue(int mode, double below, double layer, double a, double base);

// How a layer's strength falls off with distance from its centre (in its frame).
enum LayerFalloff : int {
    kFalloffCubic = 0,      // along each axis on its own: the least of the three
    kFalloffSpherical = 1,  // with the distance from the centre
    kFalloffLinearX = 2,
    kFalloffLinearY = 3,
    kFalloffLinearZ = 4,
};

struct TextureLayer {
    Texture *owner = nullptr;
    int type = TLT_PROC;
    LayerKind kind = LayerKind::Constant;
    double opacity = 1.0;
    int blend = kBlendNormal;
    bool negative = false;  // the layer's value v taken as 1 - v
    double valueA[3] = {0, 0, 0};
    double valueB[3] = {1, 1, 1};
    double center[3] = {0, 0, 0};
    double size[3] = {1, 1, 1};
    double rotation[3] = {0, 0, 0};  // heading, pitch, bank in radians
    int axis = 0;
    int projection = 0;        // of an image layer: an ImageProjection
    bool worldCoords = false;  // object coordinates (oPos) unless set
    // Another item whose frame the layer's centre, rotation and size are in (its world
    // position, rotation and scale at the texture's time); null for none.
    LWItemID reference = nullptr;
    int falloffType = kFalloffCubic;
    double falloff[3] = {0, 0, 0};  // the strength lost per unit of distance; 0: none
    double amplitude = 1.0;         // a bump layer's height per unit of value
    ChanGroup *envGroup = nullptr;
    // An image layer's image, wrap modes and counts (cylindrical and spherical), and how
    // its pixels are read: smoothly between pixels, antialiased over the sample's spot
    // (the spot's width times the strength), a front projection fixed at a time.
    LWImageID image = nullptr;
    int wrap[2] = {1, 1};  // ImageWrap across and down
    double wraps[2] = {1, 1};
    bool pixelBlend = true;
    bool antialias = false;
    double antialiasStrength = 1.0;
    bool fixedFront = false;
    double fixedTime = 0.0;
    // A UV projection's map: a vertex-map ID of the scene (Scene::vertexMapId with
    // kUvMapType), null for the object's first UV map.
    void *uvMap = nullptr;
    Scene *scene = nullptr;  // whose objects and cameras the layer reads
    // A procedural layer: which, and its parameters. Its intensity is the layer's
    // coverage over the layers below and its value valueB, as the host's procedurals
    // blend toward their value; `coverage` off makes the intensity a blend from valueA
    // to valueB at full coverage instead, as the other patterns are.
    Procedural procedural = Procedural::Checkerboard;
    double procParams[kProceduralParams] = {0, 0, 0, 0};
    bool coverage = true;
    GradientLayer keyed;  // a TLT_GRAD layer: input, pick and keys

    // The pattern's blend at a point in the layer's coordinates.
    double blend01(const double p[3]) const;
    // An image layer's colour at the sample (at its position p in the layer's
    // coordinates, object, world or the reference's); returns its alpha: 0 where the image does not
    // reach (no image, no coordinates, beyond a Reset edge), where rgb is black.
    double imageColor(const LWMicropol *mp, const double p[3], double rgb[3]) const;
    // The sample's coordinates in the layer's UV map at the object position o: the
    // values of the polygon's corners by the sample's weights, carried along the
    // polygon's plane by the map's slope across it when o is not the weights' own point
    // (so that a step away from the sample, as a bump takes, moves across the image).
    // False where the sample carries no such polygon or a corner has no value. Allocates
    // nothing.
    bool uvAt(const LWMicropol *mp, const double o[3], double uv[2]) const;
    // The sample's place in the camera's frame: s, t from the frame's top left; false
    // behind the camera or without one.
    bool frontAt(const double w[3], double st[2]) const;
    // The layer's value (components as many as the texture returns) at a sample, and
    // its coverage (opacity, falloff and the layer's own alpha); a gradient's "Previous
    // Layer" input is `previous`, what the layers below give.
    double value(const LWMicropol *mp, double out[3], double previous = 0.0) const;
    // Whether the host draws the layer; if not, why (for a description).
    bool drawn(std::string *why = nullptr) const;
    // The dominant axis of the geometric normal in the layer's coordinates (cubic).
    int layerNormalAxis(const LWMicropol *mp) const;
};

// The mesh a sample lies on: its object's first mesh layer, the one the mesh info
// serves and the sample's polygon indexes; null for none.
const Mesh *sampleMesh(Scene &scene, const LWMicropol *mp);
// A vertex map's value at the sample (a map ID of the scene, null for the mesh's first
// map of the type): its polygon's corners' values by the sample's weights, `n` of them
// into out. False where the sample has no polygon, the mesh no such map or a corner no
// value. Allocates nothing.
bool sampleMapValue(Scene &scene, const LWMicropol *mp, void *map, LWID type, double *out, int n);

struct TimeCall {
    const Texture *texture;
    std::string what;  // "newTime" or "cleanup"
    double time;
    int frame;
};

struct TextureContext {
    LWTxtrParamFuncs funcs;
    std::vector<LWTxtrParamDesc> inputs;
    std::vector<std::unique_ptr<std::string>> names;  // keep descriptor names alive
};

struct Texture {
    int returnType = TRT_PERCENT;
    std::string name;
    TextureContext *context = nullptr;
    void *userData = nullptr;
    ChanGroup *envGroup = nullptr;
    std::vector<std::unique_ptr<TextureLayer>> layers;
    double time = 0.0;  // of the last per-time call: where items are for the layers

    // Composites the layers over base (each by its blend type and coverage, bottom layer
    // first) into out. A vector texture gives the slope of the layers' composite height
    // (over 0) in world coordinates: what bumps a normal.
    void composite(const LWMicropol *mp, const double base[3], double out[3]) const;
    // The layers' composite height of a vector texture at the sample, each layer's value
    // times its amplitude.
    double height(const LWMicropol *mp) const;
};

class Textures {
public:
    // The scene is the one whose objects a UV projection reads.
    Textures(Animation &animation, Scene &scene);
    ~Textures();

    Texture *create(int returnType, const std::string &name, TextureContext *context,
                    void *userData);
    void destroy(Texture *tex);
    // Deep copy of the layers of `from` into `to` (each layer gets its own group).
    void copyInto(Texture *to, const Texture *from);
    TextureLayer *addLayer(Texture *tex, int type);
    bool isTexture(const void *p) const;
    bool isContext(const void *p) const;

    void newTime(Texture *tex, double time, int frame);
    void cleanup(Texture *tex);
    void setEnvGroup(Texture *tex, ChanGroup *group);

    TextureContext *createContext(const LWTxtrParamFuncs &funcs);
    // Refused (false, the context kept) while a texture still uses it.
    bool destroyContext(TextureContext *context);
    std::vector<const TextureContext *> contexts() const;

    // Per-time calls, in order, so a test can see that newTime and cleanup arrived.
    std::vector<TimeCall> timeCalls() const;
    void clearTimeCalls();

    int liveTextures() const;
    int liveContexts() const;

private:
    Animation &animation_;
    Scene &scene_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Texture>> textures_;
    std::vector<std::unique_ptr<TextureContext>> contexts_;
    std::vector<TimeCall> timeCalls_;
};

}  // namespace hostsim
