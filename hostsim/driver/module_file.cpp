#include "module_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/stat.h>

namespace hostsim {

namespace {

// Little-endian fields at an offset already shown to be inside the data.
std::uint64_t le(const unsigned char *p, int bytes)
{
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// offset + count * entry <= size, without overflow.
bool fits(std::uint64_t offset, std::uint64_t count, std::uint64_t entry, std::uint64_t size)
{
    if (offset > size) return false;
    if (entry != 0 && count > (size - offset) / entry) return false;
    return true;
}

std::string checkElf(const unsigned char *d, std::size_t size, ModuleImage *image)
{
    const std::size_t kHeader = 64, kProgram = 56, kSection = 64;
    if (size < kHeader) return "too short for an ELF header (truncated?)";
    if (std::memcmp(d, "\x7f" "ELF", 4) != 0) return "not an ELF file";
    if (d[4] != 2 || d[5] != 1) return "not a 64-bit little-endian ELF file";
    if (d[6] != 1) return "unknown ELF version";
    if (le(d + 16, 2) != 3) return "not a shared object (ELF type " + std::to_string(le(d + 16, 2)) + ")";
    if (le(d + 18, 2) != 62) return "not built for x86-64 (ELF machine " + std::to_string(le(d + 18, 2)) + ")";
    std::uint64_t phoff = le(d + 32, 8), shoff = le(d + 40, 8);
    std::uint64_t phentsize = le(d + 54, 2), phnum = le(d + 56, 2);
    std::uint64_t shentsize = le(d + 58, 2), shnum = le(d + 60, 2);
    if (le(d + 52, 2) != kHeader) return "malformed ELF header (header size)";
    if (phnum == 0 || phnum == 0xffff || phentsize != kProgram) return "malformed ELF program headers";
    if (!fits(phoff, phnum, kProgram, size)) return "the program headers lie beyond the end of the file (truncated?)";
    bool loadable = false, dynamic = false;
    for (std::uint64_t i = 0; i < phnum; ++i) {
        const unsigned char *p = d + phoff + i * kProgram;
        std::uint64_t type = le(p, 4), offset = le(p + 8, 8), vaddr = le(p + 16, 8);
        std::uint64_t filesz = le(p + 32, 8), memsz = le(p + 40, 8), align = le(p + 48, 8);
        if (type != 1 && type != 2) continue;  // only what is mapped or read at load
        if (!fits(offset, 1, filesz, size)) return "a segment lies beyond the end of the file (truncated?)";
        if (type == 1) {
            if (filesz > memsz) return "malformed ELF segment (more in the file than in memory)";
            if (align > 1 && (align & (align - 1)) != 0) return "malformed ELF segment (alignment)";
            if (vaddr > UINT64_MAX - memsz) return "malformed ELF segment (address)";
            loadable = true;
            if (image) image->ranges.push_back({vaddr, memsz});
        } else {
            dynamic = true;
        }
    }
    if (!loadable) return "no loadable segment";
    if (!dynamic) return "not a dynamic library (no dynamic segment)";
    // The section headers come last in the file: a file cut short loses them first.
    if (shnum > 0) {
        if (shentsize != kSection) return "malformed ELF section headers";
        if (!fits(shoff, shnum, kSection, size)) return "the section headers lie beyond the end of the file (truncated?)";
        for (std::uint64_t i = 0; i < shnum; ++i) {
            const unsigned char *s = d + shoff + i * kSection;
            std::uint64_t type = le(s + 4, 4), offset = le(s + 24, 8), bytes = le(s + 32, 8);
            if (type != 8 /* no bits in the file */ && type != 0 && !fits(offset, 1, bytes, size))
                return "a section lies beyond the end of the file (truncated?)";
        }
    }
    return std::string();
}

std::string checkPe(const unsigned char *d, std::size_t size, ModuleImage *image)
{
    if (size < 64) return "too short for a DOS header (truncated?)";
    if (d[0] != 'M' || d[1] != 'Z') return "not a PE file";
    std::uint64_t pe = le(d + 0x3c, 4);
    if (!fits(pe, 1, 24, size)) return "the PE header lies beyond the end of the file (truncated?)";
    const unsigned char *h = d + pe;
    if (std::memcmp(h, "PE\0\0", 4) != 0) return "not a PE file (no PE signature)";
    if (le(h + 4, 2) != 0x8664) return "not built for x64 (machine " + std::to_string(le(h + 4, 2)) + ")";
    std::uint64_t sections = le(h + 6, 2), symbols = le(h + 12, 4), nsymbols = le(h + 16, 4);
    std::uint64_t optSize = le(h + 20, 2), flags = le(h + 22, 2);
    if (!(flags & 0x2000)) return "not a DLL";
    if (optSize < 112) return "malformed PE optional header";
    std::uint64_t opt = pe + 24;
    if (!fits(opt, 1, optSize, size)) return "the PE optional header lies beyond the end of the file (truncated?)";
    if (le(d + opt, 2) != 0x20b) return "not a 64-bit PE file";
    if (sections == 0) return "no sections";
    std::uint64_t table = opt + optSize;
    if (!fits(table, sections, 40, size)) return "the section table lies beyond the end of the file (truncated?)";
    for (std::uint64_t i = 0; i < sections; ++i) {
        const unsigned char *s = d + table + i * 40;
        std::uint64_t vsize = le(s + 8, 4), vaddr = le(s + 12, 4), rawSize = le(s + 16, 4), raw = le(s + 20, 4);
        if (rawSize > 0 && !fits(raw, 1, rawSize, size)) return "a section lies beyond the end of the file (truncated?)";
        if (image) image->ranges.push_back({vaddr, vsize > 0 ? vsize : rawSize});
    }
    // The symbol table and its string table come last in a file that keeps them: the
    // string table's first four bytes give its own length.
    if (symbols != 0) {
        if (!fits(symbols, nsymbols, 18, size)) return "the symbol table lies beyond the end of the file (truncated?)";
        std::uint64_t strings = symbols + nsymbols * 18;
        if (!fits(strings, 1, 4, size) || !fits(strings, 1, le(d + strings, 4), size))
            return "the symbol names lie beyond the end of the file (truncated?)";
    }
    return std::string();
}

}  // namespace

ModuleFormat nativeModuleFormat()
{
#if defined(_WIN32)
    return ModuleFormat::Pe64;
#else
    return ModuleFormat::Elf64;
#endif
}

bool ModuleImage::holds(std::uint64_t offset, std::uint64_t size) const
{
    for (const Range &r : ranges)
        if (offset >= r.start && offset - r.start <= r.size && size <= r.size - (offset - r.start)) return true;
    return false;
}

std::string checkModuleImage(const unsigned char *data, std::size_t size, ModuleFormat format, ModuleImage *image)
{
    if (image) image->ranges.clear();
    if (size == 0) return "an empty file";
    if (!data) return "no data";
    std::string why = format == ModuleFormat::Elf64 ? checkElf(data, size, image) : checkPe(data, size, image);
    if (!why.empty() && image) image->ranges.clear();
    return why;
}

std::string checkModuleFile(const std::string &path, ModuleFormat format, ModuleImage *image)
{
    struct Closer {
        void operator()(std::FILE *f) const { std::fclose(f); }
    };
    // A device or a pipe could be read without end: regular files only.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    if (static_cast<std::uint64_t>(st.st_size) > kMaxModuleBytes) return "larger than any module file";
    std::unique_ptr<std::FILE, Closer> f(std::fopen(path.c_str(), "rb"));
    if (!f) return std::strerror(errno);
    std::vector<unsigned char> bytes;
    unsigned char buf[65536];
    for (;;) {
        std::size_t got = std::fread(buf, 1, sizeof buf, f.get());
        if (bytes.size() + got > kMaxModuleBytes) return "larger than any module file";
        bytes.insert(bytes.end(), buf, buf + got);
        if (got < sizeof buf) break;
    }
    if (std::ferror(f.get())) return std::string("cannot be read: ") + std::strerror(errno);
    return checkModuleImage(bytes.data(), bytes.size(), format, image);
}

}  // namespace hostsim
