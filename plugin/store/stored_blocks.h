// Small steps every stored form of the plug-in takes through the host's load and save
// states.
#pragma once

#include "lwsdk.h"

namespace velmora {

// Every block the plug-in writes holds blocks or values of its own: none is a leaf.
inline void beginBlock(const LWSaveState *state, const LWBlockIdent &block)
{
    state->beginBlk(state->writeData, &block, 0);
}

// Enters the next block of `list` in the current block and reports whether it is
// `want`. A block of the list that is not `want` has been entered too and is closed
// again here; when the search finds nothing, nothing was entered and nothing is
// closed, since the host's endBlk would close the enclosing block instead.
inline bool enterBlock(const LWLoadState *state, const LWBlockIdent *list, LWID want)
{
    LWID found = state->findBlk(state->readData, list);
    if (found != 0 && found == want) return true;
    if (found != 0) state->endBlk(state->readData);
    return false;
}

inline void writeOneI4(const LWSaveState *state, int value)
{
    state->writeI4(state->writeData, &value, 1);
}

// One integer, or `preset` when none could be read; `count` gets what the host reports.
inline int readOneI4(const LWLoadState *state, int preset, int *count = nullptr)
{
    int value = preset;
    int n = state->readI4(state->readData, &value, 1);
    if (count) *count = n;
    return n == 1 ? value : preset;
}

// A text into a buffer of `size` bytes, cut to fit and always terminated, whatever
// the host did with the bound it was given.
inline int readText(const LWLoadState *state, char *buf, int size)
{
    if (size <= 0) return 0;
    buf[0] = '\0';
    int n = state->readStr(state->readData, buf, size);
    buf[size - 1] = '\0';
    return n;
}

inline bool equalIgnoringCase(const char *a, const char *b)
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (; *a && *b; ++a, ++b)
        if (lower(*a) != lower(*b)) return false;
    return *a == *b;
}

}  // namespace velmora
