// The object reader's view of a file: windows of its bytes, one chunk each, and the walk
// over a window's chunks. One walk serves every generation of the format: an LWO2 or
// LWOB sub-chunk has a 2-byte length, an LWO3 one 4 bytes, and an LWO3 container is a
// FORM whose first child, named by four blanks, holds what LWO2 writes inline before
// the sub-chunks. The walk hands such a FORM on as the chunk its type names, its
// leading data first, so one handler reads both generations.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "io/lwo_file.h"

namespace hostsim::lwo {

inline std::string hexOffset(std::size_t at)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%zX", at);
    return buf;
}

inline std::string quoted(const std::string &s) { return "\"" + s + "\""; }

inline std::string nested(const std::string &where, const std::string &inner)
{
    return where.empty() ? inner : where + " " + inner;
}

constexpr Id kBlankId = id4("    ");
// How deep chunks nest: an LWO3 node's texture block lies some 15 deep; a hostile file
// nests further only to exhaust the stack.
constexpr int kDepth = 48;

// A window of the file: one chunk's or sub-chunk's data. Every read stays inside it and
// a read past its end fails naming where it was.
class In {
public:
    In(const std::string &bytes, const std::string &file, std::size_t pos, std::size_t end,
       std::string where)
        : pos(pos),
          end(end),
          where(std::move(where)),
          b_(reinterpret_cast<const unsigned char *>(bytes.data())),
          bytes_(bytes),
          file_(file)
    {
    }
    std::size_t pos, end;
    std::string where;  // the chunk path, e.g. SURF "Hull" BLOK
    bool lwo3 = false;  // 4-byte sub-chunk lengths, containers as FORMs
    int depth = 0;      // chunks around this one
    // An LWO3 container: this window is its leading data, its children lie here.
    bool form = false;
    std::size_t childPos = 0, childEnd = 0;

    bool done() const { return pos >= end; }
    std::size_t left() const { return end - pos; }

    [[noreturn]] void fail(std::size_t at, const std::string &what) const
    {
        throw FileError(file_ + ": offset " + hexOffset(at) + ": " +
                        (where.empty() ? "" : where + ": ") + what);
    }
    void need(std::size_t n, const char *what) const
    {
        if (left() < n) fail(pos, std::string(what) + " runs past the end of its chunk");
    }

    std::uint8_t u1()
    {
        need(1, "a number");
        return b_[pos++];
    }
    std::uint16_t u2()
    {
        need(2, "a number");
        std::uint16_t v = static_cast<std::uint16_t>((b_[pos] << 8) | b_[pos + 1]);
        pos += 2;
        return v;
    }
    std::uint32_t u4()
    {
        need(4, "a number");
        std::uint32_t v = (std::uint32_t(b_[pos]) << 24) | (std::uint32_t(b_[pos + 1]) << 16) |
                          (std::uint32_t(b_[pos + 2]) << 8) | b_[pos + 3];
        pos += 4;
        return v;
    }
    Id id() { return u4(); }
    float f4()
    {
        std::size_t at = pos;
        std::uint32_t bits = u4();
        float f;
        std::memcpy(&f, &bits, 4);
        if (!std::isfinite(f)) fail(at, "a number is not finite");
        return f;
    }
    double f8()
    {
        std::size_t at = pos;
        std::uint64_t bits = std::uint64_t(u4()) << 32;
        bits |= u4();
        double d;
        std::memcpy(&d, &bits, 8);
        if (!std::isfinite(d)) fail(at, "a number is not finite");
        return d;
    }
    // An index: two bytes below 0xFF00, else four with the top byte 0xFF.
    std::uint32_t vx()
    {
        need(2, "an index");
        if (b_[pos] != 0xFF) return u2();
        need(4, "an index");
        return u4() & 0x00FFFFFFu;
    }
    std::string s0()
    {
        std::size_t at = pos;
        const void *zero = std::memchr(b_ + pos, 0, left());
        if (!zero) fail(at, "a name has no end within its chunk");
        std::size_t n = static_cast<const unsigned char *>(zero) - (b_ + pos);
        if (n + 1 > Limits::kStringBytes)
            fail(at,
                 "a name is longer than " + std::to_string(Limits::kStringBytes - 1) + " bytes");
        std::string s(reinterpret_cast<const char *>(b_ + pos), n);
        pos += n + 1;
        if ((n + 1) % 2 && pos < end) ++pos;  // the pad that makes an S0 even
        return s;
    }
    // What is left, as an LWO2 file holds it: an LWO3 container's children are written
    // with 2-byte lengths and their leading data inline, so that a chunk kept as bytes
    // writes back into an LWO2 file. Fails when that does not fit a sub-chunk.
    std::string rest();
    // What is left as the file holds it: an LWO3 container's leading data and children.
    std::string asRead()
    {
        std::size_t last = form ? childEnd : end;
        std::string s = bytes_.substr(pos, last - pos);
        pos = end;
        return s;
    }
    In window(std::size_t len, std::string inner) const
    {
        In w(bytes_, file_, pos, pos + len, std::move(inner));
        w.lwo3 = lwo3;
        w.depth = depth + 1;
        if (w.depth > kDepth) fail(pos, "chunks nested deeper than " + std::to_string(kDepth));
        return w;
    }
    // The window of an LWO3 container's children (of this window itself otherwise).
    In children() const
    {
        if (!form) return *this;
        In c(bytes_, file_, childPos, childEnd, where);
        c.lwo3 = lwo3;
        c.depth = depth;
        return c;
    }

private:
    const unsigned char *b_;
    const std::string &bytes_;
    const std::string &file_;
};

