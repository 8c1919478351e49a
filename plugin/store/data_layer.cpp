/*
 * Writes a table of typed entries as one outer block with an inner block for each entry that has
 * data, and reads such blocks back into the memory the table points to. Name and kind stand ahead
 * of each payload, because loading uses the two to find the row that says where the payload goes
 * and how long it is. Saving and loading choose the payload format by kind in two parallel
 * switches that must agree. Each function that begins or enters a block also ends it, so the
 * caller's position in the stream stays in step.
 */
#include "store/data_layer.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "hostapi/services.h"
#include "params/anim_param.h"
#include "store/stored_blocks.h"

namespace velmora {

namespace {

// Must exceed the longest entry name and its terminator, since findRow compares whole names.
constexpr int kKeyBytes = 512;

// Each list ends with a zero row. Saving takes its first element, while loading passes the whole
// list to the search.
const LWBlockIdent kPDLB[] = {{kIdPDLB, "PluginDataLib"}, {0, nullptr}};
const LWBlockIdent kPDPR[] = {{kIdPDPR, "PluginDataParam"}, {0, nullptr}};
const LWBlockIdent kPTEX[] = {{kIdPTEX, "Texture"}, {0, nullptr}};

// The caller has already passed over rows with null data. The kind alone decides the cast, so it
// must match what data really points to. An unknown kind writes no payload, which leaves an item
// of just name and kind.
void savePayload(const LWSaveState *state, const PluginDataEntry &row)
{
    void *d = state->writeData;
    switch (row.kind) {
        case kKindPBIN:
            state->writeU1(d, static_cast<const unsigned char *>(row.data), row.count);
            break;
        case kKindPDBL:
            writeDoubles(state, static_cast<const double *>(row.data), row.count);
            break;
        case kKindPFLT:
            state->writeFP(d, static_cast<const float *>(row.data), row.count);
            break;
        case kKindPINT:
            state->writeI4(d, static_cast<const int *>(row.data), row.count);
            break;
        case kKindPSTR: {
            // The buffer need not hold its terminator within count bytes.
            const char *text = static_cast<const char *>(row.data);
            // A count of zero or less gives an empty string. With count 4 and the bytes a, b, c,
            // d, strnlen stops at 4 and the std::string copy adds the terminator that writeStr
            // needs; with a zero as the second byte only "a" is written.
            std::size_t size = row.count > 0 ? static_cast<std::size_t>(row.count) : 0;
            state->writeStr(d, std::string(text, strnlen(text, size)).c_str());
            break;
        }
        case kKindPUNT:
            state->writeU4(d, static_cast<const unsigned int *>(row.data), row.count);
            break;
        case kKindPUSR:
            if (row.save) row.save(state, row.data);
            break;
        case kKindPVEV:
            for (int i = 0; i < row.count; ++i)
                saveParam(static_cast<const NamedParam *>(row.data)[i].param, state);
            break;
        case kKindPVPR:
            // Indexing steps by the size of AnimParam, so data must point to objects of exactly
            // that class; objects of a larger derived class would be reached at wrong addresses.
            for (int i = 0; i < row.count; ++i)
                saveParam(&static_cast<const AnimParam *>(row.data)[i], state);
            break;
        case kKindPVTX:
            for (int i = 0; i < row.count; ++i)
                saveTexture(state, static_cast<const TextureHolder *>(row.data)[i].texture);
            break;
        default:
            break;
    }
}

// Uses the same cast and count for each kind as savePayload. A change to one switch belongs in the
// other too, or stored bytes would be read as another type.
void loadPayload(const LWLoadState *state, const PluginDataEntry &row)
{
    void *d = state->readData;
    switch (row.kind) {
        case kKindPBIN:
            state->readU1(d, static_cast<unsigned char *>(row.data), row.count);
            break;
        case kKindPDBL:
            readDoubles(state, static_cast<double *>(row.data), row.count);
            break;
        case kKindPFLT:
            state->readFP(d, static_cast<float *>(row.data), row.count);
            break;
        case kKindPINT:
            state->readI4(d, static_cast<int *>(row.data), row.count);
            break;
        case kKindPSTR:
            readText(state, static_cast<char *>(row.data), row.count);
            break;
        case kKindPUNT:
            state->readU4(d, static_cast<unsigned int *>(row.data), row.count);
            break;
        case kKindPUSR:
            if (row.load) row.load(state, row.data);
            break;
        case kKindPVEV:
            for (int i = 0; i < row.count; ++i)
                loadParam(static_cast<NamedParam *>(row.data)[i].param, state);
            break;
        case kKindPVPR:
            for (int i = 0; i < row.count; ++i)
                loadParam(&static_cast<AnimParam *>(row.data)[i], state);
            break;
        case kKindPVTX:
            for (int i = 0; i < row.count; ++i)
                loadTexture(state, static_cast<TextureHolder *>(row.data)[i].texture);
            break;
        default:
            break;
    }
}

// Both name and kind must match, so an item stored as doubles does not land in a row that now
// holds integers under the same name. Of two equal rows the first wins.
const PluginDataEntry *findRow(const PluginDataEntry *table, const char *key, std::uint32_t kind)
{
    for (const PluginDataEntry *row = table; row->name; ++row)
        if (row->kind == kind && std::strcmp(row->name, key) == 0) return row;
    return nullptr;
}

}  // namespace

void saveDataTable(const LWSaveState *state, const PluginDataEntry *table)
{
    // Must use the same test as the writing loop below, so that the count equals the items that
    // follow: three rows, one of them with null data, give 2.
    int count = 0;
    for (const PluginDataEntry *row = table; row->name; ++row)
        if (row->data) ++count;
    beginBlock(state, kPDLB[0]);
    writeOneI4(state, count);
    for (const PluginDataEntry *row = table; row->name; ++row) {
        if (!row->data) continue;
        beginBlock(state, kPDPR[0]);
        state->writeStr(state->writeData, row->name);
        state->writeU4(state->writeData, &row->kind, 1);
        savePayload(state, *row);
        state->endBlk(state->writeData);
    }
    state->endBlk(state->writeData);
}

void loadDataTable(const LWLoadState *state, const PluginDataEntry *table)
{
    // Without the outer block the function returns early, and the memory behind the table keeps
    // its values.
    if (!enterBlock(state, kPDLB, kIdPDLB)) return;
    int count = readOneI4(state, 0);
    // The count comes from the file: the items end where the search finds no more.
    for (int i = 0; i < count; ++i) {
        if (!enterBlock(state, kPDPR, kIdPDPR)) break;
        char key[kKeyBytes];
        if (readText(state, key, kKeyBytes) > 0) {
            std::uint32_t kind = 0;
            if (state->readU4(state->readData, &kind, 1) > 0) {
                const PluginDataEntry *row = findRow(table, key, kind);
                if (row && row->data) loadPayload(state, *row);
            }
        }
        // Closes the item with whatever of it was left unread.
        state->endBlk(state->readData);
    }
    state->endBlk(state->readData);
}

void writeDoubles(const LWSaveState *state, const double *values, int count)
{
    // The upper limit keeps count * 8 within an int, the type of the count passed to the host.
    if (count <= 0 || count > INT_MAX / 8) return;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(count) * 8);
    for (int i = 0; i < count; ++i) {
        std::uint64_t bits;
        // Copying the bits and shifting them out by value makes the byte order independent of the
        // machine: 1.0 has the bits 3FF0000000000000 in hexadecimal, so the first two bytes are 3F
        // and F0 and the other six are zero.
        std::memcpy(&bits, &values[i], sizeof bits);
        for (int b = 0; b < 8; ++b)
            bytes[static_cast<std::size_t>(i) * 8 + b] =
                static_cast<unsigned char>(bits >> (56 - 8 * b));
    }
    state->writeU1(state->writeData, bytes.data(), count * 8);
}

