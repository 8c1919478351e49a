// Textures ("Texture Functions 3"): stacks of layers with opacity, evaluated at a
// texture sample, and the texture contexts that add gradient inputs.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lwsdk.h"
#include "model/gradient.h"

namespace hostsim {

// Values a texture of the return type gives: three for a color or vector, else one.
inline int textureComponents(int returnType)
{
    return returnType == TRT_COLOR || returnType == TRT_VECTOR ? 3 : 1;
}

class Animation;
class Scene;
struct ChanGroup;
struct Texture;

// What a layer computes. Patterns give a blend t in [0, 1] between valueA and valueB.
enum class LayerKind {
    Constant,  // valueA everywhere
    Checker,   // 3D checker of cells `size`, valueA on even cells
    Ramp,      // along `axis` from center - size/2 (valueA) to center + size/2 (valueB)
    Rings,     // distance from center, repeating every size.x: valueA at 0, valueB at half
    Image,     // the layer's image, projected over the layer's box (see image_projection.h)
};

struct TextureLayer {
    Texture *owner = nullptr;
    int type = TLT_PROC;
    LayerKind kind = LayerKind::Constant;
    double opacity = 1.0;
    double valueA[3] = {0, 0, 0};
    double valueB[3] = {1, 1, 1};
    double center[3] = {0, 0, 0};
    double size[3] = {1, 1, 1};
    int axis = 0;
    int projection = 0;        // of an image layer: planar, cubic or UV
    bool worldCoords = false;  // object coordinates (oPos) unless set
    ChanGroup *envGroup = nullptr;
    LWImageID image = nullptr;
    // A UV projection's map: a vertex-map ID of the scene (Scene::vertexMapId with
    // kUvMapType), null for the object's first UV map.
    void *uvMap = nullptr;
    Scene *scene = nullptr;  // whose objects a UV projection reads
    GradientLayer keyed;     // a TLT_GRAD layer: input, pick and keys

    // The pattern's blend at a point in the layer's coordinates.
    double blend(const double p[3]) const;
    // An image layer's colour at a point, projected along normalAxis when cubic; a UV
    // projection takes the sample's coordinates from its mesh. Black where the layer
    // has no image or the point no coordinates.
    void imageColor(const LWMicropol *mp, const double p[3], int normalAxis, double rgb[3]) const;
    // The sample's coordinates in the layer's UV map: the values of the polygon's
    // corners it lies between (the polygon's own at a seam), by the sample's weights,
    // read as the mesh info serves them for the object's first layer. False where the
    // sample carries no such polygon or a corner has no value. Allocates nothing.
    bool uvAt(const LWMicropol *mp, double uv[2]) const;
    // The layer's value (components as many as the texture returns) at a sample; a
    // gradient's "Previous Layer" input is `previous`, what the layers below give.
    void value(const LWMicropol *mp, double out[3], double previous = 0.0) const;
    // The gradient of the blend in the layer's coordinates, times the value spread:
    // what a vector (bump) texture returns.
    void gradient(const LWMicropol *mp, double out[3]) const;
};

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

    // Composites the layers over base (opacity-weighted, bottom layer first) into out.
    void composite(const LWMicropol *mp, const double base[3], double out[3]) const;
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
