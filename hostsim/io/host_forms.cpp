/*
 * Stores parameters, envelopes, texture stacks and image references as nested blocks, and reads
 * them back. Each public function first wraps the caller's table in Out or In, which fails for a
 * table the host did not make. A parameter block holds its texture block, and that its layers,
 * each with parts of its own. Values carry no labels, so a load reads in the order the save wrote.
 * The parameter and texture forms only note that an envelope is present; its keys go through the
 * envelope form.
 */
#include "io/host_forms.h"

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "io/block_io.h"
#include "model/animation.h"
#include "model/image_projection.h"
#include "model/params.h"
#include "model/scene.h"
#include "model/textures.h"

namespace hostsim {

namespace {

// The zero entry ends each list for findBlk, while beginBlk looks at the first entry only, so one
// list serves both saving and loading.
const LWBlockIdent kParamBlock[] = {{LWID_('P', 'A', 'R', 'M'), "Parameter"}, {0, nullptr}};
const LWBlockIdent kEnvelopeBlock[] = {{LWID_('E', 'N', 'V', 'L'), "Envelope"}, {0, nullptr}};
const LWBlockIdent kKeyBlock[] = {{LWID_('K', 'E', 'Y', ' '), "Key"}, {0, nullptr}};
// An envelope's parts: its keys, and its behaviours beyond them (written only where they
// are not the host's default, constant, so that forms without them read as before).
const LWBlockIdent kEnvelopeParts[] = {
    {LWID_('K', 'E', 'Y', ' '), "Key"}, {LWID_('B', 'E', 'H', 'V'), "Behaviors"}, {0, nullptr}};
const LWBlockIdent kTextureBlock[] = {{LWID_('T', 'X', 'T', 'R'), "TextureStack"}, {0, nullptr}};
const LWBlockIdent kLayerBlock[] = {{LWID_('L', 'A', 'Y', 'R'), "Layer"}, {0, nullptr}};
const LWBlockIdent kChannelBlock[] = {{LWID_('C', 'H', 'A', 'N'), "Channel"}, {0, nullptr}};
const LWBlockIdent kImageBlock[] = {{LWID_('I', 'M', 'G', 'F'), "ImageFile"}, {0, nullptr}};
const LWBlockIdent kProjectionBlock[] = {{LWID_('P', 'R', 'O', 'J'), "Projection"}, {0, nullptr}};
const LWBlockIdent kGradientBlock[] = {{LWID_('G', 'R', 'A', 'D'), "Gradient"}, {0, nullptr}};
const LWBlockIdent kMappingBlock[] = {{LWID_('T', 'M', 'A', 'P'), "Mapping"}, {0, nullptr}};

// A part missing from this list would be passed over on load. A new part also needs its own branch
// in loadTextureForm, where the last branch takes whatever remains for a channel.
const LWBlockIdent kLayerParts[] = {
    kProjectionBlock[0], kGradientBlock[0], kChannelBlock[0], kMappingBlock[0], {0, nullptr}};

// What a gradient layer's pick is: items and weight maps are stored by name, since
// their IDs are the scene's of the moment.
enum Pick { kNoPick, kItemPick, kWeightMapPick };

// Bits 0 to 2 tell which components have an envelope. A textured parameter with envelopes on
// components 0 and 2 stores 1 + 4 + 8 = 13.
constexpr int kTexturedBit = 1 << 3;  // in the parameter form's envelope bits
constexpr int kNameBytes = 256;
constexpr int kPathBytes = 1024;

const char kForeignSave[] = "not a save state of this host";
const char kForeignLoad[] = "not a load state of this host";

// The state's tables with the double-precision slot the host's forms rely on.
struct Out {
    const LWSaveState *s;
    void (*writeDP)(void *, const double *, int);
    void i4(const int *v, int n) const { s->writeI4(s->writeData, v, n); }
    void dp(const double *v, int n) const { writeDP(s->writeData, v, n); }
    void str(const char *t) const { s->writeStr(s->writeData, t); }
    void begin(const LWBlockIdent *b, bool leaf) const
    {
        s->beginBlk(s->writeData, b, leaf ? 1 : 0);
    }
    void end() const { s->endBlk(s->writeData); }
};

struct In {
    const LWLoadState *s;
    int (*readDP)(void *, double *, int);
    int i4(int *v, int n) const { return s->readI4(s->readData, v, n); }
    int dp(double *v, int n) const { return readDP(s->readData, v, n); }
    int str(char *buf, int max) const { return s->readStr(s->readData, buf, max); }
    // For lists of one entry: with more, a later entry could be found and entered while this
    // returns false, and nobody would end it.
    bool find(const LWBlockIdent *b) const { return s->findBlk(s->readData, b) == b->id; }
    LWID next(const LWBlockIdent *list) const { return s->findBlk(s->readData, list); }
    void end() const { s->endBlk(s->readData); }
};

bool out(const LWSaveState *state, Out &o)
{
    SaveState *own = SaveState::of(state);
    if (!own) return false;
    // The cast holds because base is the first member of SaveStateTable, and it must wait for the
    // check above: another party's table need not have a slot behind it.
    o = {state, reinterpret_cast<const SaveStateTable *>(state)->writeDP};
    return true;
}

bool in(const LWLoadState *state, In &i)
{
    LoadState *own = LoadState::of(state);
    if (!own) return false;
    i = {state, reinterpret_cast<const LoadStateTable *>(state)->readDP};
    return true;
}

// A file as a stored file names it: relative to the stored file's folder, so that the
// two may move together (a file on no common root keeps its name).
std::string storedName(const std::string &file, const std::string &folder)
{
    namespace fs = std::filesystem;
    if (folder.empty() || file.empty()) return file;
    std::error_code error;
    // Links resolved in both, as the system resolves ".." in the name read back.
    fs::path from = fs::weakly_canonical(fs::absolute(folder, error), error);
    fs::path to = error ? fs::path() : fs::weakly_canonical(fs::absolute(file, error), error);
    if (error) return file;
    // Purely textual: from /a/scenes, /a/images/x.png gives ../images/x.png. The result is empty
    // when the roots differ, and then the full path is stored.
    fs::path relative = to.lexically_relative(from);
    return relative.empty() ? to.string() : relative.generic_string();
}

// A stored name as a file: a relative one lies in the stored file's folder.
std::string fileNamed(const std::string &stored, const std::string &folder)
{
    // The path operator drops the folder when the stored name is absolute, so names kept whole by
    // storedName still work.
    return folder.empty() ? stored : (std::filesystem::path(folder) / stored).string();
}

// Must pass before a stored kind is cast to LayerKind. The range test counts on Constant being the
// first kind and Procedural the last.
bool validLayer(int type, int kind)
{
    return type >= TLT_IMAGE && type <= TLT_GRAD && kind >= static_cast<int>(LayerKind::Constant) &&
           kind <= static_cast<int>(LayerKind::Procedural);
}

// What a layer holds beyond its kind, box and values: how it lies over the layers below,
// its rotation, falloff and reference, an image's wrap and lookup, a procedural's
// parameters. The reference item is stored by name.
void saveMapping(const Scene &scene, const TextureLayer &l, const Out &o)
{
    o.begin(kMappingBlock, true);
    int ints[11] = {l.blend,
                    l.negative ? 1 : 0,
                    l.wrap[0],
                    l.wrap[1],
                    l.pixelBlend ? 1 : 0,
                    l.antialias ? 1 : 0,
                    l.falloffType,
                    static_cast<int>(l.procedural),
                    l.coverage ? 1 : 0,
                    l.fixedFront ? 1 : 0,
                    0};
    o.i4(ints, 11);
    double reals[18] = {};  // the last two are kept for later, saved as 0
    // The arrays are laid end to end, so a change in one's length would shift all that follow,
    // here and in loadMapping, and the sum must stay within 18.
    double *r = reals;
    for (double v : l.rotation) *r++ = v;
    for (double v : l.wraps) *r++ = v;
    *r++ = l.antialiasStrength;
    for (double v : l.falloff) *r++ = v;
    *r++ = l.amplitude;
    for (double v : l.procParams) *r++ = v;
    *r++ = l.fixedTime;
    *r++ = 0.0;
    o.dp(reals, 18);
    const char *reference = scene.itemName(l.reference);
    o.str(reference ? reference : "");
    o.end();
}

// Reads a mapping block already entered by loadTextureForm, which also ends it. The counts read
// are not checked: a block with fewer values leaves the defaults below in the places it does not
// fill.
void loadMapping(const Scene &scene, TextureLayer &l, const In &i)
{
    int ints[11] = {kBlendNormal, 0, kWrapRepeat, kWrapRepeat, 1, 0, 0, 0, 1, 0, 0};
    i.i4(ints, 11);
    l.blend = ints[0] >= 0 && ints[0] < kBlendCount ? ints[0] : kBlendNormal;
    l.negative = ints[1] != 0;
    for (int k = 0; k < 2; ++k) l.wrap[k] = wrapSupported(ints[2 + k]) ? ints[2 + k] : kWrapRepeat;
    l.pixelBlend = ints[4] != 0;
    l.antialias = ints[5] != 0;
    l.falloffType =
        ints[6] >= kFalloffCubic && ints[6] <= kFalloffLinearZ ? ints[6] : kFalloffCubic;
    l.procedural = ints[7] >= 0 && ints[7] < kProceduralCount ? static_cast<Procedural>(ints[7])
                                                              : Procedural::Checkerboard;
    l.coverage = ints[8] != 0;
    l.fixedFront = ints[9] != 0;
    double reals[18] = {0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    i.dp(reals, 18);
    const double *r = reals;
    for (double &v : l.rotation) v = *r++;
    for (double &v : l.wraps) v = *r++;
    l.antialiasStrength = *r++;
    for (double &v : l.falloff) v = *r++;
    l.amplitude = *r++;
    for (double &v : l.procParams) v = *r++;
    l.fixedTime = *r++;
    char name[kNameBytes] = "";
    if (i.str(name, kNameBytes) > 0) l.reference = scene.itemNamed(name);
}

void saveGradient(const Scene &scene, const GradientLayer &g, const Out &o)
{
    o.begin(kGradientBlock, true);
    int head[2] = {g.input, kNoPick};
    const char *name = "";
    // g.item may be an item or a weight map, so the item names are tried first and the pick
    // records which search got the name. If neither knows it, kNoPick goes out with an empty name.
    if (const char *item = scene.itemName(g.item)) {
        head[1] = kItemPick;
        name = item;
    } else if (const std::string *map = scene.vertexMapName(g.item)) {
        head[1] = kWeightMapPick;
        name = map->c_str();
    }
    o.i4(head, 2);
    o.str(name);
    for (const GradientKey &k : g.keys) {
        double key[4] = {k.position, k.value[0], k.value[1], k.value[2]};
        o.dp(key, 4);
    }
    o.end();
}

// Keys are read while whole ones remain: the block's length bounds them, not a count.
void loadGradient(const Scene &scene, GradientLayer &g, const In &i)
{
    int head[2] = {0, kNoPick};
    char name[kNameBytes] = "";
    // Without a whole head and a name there is no telling where the keys begin, so none are read.
    if (i.i4(head, 2) == 2 && i.str(name, kNameBytes) >= 0) {
        g.input = head[0] < 0 ? 0 : head[0];
        if (head[1] == kItemPick) g.item = scene.itemNamed(name);
        if (head[1] == kWeightMapPick)
            g.item = static_cast<LWItemID>(scene.vertexMapId(LWVMAP_WGHT, name));
        double key[4];
        // With nine numbers left, two reads give whole keys and the third returns 1, which ends
        // the loop and drops the rest. A key with a position that is not finite is left out, but
        // the reading goes on.
        while (i.dp(key, 4) == 4)
            if (std::isfinite(key[0])) g.keys.push_back({key[0], {key[1], key[2], key[3]}});
    }
    // Unlike loadMapping, this ends its block itself; the caller must not do it again.
    i.end();
}

}  // namespace

LWError saveParamForm(const Model &model, const Param &p, const LWSaveState *state)
{
    Out o;
    if (!out(state, o)) return kForeignSave;
    o.begin(kParamBlock, false);
    int kinds[2] = {p.envType, p.texType};
    o.i4(kinds, 2);
    o.dp(p.value, 3);
    int bits = p.texture ? kTexturedBit : 0;
    for (int c = 0; c < 3; ++c)
        if (p.env[c]) bits |= 1 << c;
    o.i4(&bits, 1);
    // The result needs no check: the only failure is a foreign state, ruled out by out() above.
    if (p.texture) saveTextureForm(model, *p.texture, state);
    o.end();
    return nullptr;
}

// Checks the whole head before it touches p, so a block cut short or of another kind leaves the
// parameter as it was. A failure inside the texture is returned too, but by then the values and
// envelopes have been changed.
LWError loadParamForm(const Model &model, Param &p, const LWLoadState *state)
{
    In i;
    if (!in(state, i)) return kForeignLoad;
    if (!i.find(kParamBlock)) return "no parameter block";
    int kinds[2] = {0, 0};
    double value[3] = {0, 0, 0};
    int bits = 0;
    LWError error = nullptr;
    if (i.i4(kinds, 2) != 2 || i.dp(value, 3) != 3 || i.i4(&bits, 1) != 1)
        error = "parameter block cut short";
    else if (kinds[0] != p.envType || kinds[1] != p.texType)
        error = "stored parameter is of another kind";
    // The block is ended on failure too, or the caller would go on reading inside it.
    if (error) {
        i.end();
        return error;
    }
    for (int c = 0; c < p.components; ++c) p.value[c] = value[c];
    for (int c = 0; c < 3; ++c) {
        // Bits for components the parameter lacks are ignored: 13 on a parameter of one component
        // asks for envelope 0 alone, and one found on component 2 is destroyed. An envelope that
        // exists and is wanted is kept, keys included.
        bool wanted = c < p.components && (bits & (1 << c));
        if (wanted && !p.env[c]) {
            p.env[c] = model.animation.createEnvelope(p.group, p.componentName(c));
        } else if (!wanted && p.env[c]) {
            model.animation.destroyEnvelope(p.env[c]);
            p.env[c] = nullptr;
        }
    }
    p.state = (p.env[0] || p.env[1] || p.env[2]) ? (p.state | LWVPSF_ENV) : (p.state & ~LWVPSF_ENV);
    if ((bits & kTexturedBit) && p.texType != LWVPDT_NOTXTR) {
        Texture *tex = model.params.attachTexture(&p);
        if (tex) error = loadTextureForm(model, *tex, state);
    } else {
        model.params.detachTexture(&p);
    }
    i.end();
    return error;
}

LWError saveEnvelopeForm(const Envelope &env, const LWSaveState *state)
{
    Out o;
    if (!out(state, o)) return kForeignSave;
    o.begin(kEnvelopeBlock, false);
    o.i4(&env.type, 1);
    for (const Key &key : env.keys) {
        o.begin(kKeyBlock, true);
        double tv[2] = {key.time, key.value};
        o.dp(tv, 2);
        o.i4(&key.shape, 1);
        double tcb[3] = {key.tension, key.continuity, key.bias};
        o.dp(tcb, 3);
        if (key.param[0] || key.param[1] || key.param[2] || key.param[3]) o.dp(key.param, 4);
        o.end();
    }
    if (env.pre != BEH_CONSTANT || env.post != BEH_CONSTANT) {
        // Points at the list's second entry, as beginBlk takes the first one it is given.
        o.begin(kEnvelopeParts + 1, true);
        int behaviours[2] = {env.pre, env.post};
        o.i4(behaviours, 2);
        o.end();
    }
    o.end();
    return nullptr;
}

LWError loadEnvelopeForm(Envelope &env, const LWLoadState *state)
{
    In i;
    if (!in(state, i)) return kForeignLoad;
    if (!i.find(kEnvelopeBlock)) return "no envelope block";
    int type = 0;
    if (i.i4(&type, 1) != 1) {
        i.end();
        return "envelope block cut short";
    }
    env.type = type;
    std::vector<Key> keys;
    LWError error = nullptr;
    // Reset first, because the save leaves out constant behaviours: without this, an envelope
    // loaded over would keep its old ones.
    env.pre = env.post = BEH_CONSTANT;
    // Keys and behaviours may come in any order. A bad part sets the error and the loop goes on,
    // so a later error replaces an earlier one.
    for (LWID part; (part = i.next(kEnvelopeParts)) != 0;) {
        if (part == kEnvelopeParts[1].id) {
            int behaviours[2] = {BEH_CONSTANT, BEH_CONSTANT};
            if (i.i4(behaviours, 2) != 2 || !knownBehavior(behaviours[0]) ||
                !knownBehavior(behaviours[1]))
                error = "an envelope's behaviours are not the host's";
            else
                env.pre = behaviours[0], env.post = behaviours[1];
            i.end();
            continue;
        }
        double tv[2] = {0, 0};
        int shape = SHAPE_TCB;
        // A key without tension, continuity and bias (as the form once was) has none.
        double tcb[3] = {0, 0, 0};
        // Nor parameters, unless it has tangents or handles.
        double param[4] = {0, 0, 0, 0};
        // A read of -1 means the key ended cleanly before that group; a partial count means it was
        // cut. A key with a time, a value and a shape gives -1 for tcb and is taken, with param
        // never tried; one with two of the four params gives 2 and is refused.
        int read = 0, readParams = -1;
        if (i.dp(tv, 2) != 2 || i.i4(&shape, 1) != 1 ||
            ((read = i.dp(tcb, 3)) != 3 && read != -1) ||
            (read == 3 && (readParams = i.dp(param, 4)) != 4 && readParams != -1))
            error = "an envelope key is cut short";
        else if (!std::isfinite(tv[0]))
            error = "an envelope key has no finite time";
        else if (!knownShape(shape))
            error = "an envelope key has no known shape";
        else
            keys.push_back({tv[0],
                            tv[1],
                            shape,
                            tcb[0],
                            tcb[1],
                            tcb[2],
                            {param[0], param[1], param[2], param[3]}});
        i.end();
    }
    i.end();
    env.setKeys(std::move(keys));
    return error;
}

LWError saveTextureForm(const Model &model, const Texture &texture, const LWSaveState *state)
{
    Out o;
    if (!out(state, o)) return kForeignSave;
    o.begin(kTextureBlock, false);
    o.i4(&texture.returnType, 1);
    for (const auto &layer : texture.layers) {
        o.begin(kLayerBlock, false);
        int ints[4] = {layer->type, static_cast<int>(layer->kind), layer->axis,
                       layer->worldCoords ? 1 : 0};
        o.i4(ints, 4);
        o.dp(&layer->opacity, 1);
        o.dp(layer->valueA, 3);
        o.dp(layer->valueB, 3);
        o.dp(layer->center, 3);
        o.dp(layer->size, 3);
        if (layer->kind == LayerKind::Image) {
            o.begin(kProjectionBlock, true);
            o.i4(&layer->projection, 1);
            // A UV projection's map by name (empty: the object's first), as IDs do not
            // outlive the scene.
            const std::string *map =
                layer->uvMap ? model.scene.vertexMapName(layer->uvMap) : nullptr;
            o.str(map ? map->c_str() : "");
            o.end();
        }
        if (layer->type == TLT_GRAD) saveGradient(model.scene, layer->keyed, o);
        saveMapping(model.scene, *layer, o);
        // Only the type and name of each channel are stored, enough to make the envelope again;
        // its keys are not.
        if (layer->envGroup) {
            for (const Envelope *channel : layer->envGroup->channels) {
                o.begin(kChannelBlock, true);
                o.i4(&channel->type, 1);
                o.str(channel->name.c_str());
                o.end();
            }
        }
        o.end();
    }
    o.end();
    return nullptr;
}

LWError loadTextureForm(const Model &model, Texture &texture, const LWLoadState *state)
{
    In i;
    if (!in(state, i)) return kForeignLoad;
    if (!i.find(kTextureBlock)) return "no texture block";
    int returnType = -2;
    // Tested before anything is cleared, so a stack for another kind of value leaves the texture
    // as it was.
    if (i.i4(&returnType, 1) != 1 || returnType != texture.returnType) {
        i.end();
        return "stored texture returns another kind of value";
    }
    // The groups go first: after the clear, the pointers to them would be lost with the layers.
    for (auto &layer : texture.layers) model.animation.destroyGroup(layer->envGroup);
    texture.layers.clear();
    LWError error = nullptr;
    while (i.find(kLayerBlock)) {
        int ints[4] = {TLT_PROC, 0, 0, 0};
        // The cast to LayerKind below relies on this test. A layer that fails is ended and
        // skipped, and the ones after it still load.
        if (i.i4(ints, 4) != 4 || !validLayer(ints[0], ints[1])) {
            error = "a texture layer of no known type was left out";
            i.end();
            continue;
        }
        TextureLayer *layer = model.textures.addLayer(&texture, ints[0]);
        layer->kind = static_cast<LayerKind>(ints[1]);
        layer->axis = ints[2];
        layer->worldCoords = ints[3] != 0;
        i.dp(&layer->opacity, 1);
        i.dp(layer->valueA, 3);
        i.dp(layer->valueB, 3);
        i.dp(layer->center, 3);
        i.dp(layer->size, 3);
        // One search for every part a layer may hold: a search for one part alone would
        // skip the others to the layer's end.
        while (LWID part = i.next(kLayerParts)) {
            if (part == kProjectionBlock[0].id) {
                i.i4(&layer->projection, 1);
                char map[kNameBytes] = "";
                if (i.str(map, kNameBytes) > 0)
                    layer->uvMap = model.scene.vertexMapId(kUvMapType, map);
                i.end();
            } else if (part == kGradientBlock[0].id) {
                loadGradient(model.scene, layer->keyed, i);
            } else if (part == kMappingBlock[0].id) {
                loadMapping(model.scene, *layer, i);
                i.end();
            } else {
                // What remains can only be a channel, the one entry of kLayerParts not tested
                // above. Without an envelope group the channel is read and dropped.
                int type = 0;
                char name[kNameBytes] = "";
                if (i.i4(&type, 1) == 1 && i.str(name, kNameBytes) >= 0 && layer->envGroup)
                    model.animation.createEnvelope(layer->envGroup, name, type);
                i.end();
            }
        }
        i.end();
    }
    i.end();
    return error;
}

LWError saveImageForm(const Image &image, const LWSaveState *state)
{
    Out o;
    if (!out(state, o)) return kForeignSave;
    o.begin(kImageBlock, true);
    // storedName's string lives until the end of this statement, long enough for the write. of()
    // cannot give null here, as out() has passed.
    o.str(storedName(image.filename, SaveState::of(state)->folder()).c_str());
    o.end();
    return nullptr;
}

LWImageID loadImageForm(Scene &scene, const LWLoadState *state)
{
    In i;
    if (!in(state, i) || !i.find(kImageBlock)) return nullptr;
    char path[kPathBytes] = "";
    int length = i.str(path, kPathBytes);
    i.end();
    if (length <= 0) return nullptr;
    LoadState *load = LoadState::of(state);
    std::string why;
    LWImageID image = scene.loadImageFile(fileNamed(path, load->folder()), &why);
    // The caller gets null for a missing block and for an unreadable file alike, so the file's
    // failure is told in the notes, with the name as stored.
    if (!image)
        load->notes().push_back("image \"" + std::string(path) + "\", which cannot be read (" +
                                why + ")");
    return image;
}

}  // namespace hostsim
