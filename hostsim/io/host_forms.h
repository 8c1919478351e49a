// The host's own stored forms of what its services keep: a parameter (value, which
// components have envelopes, its texture), an envelope (its keys with time, value,
// shape, tension, continuity and bias), a texture with every layer and its settings
// and the channels of each layer's envelope group, and a reference to an image (its
// file, named relative to the stored file's folder). Behind
// the save and load operations of "LWVParmFuncs 2", "Animation Envelopes", "Texture
// Functions 3" and "LW Image List 3". Each form is one block of its own, so it ends
// where it ends whatever follows it. The keys of envelopes and a layer's image are not
// part of the parameter and texture forms: the envelope form carries keys, the image
// list images.
#pragma once

#include "lwsdk.h"
#include "model/model.h"

namespace hostsim {

struct Envelope;
struct Image;
struct Param;
class Scene;
struct Texture;

// Each returns an error text, or null; a load that fails changes nothing of what its
// block had not reached. A gradient layer names the scene's items it reads, so the
// texture forms (and the parameter forms that hold them) take the model.
LWError saveParamForm(const Model &model, const Param &param, const LWSaveState *state);
LWError loadParamForm(const Model &model, Param &param, const LWLoadState *state);
LWError saveEnvelopeForm(const Envelope &env, const LWSaveState *state);
LWError loadEnvelopeForm(Envelope &env, const LWLoadState *state);
LWError saveTextureForm(const Model &model, const Texture &texture, const LWSaveState *state);
LWError loadTextureForm(const Model &model, Texture &texture, const LWLoadState *state);
LWError saveImageForm(const Image &image, const LWSaveState *state);
// The image the stored reference names: one of the list with that file, else the file
// loaded into the list. Null when there is no reference or the file cannot be read.
LWImageID loadImageForm(Scene &scene, const LWLoadState *state);

}  // namespace hostsim
