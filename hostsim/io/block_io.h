// The host's load and save states: block-structured input and output of its files, in
// the binary form (blocks with a four-character identifier and a byte length, numbers
// big-endian) and the text form (one block per line group under its token, values as
// text). A plug-in gets the LWLoadState / LWSaveState tables; the host's own stored
// forms use the same tables, with the double-precision slot the host appends.
#pragma once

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

class SaveState {
public:
    explicit SaveState(IoForm form);
    SaveState(const SaveState &) = delete;
    SaveState &operator=(const SaveState &) = delete;

    const LWSaveState *table() const { return &table_.base; }
    IoForm form() const { return form_; }

    // What has been written; in the text form, lines ending in '\n'.
    const std::string &data() const { return out_; }
    // What the host would refuse to write: a block too long for its length field, a
    // token with a space, a block closed that was never opened. Empty when all is well.
    const std::vector<std::string> &errors() const { return errors_; }
    int depth() const { return static_cast<int>(open_.size()); }

    // The state's own table, for the host's stored forms; null for another party's.
    static SaveState *of(const LWSaveState *state);

private:
    friend struct SaveCalls;
    // The operations behind the table. Numbers: `bytes` wide in the binary form;
    // unsigned ones as hex in the text form.
    void write(const char *buf, int len);
    template <class T> void writeNumbers(const T *vals, int n);
    void writeStr(const char *str);
    void writeID(const LWBlockIdent *ident);
    void beginBlk(const LWBlockIdent *ident, int leaf);
    void endBlk();

    struct Open {
        std::size_t lengthAt;  // binary: where the length field is
        bool leaf;
        std::string token;
    };
    // Text form: starts a value on the current leaf line, or a line of its own.
    void beginTextValues();
    void endTextValues();
    void error(const std::string &what);

    IoForm form_;
    SaveStateTable table_{};
    std::string out_;
    std::vector<Open> open_;
    std::vector<std::string> errors_;
};

class LoadState {
public:
    LoadState(IoForm form, std::string data);
    LoadState(const LoadState &) = delete;
    LoadState &operator=(const LoadState &) = delete;

    const LWLoadState *table() const { return &table_.base; }
    IoForm form() const { return form_; }
    int depth() const { return static_cast<int>(frames_.size()); }
    // endBlk calls made with no block entered; the host ignores them.
    int strayEndBlocks() const { return strayEnds_; }

    static LoadState *of(const LWLoadState *state);

private:
    friend struct LoadCalls;
    int read(char *buf, int len);
    template <class T> int readNumbers(T *vals, int n);
    int readStr(char *buf, int max);
    LWID readID(const LWBlockIdent *list);
    LWID findBlk(const LWBlockIdent *list);
    void endBlk();

    struct Frame {
        bool leaf;
        std::size_t end;  // binary: byte offset; text: line index of the closing line
    };
    // Binary: the end of the current block (or of the data).
    std::size_t binaryEnd() const;
    // Text: the line index where the current block's lines end.
    std::size_t textEnd() const;
    // Text: the unread rest of the current line when values may be read from it,
    // moving to the next line of the block when the current one is used up; null when
    // the block has no further value line.
    const std::string *valueLine();
    // Text: the next space-separated word of the current line, or empty.
    std::string nextWord();

    IoForm form_;
    LoadStateTable table_{};
    std::string data_;
    std::size_t pos_ = 0;  // binary
    std::vector<std::string> lines_;        // text, trimmed of indentation
    std::vector<std::size_t> closing_;      // text: for a "{ Token" line, its "}" line
    std::size_t line_ = 0, column_ = 0;     // text cursor
    std::vector<Frame> frames_;
    int strayEnds_ = 0;
};

}  // namespace hostsim
