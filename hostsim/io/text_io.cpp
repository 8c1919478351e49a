// The text form: a block is "{ Token" and its lines up to "}", a leaf block its token
// and values on one line; numbers as text (unsigned ones in hex, bytes as two hex
// digits), a text in quotes. Lines are indented two spaces a level.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "io/block_forms.h"

namespace hostsim {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t'; }
bool opensBlock(const std::string &line) { return !line.empty() && line[0] == '{'; }
bool closesBlock(const std::string &line) { return line == "}"; }

std::string firstWord(const std::string &line, std::size_t from)
{
    while (from < line.size() && isSpace(line[from])) ++from;
    std::size_t to = from;
    while (to < line.size() && !isSpace(line[to])) ++to;
    return line.substr(from, to - from);
}

const LWBlockIdent *tokenInList(const LWBlockIdent *list, const std::string &token)
{
    if (token.empty()) return nullptr;
    for (; list && list->id != 0; ++list)
        if (list->token && token == list->token) return list;
    return nullptr;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A word as a number of type T; false when it is not one, or does not fit.
template <class T>
bool parseWord(const std::string &word, T &out)
{
    if (word.empty()) return false;
    const char *begin = word.c_str();
    char *end = nullptr;
    errno = 0;
    if constexpr (std::is_floating_point<T>::value) {
        double v =
            std::is_same<T, float>::value ? std::strtof(begin, &end) : std::strtod(begin, &end);
        if (end != begin + word.size()) return false;
        out = static_cast<T>(v);
        return true;
    } else if constexpr (std::is_signed<T>::value || std::is_same<T, char>::value) {
        long long v = std::strtoll(begin, &end, 10);
        if (end != begin + word.size() || errno == ERANGE) return false;
        using S = typename std::conditional<std::is_same<T, char>::value, signed char, T>::type;
        if (v < std::numeric_limits<S>::min() || v > std::numeric_limits<S>::max()) return false;
        out = static_cast<T>(static_cast<S>(v));
        return true;
    } else {
        if (word[0] == '-' || word[0] == '+') return false;
        unsigned long long v = std::strtoull(begin, &end, 16);
        if (end != begin + word.size() || errno == ERANGE) return false;
        if (v > std::numeric_limits<T>::max()) return false;
        out = static_cast<T>(v);
        return true;
    }
}

template <class T>
void formatValue(std::string &out, T v)
{
    char text[40];
    if constexpr (std::is_floating_point<T>::value) {
        // The shortest of the usual precisions that reads back to the same value.
        constexpr int shortest = std::is_same<T, float>::value ? 6 : 15;
        constexpr int exact = std::is_same<T, float>::value ? 9 : 17;
        for (int digits = shortest; digits <= exact; ++digits) {
            std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(v));
            T back = std::is_same<T, float>::value ? static_cast<T>(std::strtof(text, nullptr))
                                                   : static_cast<T>(std::strtod(text, nullptr));
            if (back == v || v != v) break;
        }
    } else if constexpr (std::is_same<T, unsigned char>::value) {
        std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(v));
    } else if constexpr (std::is_unsigned<T>::value && !std::is_same<T, char>::value) {
        std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(v));
    } else {
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v));
    }
    out += text;
}

template <>
void formatValue<char>(std::string &out, char v)
{
    char text[8];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(static_cast<signed char>(v)));
    out += text;
}

// ---- Save -------------------------------------------------------------------------

BlockWriter &writer(void *d) { return *static_cast<BlockWriter *>(d); }

// A value goes on the current leaf's line, or on a line of its own.
void beginValues(BlockWriter &w)
{
    if (!w.open.empty() && w.open.back().leaf)
        w.out += ' ';
    else
        w.out.append(2 * w.open.size(), ' ');
}

void endValues(BlockWriter &w)
{
    if (w.open.empty() || !w.open.back().leaf) w.out += '\n';
}

// A text never holds a line break: each is said and written as a space.
std::string oneLine(BlockWriter &w, std::string text, const char *what)
{
    for (char &c : text) {
        if (c == '\n' || c == '\r') {
            w.error(std::string(what) + " holds a line break");
            c = ' ';
        }
    }
    return text;
}

// The buffer is one line of text.
void write(void *d, const char *buf, int len)
{
    if (!buf || len <= 0) return;
    BlockWriter &w = writer(d);
    std::string line =
        oneLine(w, std::string(buf, strnlen(buf, static_cast<std::size_t>(len))), "a line of text");
    beginValues(w);
    w.out += line;
    endValues(w);
}