int readDoubles(const LWLoadState *state, double *values, int count)
{
    if (count <= 0 || count > INT_MAX / 8) return 0;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(count) * 8);
    int got = state->readU1(state->readData, bytes.data(), count * 8);
    // The division drops a value that was cut short: 20 bytes give 2 doubles, and the third keeps
    // what it held. A failed read gives 0.
    int whole = got > 0 ? got / 8 : 0;
    for (int i = 0; i < whole; ++i) {
        std::uint64_t bits = 0;
        // Each step moves the earlier bytes up by eight bits, so after eight steps the first byte
        // read is the most significant.
        for (int b = 0; b < 8; ++b) bits = (bits << 8) | bytes[static_cast<std::size_t>(i) * 8 + b];
        std::memcpy(&values[i], &bits, sizeof bits);
    }
    return whole;
}

void saveTexture(const LWSaveState *state, LWTextureID texture)
{
    beginBlock(state, kPTEX[0]);
    writeOneI4(state, kStoredFormVersion);
    // The block and its version are written even without a texture, so loading still finds one
    // block for each holder.
    if (texture && services.texture) {
        services.texture->save(texture, state);
        saveLayerEnvelopes(texture, state);
        saveImageRefs(texture, state);
    }
    state->endBlk(state->writeData);
}

void loadTexture(const LWLoadState *state, LWTextureID texture)
{
    if (!enterBlock(state, kPTEX, kIdPTEX)) return;
    if (readOneI4(state, 0) == kStoredFormVersion && texture && services.texture) {
        // The host's load comes first because the two calls after it walk the layers the texture
        // then has.
        services.texture->load(texture, state);
        loadLayerEnvelopes(texture, state);
        loadImageRefs(texture, state);
    }
    state->endBlk(state->readData);
}

}  // namespace velmora
