/*
 * Turns a surface's image, procedural and gradient blocks into the renderer's texture layers, and
 * layers back into blocks. Going in, blockDrawing rules out what cannot be drawn, and
 * buildSurfaceTextures relies on its checks when it looks up the channel, clip, procedural and
 * gradient input again. Going out, saveChannelTextures clears a channel's old texture blocks and
 * appends one for each layer it can save. Both directions share the channel table and the
 * big-endian parameter layout. A layer that must be dropped adds a warning, if the caller gave a
 * list, and the rest go on.
 */
#include "io/lwo_textures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "model/image_projection.h"
#include "model/scene.h"

namespace hostsim::lwo {

namespace {

// The channels in SurfaceChannel's order, by the IDs a block's CHAN gives.
const Id kChannelIds[kSurfaceChannels] = {id4("COLR"), id4("DIFF"), id4("LUMI"), id4("SPEC"),
                                          id4("GLOS"), id4("REFL"), id4("TRAN"), id4("RIND"),
                                          id4("TRNL"), id4("BUMP")};

std::string quoted(const std::string &s) { return "\"" + printable(s) + "\""; }

// "(none)" is how the host writes no reference.
bool namesNothing(const std::string &name) { return name.empty() || name == "(none)"; }

// Four bytes from `at`, most significant first: 00 00 01 02 gives 258. The caller must have
// checked that at + 4 lies within the data. Without the unsigned char cast, a byte of 80 hex or
// more could be sign-extended and overwrite the bits already gathered.
std::uint32_t bigEndian(const std::string &data, std::size_t at)
{
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v = (v << 8) | static_cast<unsigned char>(data[at + k]);
    return v;
}

// The header's and TMAP's fields, alike for every block.
void mapping(const Block &b, Scene &scene, TextureLayer &l, const std::string &where,
             std::vector<std::string> *warnings)
{
    const ImageMap &m = b.image;
    l.opacity = m.opacity;
    l.blend = m.opacityType;
    l.negative = m.negative;
    for (int k = 0; k < 3; ++k) {
        l.center[k] = m.center[k];
        l.size[k] = m.size[k];
        l.rotation[k] = m.rotation[k];
        l.falloff[k] = m.falloff[k];
    }
    l.falloffType = m.falloffType;
    l.worldCoords = m.coordinates == 1;
    l.amplitude = m.amplitude;
    l.axis = m.axis;
    if (!namesNothing(m.reference)) {
        l.reference = scene.itemNamed(m.reference);
        if (!l.reference && warnings)
            warnings->push_back(where + ": its reference object " + quoted(m.reference) +
                                " is not in the scene; the layer stays in its own coordinates");
    }
}

// Whether a clip's filters invert its image (its NEGA sub-chunk).
bool clipNegative(const Clip &clip)
{
    const std::string &d = clip.data;
    std::size_t at = 0;
    // Each sub-chunk is a 4-byte ID, a 2-byte length and a payload padded to an even size, so six
    // bytes must remain for another header. A payload of 5 bytes after a header at 0 starts at 6
    // and puts the next header at 6 + 5 + 1 = 12. A length that runs past the data ends the walk
    // as not negative.
    while (at + 6 <= d.size()) {
        const std::uint32_t id = bigEndian(d, at);
        const std::size_t length =
            (static_cast<unsigned char>(d[at + 4]) << 8) | static_cast<unsigned char>(d[at + 5]);
        const std::size_t start = at + 6;
        if (start + length > d.size()) return false;
        if (id == id4("NEGA") && length >= 2) return (d[start] | d[start + 1]) != 0;
        at = start + length + (length % 2);
    }
    return false;
}

}  // namespace

// The position in kChannelIds is also the index of the channel's slot in the render channels'
// textures. blockDrawing refuses a block that gives -1, so buildSurfaceTextures can index with the
// result.
int textureChannel(Id channel)
{
    for (int c = 0; c < kSurfaceChannels; ++c)
        if (kChannelIds[c] == channel) return c;
    return -1;
}

BlockDrawing blockDrawing(const Block &b, const ObjectFile &object)
{
    // The first failed test decides the reason. `drawn` turns true only after the tests for the
    // block's type have passed, so an early return means not drawn.
    BlockDrawing d;
    auto no = [&](const std::string &why) {
        d.why = why;
        return d;
    };
    if (b.type != kImageBlock && b.type != kProceduralBlock && b.type != kGradientBlock)
        return no("not a texture layer");
    if (!b.enabled) return no("disabled");
    if (textureChannel(b.channel) < 0)
        return no("the channel " + idText(b.channel) + " takes no texture in this host");
    if (b.image.opacityType == kBlendDisplacement) return no("texture displacement is not drawn");
    if (b.image.opacityType >= kBlendCount)
        return no("blend type " + std::to_string(b.image.opacityType) + " is unknown");
    if (b.type == kImageBlock) {
        if (!projectionSupported(b.image.projection))
            return no("projection " + std::to_string(b.image.projection) + " is unknown");
        const Clip *clip = object.clip(b.image.image);
        if (!clip) return no("it names no clip");
        if (clip->still.empty()) return no("its clip is not a still image");
    } else if (b.type == kProceduralBlock) {
        const ProceduralRow *row = proceduralNamed(b.procedural.name);
        if (!row)
            return no("the procedural " + quoted(b.procedural.name) + " is unknown to the host");
        if (!row->exact) d.note = "drawn by this host's approximation of " + quoted(row->name);
    } else {
        if (gradientInputNumber(nullptr, b.gradient.input) < 0)
            return no("the gradient input " + quoted(b.gradient.input) + " is unknown to the host");
    }
    d.drawn = true;
    return d;
}

// `at` moves only when a parameter is read, so slots the row leaves unnamed take no bytes. For a
// row of four parameters, 10 bytes of data give the first two; the two odd bytes are ignored and
// the other two parameters keep their defaults.
void proceduralParams(const ProceduralRow &row, const std::string &data,
                      double params[kProceduralParams])
{
    std::size_t at = 0;
    for (int k = 0; k < kProceduralParams; ++k) {
        params[k] = row.defaults[k];
        if (!row.params[k] || at + 4 > data.size()) continue;
        const std::uint32_t bits = bigEndian(data, at);
        at += 4;
        if (row.whole[k]) {
            params[k] = static_cast<std::int32_t>(bits);
        } else {
            float f;
            std::memcpy(&f, &bits, 4);
            // An infinity or NaN leaves the default in place; its four bytes are already passed,
            // so the parameters after it still line up.
            if (std::isfinite(f)) params[k] = f;
        }
    }
}

void buildSurfaceTextures(const Surface &surface, const ObjectFile &object, Textures &textures,
                          Scene &scene, const ClipImages &images, RenderChannels &channels,
                          std::vector<std::string> *warnings)
{
    static const char *const kChannelNames[kSurfaceChannels] = {
        "color",      "diffuse",      "luminosity", "specular",     "glossiness",
        "reflection", "transparency", "refraction", "translucency", "bump"};
    for (const Block &b : surface.blocks) {
        if (b.type == kShaderBlock) continue;
        const std::string where = "surface " + quoted(surface.name) + ": the " + idText(b.type) +
                                  " layer on " + idText(b.channel);
        BlockDrawing d = blockDrawing(b, object);
        if (!d.drawn) {
            if (warnings) warnings->push_back(where + " is not drawn: " + d.why);
            continue;
        }
        LWImageID image = nullptr;
        if (b.type == kImageBlock) {
            std::string why;
            // The clip exists, as blockDrawing has checked. The image is fetched before a texture
            // is created, so a channel whose only layer lacks its picture gets no empty texture.
            image = images ? images(*object.clip(b.image.image), &why) : nullptr;
            if (!image) {
                if (warnings) warnings->push_back(where + " is not drawn: " + why);
                continue;
            }
        }
        const int channel = textureChannel(b.channel);
        // A reference to the channel's slot: the first drawn block on an empty channel stores a
        // new texture there, and later ones find it and add their layers to it.
        Texture *&tex = channels.textures[channel];
        if (!tex) {
            const int returnType = channel == kChannelColor  ? TRT_COLOR
                                   : channel == kChannelBump ? TRT_VECTOR
                                                             : TRT_SCALAR;
            tex = textures.create(returnType, surface.name + " " + kChannelNames[channel], nullptr,
                                  nullptr);
        }
        const int type = b.type == kImageBlock      ? TLT_IMAGE
                         : b.type == kGradientBlock ? TLT_GRAD
                                                    : TLT_PROC;
        TextureLayer *l = textures.addLayer(tex, type);
        // Comes before the branches below, because the image branch replaces the negative set
        // here. There a negative layer over a negative clip comes out positive, and either one
        // alone stays negative.
        mapping(b, scene, *l, where, warnings);
        if (b.type == kImageBlock) {
            const ImageMap &m = b.image;
            l->kind = LayerKind::Image;
            l->image = image;
            // The clip's negative and the layer's own undo each other.
            l->negative = m.negative != clipNegative(*object.clip(m.image));
            l->projection = m.projection;
            for (int k = 0; k < 2; ++k) {
                l->wrap[k] = wrapSupported(m.wrap[k]) ? int(m.wrap[k]) : int(kWrapRepeat);
                l->wraps[k] = m.wrapCount[k];
            }
            l->pixelBlend = m.pixelBlend;
            l->antialias = m.antialias;
            l->antialiasStrength = m.antialiasStrength;
            l->fixedFront = m.sticky;
            l->fixedTime = m.stickyTime;
            if (!m.uvMap.empty()) {
                l->uvMap = scene.vertexMapId(kUvMapType, m.uvMap);
                if (!l->uvMap && warnings)
                    warnings->push_back(where + ": its UV map " + quoted(m.uvMap) +
                                        " is not in the object; it reads the first UV map");
            }
        } else if (b.type == kProceduralBlock) {
            const ProceduralBlock &p = b.procedural;
            const ProceduralRow *row = proceduralNamed(p.name);
            l->kind = LayerKind::Procedural;
            l->procedural = row->kind;
            proceduralParams(*row, p.data, l->procParams);
            // A value count of 0 gives 1.0 in each component and 3 gives each its own; otherwise
            // the first value serves all three, so a lone 0.5 becomes 0.5, 0.5, 0.5.
            for (int k = 0; k < 3; ++k)
                l->valueB[k] = p.valueCount == 0   ? 1.0
                               : p.valueCount == 3 ? p.value[k]
                                                   : p.value[0];
            l->coverage = true;
        } else {
            const GradientBlock &g = b.gradient;
            l->keyed.input = gradientInputNumber(nullptr, g.input);
            // `item` holds either a scene item or, for a weight map input, a vertex map's ID cast
            // to an item's. saveChannelTextures has to tell the two apart again.
            if (hostInputOf(nullptr, l->keyed.input) == HostInput::WeightMap) {
                l->keyed.item = static_cast<LWItemID>(scene.vertexMapId(LWVMAP_WGHT, g.item));
            } else if (!namesNothing(g.item)) {
                l->keyed.item = scene.itemNamed(g.item);
                if (!l->keyed.item && warnings)
                    warnings->push_back(where + ": its item " + quoted(g.item) +
                                        " is not in the scene");
            }
            // Spans are matched to keys by their place in the file, so this has to happen before
            // the sort. A key with no span, or with one beyond kSpanStep, gets linear.
            for (std::size_t k = 0; k < g.keys.size(); ++k) {
                const GradientBlock::Key &key = g.keys[k];
                GradientKey gk{key.input, {key.value[0], key.value[1], key.value[2]}};
                gk.alpha = key.value[3];
                gk.span = k < g.spans.size() && g.spans[k] <= kSpanStep ? int(g.spans[k])
                                                                        : int(kSpanLinear);
                l->keyed.keys.push_back(gk);
            }
            // Stable, so keys at one position keep their file order: with keys at 0, 0.5, 0.5 and
            // 1, the order of the middle two says which value a jump goes from and which it goes
            // to.
            std::stable_sort(
                l->keyed.keys.begin(), l->keyed.keys.end(),
                [](const GradientKey &a, const GradientKey &c) { return a.position < c.position; });
        }
        if (!d.note.empty() && warnings) warnings->push_back(where + " is " + d.note);
    }
}

namespace {

// A value as a file's 4-byte float: beyond a float's range, the largest it holds.
float toFloat(double v)
{
    // Infinities become the largest float too, while NaN fails both comparisons and stays NaN. The
    // limits are tested before the cast because C++ leaves converting a double beyond a float's
    // range undefined.
    const double most = std::numeric_limits<float>::max();
    return v > most    ? static_cast<float>(most)
           : v < -most ? -static_cast<float>(most)
                       : static_cast<float>(v);
}

std::string functionData(const ProceduralRow &row, const double params[kProceduralParams])
{
    std::string data;
    for (int k = 0; k < kProceduralParams && row.params[k]; ++k) {
        std::uint32_t bits;
        if (row.whole[k]) {
            const double v = params[k];
            // Clamped before the cast, which is undefined for a value an int32 cannot hold; in
            // range it drops the fraction, 3.7 giving 3. NaN fails both comparisons and gives the
            // lowest value, written as -2147483647 - 1 because 2147483648 does not fit a 32-bit
            // int.
            const std::int32_t whole = v >= 2147483647.0   ? 2147483647
                                       : v > -2147483648.0 ? static_cast<std::int32_t>(v)
                                                           : -2147483647 - 1;
            bits = static_cast<std::uint32_t>(whole);
        } else {
            const float f = toFloat(params[k]);
            std::memcpy(&bits, &f, 4);
        }
        // Most significant byte first, as bigEndian reads it back: 1.0f, bits 3F800000, is stored
        // as 3F 80 00 00.
        for (int b = 3; b >= 0; --b) data.push_back(static_cast<char>((bits >> (8 * b)) & 0xff));
    }
    return data;
}

}  // namespace

void saveChannelTextures(const Texture *texture, int channel, const Scene &scene,
                         const ClipStills &stills, ObjectFile &object, Surface &surface,
                         std::vector<std::string> *warnings)
{
    auto &blocks = surface.blocks;
    // Runs before the null test, so a null texture just clears the channel. Shader blocks stay
    // whatever channel they hold. `channel` must be a valid index, since kChannelIds is read with
    // it below.
    blocks.erase(std::remove_if(blocks.begin(), blocks.end(),
                                [&](const Block &b) {
                                    return b.type != kShaderBlock &&
                                           textureChannel(b.channel) == channel;
                                }),
                 blocks.end());
    if (!texture) return;
    const std::string where =
        "surface " + quoted(surface.name) + ": a layer on " + idText(kChannelIds[channel]);
    auto notSaved = [&](const std::string &why) {
        if (warnings) warnings->push_back(where + " is not saved: " + why);
    };
    for (const auto &layer : texture->layers) {
        const TextureLayer &l = *layer;
        // Built aside and appended only at the end of the loop, so a layer given up halfway leaves
        // no partial block.
        Block b;
        b.channel = kChannelIds[channel];
        ImageMap &m = b.image;
        m.opacityType = static_cast<std::uint16_t>(l.blend);
        m.opacity = toFloat(l.opacity);
        m.negative = l.negative;
        for (int k = 0; k < 3; ++k) {
            m.center[k] = toFloat(l.center[k]);
            m.size[k] = toFloat(l.size[k]);
            m.rotation[k] = toFloat(l.rotation[k]);
            m.falloff[k] = toFloat(l.falloff[k]);
        }
        m.falloffType = static_cast<std::uint16_t>(l.falloffType);
        m.coordinates = l.worldCoords ? 1 : 0;
        if (const char *ref = scene.itemName(l.reference)) m.reference = ref;
        m.amplitude = toFloat(l.amplitude);
        m.axis = static_cast<std::uint16_t>(l.axis < 0 || l.axis > 2 ? 0 : l.axis);
        if (l.type == TLT_GRAD) {
            b.type = kGradientBlock;
            const std::vector<std::string> names = gradientInputNames(texture->context);
            if (l.keyed.input >= 0 && l.keyed.input < static_cast<int>(names.size()))
                b.gradient.input = names[l.keyed.input];
            // Undoes the double use of `item`: a scene item's name is tried first, then a vertex
            // map's; with neither, the block's item is left as it was.
            if (const char *item = scene.itemName(l.keyed.item))
                b.gradient.item = item;
            else if (const std::string *map = scene.vertexMapName(l.keyed.item))
                b.gradient.item = *map;
            for (const GradientKey &k : l.keyed.keys) {
                b.gradient.keys.push_back({toFloat(k.position),
                                           {toFloat(k.value[0]), toFloat(k.value[1]),
                                            toFloat(k.value[2]), toFloat(k.alpha)}});
                b.gradient.spans.push_back(static_cast<std::uint16_t>(k.span));
            }
        } else if (l.kind == LayerKind::Image) {
            if (!l.image) {
                notSaved("it has no image");
                continue;
            }
            std::string why;
            const std::string still = stills(l.image, &why);
            // addStill is not called with an empty name, so a picture that cannot be kept adds no
            // clip. Whether `still` is empty then tells the two failures apart.
            std::optional<std::uint32_t> clip =
                still.empty() ? std::nullopt : object.addStill(still);
            if (!clip) {
                notSaved(still.empty() ? why : "the object holds too many clips");
                continue;
            }
            b.type = kImageBlock;
            m.projection = static_cast<std::uint16_t>(l.projection);
            m.image = *clip;
            for (int k = 0; k < 2; ++k) {
                m.wrap[k] = static_cast<std::uint16_t>(l.wrap[k]);
                m.wrapCount[k] = toFloat(l.wraps[k]);
            }
            m.pixelBlend = l.pixelBlend;
            m.antialias = l.antialias;
            m.antialiasStrength = toFloat(l.antialiasStrength);
            m.sticky = l.fixedFront;
            m.stickyTime = toFloat(l.fixedTime);
            if (const std::string *map = l.uvMap ? scene.vertexMapName(l.uvMap) : nullptr)
                m.uvMap = *map;
        } else if (l.kind == LayerKind::Procedural || l.kind == LayerKind::Constant) {
            b.type = kProceduralBlock;
            const bool constant = l.kind == LayerKind::Constant;
            const ProceduralRow &row = proceduralRow(constant ? Procedural::Value : l.procedural);
            b.procedural.name = row.name;
            b.procedural.data = functionData(row, l.procParams);
            const double *value = constant ? l.valueA : l.valueB;
            for (int k = 0; k < 3; ++k) b.procedural.value[k] = toFloat(value[k]);
            // Three numbers are filled in either way, but the count tells how many matter: with 1,
            // buildSurfaceTextures spreads the first over the three components.
            b.procedural.valueCount = textureComponents(texture->returnType) == 3 ? 3 : 1;
        } else {
            notSaved(std::string("an object file has no ") +
                     (l.kind == LayerKind::Checker ? "checker"
                      : l.kind == LayerKind::Ramp  ? "ramp"
                                                   : "rings") +
                     " block");
            continue;
        }
        // Taken from the block now last, after the channel's old ones are gone and those of
        // earlier layers appended; a skipped layer uses up no ordinal.
        b.ordinal = blocks.empty() ? ordinalFor(0) : blocks.back().ordinal + ordinalFor(0);
        blocks.push_back(std::move(b));
    }
}

void saveSurfaceTextures(const RenderChannels &channels, const Scene &scene,
                         const ClipStills &stills, ObjectFile &object, Surface &surface,
                         std::vector<std::string> *warnings)
{
    // A channel without a texture is skipped, so its old blocks stay in the surface; passing null
    // to saveChannelTextures would remove them.
    for (int c = 0; c < kSurfaceChannels; ++c)
        if (channels.textures[c])
            saveChannelTextures(channels.textures[c], c, scene, stills, object, surface, warnings);
}

}  // namespace hostsim::lwo
