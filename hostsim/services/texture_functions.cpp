// "Texture Functions 3": textures as stacks of layers, their contexts and parameters.
#include "services/services.h"

#include <algorithm>
#include <memory>
#include <string>

#include "io/host_forms.h"
#include "model/image_projection.h"
#include "model/owned.h"
#include "model/scene.h"
#include "model/textures.h"

namespace hostsim::services {

namespace {

Textures &tex() { return served().textures; }
// A plain cast with no check: the pointer must come from an ID that stands for a texture. Only
// load and save ask isTexture before they use the result; evaluate and the layer functions go
// straight to the object.
Texture *asTex(void *p) { return static_cast<Texture *>(p); }
TextureLayer *asLayer(void *p) { return static_cast<TextureLayer *>(p); }

LWTextureID create(int returnType, const char *name, LWTxtrContextID gc, void *userData)
{
    // A null name is passed on as an empty one.
    return tex().create(returnType, name ? name : "", static_cast<TextureContext *>(gc), userData);
}
void destroy(LWTextureID t) { tex().destroy(asTex(t)); }
void copy(LWTextureID to, LWTextureID from) { tex().copyInto(asTex(to), asTex(from)); }
void newtime(LWTextureID t, LWTime time, LWFrame frame) { tex().newTime(asTex(t), time, frame); }
void cleanup(LWTextureID t) { tex().cleanup(asTex(t)); }
// Every layer with its settings; called while a scene is read or written.
void load(LWTextureID t, const LWLoadState *state)
{
    // An ID that is not one of the model's textures is ignored without a sign to the caller, as
    // the function has no result to report it with.
    if (tex().isTexture(t)) loadTextureForm(served(), *asTex(t), state);
}
void save(LWTextureID t, const LWSaveState *state)
{
    if (tex().isTexture(t)) saveTextureForm(served(), *asTex(t), state);
}
// Evaluated from render threads: reads only.
double evaluate(LWTextureID t, LWMicropol *mp, double *value)
{
    // The layers are composited over zero here, whereas a parameter's getVal passes the
    // parameter's own value as the base.
    double base[3] = {0, 0, 0};
    double out[3];
    asTex(t)->composite(mp, base, out);
    // composite works on three components, but only as many as the return type has are copied out,
    // so value needs room for just those. With a count of 1, value[1] and value[2] are left alone.
    // The first component is also the return value.
    int n = textureComponents(asTex(t)->returnType);
    for (int i = 0; i < n; ++i) value[i] = out[i];
    return out[0];
}
void setEnvGroup(LWTextureID t, LWChanGroupID group)
{
    tex().setEnvGroup(asTex(t), static_cast<ChanGroup *>(group));
}
LWTLayerID firstLayer(LWTextureID t)
{
    return asTex(t)->layers.empty() ? nullptr : asTex(t)->layers.front().get();
}
LWTLayerID lastLayer(LWTextureID t)
{
    return asTex(t)->layers.empty() ? nullptr : asTex(t)->layers.back().get();
}
LWTLayerID nextLayer(LWTextureID t, LWTLayerID layer) { return nextOwned(asTex(t)->layers, layer); }
LWTLayerID layerAdd(LWTextureID t, int type) { return tex().addLayer(asTex(t), type); }
int layerType(LWTLayerID layer) { return asLayer(layer)->type; }
double layerEvaluate(LWTLayerID layer, LWMicropol *mp, double *value)
{
    double v[3];
    // This is the layer's own value, with no base passed in and no other layer taking part. The
    // number of components written comes from the texture that owns the layer.
    asLayer(layer)->value(mp, v);
    int n = textureComponents(asLayer(layer)->owner->returnType);
    for (int i = 0; i < n; ++i) value[i] = v[i];
    return v[0];
}
LWChanGroupID layerEnvGroup(LWTLayerID layer) { return asLayer(layer)->envGroup; }
// data points to a value whose type depends on the tag: an int, a double, three doubles, or an ID.
// Nothing checks that the two agree, so the caller must pair them correctly. The result is 1 when
// the value was stored, and 0 for an unknown tag or a refused value, in which case the layer keeps
// what it had.
int setParam(LWTLayerID layer, int tag, void *data)
{
    TextureLayer *l = asLayer(layer);
    switch (tag) {
        case TXTAG_IMAGE: {
            LWImageID img = *static_cast<LWImageID *>(data);
            // A null image skips the lookup and is stored, which clears the layer's image.
            if (img && !served().scene.image(img)) return 0;  // not an image of this scene
            l->image = img;
            return 1;
        }
        case TXTAG_PROJ: {
            int projection = *static_cast<int *>(data);
            // The test comes before the store, so a projection that is not supported leaves the
            // earlier one in place.
            if (!projectionSupported(projection)) return 0;
            l->projection = projection;
            return 1;
        }
        case TXTAG_VMAP: {
            // A UV map of the scene, or null for the object's first.
            void *map = *static_cast<void **>(data);
            // A map of another type is refused, so uvMap set from here is either null or a UV map.
            if (map && served().scene.vertexMapType(map) != kUvMapType) return 0;
            l->uvMap = map;
            return 1;
        }
        case TXTAG_OPAC:
            l->opacity = *static_cast<double *>(data);
            return 1;
        case TXTAG_POSI:
            std::copy_n(static_cast<double *>(data), 3, l->center);
            return 1;
        case TXTAG_SIZE:
            std::copy_n(static_cast<double *>(data), 3, l->size);
            return 1;
        case TXTAG_AXIS:
            l->axis = *static_cast<int *>(data);
            return 1;
        case TXTAG_COORD:
            // Any nonzero int counts as on and is kept as a truth value, so setting 5 reads back
            // as 1 from getParam. TXTAG_AA and TXTAG_PIXBLEND work the same way.
            l->worldCoords = *static_cast<int *>(data) != 0;
            return 1;
        case TXTAG_ROTA:
            std::copy_n(static_cast<double *>(data), 3, l->rotation);
            return 1;
        case TXTAG_FALL:
            std::copy_n(static_cast<double *>(data), 3, l->falloff);
            return 1;
        case TXTAG_WWRP:
        case TXTAG_HWRP:
            // The comparison serves as the index: TXTAG_WWRP gives false and so wraps[0],
            // TXTAG_HWRP gives true and so wraps[1]. getParam uses the same indexing, and both
            // must change together.
            l->wraps[tag == TXTAG_HWRP] = *static_cast<double *>(data);
            return 1;
        case TXTAG_WREPEAT:
        case TXTAG_HREPEAT: {
            int mode = *static_cast<int *>(data);
            if (!wrapSupported(mode)) return 0;
            // Indexed like wraps above, but this is a separate array of int modes: width at 0,
            // height at 1.
            l->wrap[tag == TXTAG_HREPEAT] = mode;
            return 1;
        }
        case TXTAG_ROBJ: {
            LWItemID item = *static_cast<LWItemID *>(data);
            // Only a negative type means that the scene does not have the item; 0 is accepted as a
            // type. A null item skips the test and clears the reference.
            if (item && served().scene.itemType(item) < 0) return 0;
            l->reference = item;
            return 1;
        }
        case TXTAG_AA:
            l->antialias = *static_cast<int *>(data) != 0;
            return 1;
        case TXTAG_AAVAL:
            l->antialiasStrength = *static_cast<double *>(data);
            return 1;
        case TXTAG_PIXBLEND:
            l->pixelBlend = *static_cast<int *>(data) != 0;
            return 1;
        default:
            return 0;
    }
}
// Reads back what setParam stored, with the same pairing of tag and data type. When the result is
// 0, data has not been written, so the caller must not read it.
int getParam(LWTLayerID layer, int tag, void *data)
{
    TextureLayer *l = asLayer(layer);
    switch (tag) {
        case TXTAG_IMAGE:
            // Image, projection and UV map are answered for image layers only, although setParam
            // stores them without looking at the layer's type.
            if (l->type != TLT_IMAGE) return 0;
            *static_cast<LWImageID *>(data) = l->image;
            return 1;
        case TXTAG_OPAC:
            *static_cast<double *>(data) = l->opacity;
            return 1;
        case TXTAG_POSI:
            std::copy_n(l->center, 3, static_cast<double *>(data));
            return 1;
        case TXTAG_SIZE:
            std::copy_n(l->size, 3, static_cast<double *>(data));
            return 1;
        case TXTAG_AXIS:
            *static_cast<int *>(data) = l->axis;
            return 1;
        case TXTAG_PROJ:
            if (l->type != TLT_IMAGE) return 0;
            *static_cast<int *>(data) = l->projection;
            return 1;
        case TXTAG_COORD:
            *static_cast<int *>(data) = l->worldCoords ? 1 : 0;
            return 1;
        case TXTAG_VMAP:
            if (l->type != TLT_IMAGE) return 0;
            *static_cast<void **>(data) = l->uvMap;
            return 1;
        case TXTAG_ROTA:
            std::copy_n(l->rotation, 3, static_cast<double *>(data));
            return 1;
        case TXTAG_FALL:
            std::copy_n(l->falloff, 3, static_cast<double *>(data));
            return 1;
        case TXTAG_WWRP:
        case TXTAG_HWRP:
            *static_cast<double *>(data) = l->wraps[tag == TXTAG_HWRP];
            return 1;
        case TXTAG_WREPEAT:
        case TXTAG_HREPEAT:
            *static_cast<int *>(data) = l->wrap[tag == TXTAG_HREPEAT];
            return 1;
        case TXTAG_ROBJ:
            *static_cast<LWItemID *>(data) = l->reference;
            return 1;
        case TXTAG_AA:
            *static_cast<int *>(data) = l->antialias ? 1 : 0;
            return 1;
        case TXTAG_AAVAL:
            *static_cast<double *>(data) = l->antialiasStrength;
            return 1;
        case TXTAG_PIXBLEND:
            *static_cast<int *>(data) = l->pixelBlend ? 1 : 0;
            return 1;
        default:
            return 0;
    }
}
LWTxtrContextID contextCreate(LWTxtrParamFuncs funcs) { return tex().createContext(funcs); }
void contextDestroy(LWTxtrContextID gc) { tex().destroyContext(static_cast<TextureContext *>(gc)); }
void contextAddParam(LWTxtrContextID gc, LWTxtrParamDesc desc)
{
    // Null is tested before the lookup. A parameter without a name is dropped, as is one for an
    // unknown context.
    if (!gc || !tex().isContext(gc) || !desc.name) return;
    auto *context = static_cast<TextureContext *>(gc);
    // The caller's strings are copied, so they need not outlive this call. Each copy is held
    // through its own pointer because names may reallocate as it grows: a std::string moved to a
    // new place can change the address of its characters, and descriptions added earlier still
    // point at them.
    context->names.push_back(std::make_unique<std::string>(desc.name));
    // Indexing gives a writable char pointer, which c_str would not. desc was passed by value, so
    // redirecting it leaves the caller's description as it was.
    desc.name = &(*context->names.back())[0];
    // The item name is optional and stays null when none was given.
    if (desc.itemName) {
        context->names.push_back(std::make_unique<std::string>(desc.itemName));
        desc.itemName = &(*context->names.back())[0];
    }
    // Stored last, once both pointers lead to the context's own copies. Pushing it earlier would
    // keep the caller's pointers.
    context->inputs.push_back(desc);
}
LWTextureID texture(LWTLayerID layer) { return asLayer(layer)->owner; }
const char *name(LWTextureID t) { return asTex(t)->name.c_str(); }
int type(LWTextureID t) { return asTex(t)->returnType; }
void *userData(LWTextureID t) { return asTex(t)->userData; }

}  // namespace

LWTextureFuncs *textureFuncs()
{
    // Built once, on the first call, and shared by every later caller. The empty braces null all
    // members first, so a member that is not assigned below reads as null.
    static LWTextureFuncs table = [] {
        LWTextureFuncs t{};
        t.create = create;
        t.destroy = destroy;
        t.copy = copy;
        t.newtime = newtime;
        t.cleanup = cleanup;
        t.load = load;
        t.save = save;
        t.evaluate = evaluate;
        t.setEnvGroup = setEnvGroup;
        t.firstLayer = firstLayer;
        t.lastLayer = lastLayer;
        t.nextLayer = nextLayer;
        t.layerAdd = layerAdd;
        t.layerType = layerType;
        t.layerEvaluate = layerEvaluate;
        t.layerEnvGroup = layerEnvGroup;
        t.setParam = setParam;
        t.getParam = getParam;
        t.contextCreate = contextCreate;
        t.contextDestroy = contextDestroy;
        t.contextAddParam = contextAddParam;
        t.texture = texture;
        t.name = name;
        t.type = type;
        t.userData = userData;
        return t;
    }();
    return &table;
}

}  // namespace hostsim::services