template <class T>
void writeNumbers(void *d, const T *vals, int n)
{
    if (!vals || n <= 0) return;
    BlockWriter &w = writer(d);
    beginValues(w);
    for (int i = 0; i < n; ++i) {
        if (i > 0 && !std::is_same<T, unsigned char>::value) w.out += ' ';
        formatValue(w.out, vals[i]);
    }
    endValues(w);
}

void writeStr(void *d, const char *str)
{
    BlockWriter &w = writer(d);
    std::string s = oneLine(w, str ? str : "", "a text");
    beginValues(w);
    w.out += '"' + s + '"';
    endValues(w);
}

void writeID(void *d, const LWBlockIdent *ident)
{
    if (!ident) return;
    BlockWriter &w = writer(d);
    beginValues(w);
    w.out += ident->token ? ident->token : "";
    endValues(w);
}

void beginBlk(void *d, const LWBlockIdent *ident, int leaf)
{
    BlockWriter &w = writer(d);
    if (!w.admit(ident)) return;
    std::string token = ident->token;
    w.out.append(2 * w.open.size(), ' ');
    w.out += leaf ? token : "{ " + token + "\n";
    w.open.push_back({leaf != 0, false, 0, token});
}

void endBlk(void *d)
{
    BlockWriter &w = writer(d);
    BlockWriter::Open block;
    if (!w.close(block)) return;
    if (!block.leaf) w.out.append(2 * w.open.size(), ' ') += '}';
    w.out += '\n';
}

// ---- Load -------------------------------------------------------------------------

struct TextReader : BlockReader {
    std::vector<std::string> lines;    // trimmed of indentation
    std::vector<std::size_t> closing;  // for a "{ Token" line, its "}" line
    std::size_t line = 0, column = 0;  // the cursor

    // The line index where the current block's lines end.
    std::size_t end() const { return frames.empty() ? lines.size() : frames.back().end; }

    // The unread rest of the current line when values may be read from it, moving to
    // the next line of the block when the current one is used up; null when the block
    // has no further value line.
    const std::string *valueLine()
    {
        bool leaf = inLeaf();
        std::size_t last = end();
        while (line < last) {
            const std::string &text = lines[line];
            while (column < text.size() && isSpace(text[column])) ++column;
            if (column < text.size()) {
                if (column == 0 && (opensBlock(text) || closesBlock(text))) return nullptr;
                return &text;
            }
            if (leaf) return nullptr;  // a leaf's values are on its one line
            ++line;
            column = 0;
        }
        return nullptr;
    }

    // Whether nothing but spaces is left unread in the current block.
    bool readToEnd() const
    {
        for (std::size_t k = line; k < end(); ++k)
            for (std::size_t c = k == line ? column : 0; c < lines[k].size(); ++c)
                if (!isSpace(lines[k][c])) return false;
        return true;
    }

    // The next space-separated word of the current line, or empty.
    std::string nextWord()
    {
        const std::string &text = lines[line];
        std::string word = firstWord(text, column);
        while (column < text.size() && isSpace(text[column])) ++column;
        column += word.size();
        return word;
    }
};

TextReader &reader(void *d) { return *static_cast<TextReader *>(d); }

int read(void *d, char *buf, int len)
{
    if (!buf || len <= 0) return 0;
    TextReader &r = reader(d);
    bool leaf = r.inLeaf();
    std::size_t end = r.end();
    if (!leaf && r.line < end && r.column > 0 && r.column >= r.lines[r.line].size()) {
        ++r.line;
        r.column = 0;
    }
    if (r.line >= end) return -1;
    const std::string &line = r.lines[r.line];
    if (r.column == 0 && (opensBlock(line) || closesBlock(line))) return -1;
    if (r.column >= line.size()) {
        if (leaf) return -1;
        ++r.line;  // an empty line reads as nothing, once
        return 0;
    }
    std::size_t n = std::min(static_cast<std::size_t>(len), line.size() - r.column);
    std::memcpy(buf, line.data() + r.column, n);
    r.column += n;
    r.noteValue();
    return static_cast<int>(n);
}

template <class T>
int readNumbers(void *d, T *vals, int n)
{
    if (!vals || n <= 0) return 0;
    TextReader &r = reader(d);
    const std::string *line = r.valueLine();
    if (!line) return -1;
    int count = 0;
    while (count < n) {
        if constexpr (std::is_same<T, unsigned char>::value) {
            // Two hex digits each, spaces between them allowed.
            while (r.column < line->size() && isSpace((*line)[r.column])) ++r.column;
            if (r.column + 1 >= line->size()) break;
            int hi = hexDigit((*line)[r.column]), lo = hexDigit((*line)[r.column + 1]);
            if (hi < 0 || lo < 0) break;
            vals[count++] = static_cast<unsigned char>(hi * 16 + lo);
            r.column += 2;
        } else {
            std::size_t before = r.column;
            T value{};
            if (!parseWord(r.nextWord(), value)) {
                r.column = before;
                break;
            }
            vals[count++] = value;
        }
    }
    r.noteValue();
    return count;
}

