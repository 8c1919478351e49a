// The stored form of one animated parameter: its format version, the host's own data
// of the parameter, its envelopes, and for a textured parameter the envelopes of the
// texture's layers and the images the layers use, stored by name.
#pragma once

#include "lwsdk.h"

namespace velmora {

class AnimParam;

constexpr int kStoredFormVersion = 256;

constexpr LWID kIdVPRM = LWID_('V', 'P', 'R', 'M');
constexpr LWID kIdVENV = LWID_('V', 'E', 'N', 'V');
constexpr LWID kIdIREF = LWID_('I', 'R', 'E', 'F');
constexpr LWID kIdIVAL = LWID_('I', 'V', 'A', 'L');
constexpr LWID kIdIDAT = LWID_('I', 'D', 'A', 'T');
constexpr LWID kIdIENV = LWID_('I', 'E', 'N', 'V');

void saveParam(const AnimParam *param, const LWSaveState *state);
void loadParam(AnimParam *param, const LWLoadState *state);

void saveLayerEnvelopes(LWTextureID texture, const LWSaveState *state);
void loadLayerEnvelopes(LWTextureID texture, const LWLoadState *state);
void saveImageRefs(LWTextureID texture, const LWSaveState *state);
void loadImageRefs(LWTextureID texture, const LWLoadState *state);

}  // namespace velmora
