// The binary form: a block is a four-byte identifier, a two-byte length and its body;
// numbers are big-endian, a text is its characters and one zero byte.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "io/block_forms.h"

namespace hostsim {

namespace {

// Saves and loads nested blocks through two tables of plain functions, whose data pointer leads
// back to the writer or reader. Saving appends to one string: beginBlk leaves a gap for the length
// and endBlk fills it in, so the two must be paired. Loading moves one position forward through
// the data: findBlk enters a block and pushes a frame, the reads stop at that frame's end, and
// endLoadBlk pops it and goes on behind the block.
constexpr std::size_t kHeaderBytes = 6;  // identifier and 2-byte length
constexpr std::size_t kMaxBlockBytes = 0xFFFF;

// A number's bytes, most significant first.
template <class T>
void putBigEndian(std::string &out, T value)
{
    // Copying through bytes lets one template serve integers, float and double alike. On a
    // little-endian machine the short 0x0102 lies in memory as 02 01; `from` runs 1, 0, so 01 02
    // is appended.
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        int from = static_cast<int>(sizeof(T) - 1 - i);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        from = static_cast<int>(i);
#endif
        out.push_back(static_cast<char>(bytes[from]));
    }
}

template <class T>
T getBigEndian(const char *in)
{
    unsigned char bytes[sizeof(T)];
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        std::size_t to = sizeof(T) - 1 - i;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        to = i;
#endif
        bytes[to] = static_cast<unsigned char>(in[i]);
    }
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

const LWBlockIdent *inList(const LWBlockIdent *list, LWID id)
{
    // The list ends at an entry whose id is 0, so an id of 0 never matches; a null list counts as
    // empty.
    for (; list && list->id != 0; ++list)
        if (list->id == id) return list;
    return nullptr;
}

// ---- Save -------------------------------------------------------------------------

BlockWriter &writer(void *d) { return *static_cast<BlockWriter *>(d); }

void write(void *d, const char *buf, int len)
{
    if (buf && len > 0) writer(d).out.append(buf, static_cast<std::size_t>(len));
}

template <class T>
void writeNumbers(void *d, const T *vals, int n)
{
    if (!vals) return;
    for (int i = 0; i < n; ++i) putBigEndian(writer(d).out, vals[i]);
}

void writeStr(void *d, const char *str)
{
    std::string &out = writer(d).out;
    // A null text is saved as an empty one: its zero byte is still written, so readStr finds a
    // text there.
    out += str ? str : "";
    out += '\0';
}

void writeID(void *d, const LWBlockIdent *ident)
{
    if (ident) putBigEndian(writer(d).out, static_cast<std::uint32_t>(ident->id));
}

void beginBlk(void *d, const LWBlockIdent *ident, int leaf)
{
    BlockWriter &w = writer(d);
    // A refused block gets no header; admit has already entered it among the open blocks, so the
    // matching endBlk takes off that entry and not the enclosing block's.
    if (!w.admit(ident)) return;
    putBigEndian(w.out, static_cast<std::uint32_t>(ident->id));
    // Taken after the identifier and before the two placeholder bytes, so lengthAt is where the
    // length field starts. It is an offset because the string may move as it grows.
    w.open.push_back({leaf != 0, false, w.out.size(), ident->token});
    w.out.append(2, '\0');
}

void endBlk(void *d)
{
    BlockWriter &w = writer(d);
    BlockWriter::Open block;
    if (!w.close(block)) return;
    // Counts the body alone, headers of inner blocks included. With lengthAt 4 and three body
    // bytes the output is 9 long, and 9 - 6 gives 3.
    std::size_t length = w.out.size() - (block.lengthAt + 2);
    if (length > kMaxBlockBytes) {
        w.error("block \"" + block.token + "\" holds " + std::to_string(length) +
                " bytes, more than its length field can say");
        // Capped so that the field doesn't wrap: 70000 would otherwise be stored as 4464. The body
        // itself stays in the output at full length.
        length = kMaxBlockBytes;
    }
    w.out[block.lengthAt] = static_cast<char>((length >> 8) & 0xFF);
    w.out[block.lengthAt + 1] = static_cast<char>(length & 0xFF);
}

// ---- Load -------------------------------------------------------------------------

struct BinaryReader : BlockReader {
    std::size_t pos = 0;
    // The end of the current block, or of the data.
    std::size_t end() const { return frames.empty() ? data.size() : frames.back().end; }
};

BinaryReader &reader(void *d) { return *static_cast<BinaryReader *>(d); }

int read(void *d, char *buf, int len)
{
    if (!buf || len <= 0) return 0;
    BinaryReader &r = reader(d);
    std::size_t end = r.end();
    if (r.pos >= end) return -1;
    std::size_t n = std::min(static_cast<std::size_t>(len), end - r.pos);
    std::memcpy(buf, r.data.data() + r.pos, n);
    r.pos += n;
    r.noteValue();
    return static_cast<int>(n);
}

template <class T>
int readNumbers(void *d, T *vals, int n)
{
    if (!vals || n <= 0) return 0;
    BinaryReader &r = reader(d);
    std::size_t end = r.end();
    if (r.pos >= end) return -1;
    // Only whole numbers are taken. With 7 bytes left and a 4-byte type one fits, and the other 3
    // bytes stay unread; with fewer than 4 left the result is 0, while -1 means the end was
    // already reached.
    std::size_t fit = (end - r.pos) / sizeof(T);
    int count = static_cast<int>(std::min(static_cast<std::size_t>(n), fit));
    for (int i = 0; i < count; ++i) {
        vals[i] = getBigEndian<T>(r.data.data() + r.pos);
        r.pos += sizeof(T);
    }
    r.noteValue();
    return count;
}

int readStr(void *d, char *buf, int max)
{
    BinaryReader &r = reader(d);
    std::size_t end = r.end();
    if (r.pos >= end) return -1;
    // The search stops at the block's end, so a missing zero byte can't draw in the text of a
    // following block.
    const void *zero = std::memchr(r.data.data() + r.pos, '\0', end - r.pos);
    if (!zero) {
        r.pos = end;  // a text that runs out of its block is no text
        return -1;
    }
    std::size_t at = static_cast<const char *>(zero) - r.data.data();
    std::size_t length = at - r.pos;
    const char *text = r.data.data() + r.pos;
    // The position passes the zero byte before the buffer is considered, so a short or null buffer
    // still uses up the whole text. With max 4, "hello" yields "hel" and returns 3.
    r.pos = at + 1;
    r.noteText(std::string(text, length).c_str());
    if (!buf || max <= 0) return 0;
    std::size_t n = std::min(length, static_cast<std::size_t>(max - 1));
    std::memcpy(buf, text, n);
    buf[n] = '\0';
    return static_cast<int>(n);
}

LWID readID(void *d, const LWBlockIdent *list)
{
    BinaryReader &r = reader(d);
    std::size_t end = r.end();
    // The first test guards the unsigned subtraction, which would wrap if the position lay beyond
    // the end.
    if (r.pos > end || end - r.pos < 4) return 0;
    LWID id = getBigEndian<std::uint32_t>(r.data.data() + r.pos);
    r.pos += 4;
    r.noteValue();
    // An identifier that isn't in the list has still been consumed, and gives the same 0 as too
    // few bytes.
    return inList(list, id) ? id : 0;
}

LWID findBlk(void *d, const LWBlockIdent *list)
{
    BinaryReader &r = reader(d);
    if (!list || r.inLeaf()) return 0;  // a leaf holds no blocks
    std::size_t end = r.end();
    while (r.pos <= end && end - r.pos >= kHeaderBytes) {
        LWID id = getBigEndian<std::uint32_t>(r.data.data() + r.pos);
        std::size_t length = getBigEndian<std::uint16_t>(r.data.data() + r.pos + 4);
        std::size_t body = r.pos + kHeaderBytes;
        // A length beyond the enclosing block (a file cut short, say) ends with it.
        length = std::min(length, end - body);
        if (inList(list, id)) {
            // The header carries no leaf flag, so the frame is entered as a non-leaf.
            r.frames.push_back({false, body + length});
            ++r.entered;
            r.pos = body;
            return id;
        }
        ++r.passedOver;
        // Steps over the unwanted block with everything nested in it. The search only goes
        // forward, so a later call at this level can't find a block passed here.
        r.pos = body + length;
    }
    r.pos = end;
    return 0;
}

void endLoadBlk(void *d)
{
    BinaryReader &r = reader(d);
    BlockReader::Frame frame;
    // Worked out before leave, which takes the frame off.
    bool whole = !r.frames.empty() && r.pos >= r.frames.back().end;
    // Skips what was left unread, so the enclosing block continues at its next item; a stray call
    // leaves the position alone.
    if (r.leave(frame, whole)) r.pos = frame.end;
}

}  // namespace