// A quoted text runs to the line's last quote (or its end); an unquoted one is a word.
int readStr(void *d, char *buf, int max)
{
    TextReader &r = reader(d);
    const std::string *line = r.valueLine();
    if (!line) return -1;
    std::string text;
    if ((*line)[r.column] == '"') {
        std::size_t close = line->rfind('"');
        if (close > r.column) {
            text = line->substr(r.column + 1, close - r.column - 1);
            r.column = close + 1;
        } else {
            text = line->substr(r.column + 1);
            r.column = line->size();
        }
    } else {
        text = r.nextWord();
    }
    r.noteText(text.c_str());
    if (!buf || max <= 0) return 0;
    std::size_t n = std::min(text.size(), static_cast<std::size_t>(max - 1));
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
    return static_cast<int>(n);
}

LWID readID(void *d, const LWBlockIdent *list)
{
    TextReader &r = reader(d);
    if (!r.valueLine()) return 0;
    r.noteValue();
    const LWBlockIdent *hit = tokenInList(list, r.nextWord());
    return hit ? hit->id : 0;
}

LWID findBlk(void *d, const LWBlockIdent *list)
{
    TextReader &r = reader(d);
    if (!list || r.inLeaf()) return 0;  // a leaf holds no blocks
    std::size_t end = r.end();
    std::size_t k = r.line;
    if (r.column > 0) ++k;  // the unread rest of a line is passed over
    while (k < end) {
        const std::string &line = r.lines[k];
        if (opensBlock(line)) {
            std::size_t close = std::min(r.closing[k], end);
            const LWBlockIdent *hit = tokenInList(list, firstWord(line, 1));
            if (hit) {
                r.frames.push_back({false, close});
                ++r.entered;
                r.line = k + 1;
                r.column = 0;
                return hit->id;
            }
            ++r.passedOver;
            k = close + 1;
            continue;
        }
        if (!closesBlock(line)) {
            std::string word = firstWord(line, 0);
            const LWBlockIdent *hit = tokenInList(list, word);
            if (hit) {
                r.frames.push_back({true, k + 1});
                ++r.entered;
                r.line = k;
                r.column = word.size();
                return hit->id;
            }
        }
        ++k;
    }
    r.line = end;
    r.column = 0;
    return 0;
}

// Past a leaf's line, or past the non-leaf block's "}".
void endLoadBlk(void *d)
{
    TextReader &r = reader(d);
    BlockReader::Frame frame;
    bool whole = !r.frames.empty() && r.readToEnd();
    if (!r.leave(frame, whole)) return;
    r.line = std::min(frame.leaf ? frame.end : frame.end + 1, r.lines.size());
    r.column = 0;
}

// A line ends at a line feed, a carriage return or both, as the file was written; each
// "{ Token" line is paired with its "}", and one left open runs to the end.
void splitLines(TextReader &r)
{
    const std::string &data = r.data;
    std::size_t at = 0;
    while (at < data.size()) {
        std::size_t eol = data.find_first_of("\r\n", at);
        if (eol == std::string::npos) eol = data.size();
        std::size_t from = at, to = eol;
        while (from < to && isSpace(data[from])) ++from;
        while (to > from && isSpace(data[to - 1])) --to;
        r.lines.push_back(data.substr(from, to - from));
        at = eol + 1;
        if (eol < data.size() && data[eol] == '\r' && at < data.size() && data[at] == '\n') ++at;
    }
    r.closing.assign(r.lines.size(), r.lines.size());
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < r.lines.size(); ++i) {
        if (opensBlock(r.lines[i])) {
            open.push_back(i);
        } else if (closesBlock(r.lines[i]) && !open.empty()) {
            r.closing[open.back()] = i;
            open.pop_back();
        }
    }
}

}  // namespace

std::unique_ptr<BlockWriter> textWriter()
{
    auto w = std::make_unique<BlockWriter>();
    LWSaveState &t = w->table.base;
    t.ioMode = LWIO_ASCII;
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

std::unique_ptr<BlockReader> textReader(std::string data)
{
    auto r = std::make_unique<TextReader>();
    r->data = std::move(data);
    splitLines(*r);
    LWLoadState &t = r->table.base;
    t.ioMode = LWIO_ASCII;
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
