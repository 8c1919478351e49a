/*
 * Holds the bookkeeping that the binary and text forms have in common, and the two state classes
 * that own a writer or reader. A block being written sits on the writer's open stack, one being
 * read on the reader's frames stack; the size of each is the depth a plug-in is told. The table
 * handed out carries a pointer to its writer or reader, whose owner leads back to the state.
 */
#include "io/block_io.h"

#include <utility>

#include "io/block_forms.h"

namespace hostsim {

namespace {

int saveDepth(void *d) { return static_cast<int>(static_cast<BlockWriter *>(d)->open.size()); }
int loadDepth(void *d) { return static_cast<int>(static_cast<BlockReader *>(d)->frames.size()); }

}  // namespace

// ---- What both forms share --------------------------------------------------------

bool BlockWriter::admit(const LWBlockIdent *ident)
{
    std::string token = ident && ident->token ? ident->token : "";
    bool refused = true;
    if (!ident || ident->id == 0)
        error("a block without an identifier");
    else if (token.empty() || token.find_first_of(" \t\r\n") != std::string::npos)
        error("block token \"" + token + "\" is empty or holds a space");
    else if (!open.empty() && open.back().leaf)
        error("leaf block \"" + open.back().token + "\" cannot hold block \"" + token + "\"");
    else
        refused = false;
    // A refused block still goes on the stack, marked refused and leaf, so its endBlk takes this
    // entry off and not the parent's, and blocks begun inside it are refused too. An admitted one
    // is not pushed here.
    if (refused) open.push_back({true, true, 0, ""});
    return !refused;
}

bool BlockWriter::close(Open &block)
{
    if (open.empty()) {
        error("endBlk with no block open");
        return false;
    }
    block = open.back();
    open.pop_back();
    return !block.refused;
}

void BlockReader::noteText(const char *text)
{
    if (frames.empty()) return;
    Frame &f = frames.back();
    // Only a block's first value can name it: once valueRead is set, later texts change nothing.
    if (!f.valueRead) {
        f.named = true;
        f.name = text ? text : "";
    }
    f.valueRead = true;
}

bool BlockReader::leave(Frame &frame, bool whole)
{
    if (frames.empty()) {
        ++strayEnds;
        return false;
    }
    frame = frames.back();
    // Taken before the pop, so an outermost block has depth 1; a block without a name leaves no
    // item.
    if (frame.named) items.push_back({static_cast<int>(frames.size()), frame.name, whole});
    frames.pop_back();
    return true;
}

void shareSaveEntries(BlockWriter &writer)
{
    writer.table.base.writeData = &writer;
    writer.table.base.depth = saveDepth;
}

void shareLoadEntries(BlockReader &reader)
{
    reader.table.base.readData = &reader;
    reader.table.base.depth = loadDepth;
}

// ---- The states -------------------------------------------------------------------

SaveState::SaveState(IoForm form, std::string folder)
    : folder_(std::move(folder)), writer_(form == IoForm::Binary ? binaryWriter() : textWriter())
{
    writer_->owner = this;
}

SaveState::~SaveState() = default;

const LWSaveState *SaveState::table() const { return &writer_->table.base; }
const std::string &SaveState::data() const { return writer_->out; }
const std::vector<std::string> &SaveState::errors() const { return writer_->errors; }
int SaveState::depth() const { return static_cast<int>(writer_->open.size()); }

SaveState *SaveState::of(const LWSaveState *state)
{
    // The depth entry serves as the mark of the host's own tables: writeData may be cast only once
    // it matches.
    if (!state || state->depth != saveDepth) return nullptr;
    return static_cast<BlockWriter *>(state->writeData)->owner;
}

LoadState::LoadState(IoForm form, std::string data, std::string folder)
    : folder_(std::move(folder)),
      reader_(form == IoForm::Binary ? binaryReader(std::move(data)) : textReader(std::move(data)))
{
    reader_->owner = this;
}

LoadState::~LoadState() = default;

const LWLoadState *LoadState::table() const { return &reader_->table.base; }
int LoadState::depth() const { return static_cast<int>(reader_->frames.size()); }
int LoadState::strayEndBlocks() const { return reader_->strayEnds; }

LoadTally LoadState::tally() const
{
    LoadTally t;
    t.blocksEntered = reader_->entered;
    t.blocksUnknown = reader_->passedOver;
    int depth = 0;
    // Finds the smallest depth among the items, 0 meaning none seen yet. With items at depths 2, 3
    // and 3, only the one at 2 is tallied.
    for (const auto &item : reader_->items)
        if (depth == 0 || item.depth < depth) depth = item.depth;
    for (const auto &item : reader_->items) {
        if (item.depth != depth) continue;
        if (item.whole) {
            ++t.itemsRead;
        } else {
            ++t.itemsSkipped;
            t.skipped.push_back(item.name);
        }
    }
    return t;
}

LoadState *LoadState::of(const LWLoadState *state)
{
    if (!state || state->depth != loadDepth) return nullptr;
    return static_cast<BlockReader *>(state->readData)->owner;
}

}  // namespace hostsim
