// What the two forms of the load and save states share: the writer's output, open
// blocks and errors, the reader's data and entered blocks, and the checks both make.
// Each form fills the table's entries with its own functions (io/binary_io.cpp,
// io/text_io.cpp); the table's data pointer is the writer or reader itself.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "io/block_io.h"

namespace hostsim {

struct BlockWriter {
    struct Open {
        bool leaf = false;
        bool refused = false;      // written by nobody; its endBlk closes nothing
        std::size_t lengthAt = 0;  // binary: where its length field is
        std::string token;
    };

    SaveStateTable table{};
    SaveState *owner = nullptr;
    std::string out;
    std::vector<Open> open;
    std::vector<std::string> errors;

    void error(const std::string &what) { errors.push_back(what); }
    // Whether the host would write this block here; when not, the error is said and a
    // refused block entered, so that its endBlk still pairs with it.
    bool admit(const LWBlockIdent *ident);
    // Takes the innermost open block off; false when none is open (an error) or it was
    // refused, so there is nothing to close in the output.
    bool close(Open &block);
};

struct BlockReader {
    struct Frame {
        bool leaf;
        std::size_t end;         // binary: byte offset; text: line index of the closing line
        bool valueRead = false;  // anything read in it yet
        bool named = false;      // its first value read was a text: an item by name
        std::string name{};
    };
    // A named block as it was left: whether all of it had been read.
    struct Item {
        int depth;
        std::string name{};
        bool whole;
    };

    LoadStateTable table{};
    LoadState *owner = nullptr;
    std::string data;
    std::vector<Frame> frames;
    int strayEnds = 0;
    int entered = 0;     // blocks entered
    int passedOver = 0;  // blocks findBlk passed while looking for others
    std::vector<Item> items;

    virtual ~BlockReader() = default;
    bool inLeaf() const { return !frames.empty() && frames.back().leaf; }
    // Each form tells what its reads took: a value, or a text (which names the block it
    // opens).
    void noteValue()
    {
        if (!frames.empty()) frames.back().valueRead = true;
    }
    void noteText(const char *text);
    // Takes the innermost entered block off, noting whether the reader had read it all
    // (`whole`); false, counted as stray, when none is entered (the host ignores such
    // an endBlk).
    bool leave(Frame &frame, bool whole);
};

// The entries both forms share (data pointer, depth); each form's maker calls them.
void shareSaveEntries(BlockWriter &writer);
void shareLoadEntries(BlockReader &reader);

std::unique_ptr<BlockWriter> binaryWriter();
std::unique_ptr<BlockWriter> textWriter();
std::unique_ptr<BlockReader> binaryReader(std::string data);
std::unique_ptr<BlockReader> textReader(std::string data);

}  // namespace hostsim
