/*
 * Saves and loads a host parameter as a block that holds a version, the host's own data, the
 * parameter's envelopes and, when it is textured, one record for layer envelopes and one for layer
 * images. Envelope blocks carry no identity, so loading lets the host restore the parameter or
 * texture first, then walks the result in the order the save used and takes one block for each
 * envelope it meets. Any change to that order must be made for both directions. Images are tied to
 * their layers by index, and loading looks in the host's image list by name before it asks the
 * host to load one.
 */
#include "store/param_store.h"

#include "hostapi/services.h"
#include "params/anim_param.h"
#include "store/stored_blocks.h"

namespace velmora {

namespace {

constexpr int kNameBytes = 512;

// The texture layer parameter that holds a layer's image.
constexpr int kLayerImageTag = 9;

const LWBlockIdent kParamList[] = {
    {kIdVPRM, "Vparam"},
    {kIdVENV, "VparamEnv"},
    {0, nullptr},
};
// These names refer to rows by position, so reordering a list changes which block the save
// functions write.
const LWBlockIdent &kVPRM = kParamList[0];
const LWBlockIdent &kVENV = kParamList[1];

// IENV is listed twice because the record and the envelope blocks inside it share one id. Loading
// asks by id and tells them apart by nesting: the record is entered first, then its inner blocks.
const LWBlockIdent kRecordList[] = {
    {kIdIREF, "ImageRef"},      {kIdIVAL, "ImageRefValue"},     {kIdIDAT, "ImageRefData"},
    {kIdIENV, "ImageEnvelope"}, {kIdIENV, "ImageEnvelopeData"}, {0, nullptr},
};
const LWBlockIdent &kIREF = kRecordList[0];
const LWBlockIdent &kIVAL = kRecordList[1];
const LWBlockIdent &kIDAT = kRecordList[2];
const LWBlockIdent &kIENVRecord = kRecordList[3];
const LWBlockIdent &kIENVData = kRecordList[4];

// Calls `visit` for every envelope of the channels in every layer's envelope group,
// layers from the first, channels in the group's order.
template <class Visit>
void forEachLayerEnvelope(LWTextureID texture, Visit visit)
{
    // With a service or the texture missing nothing is visited, so saveLayerEnvelopes stores a
    // count of 0.
    if (!texture || !services.texture || !services.channel) return;
    for (LWTLayerID layer = services.texture->firstLayer(texture); layer;
         layer = services.texture->nextLayer(texture, layer)) {
        LWChanGroupID group = services.texture->layerEnvGroup(layer);
        if (!group) continue;
        // Null as the previous channel asks for the first one of the group.
        for (LWChannelID chan = services.channel->nextChannel(group, nullptr); chan;
             chan = services.channel->nextChannel(group, chan)) {
            LWEnvelopeID env = services.channel->channelEnvelope(chan);
            // A channel without an envelope leaves no gap among the blocks, so loading has to find
            // envelopes on the same channels for the blocks to pair up.
            if (env) visit(env);
        }
    }
}

// Needs the texture service, which the callers test before they walk the layers. A layer that does
// not yield the parameter counts as having no image.
LWImageID layerImage(LWTLayerID layer)
{
    LWImageID image = nullptr;
    if (!services.texture->getParam(layer, kLayerImageTag, &image)) return nullptr;
    return image;
}

// The parameter's envelopes in their stored order, the same for save and load: the
// first when it has one, the other two only as a pair. Returns how many there are.
int storedEnvelopes(LWVParmID handle, LWEnvelopeID (&out)[3])
{
    // Envelopes A, B, C give all three; A, none, C gives A alone; none, B, C gives B and C.
    LWEnvelopeID env[3] = {nullptr, nullptr, nullptr};
    services.vparm->getEnv(handle, env);
    int n = 0;
    if (env[0]) out[n++] = env[0];
    if (env[1] && env[2]) {
        out[n++] = env[1];
        out[n++] = env[2];
    }
    return n;
}

// The texture whose layers' envelopes and images follow the parameter; null when the
// parameter is not textured.
LWTextureID storedTexture(LWVParmID handle)
{
    return services.vparm->getState(handle) & LWVPSF_TEX ? services.vparm->getTex(handle) : nullptr;
}

// The caller tests for the envelope service, here and in loadEnvelopeBlock.
void saveEnvelopeBlock(const LWSaveState *state, const LWBlockIdent &block, LWEnvelopeID env)
{
    beginBlock(state, block);
    services.envelope->save(env, state);
    state->endBlk(state->writeData);
}

void loadEnvelopeBlock(const LWLoadState *state, const LWBlockIdent *list, LWID want,
                       LWEnvelopeID env)
{
    // When the block is not found, the envelope is left as it is.
    if (!enterBlock(state, list, want)) return;
    services.envelope->load(env, state);
    state->endBlk(state->readData);
}

void saveRefValue(const LWSaveState *state, int value)
{
    beginBlock(state, kIVAL);
    writeOneI4(state, value);
    state->endBlk(state->writeData);
}

// A missing block gives 0, the same as a stored 0, so callers cannot tell the two apart.
int loadRefValue(const LWLoadState *state)
{
    int value = 0;
    if (!enterBlock(state, kRecordList, kIdIVAL)) return value;
    value = readOneI4(state, 0);
    state->endBlk(state->readData);
    return value;
}

void saveImageData(const LWSaveState *state, LWImageID image)
{
    beginBlock(state, kIDAT);
    writeOneI4(state, kStoredFormVersion);
    short flag = image ? 1 : 0;
    state->writeI2(state->writeData, &flag, 1);
    const char *name = image && services.imageList ? services.imageList->name(image) : nullptr;
    state->writeStr(state->writeData, name ? name : "");
    // The host's data comes last in the block, so loading can leave it unread when it finds the
    // image by name.
    if (image && services.imageList && services.imageList->sceneSave)
        services.imageList->sceneSave(state, image);
    state->endBlk(state->writeData);
}

// The first image of the list whose name equals `name` ignoring letter case.
LWImageID findImageByName(const char *name)
{
    if (!name || !services.imageList) return nullptr;
    for (LWImageID image = services.imageList->first(); image;
         image = services.imageList->next(image)) {
        const char *own = services.imageList->name(image);
        if (own && equalIgnoringCase(own, name)) return image;
    }
    return nullptr;
}

LWImageID loadImageData(const LWLoadState *state)
{
    if (!enterBlock(state, kRecordList, kIdIDAT)) return nullptr;
    // Each return after the block is entered must close it first, or the reads that follow would
    // start inside it.
    if (readOneI4(state, 0) != kStoredFormVersion) {
        state->endBlk(state->readData);
        return nullptr;
    }
    short flag = 0;
    state->readI2(state->readData, &flag, 1);
    char name[kNameBytes] = "";
    readText(state, name, sizeof name);
    LWImageID image = nullptr;
    // The flag, not the name, says whether an image was stored, because an image without a name is
    // saved with an empty one. An image already in the list is reused; otherwise sceneLoad reads
    // the host's data, which starts right after the name, so flag and name must be read before it.
    if (flag != 0) {
        image = findImageByName(name);
        if (!image && services.imageList && services.imageList->sceneLoad)
            image = services.imageList->sceneLoad(state);
    }
    state->endBlk(state->readData);
    return image;
}

}  // namespace

void saveParam(const AnimParam *param, const LWSaveState *state)
{
    // Tested before the block begins, so a parameter without a handle writes nothing at all.
    if (!param || !param->handle || !services.vparm || !state) return;
    LWVParmID handle = param->handle;
    beginBlock(state, kVPRM);
    writeOneI4(state, kStoredFormVersion);
    services.vparm->save(handle, state);
    LWEnvelopeID env[3];
    int envelopes = storedEnvelopes(handle, env);
    if (services.envelope)
        for (int i = 0; i < envelopes; ++i) saveEnvelopeBlock(state, kVENV, env[i]);
    if (LWTextureID texture = storedTexture(handle)) {
        saveLayerEnvelopes(texture, state);
        saveImageRefs(texture, state);
    }
    state->endBlk(state->writeData);
}

void loadParam(AnimParam *param, const LWLoadState *state)
{
    if (!param || !param->handle || !services.vparm || !state) return;
    LWVParmID handle = param->handle;
    if (!enterBlock(state, kParamList, kIdVPRM)) return;
    if (readOneI4(state, 0) != kStoredFormVersion) {
        state->endBlk(state->readData);
        return;
    }
    // Must come before the envelopes and the texture are asked for: both are taken from the
    // parameter as loaded, and asking earlier would match the stored blocks against its previous
    // state.
    services.vparm->load(handle, state);
    LWEnvelopeID env[3];
    int envelopes = storedEnvelopes(handle, env);
    if (services.envelope)
        for (int i = 0; i < envelopes; ++i) loadEnvelopeBlock(state, kParamList, kIdVENV, env[i]);
    if (LWTextureID texture = storedTexture(handle)) {
        loadLayerEnvelopes(texture, state);
        loadImageRefs(texture, state);
    }
    state->endBlk(state->readData);
}

void saveLayerEnvelopes(LWTextureID texture, const LWSaveState *state)
{
    beginBlock(state, kIENVRecord);
    int count = 0;
    // The count stands before the envelopes in the stream, so the layers are walked twice. Two
    // layers with three envelopes and one give a count of 4, then four blocks.
    forEachLayerEnvelope(texture, [&](LWEnvelopeID) { ++count; });
    saveRefValue(state, count);
    if (services.envelope)
        forEachLayerEnvelope(texture,
                             [&](LWEnvelopeID env) { saveEnvelopeBlock(state, kIENVData, env); });
    state->endBlk(state->writeData);
}

void loadLayerEnvelopes(LWTextureID texture, const LWLoadState *state)
{
    if (!enterBlock(state, kRecordList, kIdIENV)) return;
    // The number of blocks follows from the texture as the host's own load made it.
    loadRefValue(state);
    if (services.envelope)
        forEachLayerEnvelope(texture, [&](LWEnvelopeID env) {
            // Blocks are matched to envelopes by position alone: the first envelope met takes the
            // first block.
            loadEnvelopeBlock(state, kRecordList, kIdIENV, env);
        });
    state->endBlk(state->readData);
}

void saveImageRefs(LWTextureID texture, const LWSaveState *state)
{
    acquireLazyServices();
    beginBlock(state, kIREF);
    int count = 0;
    if (services.texture) {
        for (LWTLayerID layer = services.texture->firstLayer(texture); layer;
             layer = services.texture->nextLayer(texture, layer))
            if (layerImage(layer)) ++count;
    }
    saveRefValue(state, count);
    // A count other than 0 also proves that the texture service exists, so the second walk needs
    // no test of its own.
    if (count != 0) {
        int index = 0;
        // The index advances for layers without an image too, so it is the layer's place in the
        // texture. Three layers of which the second has no image store the count 2, then index 0
        // with its image and index 2 with its image.
        for (LWTLayerID layer = services.texture->firstLayer(texture); layer;
             layer = services.texture->nextLayer(texture, layer), ++index) {
            LWImageID image = layerImage(layer);
            if (!image) continue;
            saveRefValue(state, index);
            saveImageData(state, image);
        }
    }
    state->endBlk(state->writeData);
}

void loadImageRefs(LWTextureID texture, const LWLoadState *state)
{
    acquireLazyServices();
    if (!enterBlock(state, kRecordList, kIdIREF)) return;
    // The count only says when to stop: the walk is bounded by the texture's layers.
    int count = loadRefValue(state);
    if (count != 0 && services.texture) {
        int next = loadRefValue(state);
        int found = 0;
        int index = 0;
        // Stored indices rise, so one pass is enough. With count 2 and indices 0 and 2, layer 0
        // takes the first image and next becomes 2, layer 1 is passed over, and layer 2 takes the
        // second image and ends the walk.
        for (LWTLayerID layer = services.texture->firstLayer(texture); layer;
             layer = services.texture->nextLayer(texture, layer), ++index) {
            if (index != next) continue;
            LWImageID image = loadImageData(state);
            // A null image, when none was found or loaded, is set on the layer as well.
            services.texture->setParam(layer, kLayerImageTag, &image);
            // Stops before another index is read, since none follows the last image.
            if (++found == count) break;
            // If no further index is found, next becomes 0, which matches no later layer because
            // index has moved past it.
            next = loadRefValue(state);
        }
    }
    state->endBlk(state->readData);
}

}  // namespace velmora
