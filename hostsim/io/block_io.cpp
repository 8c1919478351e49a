#include "io/block_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

namespace hostsim {

namespace {

constexpr std::size_t kHeaderBytes = 6;  // identifier and 2-byte length
constexpr std::size_t kMaxBlockBytes = 0xFFFF;

bool isSpace(char c) { return c == ' ' || c == '\t'; }

// A number's bytes, most significant first.
template <class T> void putBigEndian(std::string &out, T value)
{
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

template <class T> T getBigEndian(const char *in)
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
    for (; list && list->id != 0; ++list)
        if (list->id == id) return list;
    return nullptr;
}

const LWBlockIdent *tokenInList(const LWBlockIdent *list, const std::string &token)
{
    if (token.empty()) return nullptr;
    for (; list && list->id != 0; ++list)
        if (list->token && token == list->token) return list;
    return nullptr;
}

bool opensBlock(const std::string &line) { return !line.empty() && line[0] == '{'; }
bool closesBlock(const std::string &line) { return line == "}"; }

std::string firstWord(const std::string &line, std::size_t from)
{
    while (from < line.size() && isSpace(line[from])) ++from;
    std::size_t to = from;
    while (to < line.size() && !isSpace(line[to])) ++to;
    return line.substr(from, to - from);
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A word of the text form as a number of type T; false when it is not one, or does
// not fit.
template <class T> bool parseWord(const std::string &word, T &out)
{
    if (word.empty()) return false;
    const char *begin = word.c_str();
    char *end = nullptr;
    errno = 0;
    if constexpr (std::is_floating_point<T>::value) {
        double v = std::is_same<T, float>::value ? std::strtof(begin, &end) : std::strtod(begin, &end);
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

template <class T> void formatValue(std::string &out, T v)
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

template <> void formatValue<char>(std::string &out, char v)
{
    char text[8];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(static_cast<signed char>(v)));
    out += text;
}

}  // namespace

// The tables' entries: the host calls them with the state as their first argument.
struct SaveCalls {
    static SaveState *self(void *d) { return static_cast<SaveState *>(d); }
    static void write(void *d, const char *buf, int len) { self(d)->write(buf, len); }
    template <class T> static void numbers(void *d, const T *vals, int n)
    {
        self(d)->writeNumbers(vals, n);
    }
    static void writeStr(void *d, const char *s) { self(d)->writeStr(s); }
    static void writeID(void *d, const LWBlockIdent *id) { self(d)->writeID(id); }
    static void beginBlk(void *d, const LWBlockIdent *id, int leaf) { self(d)->beginBlk(id, leaf); }
    static void endBlk(void *d) { self(d)->endBlk(); }
    static int depth(void *d) { return self(d)->depth(); }
};

struct LoadCalls {
    static LoadState *self(void *d) { return static_cast<LoadState *>(d); }
    static int read(void *d, char *buf, int len) { return self(d)->read(buf, len); }
    template <class T> static int numbers(void *d, T *vals, int n)
    {
        return self(d)->readNumbers(vals, n);
    }
    static int readStr(void *d, char *buf, int max) { return self(d)->readStr(buf, max); }
    static LWID readID(void *d, const LWBlockIdent *list) { return self(d)->readID(list); }
    static LWID findBlk(void *d, const LWBlockIdent *list) { return self(d)->findBlk(list); }
    static void endBlk(void *d) { self(d)->endBlk(); }
    static int depth(void *d) { return self(d)->depth(); }
};

// ---- Save state -----------------------------------------------------------------

SaveState::SaveState(IoForm form) : form_(form)
{
    LWSaveState &t = table_.base;
    t.ioMode = form == IoForm::Binary ? LWIO_BINARY : LWIO_ASCII;
    t.writeData = this;
    t.write = SaveCalls::write;
    t.writeI1 = SaveCalls::numbers<char>;
    t.writeI2 = SaveCalls::numbers<short>;
    t.writeI4 = SaveCalls::numbers<int>;
    t.writeU1 = SaveCalls::numbers<unsigned char>;
    t.writeU2 = SaveCalls::numbers<unsigned short>;
    t.writeU4 = SaveCalls::numbers<unsigned int>;
    t.writeFP = SaveCalls::numbers<float>;
    t.writeStr = SaveCalls::writeStr;
    t.writeID = SaveCalls::writeID;
    t.beginBlk = SaveCalls::beginBlk;
    t.endBlk = SaveCalls::endBlk;
    t.depth = SaveCalls::depth;
    table_.writeDP = SaveCalls::numbers<double>;
}

SaveState *SaveState::of(const LWSaveState *state)
{
    if (!state || state->beginBlk != SaveCalls::beginBlk) return nullptr;
    return static_cast<SaveState *>(state->writeData);
}

void SaveState::error(const std::string &what) { errors_.push_back(what); }

void SaveState::beginTextValues()
{
    if (!open_.empty() && open_.back().leaf) out_ += ' ';
    else out_.append(2 * open_.size(), ' ');
}

void SaveState::endTextValues()
{
    if (open_.empty() || !open_.back().leaf) out_ += '\n';
}

void SaveState::write(const char *buf, int len)
{
    if (!buf || len <= 0) return;
    if (form_ == IoForm::Binary) {
        out_.append(buf, static_cast<std::size_t>(len));
        return;
    }
    // The text form takes the buffer as one line of text.
    std::size_t n = strnlen(buf, static_cast<std::size_t>(len));
    std::string line(buf, n);
    for (char &c : line) {
        if (c == '\n' || c == '\r') {
            error("a line of text holds a line break");
            c = ' ';
        }
    }
    beginTextValues();
    out_ += line;
    endTextValues();
}

template <class T> void SaveState::writeNumbers(const T *vals, int n)
{
    if (!vals || n <= 0) return;
    if (form_ == IoForm::Binary) {
        for (int i = 0; i < n; ++i) putBigEndian(out_, vals[i]);
        return;
    }
    beginTextValues();
    for (int i = 0; i < n; ++i) {
        if (i > 0 && !std::is_same<T, unsigned char>::value) out_ += ' ';
        formatValue(out_, vals[i]);
    }
    endTextValues();
}

void SaveState::writeStr(const char *str)
{
    std::string s = str ? str : "";
    if (form_ == IoForm::Binary) {
        out_ += s;
        out_ += '\0';
        return;
    }
    for (char &c : s) {
        if (c == '\n' || c == '\r') {
            error("a text holds a line break");
            c = ' ';
        }
    }
    beginTextValues();
    out_ += '"';
    out_ += s;
    out_ += '"';
    endTextValues();
}

void SaveState::writeID(const LWBlockIdent *ident)
{
    if (!ident) return;
    if (form_ == IoForm::Binary) {
        putBigEndian(out_, static_cast<std::uint32_t>(ident->id));
        return;
    }
    beginTextValues();
    out_ += ident->token ? ident->token : "";
    endTextValues();
}

void SaveState::beginBlk(const LWBlockIdent *ident, int leaf)
{
    std::string token = ident && ident->token ? ident->token : "";
    bool refused = false;
    if (!ident || ident->id == 0) {
        error("a block without an identifier");
        refused = true;
    } else if (token.empty() || token.find_first_of(" \t\r\n") != std::string::npos) {
        error("block token \"" + token + "\" is empty or holds a space");
        refused = true;
    } else if (!open_.empty() && open_.back().leaf) {
        error("leaf block \"" + open_.back().token + "\" cannot hold block \"" + token + "\"");
        refused = true;
    }
    if (refused) {
        // Its endBlk closes nothing that was written.
        open_.push_back({std::string::npos, true, ""});
        return;
    }
    Open block{0, leaf != 0, token};
    if (form_ == IoForm::Binary) {
        putBigEndian(out_, static_cast<std::uint32_t>(ident->id));
        block.lengthAt = out_.size();
        out_.append(2, '\0');
    } else if (leaf) {
        out_.append(2 * open_.size(), ' ');
        out_ += token;
    } else {
        out_.append(2 * open_.size(), ' ');
        out_ += "{ " + token + "\n";
    }
    open_.push_back(block);
}

void SaveState::endBlk()
{
    if (open_.empty()) {
        error("endBlk with no block open");
        return;
    }
    Open block = open_.back();
    open_.pop_back();
    if (block.lengthAt == std::string::npos) return;  // a refused block
    if (form_ == IoForm::Binary) {
        std::size_t length = out_.size() - (block.lengthAt + 2);
        if (length > kMaxBlockBytes) {
            error("block \"" + block.token + "\" holds " + std::to_string(length) +
                  " bytes, more than its length field can say");
            length = kMaxBlockBytes;
        }
        out_[block.lengthAt] = static_cast<char>((length >> 8) & 0xFF);
        out_[block.lengthAt + 1] = static_cast<char>(length & 0xFF);
    } else if (block.leaf) {
        out_ += '\n';
    } else {
        out_.append(2 * open_.size(), ' ');
        out_ += "}\n";
    }
}

// ---- Load state -----------------------------------------------------------------

LoadState::LoadState(IoForm form, std::string data) : form_(form), data_(std::move(data))
{
    LWLoadState &t = table_.base;
    t.ioMode = form == IoForm::Binary ? LWIO_BINARY : LWIO_ASCII;
    t.readData = this;
    t.read = LoadCalls::read;
    t.readI1 = LoadCalls::numbers<char>;
    t.readI2 = LoadCalls::numbers<short>;
    t.readI4 = LoadCalls::numbers<int>;
    t.readU1 = LoadCalls::numbers<unsigned char>;
    t.readU2 = LoadCalls::numbers<unsigned short>;
    t.readU4 = LoadCalls::numbers<unsigned int>;
    t.readFP = LoadCalls::numbers<float>;
    t.readStr = LoadCalls::readStr;
    t.readID = LoadCalls::readID;
    t.findBlk = LoadCalls::findBlk;
    t.endBlk = LoadCalls::endBlk;
    t.depth = LoadCalls::depth;
    table_.readDP = LoadCalls::numbers<double>;

    if (form_ != IoForm::Text) return;
    // A line ends at a line feed, a carriage return or both, as the file was written.
    std::size_t at = 0;
    while (at < data_.size()) {
        std::size_t eol = data_.find_first_of("\r\n", at);
        if (eol == std::string::npos) eol = data_.size();
        std::size_t from = at, to = eol;
        while (from < to && isSpace(data_[from])) ++from;
        while (to > from && isSpace(data_[to - 1])) --to;
        lines_.push_back(data_.substr(from, to - from));
        at = eol + 1;
        if (eol < data_.size() && data_[eol] == '\r' && at < data_.size() && data_[at] == '\n') ++at;
    }
    // Pair every "{ Token" line with its "}"; one left open runs to the end.
    closing_.assign(lines_.size(), lines_.size());
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (opensBlock(lines_[i])) {
            open.push_back(i);
        } else if (closesBlock(lines_[i]) && !open.empty()) {
            closing_[open.back()] = i;
            open.pop_back();
        }
    }
}

LoadState *LoadState::of(const LWLoadState *state)
{
    if (!state || state->findBlk != LoadCalls::findBlk) return nullptr;
    return static_cast<LoadState *>(state->readData);
}

std::size_t LoadState::binaryEnd() const
{
    return frames_.empty() ? data_.size() : frames_.back().end;
}

std::size_t LoadState::textEnd() const
{
    return frames_.empty() ? lines_.size() : frames_.back().end;
}

const std::string *LoadState::valueLine()
{
    bool leaf = !frames_.empty() && frames_.back().leaf;
    std::size_t end = textEnd();
    while (line_ < end) {
        const std::string &line = lines_[line_];
        while (column_ < line.size() && isSpace(line[column_])) ++column_;
        if (column_ < line.size()) {
            if (column_ == 0 && (opensBlock(line) || closesBlock(line))) return nullptr;
            return &line;
        }
        if (leaf) return nullptr;  // a leaf's values are on its one line
        ++line_;
        column_ = 0;
    }
    return nullptr;
}

std::string LoadState::nextWord()
{
    const std::string &line = lines_[line_];
    std::string word = firstWord(line, column_);
    while (column_ < line.size() && isSpace(line[column_])) ++column_;
    column_ += word.size();
    return word;
}

int LoadState::read(char *buf, int len)
{
    if (!buf || len <= 0) return 0;
    if (form_ == IoForm::Binary) {
        std::size_t end = binaryEnd();
        if (pos_ >= end) return -1;
        std::size_t n = std::min(static_cast<std::size_t>(len), end - pos_);
        std::memcpy(buf, data_.data() + pos_, n);
        pos_ += n;
        return static_cast<int>(n);
    }
    bool leaf = !frames_.empty() && frames_.back().leaf;
    std::size_t end = textEnd();
    if (!leaf && line_ < end && column_ > 0 && column_ >= lines_[line_].size()) {
        ++line_;
        column_ = 0;
    }
    if (line_ >= end) return -1;
    const std::string &line = lines_[line_];
    if (column_ == 0 && (opensBlock(line) || closesBlock(line))) return -1;
    if (column_ >= line.size()) {
        if (leaf) return -1;
        ++line_;  // an empty line reads as nothing, once
        return 0;
    }
    std::size_t n = std::min(static_cast<std::size_t>(len), line.size() - column_);
    std::memcpy(buf, line.data() + column_, n);
    column_ += n;
    return static_cast<int>(n);
}

template <class T> int LoadState::readNumbers(T *vals, int n)
{
    if (!vals || n <= 0) return 0;
    if (form_ == IoForm::Binary) {
        std::size_t end = binaryEnd();
        if (pos_ >= end) return -1;
        std::size_t fit = (end - pos_) / sizeof(T);
        int count = static_cast<int>(std::min(static_cast<std::size_t>(n), fit));
        for (int i = 0; i < count; ++i) {
            vals[i] = getBigEndian<T>(data_.data() + pos_);
            pos_ += sizeof(T);
        }
        return count;
    }
    const std::string *line = valueLine();
    if (!line) return -1;
    int count = 0;
    while (count < n) {
        if constexpr (std::is_same<T, unsigned char>::value) {
            // Two hex digits each, spaces between them allowed.
            while (column_ < line->size() && isSpace((*line)[column_])) ++column_;
            if (column_ + 1 >= line->size()) break;
            int hi = hexDigit((*line)[column_]), lo = hexDigit((*line)[column_ + 1]);
            if (hi < 0 || lo < 0) break;
            vals[count++] = static_cast<unsigned char>(hi * 16 + lo);
            column_ += 2;
        } else {
            std::size_t before = column_;
            std::string word = nextWord();
            T value{};
            if (!parseWord(word, value)) {
                column_ = before;
                break;
            }
            vals[count++] = value;
        }
    }
    return count;
}

int LoadState::readStr(char *buf, int max)
{
    std::string text;
    if (form_ == IoForm::Binary) {
        std::size_t end = binaryEnd();
        if (pos_ >= end) return -1;
        const void *zero = std::memchr(data_.data() + pos_, '\0', end - pos_);
        if (!zero) {
            pos_ = end;  // a text that runs out of its block is no text
            return -1;
        }
        std::size_t at = static_cast<const char *>(zero) - data_.data();
        text = data_.substr(pos_, at - pos_);
        pos_ = at + 1;
    } else {
        const std::string *line = valueLine();
        if (!line) return -1;
        if ((*line)[column_] == '"') {
            std::size_t close = line->rfind('"');
            if (close > column_) {
                text = line->substr(column_ + 1, close - column_ - 1);
                column_ = close + 1;
            } else {
                text = line->substr(column_ + 1);
                column_ = line->size();
            }
        } else {
            text = nextWord();
        }
    }
    if (!buf || max <= 0) return 0;
    std::size_t n = std::min(text.size(), static_cast<std::size_t>(max - 1));
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
    return static_cast<int>(n);
}

LWID LoadState::readID(const LWBlockIdent *list)
{
    if (form_ == IoForm::Binary) {
        std::size_t end = binaryEnd();
        if (pos_ > end || end - pos_ < 4) return 0;
        LWID id = getBigEndian<std::uint32_t>(data_.data() + pos_);
        pos_ += 4;
        return inList(list, id) ? id : 0;
    }
    if (!valueLine()) return 0;
    const LWBlockIdent *hit = tokenInList(list, nextWord());
    return hit ? hit->id : 0;
}

LWID LoadState::findBlk(const LWBlockIdent *list)
{
    if (!list) return 0;
    if (!frames_.empty() && frames_.back().leaf) return 0;  // a leaf holds no blocks
    if (form_ == IoForm::Binary) {
        std::size_t end = binaryEnd();
        while (pos_ <= end && end - pos_ >= kHeaderBytes) {
            LWID id = getBigEndian<std::uint32_t>(data_.data() + pos_);
            std::size_t length = getBigEndian<std::uint16_t>(data_.data() + pos_ + 4);
            std::size_t body = pos_ + kHeaderBytes;
            // A length beyond the enclosing block (a file cut short, say) ends with it.
            length = std::min(length, end - body);
            if (inList(list, id)) {
                frames_.push_back({false, body + length});
                pos_ = body;
                return id;
            }
            pos_ = body + length;
        }
        pos_ = end;
        return 0;
    }
    std::size_t end = textEnd();
    std::size_t k = line_;
    if (column_ > 0) ++k;  // the unread rest of a line is passed over
    while (k < end) {
        const std::string &line = lines_[k];
        if (opensBlock(line)) {
            std::size_t close = std::min(closing_[k], end);
            const LWBlockIdent *hit = tokenInList(list, firstWord(line, 1));
            if (hit) {
                frames_.push_back({false, close});
                line_ = k + 1;
                column_ = 0;
                return hit->id;
            }
            k = close + 1;
            continue;
        }
        if (!closesBlock(line)) {
            std::string word = firstWord(line, 0);
            const LWBlockIdent *hit = tokenInList(list, word);
            if (hit) {
                frames_.push_back({true, k + 1});
                line_ = k;
                column_ = word.size();
                return hit->id;
            }
        }
        ++k;
    }
    line_ = end;
    column_ = 0;
    return 0;
}

void LoadState::endBlk()
{
    if (frames_.empty()) {
        ++strayEnds_;
        return;
    }
    Frame frame = frames_.back();
    frames_.pop_back();
    if (form_ == IoForm::Binary) {
        pos_ = frame.end;
    } else {
        // Past a leaf's line, or past the non-leaf block's "}".
        line_ = std::min(frame.leaf ? frame.end : frame.end + 1, lines_.size());
        column_ = 0;
    }
}

}  // namespace hostsim
