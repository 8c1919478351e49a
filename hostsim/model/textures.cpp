#include "model/textures.h"

#include <algorithm>
#include <cmath>

#include "model/animation.h"
#include "model/image_projection.h"
#include "model/owned.h"
#include "model/scene.h"

namespace hostsim {

namespace {

const double *layerPoint(const TextureLayer &layer, const LWMicropol *mp)
{
    return layer.worldCoords ? mp->wPos : mp->oPos;
}

// The dominant axis of the normal, in the coordinates the layer works in.
int normalAxis(const TextureLayer &layer, const LWMicropol *mp)
{
    return layer.worldCoords ? mp->wAxis : mp->oAxis;
}

// What a scalar texture takes from a colour.
double luma(const double rgb[3]) { return 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2]; }

}  // namespace

double TextureLayer::blend(const double p[3]) const
{
    switch (kind) {
        case LayerKind::Constant:
            return 0.0;
        case LayerKind::Checker: {
            // The cells' parity in floating point: no size or position overflows an
            // integer; a cell too far out to tell (or not finite) counts as even.
            double odd = 0;
            for (int i = 0; i < 3; ++i) {
                double cell = std::floor(size[i] > 0 ? (p[i] - center[i]) / size[i] : 0.0);
                if (std::isfinite(cell)) odd += std::fabs(std::fmod(cell, 2.0));
            }
            return std::fmod(odd, 2.0) == 1.0 ? 1.0 : 0.0;
        }
        case LayerKind::Ramp: {
            int a = axis < 0 || axis > 2 ? 0 : axis;
            if (size[a] == 0) return p[a] >= center[a] ? 1.0 : 0.0;
            double t = (p[a] - (center[a] - size[a] / 2)) / size[a];
            return t < 0 ? 0.0 : t > 1 ? 1.0 : t;
        }
        case LayerKind::Image:
            return 0.0;  // an image is not a blend; see imageColor
        case LayerKind::Rings: {
            double d2 = 0;
            for (int i = 0; i < 3; ++i) d2 += (p[i] - center[i]) * (p[i] - center[i]);
            double period = size[0] > 0 ? size[0] : 1.0;
            double phase = std::sqrt(d2) / period;
            phase -= std::floor(phase);
            return 0.5 - 0.5 * std::cos(phase * 6.283185307179586);
        }
    }
    return 0.0;
}

bool TextureLayer::uvAt(const LWMicropol *mp, double uv[2]) const
{
    if (!scene || !mp || !mp->polygon) return false;
    Object *o = scene->object(mp->objID);
    if (!o) return false;
    // Polygon IDs index the object's first mesh layer, the one the mesh info serves.
    const Mesh *mesh = nullptr;
    for (const auto &layer : o->layers)
        if (layer) {
            mesh = &*layer;
            break;
        }
    if (!mesh) return false;
    const VertexMap *map = nullptr;
    if (uvMap) {
        map = scene->vertexMapOf(*mesh, uvMap);
    } else {
        for (const VertexMap &vm : mesh->vmaps)
            if (vm.type == kUvMapType) {
                map = &vm;
                break;
            }
    }
    if (!map || map->type != kUvMapType || map->dim < 2 || map->dim > 4) return false;
    const int polygon = polygonIndex(mp->polygon);
    if (polygon < 0 || polygon >= static_cast<int>(mesh->polygons.size())) return false;
    uv[0] = uv[1] = 0.0;
    bool any = false;
    for (int k = 0; k < 4; ++k) {
        if (!mp->verts[k]) continue;
        float value[4];
        if (!map->valueAt(polygon, pointIndex(mp->verts[k]), value)) return false;
        uv[0] += static_cast<double>(mp->weights[k]) * value[0];
        uv[1] += static_cast<double>(mp->weights[k]) * value[1];
        any = true;
    }
    return any;
}

void TextureLayer::imageColor(const LWMicropol *mp, const double p[3], int normalAxis,
                              double rgb[3]) const
{
    // The image list hands out its records' addresses as image IDs; setParam only
    // takes IDs the list holds.
    const auto *img = static_cast<const Image *>(image);
    double uv[2];
    const bool placed = projection == kProjectUV
                            ? uvAt(mp, uv)
                            : imageCoordinates(projection, axis, normalAxis, p, center, size, uv);
    if (!img || !placed) {
        rgb[0] = rgb[1] = rgb[2] = 0.0;
        return;
    }
    sampleImage(img->pixels.get(), uv[0], uv[1], rgb);
}

void TextureLayer::value(const LWMicropol *mp, double out[3], double previous) const
{
    if (type == TLT_GRAD) {
        // The host hands the callbacks the caller's own sample.
        double x =
            mp ? gradientInputValue(keyed, owner->context, const_cast<LWMicropol *>(mp), previous)
               : previous;
        gradientKeysAt(keyed.keys, x, out);
        return;
    }
    if (kind == LayerKind::Image) {
        if (!mp) {
            out[0] = out[1] = out[2] = 0.0;
            return;
        }
        imageColor(mp, layerPoint(*this, mp), normalAxis(*this, mp), out);
        if (owner && textureComponents(owner->returnType) == 1)
            out[0] = out[1] = out[2] = luma(out);
        return;
    }
    double t = mp ? blend(layerPoint(*this, mp)) : 0.0;
    for (int i = 0; i < 3; ++i) out[i] = valueA[i] + (valueB[i] - valueA[i]) * t;
}