std::unique_ptr<BlockWriter> binaryWriter()
{
    auto w = std::make_unique<BlockWriter>();
    LWSaveState &t = w->table.base;
    t.ioMode = LWIO_BINARY;
    t.write = write;
    t.writeI1 = writeNumbers<char>;
    t.writeI2 = writeNumbers<short>;
    t.writeI4 = writeNumbers<int>;
    t.writeU1 = writeNumbers<unsigned char>;
    t.writeU2 = writeNumbers<unsigned short>;
    t.writeU4 = writeNumbers<unsigned int>;
    t.writeFP = writeNumbers<float>;
    t.writeStr = writeStr;
    t.writeID = writeID;
    t.beginBlk = beginBlk;
    t.endBlk = endBlk;
    w->table.writeDP = writeNumbers<double>;
    shareSaveEntries(*w);
    return w;
}

std::unique_ptr<BlockReader> binaryReader(std::string data)
{
    // Must be made as a BinaryReader, since reader() casts the table's data pointer to that type
    // to reach pos.
    auto r = std::make_unique<BinaryReader>();
    r->data = std::move(data);
    LWLoadState &t = r->table.base;
    t.ioMode = LWIO_BINARY;
    t.read = read;
    t.readI1 = readNumbers<char>;
    t.readI2 = readNumbers<short>;
    t.readI4 = readNumbers<int>;
    t.readU1 = readNumbers<unsigned char>;
    t.readU2 = readNumbers<unsigned short>;
    t.readU4 = readNumbers<unsigned int>;
    t.readFP = readNumbers<float>;
    t.readStr = readStr;
    t.readID = readID;
    t.findBlk = findBlk;
    t.endBlk = endLoadBlk;
    r->table.readDP = readNumbers<double>;
    shareLoadEntries(*r);
    return r;
}

}  // namespace hostsim
