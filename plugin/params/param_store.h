// The stored form of one animated parameter: its format version, the host's own data
// of the parameter, its envelopes, and for a textured parameter the envelopes of the
// texture's layers and the images the layers use, stored by name.
#pragma once

#include "lwsdk.h"

namespace velmora {

class AnimParam;

constexpr int kStoredFormVersion = 256;

// Four characters, the first in the most significant byte.
constexpr LWID blockId(char a, char b, char c, char d)
{
    return (static_cast<LWID>(static_cast<unsigned char>(a)) << 24) |
           (static_cast<LWID>(static_cast<unsigned char>(b)) << 16) |
           (static_cast<LWID>(static_cast<unsigned char>(c)) << 8) |
           static_cast<LWID>(static_cast<unsigned char>(d));
}

constexpr LWID kIdVPRM = blockId('V', 'P', 'R', 'M');
constexpr LWID kIdVENV = blockId('V', 'E', 'N', 'V');
constexpr LWID kIdIREF = blockId('I', 'R', 'E', 'F');
constexpr LWID kIdIVAL = blockId('I', 'V', 'A', 'L');
constexpr LWID kIdIDAT = blockId('I', 'D', 'A', 'T');
constexpr LWID kIdIENV = blockId('I', 'E', 'N', 'V');

void saveParam(const AnimParam *param, const LWSaveState *state);
void loadParam(AnimParam *param, const LWLoadState *state);

void saveLayerEnvelopes(LWTextureID texture, const LWSaveState *state);
void loadLayerEnvelopes(LWTextureID texture, const LWLoadState *state);
void saveImageRefs(LWTextureID texture, const LWSaveState *state);
void loadImageRefs(LWTextureID texture, const LWLoadState *state);

}  // namespace velmora
