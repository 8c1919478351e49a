// Object-file bytes built by hand, chunk by chunk, for tests of every generation: big-endian
// numbers, even-padded names, chunks with 2- or 4-byte lengths, LWO3 containers.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace lwo_bytes {

inline std::string be2(unsigned v)
{
    return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
}
inline std::string be4(std::uint32_t v) { return be2(v >> 16) + be2(v & 0xFFFF); }
inline std::string f4(float f)
{
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    return be4(b);
}
inline std::string f8(double d)
{
    std::uint64_t b;
    std::memcpy(&b, &d, 8);
    return be4(static_cast<std::uint32_t>(b >> 32)) + be4(static_cast<std::uint32_t>(b));
}
inline std::string s0(const std::string &s)
{
    std::string b = s + '\0';
    if (b.size() % 2) b += '\0';
    return b;
}
inline std::string pad(std::string data)
{
    if (data.size() % 2) data += '\0';
    return data;
}
// A chunk with a 4-byte length (top level; every depth of LWO3) or a 2-byte one.
inline std::string c4(const char *id, const std::string &data)
{
    return std::string(id, 4) + be4(static_cast<std::uint32_t>(data.size())) + pad(data);
}
inline std::string c2(const char *id, const std::string &data)
{
    return std::string(id, 4) + be2(static_cast<unsigned>(data.size())) + pad(data);
}
// An LWO3 container: FORM, its type, the blank-named chunk of its leading data, children.
inline std::string form(const char *type, const std::string &head, const std::string &children)
{
    return c4("FORM", std::string(type, 4) + c4("    ", head) + children);
}
// An LWO3 container without leading data (in-node clips, IIMG, NDTA ...).
inline std::string bare(const char *type, const std::string &children)
{
    return c4("FORM", std::string(type, 4) + children);
}
inline std::string file(const char *type, const std::string &chunks)
{
    return "FORM" + be4(static_cast<std::uint32_t>(4 + chunks.size())) + type + chunks;
}

}  // namespace lwo_bytes
