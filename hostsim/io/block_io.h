// The host's load and save states: block-structured input and output of its files, in
// the binary form (blocks with a four-character identifier and a byte length, numbers
// big-endian) and the text form (one block per line group under its token, values as
// text). A plug-in gets the LWLoadState / LWSaveState tables; the host's own stored
// forms use the same tables, with the double-precision slot the host appends. Each
// form has its own writer and reader behind the table (io/binary_io.cpp,
// io/text_io.cpp); the state picks one when it is made.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "lwsdk.h"

namespace hostsim {

enum class IoForm { Binary, Text };

// The save state's table as the host lays it out, with the appended slot 15.
struct SaveStateTable {
    LWSaveState base;
    void (*writeDP)(void *writeData, const double *vals, int n);
};

// The load state's table, with the appended slot 15. Every read* returns the number
// of elements read, fewer when the block or the line holds fewer, and -1 when nothing
// at all is left to read in the current block.
struct LoadStateTable {
    LWLoadState base;
    int (*readDP)(void *readData, double *vals, int n);
};

struct BlockWriter;
struct BlockReader;

// What a load made of its data, as the host sees it: the items by name (blocks whose
// first value is a text, as a plug-in's table of settings is stored) of the outermost
// level that has any, each read to its end or left with some of it unread (skipped);
// blocks passed over unentered while the reader looked for others (unknown to it); and
// how many blocks it entered at all (none: it took nothing of the data for its own).
struct LoadTally {
    int itemsRead = 0;
    int itemsSkipped = 0;
    std::vector<std::string> skipped;  // the skipped items' names
    int blocksUnknown = 0;
    int blocksEntered = 0;
};

class SaveState {
public:
    // `folder` is where the file goes: the files it refers to are written relative to
    // it (empty: as they are named).
    explicit SaveState(IoForm form, std::string folder = {});
    ~SaveState();
    SaveState(const SaveState &) = delete;
    SaveState &operator=(const SaveState &) = delete;

    const LWSaveState *table() const;
    const std::string &folder() const { return folder_; }

    // What has been written; in the text form, lines ending in '\n'.
    const std::string &data() const;
    // What the host would refuse to write: a block too long for its length field, a
    // token with a space, a block closed that was never opened. Empty when all is well.
    const std::vector<std::string> &errors() const;
    int depth() const;

    // The state's own table, for the host's stored forms; null for another party's.
    static SaveState *of(const LWSaveState *state);

private:
    std::string folder_;
    std::unique_ptr<BlockWriter> writer_;
};

class LoadState {
public:
    // `folder` is where the data was read from: the files it names relative to it are
    // found there (empty: the current folder).
    LoadState(IoForm form, std::string data, std::string folder = {});
    ~LoadState();
    LoadState(const LoadState &) = delete;
    LoadState &operator=(const LoadState &) = delete;

    const LWLoadState *table() const;
    const std::string &folder() const { return folder_; }
    int depth() const;
    // endBlk calls made with no block entered; the host ignores them.
    int strayEndBlocks() const;
    LoadTally tally() const;
    // What the host met while serving the load that the reader was not told, such as
    // an image reference whose file cannot be read.
    std::vector<std::string> &notes() { return notes_; }

    static LoadState *of(const LWLoadState *state);

private:
    std::string folder_;
    std::unique_ptr<BlockReader> reader_;
    std::vector<std::string> notes_;
};

}  // namespace hostsim
