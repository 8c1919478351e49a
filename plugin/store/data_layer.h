// The plug-in data layer: a record described as a table of named, typed entries is
// written as one named item per entry, and read back item by item by name and kind,
// in any order, skipping items no entry matches.
#pragma once

#include <cstdint>

#include "lwsdk.h"
#include "store/param_store.h"

namespace velmora {

class AnimParam;

constexpr LWID kIdPDLB = LWID_('P', 'D', 'L', 'B');
constexpr LWID kIdPDPR = LWID_('P', 'D', 'P', 'R');
constexpr LWID kIdPTEX = LWID_('P', 'T', 'E', 'X');

// Kinds of entry, and what an entry's data points to.
constexpr std::uint32_t kKindPBIN = LWID_('P', 'B', 'I', 'N');  // count bytes
constexpr std::uint32_t kKindPDBL = LWID_('P', 'D', 'B', 'L');  // count doubles
constexpr std::uint32_t kKindPFLT = LWID_('P', 'F', 'L', 'T');  // count 32-bit floats
constexpr std::uint32_t kKindPINT = LWID_('P', 'I', 'N', 'T');  // count 32-bit integers
constexpr std::uint32_t kKindPSTR = LWID_('P', 'S', 'T', 'R');  // a text buffer of count bytes
constexpr std::uint32_t kKindPUNT = LWID_('P', 'U', 'N', 'T');  // count unsigned 32-bit integers
constexpr std::uint32_t kKindPUSR = LWID_('P', 'U', 'S', 'R');  // the caller's, through callbacks
constexpr std::uint32_t kKindPVEV = LWID_('P', 'V', 'E', 'V');  // count NamedParam pairs
constexpr std::uint32_t kKindPVPR = LWID_('P', 'V', 'P', 'R');  // count consecutive AnimParams
constexpr std::uint32_t kKindPVTX = LWID_('P', 'V', 'T', 'X');  // count TextureHolders

// One row of a table; a row whose name is null ends the table. A row whose data is
// null is neither written nor read. The count is never stored: the reading table's
// applies.
struct PluginDataEntry {
    const char *name;
    std::uint32_t kind;
    void *data;
    int count;
    void (*save)(const LWSaveState *state, void *data);
    void (*load)(const LWLoadState *state, void *data);
};

// The element of a PVEV entry: the parameter is the second member.
struct NamedParam {
    const char *name;
    AnimParam *param;
};

// The element of a PVTX entry: the texture is the second member.
struct TextureHolder {
    const char *name;
    LWTextureID texture;
};

void saveDataTable(const LWSaveState *state, const PluginDataEntry *table);
void loadDataTable(const LWLoadState *state, const PluginDataEntry *table);

// Doubles as their eight IEEE-754 bytes each, most significant first, in one U1 call.
// readDoubles returns the number of whole doubles read; the ones not read whole keep
// their values.
void writeDoubles(const LWSaveState *state, const double *values, int count);
int readDoubles(const LWLoadState *state, double *values, int count);

// A texture on its own: its version, the host's stored form of it, and the records of
// its layers' envelopes and images.
void saveTexture(const LWSaveState *state, LWTextureID texture);
void loadTexture(const LWLoadState *state, LWTextureID texture);

}  // namespace velmora
