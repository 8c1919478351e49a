#include "driver/module_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include <sys/stat.h>

namespace hostsim {

namespace {

// Little-endian fields at an offset already shown to be inside the data.
std::uint64_t le(const unsigned char *p, int bytes)
{
    std::uint64_t v = 0;
    // Starting from the last byte makes it the most significant whatever the host's own byte
    // order: the bytes 34 12 (hex) give 0x12, then 0x1234. At most 8 bytes fit the result.
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// offset + count * entry <= size, without overflow.
bool fits(std::uint64_t offset, std::uint64_t count, std::uint64_t entry, std::uint64_t size)
{
    if (offset > size) return false;
    // Dividing the room left avoids a product that could wrap. With size 100, offset 40 and entry
    // 24, 60 / 24 = 2, so a count of 3 is refused. For a plain byte length, callers pass count 1
    // and the length as entry; a zero length then needs only offset <= size.
    if (entry != 0 && count > (size - offset) / entry) return false;
    return true;
}

// The loaded image as the system's loader will map it, for the checks of what it reads
// there: loadable segments sorted by address, each with its place in the file.
struct ElfImage {
    struct Segment {
        std::uint64_t vaddr, memsz, offset, filesz;
        bool exec, write;
    };
    const unsigned char *d;
    std::size_t size;
    std::vector<Segment> loads;
    // [addr, addr + n) within one segment as mapped (its zero-filled tail included).
    bool loaded(std::uint64_t addr, std::uint64_t n, bool execOnly = false) const
    {
        for (const Segment &s : loads)
            if ((!execOnly || s.exec) && addr >= s.vaddr && addr - s.vaddr <= s.memsz &&
                n <= s.memsz - (addr - s.vaddr))
                return true;
        return false;
    }
    // Whether the loader may write [addr, addr + n) as it relocates: a read-only page
    // written there would end the process that loads the module. What is read-only
    // only after relocation lies inside a writable segment; with text relocations
    // declared the loader makes the others writable for the while.
    bool relocatable(std::uint64_t addr, std::uint64_t n, bool textRelocations) const
    {
        if (textRelocations) return loaded(addr, n);
        for (const Segment &s : loads)
            if (s.write && addr >= s.vaddr && addr - s.vaddr <= s.memsz &&
                n <= s.memsz - (addr - s.vaddr))
                return true;
        return false;
    }
    // The bytes the loader finds at [addr, addr + n), where they come from the file.
    const unsigned char *bytes(std::uint64_t addr, std::uint64_t n) const
    {
        for (const Segment &s : loads)
            if (addr >= s.vaddr && addr - s.vaddr <= s.filesz && n <= s.filesz - (addr - s.vaddr))
                return d + s.offset + (addr - s.vaddr);
        return nullptr;
    }
    // A NUL-terminated name at offset `at` of the string table [strtab, strtab + strsz).
    bool name(const unsigned char *strtab, std::uint64_t strsz, std::uint64_t at) const
    {
        return at < strsz && std::memchr(strtab + at, 0, strsz - at) != nullptr;
    }
};

// A module's image spans a few megabytes; this leaves room for large zero-filled data
// while refusing spans no loader can reserve.
constexpr std::uint64_t kMaxImageSpan = 1ull << 30;
constexpr std::uint64_t kPage = 4096;
const char *const kReadOnlyRelocation = "a relocation writes into a read-only segment";
// Loops over the dynamic section's own lists stop here: a real module has a handful.
constexpr std::uint64_t kMaxListEntries = 1u << 16;

// The dynamic section's tags that the checks read.
enum DynamicTag : std::uint64_t {
    kNeeded = 1,
    kPltRelSz = 2,
    kHash = 4,
    kStrTab = 5,
    kSymTab = 6,
    kRela = 7,
    kRelaSz = 8,
    kRelaEnt = 9,
    kStrSz = 10,
    kSymEnt = 11,
    kInit = 12,
    kFini = 13,
    kSoName = 14,
    kRPath = 15,
    kRel = 17,
    kPltRel = 20,
    kTextRel = 22,
    kJmpRel = 23,
    kInitArray = 25,
    kFiniArray = 26,
    kInitArraySz = 27,
    kFiniArraySz = 28,
    kRunPath = 29,
    kFlags = 30,
    kPreinitArray = 32,
    kPreinitArraySz = 33,
    kRelrSz = 35,
    kRelr = 36,
    kRelrEnt = 37,
    kGnuHash = 0x6ffffef5,
    kVerSym = 0x6ffffff0,
    kVerDef = 0x6ffffffc,
    kVerDefNum = 0x6ffffffd,
    kVerNeed = 0x6ffffffe,
    kVerNeedNum = 0x6fffffff,
};

// The dynamic section as the loader reads it: each tag's value, the string-table offsets
// of needed libraries and paths, the string table, and the number of symbols as far as
// the hash tables and relocations reach.
struct Dynamic {
    std::map<std::uint64_t, std::uint64_t> tag;
    std::vector<std::uint64_t> names;
    const unsigned char *strtab = nullptr;
    std::uint64_t strsz = 0;
    std::uint64_t symbols = 0;

    bool has(std::uint64_t t) const { return tag.count(t) != 0; }
    std::uint64_t val(std::uint64_t t) const
    {
        auto found = tag.find(t);
        return found == tag.end() ? 0 : found->second;
    }
    bool named(const ElfImage &img, std::uint64_t at) const { return img.name(strtab, strsz, at); }
};

// The entries up to the end marker, and the tables every module has.
std::string readDynamic(const ElfImage &img, std::uint64_t dynAddr, std::uint64_t dynSize,
                        Dynamic &dyn)
{
    const unsigned char *entries = img.bytes(dynAddr, dynSize);
    if (!entries) return "the dynamic section lies outside the loaded segments";
    bool ended = false;
    for (std::uint64_t at = 0; at + 16 <= dynSize; at += 16) {
        std::uint64_t t = le(entries + at, 8), v = le(entries + at + 8, 8);
        if (t == 0) {
            ended = true;
            break;
        }
        if (t == kNeeded || t == kSoName || t == kRPath || t == kRunPath)
            dyn.names.push_back(v);
        else
            dyn.tag[t] = v;
    }
    if (!ended) return "the dynamic section has no end";
    if (!dyn.has(kStrTab) || !dyn.has(kStrSz) || !dyn.has(kSymTab))
        return "the dynamic section names no symbol or string table";
    if (!dyn.has(kHash) && !dyn.has(kGnuHash))
        return "the dynamic section names no symbol hash table";
    if (dyn.has(kSymEnt) && dyn.val(kSymEnt) != 24)
        return "malformed dynamic section (symbol size)";
    if (dyn.has(kRel))
        return "malformed dynamic section (REL relocations, which x86-64 does not use)";
    dyn.strsz = dyn.val(kStrSz);
    dyn.strtab = dyn.strsz ? img.bytes(dyn.val(kStrTab), dyn.strsz) : nullptr;
    if (!dyn.strtab) return "the string table lies outside the loaded segments";
    for (std::uint64_t n : dyn.names)
        if (!dyn.named(img, n)) return "a needed library's name lies outside the string table";
    return std::string();
}

// The classic hash table: its chains count the symbols.
std::string countSysvSymbols(const ElfImage &img, Dynamic &dyn)
{
    const unsigned char *h = img.bytes(dyn.val(kHash), 8);
    if (!h) return "the symbol hash table lies outside the loaded segments";
    std::uint64_t nbucket = le(h, 4), nchain = le(h + 4, 4);
    const unsigned char *all = img.bytes(dyn.val(kHash), 8 + 4 * (nbucket + nchain));
    if (!all || nbucket == 0) return "the symbol hash table lies outside the loaded segments";
    for (std::uint64_t i = 0; i < nbucket + nchain; ++i)
        if (le(all + 8 + 4 * i, 4) >= nchain) return "malformed symbol hash table";
    dyn.symbols = nchain;
    return std::string();
}

// The GNU hash table: the last chain ends at the last symbol it reaches. With a classic
// table as well, it may reach no further than that one.
std::string countGnuSymbols(const ElfImage &img, Dynamic &dyn)
{
    const unsigned char *h = img.bytes(dyn.val(kGnuHash), 16);
    if (!h) return "the symbol hash table lies outside the loaded segments";
    std::uint64_t nbuckets = le(h, 4), symoffset = le(h + 4, 4), bloom = le(h + 8, 4);
    // The loader takes the filter's size as a power of two.
    if (nbuckets == 0 || bloom == 0 || (bloom & (bloom - 1)) != 0)
        return "malformed symbol hash table";
    std::uint64_t bucketsAt = dyn.val(kGnuHash) + 16 + 8 * bloom;
    const unsigned char *buckets = img.bytes(bucketsAt, 4 * nbuckets);
    if (!buckets) return "the symbol hash table lies outside the loaded segments";
    std::uint64_t last = 0;
    for (std::uint64_t i = 0; i < nbuckets; ++i) {
        std::uint64_t b = le(buckets + 4 * i, 4);
        if (b != 0 && b < symoffset) return "malformed symbol hash table";
        if (b > last) last = b;
    }
    std::uint64_t count = symoffset;
    if (last != 0) {
        // The last chain ends at the last symbol: its final entry has bit 0 set.
        for (std::uint64_t i = last;; ++i) {
            if (i - symoffset > kMaxListEntries * 16)
                return "malformed symbol hash table (a chain has no end)";
            const unsigned char *c = img.bytes(bucketsAt + 4 * nbuckets + 4 * (i - symoffset), 4);
            if (!c) return "the symbol hash table lies outside the loaded segments";
            if (le(c, 4) & 1) {
                count = i + 1;
                break;
            }
        }
    }
    if (!dyn.has(kHash))
        dyn.symbols = count;
    else if (count > dyn.symbols)
        return "malformed symbol hash table";
    return std::string();
}

// One table of relocations with addends: each place the loader writes inside a segment
// it may write. Undefined symbols may lie past those the hash table reaches: the
// relocations name them.
std::string checkRela(const ElfImage &img, std::uint64_t at, std::uint64_t bytes, bool textRel,
                      Dynamic &dyn)
{
    if (bytes == 0) return std::string();
    const unsigned char *r = img.bytes(at, bytes);
    if (!r || bytes % 24 != 0) return "the relocations lie outside the loaded segments";
    for (std::uint64_t i = 0; i < bytes / 24; ++i) {
        std::uint64_t where = le(r + 24 * i, 8), sym = le(r + 24 * i + 12, 4);
        if (!img.loaded(where, 8)) return "a relocation writes outside the loaded segments";
        if (!img.relocatable(where, 8, textRel)) return kReadOnlyRelocation;
        if (sym >= kMaxListEntries * 16)
            return "a relocation names a symbol the module does not have";
        if (sym >= dyn.symbols) dyn.symbols = sym + 1;
    }
    return std::string();
}

// The packed relative relocations: addresses, and bitmaps of the words after them.
std::string checkRelr(const ElfImage &img, bool textRel, const Dynamic &dyn)
{
    std::uint64_t bytes = dyn.val(kRelrSz);
    const unsigned char *r = img.bytes(dyn.val(kRelr), bytes);
    if ((dyn.has(kRelrEnt) && dyn.val(kRelrEnt) != 8) || !r || bytes % 8 != 0)
        return "the relocations lie outside the loaded segments";
    std::uint64_t next = 0;
    for (std::uint64_t i = 0; i < bytes / 8; ++i) {
        std::uint64_t e = le(r + 8 * i, 8);
        if ((e & 1) == 0) {
            if (!img.loaded(e, 8)) return "a relocation writes outside the loaded segments";
            if (!img.relocatable(e, 8, textRel)) return kReadOnlyRelocation;
            next = e + 8;
        } else {
            for (int bit = 1; bit < 64; ++bit) {
                if (((e >> bit) & 1) == 0) continue;
                if (!img.loaded(next + 8 * (bit - 1), 8))
                    return "a relocation writes outside the loaded segments";
                if (!img.relocatable(next + 8 * (bit - 1), 8, textRel)) return kReadOnlyRelocation;
            }
            next += 63 * 8;
        }
    }
    return std::string();
}

std::string checkRelocations(const ElfImage &img, Dynamic &dyn)
{
    const bool textRel = dyn.has(kTextRel) || (dyn.has(kFlags) && (dyn.val(kFlags) & 4) != 0);
    if (dyn.has(kRelaEnt) && dyn.val(kRelaEnt) != 24)
        return "malformed dynamic section (relocation size)";
    if (dyn.has(kRela) || dyn.has(kRelaSz))
        if (std::string why = checkRela(img, dyn.val(kRela), dyn.val(kRelaSz), textRel, dyn);
            !why.empty())
            return why;
    if (dyn.has(kJmpRel) || dyn.has(kPltRelSz)) {
        if (dyn.has(kPltRel) && dyn.val(kPltRel) != kRela)
            return "malformed dynamic section (PLT relocation kind)";
        if (std::string why = checkRela(img, dyn.val(kJmpRel), dyn.val(kPltRelSz), textRel, dyn);
            !why.empty())
            return why;
    }
    if (dyn.has(kRelr) || dyn.has(kRelrSz)) return checkRelr(img, textRel, dyn);
    return std::string();
}

// Every symbol's name, and its version where the module gives versions.
std::string checkSymbols(const ElfImage &img, const Dynamic &dyn)
{
    const unsigned char *symtab = img.bytes(dyn.val(kSymTab), 24 * dyn.symbols);
    if (!symtab) return "the symbol table lies outside the loaded segments";
    for (std::uint64_t i = 0; i < dyn.symbols; ++i)
        if (!dyn.named(img, le(symtab + 24 * i, 4)))
            return "a symbol's name lies outside the string table";
    if (dyn.has(kVerSym) && !img.bytes(dyn.val(kVerSym), 2 * dyn.symbols))
        return "the symbol versions lie outside the loaded segments";
    return std::string();
}

// What runs at load and unload.
std::string checkInitialisers(const ElfImage &img, const Dynamic &dyn)
{
    if (dyn.has(kInit) && !img.loaded(dyn.val(kInit), 1, true))
        return "the initialiser lies outside the executable segments";
    if (dyn.has(kFini) && !img.loaded(dyn.val(kFini), 1, true))
        return "the finaliser lies outside the executable segments";
    const std::pair<std::uint64_t, std::uint64_t> arrays[] = {
        {kInitArray, kInitArraySz}, {kFiniArray, kFiniArraySz}, {kPreinitArray, kPreinitArraySz}};
    for (const auto &a : arrays) {
        if (!dyn.has(a.first) && !dyn.has(a.second)) continue;
        std::uint64_t bytes = dyn.val(a.second);
        if (bytes % 8 != 0 || (bytes && !img.bytes(dyn.val(a.first), bytes)))
            return a.first == kFiniArray ? "the finaliser list lies outside the loaded segments"
                                         : "the initialiser list lies outside the loaded segments";
    }
    return std::string();
}

// The needed versions, which the loader walks by their own offsets.
std::string checkNeededVersions(const ElfImage &img, const Dynamic &dyn)
{
    std::uint64_t at = dyn.val(kVerNeed), count = dyn.val(kVerNeedNum);
    if (count > kMaxListEntries) return "malformed symbol versions";
    for (std::uint64_t i = 0; i < count; ++i) {
        const unsigned char *v = img.bytes(at, 16);
        if (!v || le(v, 2) != 1 || !dyn.named(img, le(v + 4, 4)))
            return "the needed versions lie outside the loaded segments";
        std::uint64_t aux = at + le(v + 8, 4), auxCount = le(v + 2, 2);
        for (std::uint64_t k = 0; k < auxCount; ++k) {
            const unsigned char *x = img.bytes(aux, 16);
            if (!x || !dyn.named(img, le(x + 8, 4)))
                return "the needed versions lie outside the loaded segments";
            aux += le(x + 12, 4);
        }
        std::uint64_t next = le(v + 12, 4);
        if (next == 0 && i + 1 < count) return "malformed symbol versions";
        at += next;
    }
    return std::string();
}

// The defined versions, walked the same way.
std::string checkDefinedVersions(const ElfImage &img, const Dynamic &dyn)
{
    std::uint64_t at = dyn.val(kVerDef), count = dyn.val(kVerDefNum);
    if (count > kMaxListEntries) return "malformed symbol versions";
    for (std::uint64_t i = 0; i < count; ++i) {
        const unsigned char *v = img.bytes(at, 20);
        if (!v || le(v, 2) != 1) return "the defined versions lie outside the loaded segments";
        std::uint64_t aux = at + le(v + 12, 4), auxCount = le(v + 6, 2);
        for (std::uint64_t k = 0; k < auxCount; ++k) {
            const unsigned char *x = img.bytes(aux, 8);
            if (!x || !dyn.named(img, le(x, 4)))
                return "the defined versions lie outside the loaded segments";
            aux += le(x + 4, 4);
        }
        std::uint64_t next = le(v + 16, 4);
        if (next == 0 && i + 1 < count) return "malformed symbol versions";
        at += next;
    }
    return std::string();
}

// What the loader reads through the dynamic section: every table inside the loaded
// image, every list ending there, every name in the string table, every relocation's
// place inside a segment, the initialisers in executable code. The first fault found,
// in the order the loader meets them.
std::string checkDynamic(const ElfImage &img, std::uint64_t dynAddr, std::uint64_t dynSize)
{
    Dynamic dyn;
    std::string why = readDynamic(img, dynAddr, dynSize, dyn);
    if (why.empty() && dyn.has(kHash)) why = countSysvSymbols(img, dyn);
    if (why.empty() && dyn.has(kGnuHash)) why = countGnuSymbols(img, dyn);
    if (why.empty()) why = checkRelocations(img, dyn);
    if (why.empty()) why = checkSymbols(img, dyn);
    if (why.empty()) why = checkInitialisers(img, dyn);
    if (why.empty() && dyn.has(kVerNeed)) why = checkNeededVersions(img, dyn);
    if (why.empty() && dyn.has(kVerDef)) why = checkDefinedVersions(img, dyn);
    return why;
}

// A program header other than a loadable segment, for the checks of what it covers.
struct OtherSegment {
    std::uint64_t type, vaddr, offset, filesz, memsz;
};

// The program headers: the loadable segments into `img` (in order, each mappable page
// by page), the others into `others`, the dynamic segment's place into dynAddr and
// dynSize.
std::string readSegments(const unsigned char *d, std::size_t size, std::uint64_t phoff,
                         std::uint64_t phnum, ElfImage &img, std::vector<OtherSegment> &others,
                         std::uint64_t &dynAddr, std::uint64_t &dynSize)
{
    const std::size_t kProgram = 56;
    bool dynamic = false;
    for (std::uint64_t i = 0; i < phnum; ++i) {
        const unsigned char *p = d + phoff + i * kProgram;
        std::uint64_t type = le(p, 4), flags = le(p + 4, 4), offset = le(p + 8, 8),
                      vaddr = le(p + 16, 8);
        std::uint64_t filesz = le(p + 32, 8), memsz = le(p + 40, 8), align = le(p + 48, 8);
        if (type == 0 || type == 0x6474e551 /* stack: no place */) continue;
        if (!fits(offset, 1, filesz, size))
            return "a segment lies beyond the end of the file (truncated?)";
        if (type == 1) {
            if (filesz > memsz) return "malformed ELF segment (more in the file than in memory)";
            // Mapped page by page: the alignment a power of two, at least a page, and the
            // address and file offset alike within it.
            if (align < kPage || (align & (align - 1)) != 0 || align > kMaxImageSpan)
                return "malformed ELF segment (alignment)";
            if ((vaddr - offset) % align != 0)
                return "malformed ELF segment (address and offset disagree)";
            if (vaddr > UINT64_MAX - memsz) return "malformed ELF segment (address)";
            if (!img.loads.empty()) {
                const ElfImage::Segment &prev = img.loads.back();
                if (vaddr < prev.vaddr + prev.memsz)
                    return "the loadable segments overlap or are out of order";
            }
            img.loads.push_back({vaddr, memsz, offset, filesz, (flags & 1) != 0, (flags & 2) != 0});
        } else {
            if (type == 2) {
                dynamic = true;
                dynAddr = vaddr;
                dynSize = filesz;
            }
            others.push_back({type, vaddr, offset, filesz, memsz});
        }
    }
    if (img.loads.empty()) return "no loadable segment";
    if (!dynamic) return "not a dynamic library (no dynamic segment)";
    if (img.loads.back().vaddr + img.loads.back().memsz - img.loads.front().vaddr / kPage * kPage >
        kMaxImageSpan)
        return "the loaded image would be larger than any module's";
    return std::string();
}

// What the loader and the unwinder read in place: the program headers, notes and
// properties, the unwind table, the read-only-after-relocation range, the thread
// storage's first image.
std::string checkReadInPlace(const ElfImage &img, const std::vector<OtherSegment> &others)
{
    for (const OtherSegment &o : others) {
        switch (o.type) {
            case 6 /* program headers */:
            case 4 /* notes */:
            case 0x6474e553 /* properties */:
            case 0x6474e550 /* unwind table */:
                if (!img.bytes(o.vaddr, o.filesz))
                    return "a segment the loader reads lies outside the loaded segments";
                break;
            case 0x6474e552 /* read-only after relocation */:
                if (!img.loaded(o.vaddr, o.memsz))
                    return "a segment the loader reads lies outside the loaded segments";
                break;
            case 7 /* thread storage */:
                if (o.filesz > o.memsz || !img.bytes(o.vaddr, o.filesz))
                    return "the thread storage lies outside the loaded segments";
                break;
            default:
                break;
        }
    }
    return std::string();
}

// The section headers come last in the file: a file cut short loses them first.
std::string checkSections(const unsigned char *d, std::size_t size)
{
    const std::size_t kSection = 64;
    std::uint64_t shoff = le(d + 40, 8), shentsize = le(d + 58, 2), shnum = le(d + 60, 2);
    if (shnum == 0) return std::string();
    if (shentsize != kSection) return "malformed ELF section headers";
    if (!fits(shoff, shnum, kSection, size))
        return "the section headers lie beyond the end of the file (truncated?)";
    for (std::uint64_t i = 0; i < shnum; ++i) {
        const unsigned char *s = d + shoff + i * kSection;
        std::uint64_t type = le(s + 4, 4), offset = le(s + 24, 8), bytes = le(s + 32, 8);
        if (type != 8 /* no bits in the file */ && type != 0 && !fits(offset, 1, bytes, size))
            return "a section lies beyond the end of the file (truncated?)";
    }
    return std::string();
}

std::string checkElf(const unsigned char *d, std::size_t size, ModuleImage *image)
{
    const std::size_t kHeader = 64, kProgram = 56;
    if (size < kHeader) return "too short for an ELF header (truncated?)";
    if (std::memcmp(d,
                    "\x7f"
                    "ELF",
                    4) != 0)
        return "not an ELF file";
    if (d[4] != 2 || d[5] != 1) return "not a 64-bit little-endian ELF file";
    if (d[6] != 1) return "unknown ELF version";
    if (le(d + 16, 2) != 3)
        return "not a shared object (ELF type " + std::to_string(le(d + 16, 2)) + ")";
    if (le(d + 18, 2) != 62)
        return "not built for x86-64 (ELF machine " + std::to_string(le(d + 18, 2)) + ")";
    std::uint64_t entry = le(d + 24, 8), phoff = le(d + 32, 8);
    std::uint64_t phentsize = le(d + 54, 2), phnum = le(d + 56, 2);
    if (le(d + 52, 2) != kHeader) return "malformed ELF header (header size)";
    if (phnum == 0 || phnum == 0xffff || phentsize != kProgram)
        return "malformed ELF program headers";
    if (!fits(phoff, phnum, kProgram, size))
        return "the program headers lie beyond the end of the file (truncated?)";
    ElfImage img{d, size, {}};
    std::vector<OtherSegment> others;
    std::uint64_t dynAddr = 0, dynSize = 0;
    if (std::string why = readSegments(d, size, phoff, phnum, img, others, dynAddr, dynSize);
        !why.empty())
        return why;
    if (std::string why = checkReadInPlace(img, others); !why.empty()) return why;
    if (entry != 0 && !img.loaded(entry, 1, true))
        return "the entry point lies outside the executable segments";
    if (std::string why = checkDynamic(img, dynAddr, dynSize); !why.empty()) return why;
    if (image)
        for (const ElfImage::Segment &s : img.loads)
            image->ranges.push_back({s.vaddr, s.memsz, s.exec});
    return checkSections(d, size);
}

std::string checkPe(const unsigned char *d, std::size_t size, ModuleImage *image)
{
    if (size < 64) return "too short for a DOS header (truncated?)";
    if (d[0] != 'M' || d[1] != 'Z') return "not a PE file";
    std::uint64_t pe = le(d + 0x3c, 4);
    if (!fits(pe, 1, 24, size)) return "the PE header lies beyond the end of the file (truncated?)";
    const unsigned char *h = d + pe;
    if (std::memcmp(h, "PE\0\0", 4) != 0) return "not a PE file (no PE signature)";
    if (le(h + 4, 2) != 0x8664)
        return "not built for x64 (machine " + std::to_string(le(h + 4, 2)) + ")";
    std::uint64_t sections = le(h + 6, 2), symbols = le(h + 12, 4), nsymbols = le(h + 16, 4);
    std::uint64_t optSize = le(h + 20, 2), flags = le(h + 22, 2);
    if (!(flags & 0x2000)) return "not a DLL";
    if (optSize < 112) return "malformed PE optional header";
    std::uint64_t opt = pe + 24;
    if (!fits(opt, 1, optSize, size))
        return "the PE optional header lies beyond the end of the file (truncated?)";
    if (le(d + opt, 2) != 0x20b) return "not a 64-bit PE file";
    if (sections == 0) return "no sections";
    std::uint64_t entry = le(d + opt + 16, 4), sectionAlign = le(d + opt + 32, 4),
                  fileAlign = le(d + opt + 36, 4);
    std::uint64_t imageSize = le(d + opt + 56, 4), directories = le(d + opt + 108, 4);
    auto power = [](std::uint64_t v) { return v != 0 && (v & (v - 1)) == 0; };
    if (!power(sectionAlign) || !power(fileAlign) || fileAlign > sectionAlign)
        return "malformed PE optional header (alignment)";
    if (directories > 16 || optSize < 112 + 8 * directories)
        return "malformed PE optional header (directories)";
    std::uint64_t table = opt + optSize;
    if (!fits(table, sections, 40, size))
        return "the section table lies beyond the end of the file (truncated?)";
    struct Section {
        std::uint64_t start, size;
        bool code;
    };
    std::vector<Section> mapped;
    for (std::uint64_t i = 0; i < sections; ++i) {
        const unsigned char *s = d + table + i * 40;
        std::uint64_t vsize = le(s + 8, 4), vaddr = le(s + 12, 4), rawSize = le(s + 16, 4),
                      raw = le(s + 20, 4);
        std::uint64_t flags = le(s + 36, 4);
        if (rawSize > 0 && !fits(raw, 1, rawSize, size))
            return "a section lies beyond the end of the file (truncated?)";
        std::uint64_t span = vsize > 0 ? vsize : rawSize;
        // The loader maps sections in order, each on its alignment, inside the image.
        if (vaddr % sectionAlign != 0 || vaddr + span > imageSize ||
            (!mapped.empty() && vaddr < mapped.back().start + mapped.back().size))
            return "the sections overlap, are out of order or lie outside the image";
        mapped.push_back({vaddr, span, (flags & 0x20000000u) != 0});
        if (image) image->ranges.push_back({vaddr, span, (flags & 0x20000000u) != 0});
    }
    auto within = [&](std::uint64_t rva, std::uint64_t n, bool code) {
        for (const Section &s : mapped)
            if ((!code || s.code) && rva >= s.start && rva - s.start <= s.size &&
                n <= s.size - (rva - s.start))
                return true;
        return false;
    };
    if (entry != 0 && !within(entry, 1, true))
        return "the entry point lies outside the executable sections";
    // The tables the loader reads by address: exports, imports, resources, exceptions,
    // relocations, debug, thread storage, load configuration, bound and delayed imports.
    // (Entry 4, the certificates, is a file offset.)
    for (std::uint64_t k = 0; k < directories; ++k) {
        std::uint64_t rva = le(d + opt + 112 + 8 * k, 4), bytes = le(d + opt + 116 + 8 * k, 4);
        if (k == 4 || k == 7 || k == 8 || k == 11 || k == 15 || (rva == 0 && bytes == 0)) continue;
        if (!within(rva, bytes, false))
            return "a table the loader reads lies outside the sections (directory " +
                   std::to_string(k) + ")";
    }
    // The symbol table and its string table come last in a file that keeps them: the
    // string table's first four bytes give its own length.
    if (symbols != 0) {
        if (!fits(symbols, nsymbols, 18, size))
            return "the symbol table lies beyond the end of the file (truncated?)";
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

bool ModuleImage::holds(std::uint64_t offset, std::uint64_t size, bool code) const
{
    for (const Range &r : ranges)
        if ((!code || r.code) && offset >= r.start && offset - r.start <= r.size &&
            size <= r.size - (offset - r.start))
            return true;
    return false;
}

std::string checkModuleImage(const unsigned char *data, std::size_t size, ModuleFormat format,
                             ModuleImage *image)
{
    if (image) image->ranges.clear();
    if (size == 0) return "an empty file";
    if (!data) return "no data";
    std::string why =
        format == ModuleFormat::Elf64 ? checkElf(data, size, image) : checkPe(data, size, image);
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
    if (static_cast<std::uint64_t>(st.st_size) > kMaxModuleBytes)
        return "larger than any module file";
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