void TextureLayer::gradient(const LWMicropol *mp, double out[3]) const
{
    out[0] = out[1] = out[2] = 0.0;
    if (!mp || kind == LayerKind::Constant || type == TLT_GRAD) return;
    const double *p = layerPoint(*this, mp);
    int across = normalAxis(*this, mp);
    // An image's bump follows its brightness; a pattern's, its blend times its spread.
    auto height = [&](const double q[3]) {
        if (kind != LayerKind::Image) return (valueB[0] - valueA[0]) * blend(q);
        double rgb[3];
        imageColor(mp, q, across, rgb);
        return luma(rgb);
    };
    double h = 1e-4 * std::max({size[0], size[1], size[2], 1e-6});
    for (int i = 0; i < 3; ++i) {
        double hi[3] = {p[0], p[1], p[2]};
        double lo[3] = {p[0], p[1], p[2]};
        hi[i] += h;
        lo[i] -= h;
        out[i] = (height(hi) - height(lo)) / (2 * h);
    }
}

void Texture::composite(const LWMicropol *mp, const double base[3], double out[3]) const
{
    int n = textureComponents(returnType);
    for (int i = 0; i < 3; ++i) out[i] = base[i];
    for (const auto &layer : layers) {
        double v[3];
        if (returnType == TRT_VECTOR)
            layer->gradient(mp, v);
        else
            layer->value(mp, v, out[0]);
        for (int i = 0; i < n; ++i) out[i] = out[i] * (1 - layer->opacity) + v[i] * layer->opacity;
    }
}

Textures::Textures(Animation &animation, Scene &scene) : animation_(animation), scene_(scene) {}

Textures::~Textures() = default;

Texture *Textures::create(int returnType, const std::string &name, TextureContext *context,
                          void *userData)
{
    auto t = std::make_unique<Texture>();
    t->returnType = returnType;
    t->name = name;
    t->context = context;
    t->userData = userData;
    Texture *raw = t.get();
    std::lock_guard<std::mutex> lock(mutex_);
    textures_.push_back(std::move(t));
    return raw;
}

void Textures::destroy(Texture *t)
{
    if (!t) return;
    for (auto &layer : t->layers) gradientCleanup(layer->keyed, t->context);
    for (auto &layer : t->layers) animation_.destroyGroup(layer->envGroup);
    std::lock_guard<std::mutex> lock(mutex_);
    eraseOwned(textures_, t);
}

void Textures::copyInto(Texture *to, const Texture *from)
{
    for (auto &layer : to->layers) animation_.destroyGroup(layer->envGroup);
    to->layers.clear();
    for (const auto &layer : from->layers) {
        TextureLayer *copy = addLayer(to, layer->type);
        ChanGroup *group = copy->envGroup;
        *copy = *layer;
        copy->owner = to;
        copy->envGroup = group;
        // The copy is prepared by its own texture's per-time call.
        copy->keyed.record = nullptr;
        copy->keyed.prepared = false;
        // Envelopes of the layer's channels are copied into the new layer's own group.
        if (layer->envGroup && group) {
            for (Envelope *env : layer->envGroup->channels) {
                Envelope *e = animation_.createEnvelope(group, env->name, env->type);
                e->keys = env->keys;
            }
        }
    }
}

TextureLayer *Textures::addLayer(Texture *t, int type)
{
    auto layer = std::make_unique<TextureLayer>();
    layer->owner = t;
    layer->type = type;
    layer->scene = &scene_;
    if (type == TLT_IMAGE) layer->kind = LayerKind::Image;
    layer->envGroup =
        animation_.createGroup(t->envGroup, "Layer" + std::to_string(t->layers.size() + 1));
    TextureLayer *raw = layer.get();
    t->layers.push_back(std::move(layer));
    return raw;
}

bool Textures::isTexture(const void *p) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return findOwned(textures_, p);
}

bool Textures::isContext(const void *p) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return findOwned(contexts_, p);
}

// Gradient layers on a context's inputs get a record for the new time; the previous
// time's record is released first, so none is used after its cleanup.
void Textures::newTime(Texture *t, double time, int frame)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        timeCalls_.push_back({t, "newTime", time, frame});
    }
    for (auto &layer : t->layers)
        if (layer->type == TLT_GRAD)
            gradientNewTime(layer->keyed, t->context, t->userData, time, frame);
}

void Textures::cleanup(Texture *t)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        timeCalls_.push_back({t, "cleanup", 0.0, 0});
    }
    for (auto &layer : t->layers) gradientCleanup(layer->keyed, t->context);
}

void Textures::setEnvGroup(Texture *t, ChanGroup *group)
{
    t->envGroup = group;
    // The layers' own groups move under the texture's new group.
    for (auto &layer : t->layers)
        if (layer->envGroup) animation_.reparent(layer->envGroup, group);
}

TextureContext *Textures::createContext(const LWTxtrParamFuncs &funcs)
{
    auto context = std::make_unique<TextureContext>();
    context->funcs = funcs;
    TextureContext *raw = context.get();
    std::lock_guard<std::mutex> lock(mutex_);
    contexts_.push_back(std::move(context));
    return raw;
}

bool Textures::destroyContext(TextureContext *context)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto &t : textures_)
        if (t->context == context) return false;
    eraseOwned(contexts_, context);
    return true;
}

std::vector<const TextureContext *> Textures::contexts() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<const TextureContext *> list;
    for (const auto &c : contexts_) list.push_back(c.get());
    return list;
}

std::vector<TimeCall> Textures::timeCalls() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return timeCalls_;
}

void Textures::clearTimeCalls()
{
    std::lock_guard<std::mutex> lock(mutex_);
    timeCalls_.clear();
}

int Textures::liveTextures() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(textures_.size());
}

int Textures::liveContexts() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(contexts_.size());
}

}  // namespace hostsim