// Calls f(id, data, offset) for each chunk of a list, each bounded by it: top-level
// chunks have 4-byte lengths, sub-chunks 2 (4 in LWO3). In LWO3, a FORM comes as the
// chunk its type names, its "    " child's data as the window, its other children as
// that window's children().
template <class F>
void eachChunk(In &in, bool top, F f)
{
    while (!in.done()) {
        std::size_t at = in.pos;
        bool wide = top || in.lwo3;
        in.need(wide ? 8 : 6, top ? "a chunk's header" : "a sub-chunk's header");
        Id id = in.id();
        std::size_t len = wide ? in.u4() : in.u2();
        if (len > in.left())
            in.fail(at, idText(id) + (top ? ": the chunk says " : ": the sub-chunk says ") +
                            std::to_string(len) + " bytes, " +
                            (top ? "the FORM holds " : "its parent holds ") +
                            std::to_string(in.left()) + " more");
        In data = in.window(len, nested(in.where, idText(id)));
        if (in.lwo3 && id == id4("FORM")) {
            data.need(4, "a FORM's type");
            id = data.id();
            data.where = nested(in.where, idText(id));
            data.form = true;
            data.childEnd = data.end;
            data.childPos = data.pos;
            if (data.left() >= 8 && In(data).id() == kBlankId) {
                In head = data;
                head.pos += 4;
                std::size_t headLen = head.u4();
                if (headLen > head.left())
                    data.fail(data.pos, "its leading data says " + std::to_string(headLen) +
                                            " bytes, the FORM holds " +
                                            std::to_string(head.left()) + " more");
                data.pos = head.pos;
                data.end = head.pos + headLen;
                data.childPos = data.end + (headLen % 2 && data.end < data.childEnd ? 1 : 0);
            } else {
                data.end = data.pos;
            }
        }
        f(id, data, at);
        in.pos += len;
        if (len % 2 && in.pos < in.end) ++in.pos;
    }
}

// Calls f(id, data, offset) for each sub-chunk of a window (its children in LWO3).
template <class F>
void eachSubChunk(In &in, F f)
{
    // An LWO3 container's leading data is what LWO2 writes inline before the sub-chunks,
    // no more: written as LWO2, more would be read as sub-chunks.
    if (in.form && !in.done())
        in.fail(in.pos, "its leading data holds " + std::to_string(in.left()) +
                            " bytes more than the chunk's header");
    In list = in.children();
    eachChunk(list, false, f);
    in.pos = in.end;
}

inline std::string In::rest()
{
    std::string s = bytes_.substr(pos, left());
    pos = end;
    if (!form) return s;
    if (s.size() % 2) s.push_back('\0');  // inline, the leading data ends even
    In list = children();
    eachChunk(list, false, [&](Id id, In &child, std::size_t at) {
        std::string data = child.rest();
        if (data.size() > Limits::kSubChunk)
            child.fail(at, "it holds " + std::to_string(data.size()) + " bytes, more than the " +
                               std::to_string(Limits::kSubChunk) + " an LWO2 sub-chunk holds");
        for (int k = 3; k >= 0; --k) s.push_back(static_cast<char>(id >> (8 * k)));
        s.push_back(static_cast<char>(data.size() >> 8));
        s.push_back(static_cast<char>(data.size() & 0xFF));
        s += data;
        if (data.size() % 2) s.push_back('\0');
    });
    return s;
}

}  // namespace hostsim::lwo
