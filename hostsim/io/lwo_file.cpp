/*
 * Turns the bytes of a LightWave object file into an ObjectFile, answers lookups and edits on it,
 * and writes it back as LWO2 whichever generation was read. Reader checks the FORM header, then a
 * walk hands each chunk to a handler that appends to the object. Chunk order matters: point,
 * polygon and tag indices resolve against what came before them, while envelope and clip
 * references are collected and checked after the last chunk. Out builds the output in one string,
 * reserving each chunk's length on opening and filling it in on closing. Chunks without a handler
 * are kept as bytes, and malformed input or a value that cannot be stored ends in a FileError.
 */
#include "io/lwo_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io/lwo_chunks.h"
#include "io/lwo_nodes.h"
#include "io/lwob_surface.h"
#include "model/key_curve.h"

namespace hostsim::lwo {

namespace {

// The length of the UTF-8 character of a printable code point starting at s[i] (at
// U+00A0 or above, no surrogate, at most U+10FFFF, shortest form); 0 for anything else.
std::size_t printableUtf8(const std::string &s, std::size_t i)
{
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length. 0xC0 and 0xC1 could only start overlong forms and 0xF5
    // upwards would pass U+10FFFF, so they get 0 like a stray continuation byte.
    const std::size_t n = c >= 0xc2 && c <= 0xdf   ? 2
                          : c >= 0xe0 && c <= 0xef ? 3
                          : c >= 0xf0 && c <= 0xf4 ? 4
                                                   : 0;
    // Checked before the loop, which would otherwise read past the end of a string cut off inside
    // a character.
    if (n == 0 || s.size() - i < n) return 0;
    // The shift leaves the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four. The bytes C3 A9 give 3, then 3 << 6 | 0x29 = 0xE9.
    std::uint32_t cp = c & (0x7f >> n);
    for (std::size_t k = 1; k < n; ++k) {
        const unsigned char b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xc0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3f);
    }
    // The least code point that needs n bytes, indexed by n. E0 80 80 decodes to 0, below 0x800,
    // and is refused as overlong.
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10ffff || (cp >= 0xd800 && cp < 0xe000) || cp < 0xa0) return 0;
    return n;
}

}  // namespace

// Copies printable ASCII and printable UTF-8 as they are and turns each other byte into \xNN. The
// backslash is escaped too (\x5C), so an escape in the result cannot be mistaken for text that was
// in the input.
std::string printable(const std::string &s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
            ++i;
        } else if (std::size_t n = c >= 0x80 ? printableUtf8(s, i) : 0) {
            out.append(s, i, n);
            i += n;
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
            // Only one byte is passed over, so a broken sequence is escaped byte by byte and a
            // good character right after it is still recognised.
            ++i;
        }
    }
    return out;
}

// The high byte comes first, as in the file: 0x53555246 gives "SURF". It goes through printable()
// because a damaged file can hold any four bytes where an id belongs.
std::string idText(Id id)
{
    const char bytes[4] = {char(id >> 24), char(id >> 16), char(id >> 8), char(id)};
    return printable(std::string(bytes, 4));
}

namespace {

// Running totals over the whole object, not one chunk or layer, so a file cannot get round a limit
// by splitting its data into many chunks.
struct Totals {
    std::size_t points = 0, polygons = 0, corners = 0, mapValues = 0;
};

// The surface sub-chunks that share one layout, values and then an optional envelope index, so
// that surfaceChild() reads them all in one branch.
bool valueChannel(Id id)
{
    static const Id kIds[] = {id4("COLR"), id4("DIFF"), id4("LUMI"), id4("SPEC"), id4("REFL"),
                              id4("TRAN"), id4("TRNL"), id4("GLOS"), id4("SHRP"), id4("BUMP"),
                              id4("RIND"), id4("RSAN"), id4("RBLR"), id4("TBLR"), id4("CLRH"),
                              id4("CLRF"), id4("ADTR")};
    return std::find(std::begin(kIds), std::end(kIds), id) != std::end(kIds);
}

// Works through one file, once: read() moves the finished object out. The bytes and the name are
// held by reference and must outlive the reader.
class Reader {
public:
    Reader(const std::string &bytes, const std::string &file) : bytes_(bytes), file_(file) {}

    ObjectFile read();

private:
    const std::string &bytes_;
    const std::string &file_;
    ObjectFile obj_;
    Totals totals_;
    // The current layer's most recent PNTS and POLS: where their elements start in the
    // layer and how many they hold; later indices are relative to them.
    struct Recent {
        // Kept apart from the counts so that "no PNTS yet" and "an index beyond an empty PNTS"
        // give different errors.
        bool points = false, polygons = false;
        // With 100 points already in the layer, a new PNTS has pointStart 100, and its index 5 is
        // the layer's point 105.
        std::size_t pointStart = 0, pointCount = 0, polygonStart = 0, polygonCount = 0;
    } recent_;
    // Surface and clip references, checked once every chunk is in.
    struct Reference {
        // Offset and chunk path are copied when the index is read, because the window that knows
        // them is gone by the time check() reports a failure.
        std::size_t at;
        std::string where, what;
        std::uint32_t index;
        // Selects the lookup in check(): a clip when true, an envelope when false.
        bool clip;
    };
    std::vector<Reference> references_;

    // The FORM's header checked; the window of its chunks.
    In openForm();
    void chunk(Id id, In &in, std::size_t at);
    void lwobChunk(Id id, In &in, std::size_t at);

    // Geometry: layers, points, polygons, their tags and vertex maps.
    Layer &layer();
    void count(std::size_t &total, std::size_t n, std::size_t limit, const char *what, const In &in,
               std::size_t at);
    void readLayer(In &in, std::size_t at);
    void readPoints(In &in, std::size_t at);
    std::uint32_t pointIndex(In &in, const char *who, bool lwob = false);
    std::uint32_t polygonIndex(In &in, const char *who);
    void readPolygons(In &in);
    void readLwobPolygons(In &in, Id chunk);
    void readLwobPolygon(In &in, Id chunk, bool detail);
    void readTags(In &in, std::size_t at);
    void readMap(In &in, std::size_t at, bool perPolygon);

    // Envelopes, clips, surfaces and their blocks.
    void readEnvelope(In &in, std::size_t at);
    void readClip(In &in, std::size_t at);
    void readSurface(In &in, std::size_t at);
    void surfaceChild(Surface &s, Id id, In &sub, std::size_t subAt);
    Block readBlock(In &in, std::size_t at);
    void proceduralAttribute(ProceduralBlock &p, Id id, In &sub, std::size_t subAt);
    void gradientAttribute(GradientBlock &g, Id id, In &sub);
    void imageAttribute(ImageMap &m, Id id, In &sub, std::size_t subAt);

    // Every envelope and clip a surface refers to is in the file.
    void check();
};

// Returns a window that starts after the FORM's type, at byte 12, and ends where the FORM says it
// ends.
In Reader::openForm()
{
    In top(bytes_, file_, 0, bytes_.size(), "");
    if (bytes_.size() > Limits::kFileBytes)
        top.fail(0, "the file is larger than " + std::to_string(Limits::kFileBytes >> 20) + " MiB");
    // Twelve bytes hold the FORM id, its length and its type, so the reads below cannot run out
    // and the size - 8 further down cannot wrap.
    if (bytes_.size() < 12 || bytes_.compare(0, 4, "FORM") != 0)
        top.fail(0, "not an IFF file (no FORM)");
    top.pos = 4;
    std::size_t formLength = top.u4();
    Id type = top.id();
    if (type != id4("LWO2") && type != id4("LWO3") && type != id4("LWOB") && type != id4("LWLO"))
        top.fail(8, "not a LightWave object (FORM type " + idText(type) + ")");
    obj_.format = type;
    // Must be set before the walk: each window inherits the flag from the one around it, and it
    // decides how long sub-chunk lengths are.
    top.lwo3 = type == id4("LWO3");
    // The length counts the 4-byte type but not the 8 bytes before it. A 100-byte file therefore
    // allows 4 to 92.
    if (formLength < 4 || formLength > bytes_.size() - 8)
        top.fail(4, "the FORM says " + std::to_string(formLength) + " bytes, the file holds " +
                        std::to_string(bytes_.size() - 8) + " after its header");
    // A FORM may be shorter than the file; bytes after it are not read.
    top.end = 8 + formLength;
    return top;
}

// Runs the steps in the order they depend on each other: header, chunks, node materials, then the
// references. Any failure throws, so a caller gets a whole object or none.
ObjectFile Reader::read()
{
    In top = openForm();
    const bool lwob = obj_.format == id4("LWOB") || obj_.format == id4("LWLO");
    eachChunk(top, true, [&](Id id, In &data, std::size_t at) {
        if (lwob)
            lwobChunk(id, data, at);
        else
            chunk(id, data, at);
    });
    // An LWO3 surface's material is its node network, whose images become clips of
    // their own once every clip of the file is in.
    if (obj_.format == id4("LWO3"))
        for (Surface &s : obj_.surfaces) takeNodeMaterial(s, obj_);
    check();
    return std::move(obj_);
}

// The layer that data belongs to is the last one begun. The reference points into a vector and
// holds only until another layer is added.
Layer &Reader::layer()
{
    if (obj_.layers.empty()) obj_.layers.emplace_back();  // data before any LAYR
    return obj_.layers.back();
}

// Adds to a running total or fails. Callers use it before they store the elements, so an oversized
// file stops before its data takes memory.
void Reader::count(std::size_t &total, std::size_t n, std::size_t limit, const char *what,
                   const In &in, std::size_t at)
{
    // Comparing with what remains avoids a sum that could wrap. The total never passes the limit,
    // so the subtraction cannot wrap either: with limit 10 and total 8, n = 3 fails because 3 > 2.
    if (n > limit - total)
        in.fail(at,
                std::string("the object holds more than ") + std::to_string(limit) + " " + what);
    total += n;
}

// Sends one LWO2 or LWO3 chunk to its handler. A chunk with no handler is kept as bytes so that it
// survives a read and a write.
void Reader::chunk(Id id, In &in, std::size_t at)
{
    if (id == id4("LAYR")) return readLayer(in, at);
    if (id == id4("PNTS")) return readPoints(in, at);
    if (id == id4("BBOX")) {
        // Filled completely before it is stored, so the layer gets six finite numbers or the read
        // fails.
        std::array<float, 6> box;
        for (float &v : box) v = in.f4();
        layer().box = box;
        return;
    }
    if (id == id4("POLS")) return readPolygons(in);
    if (id == id4("PTAG")) return readTags(in, at);
    if (id == id4("VMAP")) return readMap(in, at, false);
    if (id == id4("VMAD")) return readMap(in, at, true);
    if (id == id4("TAGS")) {
        // A later TAGS chunk continues the numbering of an earlier one, as names are appended to
        // one list.
        while (!in.done()) {
            if (obj_.tags.size() >= Limits::kTags)
                in.fail(in.pos, "more than " + std::to_string(Limits::kTags) + " tags");
            obj_.tags.push_back(in.s0());
        }
        return;
    }
    if (id == id4("ENVL")) return readEnvelope(in, at);
    if (id == id4("CLIP")) return readClip(in, at);
    if (id == id4("SURF")) return readSurface(in, at);
    // rest() gives the LWO2 layout even for an LWO3 container, which is what writeObject() needs
    // to write it back.
    Raw raw{id, in.rest()};
    // Kept by position: writeObject() puts the object's own chunks before the first layer and a
    // layer's chunks after that layer's data.
    if (obj_.layers.empty())
        obj_.other.push_back(std::move(raw));
    else
        obj_.layers.back().other.push_back(std::move(raw));
}

// LWOB and its layered LWLO: points as in LWO2, surface names first (SRFS), polygons with
// 2-byte indices and a surface number of their own, surfaces of the old channels.
void Reader::lwobChunk(Id id, In &in, std::size_t at)
{
    if (id == id4("PNTS")) return readPoints(in, at);
    // The surface names go into the same list as LWO2 tags, so a polygon's surface number means
    // the same whichever format it came from.
    if (id == id4("SRFS")) {
        while (!in.done()) {
            if (obj_.tags.size() >= Limits::kTags)
                in.fail(in.pos, "more than " + std::to_string(Limits::kTags) + " surfaces");
            obj_.tags.push_back(in.s0());
        }
        return;
    }
    if (id == id4("POLS") || id == id4("CRVS") || id == id4("PCHS"))
        return readLwobPolygons(in, id);
    if (id == id4("SURF")) {
        if (obj_.surfaces.size() >= Limits::kSurfaces)
            in.fail(at, "more than " + std::to_string(Limits::kSurfaces) + " surfaces");
        Surface s = readLwobSurface(in, obj_);
        // Looked up before the surface is added, otherwise it would find itself. Names have to be
        // unique because surface() finds a surface by name alone.
        if (obj_.surface(s.name)) in.fail(at, "a second surface named " + quoted(s.name));
        obj_.surfaces.push_back(std::move(s));
        return;
    }
    if (id == id4("LAYR")) {
        if (obj_.layers.size() >= Limits::kLayers)
            in.fail(at, "more than " + std::to_string(Limits::kLayers) + " layers");
        // This LAYR has no pivot and no parent; both keep the Layer's initial values.
        Layer l;
        l.number = in.u2();
        l.flags = in.u2();
        l.name = in.s0();
        obj_.layers.push_back(std::move(l));
        recent_ = Recent();
        return;
    }
    // Goes into the unwritten list, which writeObject() leaves out: bytes in this format's layout
    // have no place in an LWO2 file.
    obj_.unwritten.push_back({id, in.rest()});
}

void Reader::readLwobPolygons(In &in, Id chunk)
{
    Layer &l = layer();
    recent_.polygons = true;
    // Taken before the first append, so that the count below also takes in the detail polygons,
    // which land in the same list.
    recent_.polygonStart = l.polygons.size();
    while (!in.done()) readLwobPolygon(in, chunk, false);
    recent_.polygonCount = l.polygons.size() - recent_.polygonStart;
}

// {count U2, points U2 x count, surface I2 (CRVS: then flags U2)}; a negative surface
// is |surface| with that many detail polygons after it (details hold none).
void Reader::readLwobPolygon(In &in, Id chunk, bool detail)
{
    std::size_t at = in.pos;
    std::size_t n = in.u2();
    // 1023 is the largest count that fits the low 10 bits where writePolygonRun() stores it.
    if (n > 0x3FF)
        in.fail(at, "a polygon of " + std::to_string(n) +
                        " points, more than the 1023 the host's objects hold");
    count(totals_.polygons, 1, Limits::kPolygons, "polygons", in, at);
    count(totals_.corners, n, Limits::kCorners, "polygon vertices", in, at);
    Polygon p;
    // The chunk names the polygon type here, where LWO2 stores it inside POLS: CRVS gives CURV,
    // PCHS a patch and anything else a face.
    p.type = chunk == id4("CRVS") ? id4("CURV") : chunk == id4("PCHS") ? kPatch : kFace;
    p.vertices.reserve(n);
    for (std::size_t k = 0; k < n; ++k) p.vertices.push_back(pointIndex(in, "a polygon", true));
    std::size_t surfAt = in.pos;
    // The cast recovers the sign: 0xFFFE reads as -2, surface 2 with detail polygons following.
    int surface = static_cast<std::int16_t>(in.u2());
    if (chunk == id4("CRVS")) p.flags = in.u2() & 0x3;  // continuity at the start, the end
    if (surface < 0 && detail) in.fail(surfAt, "a detail polygon has details of its own");
    int number = std::abs(surface);
    // Equality is allowed because numbers start at 1: with three names, 3 is the last good number.
    if (number > static_cast<int>(obj_.tags.size()))
        in.fail(surfAt, "polygon surface " + std::to_string(number) + ", but SRFS holds " +
                            std::to_string(obj_.tags.size()) + " names");
    // An untagged polygon thus gets -1, which writePolygonRun() leaves out of PTAG and surfaceOf()
    // reports as "Default".
    p.surface = number - 1;  // surfaces count from 1; 0 leaves the polygon untagged
    // Added before its details are read, so a polygon precedes its details in the layer's list.
    layer().polygons.push_back(std::move(p));
    if (surface < 0) {
        std::size_t details = in.u2();
        // Passing true keeps the recursion one level deep, since a detail with a negative surface
        // is refused above.
        for (std::size_t k = 0; k < details; ++k) readLwobPolygon(in, chunk, true);
    }
}

void Reader::readLayer(In &in, std::size_t at)
{
    if (obj_.layers.size() >= Limits::kLayers)
        in.fail(at, "more than " + std::to_string(Limits::kLayers) + " layers");
    Layer l;
    l.number = in.u2();
    l.flags = in.u2();
    for (float &p : l.pivot) p = in.f4();
    l.name = in.s0();
    // The parent is an optional last field. A chunk that ends after the name leaves the Layer's
    // initial value.
    if (in.left() >= 2) {
        std::uint16_t parent = in.u2();
        // 0xFFFF stands for no parent and becomes -1, for which writeLayer() leaves the field out.
        l.parent = parent == 0xFFFF ? -1 : parent;
    }
    obj_.layers.push_back(std::move(l));
    // Indices start afresh in each layer. Without this, a polygon placed before the new layer's
    // PNTS would resolve to numbers from the layer before.
    recent_ = Recent();
}

void Reader::readPoints(In &in, std::size_t at)
{
    // A point is three 4-byte floats, so any other length means the chunk is damaged; it is
    // refused before a single point is stored.
    if (in.left() % 12)
        in.fail(at, "its length " + std::to_string(in.left()) + " is not a multiple of 12");
    std::size_t n = in.left() / 12;
    count(totals_.points, n, Limits::kPoints, "points", in, at);
    Layer &l = layer();
    recent_.points = true;
    // Must be read before the points are appended: it is what turns this chunk's indices into the
    // layer's.
    recent_.pointStart = l.points.size();
    recent_.pointCount = n;
    l.points.reserve(l.points.size() + n);
    while (!in.done()) {
        std::array<float, 3> p;
        for (float &v : p) v = in.f4();
        l.points.push_back(p);
    }
}

// Reads an index as the file has it, relative to the latest PNTS, and returns it counted from the
// layer's first point. Everything stored in the object uses the layer's numbering.
std::uint32_t Reader::pointIndex(In &in, const char *who, bool lwob)
{
    std::size_t at = in.pos;
    std::uint32_t v = lwob ? in.u2() : in.vx();  // LWOB's indices are plain U2
    if (!recent_.points) in.fail(at, std::string(who) + " comes before any PNTS in its layer");
    if (v >= recent_.pointCount)
        in.fail(at, std::string(who) + " refers to point " + std::to_string(v) +
                        ", the layer's PNTS holds " + std::to_string(recent_.pointCount));
    return static_cast<std::uint32_t>(recent_.pointStart + v);
}

// The counterpart of pointIndex() for the latest POLS. With two POLS in a layer, the tags and
// corner maps after the second refer to the second only.
std::uint32_t Reader::polygonIndex(In &in, const char *who)
{
    std::size_t at = in.pos;
    std::uint32_t v = in.vx();
    if (!recent_.polygons) in.fail(at, std::string(who) + " comes before any POLS in its layer");
    if (v >= recent_.polygonCount)
        in.fail(at, std::string(who) + " refers to polygon " + std::to_string(v) +
                        ", the POLS before it holds " + std::to_string(recent_.polygonCount));
    return static_cast<std::uint32_t>(recent_.polygonStart + v);
}

// Reads one POLS, whose polygons share the type at its start. They are appended to the layer, so
// several POLS form one list.
void Reader::readPolygons(In &in)
{
    Id type = in.id();
    Layer &l = layer();
    recent_.polygons = true;
    recent_.polygonStart = l.polygons.size();
    while (!in.done()) {
        std::size_t at = in.pos;
        std::uint16_t head = in.u2();
        Polygon p;
        p.type = type;
        // The upper 6 bits are flags, the lower 10 the vertex count: 0x0804 gives flags 2 and 4
        // vertices.
        p.flags = static_cast<std::uint16_t>(head >> 10);
        std::size_t n = head & 0x3FF;
        // Counted before the reserve, and also for a polygon without vertices, so empty polygons
        // cannot pile up without limit.
        count(totals_.polygons, 1, Limits::kPolygons, "polygons", in, at);
        count(totals_.corners, n, Limits::kCorners, "polygon vertices", in, at);
        p.vertices.reserve(n);
        for (std::size_t k = 0; k < n; ++k) p.vertices.push_back(pointIndex(in, "a polygon"));
        l.polygons.push_back(std::move(p));
    }
    recent_.polygonCount = l.polygons.size() - recent_.polygonStart;
}

// Reads one PTAG: pairs of a polygon index and a tag, all of one type. If surface, part or group
// is given twice for a polygon, the later value stays.
void Reader::readTags(In &in, std::size_t at)
{
    Id type = in.id();
    if (!recent_.polygons)
        in.fail(at, "PTAG " + idText(type) + " comes before any POLS in its layer");
    Layer &l = layer();
    // Created on the first entry, so a PTAG of another type without entries leaves nothing behind.
    // One is added per call at most, so the pointer stays valid.
    PolygonTags *other = nullptr;
    while (!in.done()) {
        std::uint32_t poly = polygonIndex(in, "a tag");
        std::size_t tagAt = in.pos;
        std::uint16_t tag = in.u2();
        Polygon &p = l.polygons[poly];
        if (type == kSurfTag || type == kPartTag) {
            // Compared with the names read so far, which means TAGS has to come before the PTAG
            // that uses it.
            if (tag >= obj_.tags.size())
                in.fail(tagAt, "polygon tag " + std::to_string(tag) + ", but TAGS holds " +
                                   std::to_string(obj_.tags.size()) + " names");
            (type == kSurfTag ? p.surface : p.part) = tag;
        } else if (type == kGroupTag) {
            p.group = tag;  // a group number: polygons of one number form a group
        } else {
            if (!other) {
                l.otherTags.push_back({type, {}});
                other = &l.otherTags.back();
            }
            // The tag is kept as a plain number and not checked against TAGS, because nothing here
            // says what it means for such a type.
            other->entries.push_back({static_cast<std::uint32_t>(poly), tag});
        }
    }
}

// Reads a VMAP, or with perPolygon a VMAD, whose entries also name a polygon. Points, polygons and
// values are parallel lists: entry k has its values at k * dim.
void Reader::readMap(In &in, std::size_t at, bool perPolygon)
{
    Id type = in.id();
    std::size_t dimAt = in.pos;
    int dim = in.u2();
    if (dim > Limits::kMapDimension)
        in.fail(dimAt, "a vertex map of dimension " + std::to_string(dim) + " (at most " +
                           std::to_string(Limits::kMapDimension) + ")");
    std::string name = in.s0();
    // Extends the path that later errors show, so they name the map and not just the chunk.
    in.where += " " + idText(type) + " " + quoted(name);
    Layer &l = layer();
    // A map may be spread over several chunks, such as one VMAD after each POLS. Chunks with the
    // same type, name and kind are joined into one map.
    VertexMap *map = nullptr;
    for (VertexMap &m : l.maps)
        if (m.type == type && m.name == name && m.perPolygon == perPolygon) map = &m;
    // The values form one flat list with a fixed step, so a second dimension would shift the
    // values of every entry after it.
    if (map && map->dim != dim)
        in.fail(dimAt, "the map was given before with dimension " + std::to_string(map->dim));
    if (!map) {
        if (l.maps.size() >= Limits::kMapsPerLayer)
            in.fail(at, "more than " + std::to_string(Limits::kMapsPerLayer) +
                            " vertex maps in a layer");
        l.maps.push_back({type, dim, name, perPolygon, {}, {}, {}});
        // Valid until the end of the call, as no further map is added while the entries are read.
        map = &l.maps.back();
    }
    while (!in.done()) {
        std::size_t entryAt = in.pos;
        // An entry of a map with dimension 0 has no values but still takes memory, so it counts as
        // one.
        count(totals_.mapValues, std::max(dim, 1), Limits::kMapValues, "vertex-map values", in,
              entryAt);
        std::uint32_t point = pointIndex(in, "a vertex-map entry");
        map->points.push_back(point);
        if (perPolygon) {
            std::uint32_t poly = polygonIndex(in, "a vertex-map entry");
            const auto &v = l.polygons[poly].vertices;
            // Both sides are in the layer's numbering by now. The error subtracts the starts
            // again, to show the numbers the file holds.
            if (std::find(v.begin(), v.end(), point) == v.end())
                in.fail(entryAt, "polygon " + std::to_string(poly - recent_.polygonStart) +
                                     " has no point " + std::to_string(point - recent_.pointStart));
            map->polygons.push_back(poly);
        }
        for (int k = 0; k < dim; ++k) map->values.push_back(in.f4());
    }
}

void Reader::readEnvelope(In &in, std::size_t at)
{
    if (obj_.envelopes.size() >= Limits::kEnvelopes)
        in.fail(at, "more than " + std::to_string(Limits::kEnvelopes) + " envelopes");
    Envelope e;
    e.index = in.vx();
    // 0 is refused because a channel uses it to say that it has no envelope, so nothing could
    // refer to this one.
    if (e.index == 0) in.fail(at, "an envelope's index is 0");
    if (obj_.envelope(e.index))
        in.fail(at, "a second envelope with index " + std::to_string(e.index));
    in.where += " " + std::to_string(e.index);
    // The envelope is built aside and added after its last sub-chunk, so the duplicate check above
    // does not meet a half-read one.
    eachSubChunk(in, [&](Id id, In &sub, std::size_t subAt) {
        if (id == id4("TYPE")) {
            std::uint8_t format = sub.u1();
            e.type = std::array<std::uint8_t, 2>{format, sub.u1()};
        } else if (id == id4("PRE ")) {
            e.pre = sub.u2();
        } else if (id == id4("POST")) {
            e.post = sub.u2();
        } else if (id == id4("KEY ")) {
            if (e.keys.size() >= Limits::kKeys)
                sub.fail(subAt, "more than " + std::to_string(Limits::kKeys) + " keys");
            EnvelopeKey k;
            k.time = sub.f4();
            k.value = sub.f4();
            // Keys stay in file order; evaluate() sorts a copy by time.
            e.keys.push_back(k);
        } else if (id == id4("SPAN")) {
            // A SPAN describes the key before it, so it needs one. A second SPAN for that key
            // replaces the first.
            if (e.keys.empty()) sub.fail(subAt, "a SPAN before any KEY");
            EnvelopeKey &k = e.keys.back();
            k.span = sub.id();
            // Emptied first, so parameters of an earlier SPAN do not stay in front of the new
            // ones. A tail shorter than 4 bytes is ignored.
            k.params.clear();
            while (sub.left() >= 4) k.params.push_back(sub.f4());
        } else if (id == id4("NAME")) {
            e.name = sub.s0();
        } else {
            e.other.push_back({id, sub.rest()});
        }
    });
    obj_.envelopes.push_back(std::move(e));
}

// Keeps a clip twice: its sub-chunks as bytes, which are what gets written, and the file name if
// it is a still image.
void Reader::readClip(In &in, std::size_t at)
{
    if (obj_.clips.size() >= Limits::kClips)
        in.fail(at, "more than " + std::to_string(Limits::kClips) + " clips");
    Clip c;
    c.index = in.u4();
    // Index 0 is taken too: real exporters write it, and an image map's index 0 then
    // names that clip.
    if (c.index > Limits::kMaxIndex)
        in.fail(at, "a clip's index " + std::to_string(c.index) + " (0 to " +
                        std::to_string(Limits::kMaxIndex) + ")");
    if (obj_.clip(c.index)) in.fail(at, "a second clip with index " + std::to_string(c.index));
    in.where += " " + std::to_string(c.index);
    // rest() uses up its window, and the walk below needs the same bytes again.
    In copy = in;
    c.data = copy.rest();
    bool first = true;
    eachSubChunk(in, [&](Id id, In &sub, std::size_t) {
        // Only the first sub-chunk decides whether the clip is a still. A STIL further down stays
        // in the bytes but sets no name.
        if (first && id == id4("STIL")) c.still = sub.s0();
        first = false;
    });
    obj_.clips.push_back(std::move(c));
}

// Reads one surface: two names, then sub-chunks that surfaceChild() files as fields, as bytes to
// write back or as bytes set aside.
void Reader::readSurface(In &in, std::size_t at)
{
    if (obj_.surfaces.size() >= Limits::kSurfaces)
        in.fail(at, "more than " + std::to_string(Limits::kSurfaces) + " surfaces");
    Surface s;
    s.name = in.s0();
    s.source = in.s0();
    if (obj_.surface(s.name)) in.fail(at, "a second surface named " + quoted(s.name));
    in.where += " " + quoted(s.name);
    eachSubChunk(in, [&](Id id, In &sub, std::size_t subAt) { surfaceChild(s, id, sub, subAt); });
    // One order covers texture layers and shaders: the ordinals', byte by byte.
    std::stable_sort(s.blocks.begin(), s.blocks.end(),
                     [](const Block &a, const Block &b) { return a.ordinal < b.ordinal; });
    obj_.surfaces.push_back(std::move(s));
}

// Files one sub-chunk of a surface. What is understood becomes fields; the rest goes to s.other,
// which is written back, or for some LWO3 parts to s.unwritten, which is not.
void Reader::surfaceChild(Surface &s, Id id, In &sub, std::size_t subAt)
{
    const bool lwo3 = obj_.format == id4("LWO3");
    if (valueChannel(id)) {
        int n = id == id4("COLR") ? 3 : 1;
        Channel c;
        c.id = id;
        c.count = n;
        for (int k = 0; k < n; ++k) c.value[k] = sub.f4();
        // The envelope index is optional. When it is there, 0 means no envelope and leaves no
        // reference to check.
        if (!sub.done()) {
            std::size_t envAt = sub.pos;
            c.envelope = sub.vx();
            if (c.envelope)
                references_.push_back({envAt, sub.where, "envelope", c.envelope, false});
        }
        // A channel given twice replaces the first in place, so there is one entry for each id and
        // channel() finds the last values read.
        Channel *old = nullptr;
        for (Channel &o : s.channels)
            if (o.id == id) old = &o;
        if (old)
            *old = c;
        else
            s.channels.push_back(c);
    } else if (id == id4("SIDE")) {
        s.sides = sub.u2();
    } else if (id == id4("SMAN")) {
        s.smoothing = sub.f4();
    } else if (id == id4("VCOL")) {
        // Read from a copy: the sub-chunk writes back as it was.
        In in = sub;
        VertexColoring v;
        v.intensity = in.f4();
        std::size_t envAt = in.pos;
        v.envelope = in.vx();
        if (v.envelope) references_.push_back({envAt, in.where, "envelope", v.envelope, false});
        v.type = in.id();
        v.map = in.s0();
        s.vertexColor = std::move(v);
        s.other.push_back({id, sub.rest()});
    } else if (id == id4("BLOK")) {
        if (s.blocks.size() >= Limits::kBlocks)
            sub.fail(subAt,
                     "more than " + std::to_string(Limits::kBlocks) + " blocks in a surface");
        s.blocks.push_back(readBlock(sub, subAt));
    } else if (id == id4("NODS")) {
        // A network the reader cannot follow is said, not refused: the surface renders
        // without it.
        try {
            // The attempt works on a copy, so a failure halfway leaves sub at its start and the
            // whole network can still be kept as bytes below.
            In copy = sub;
            s.nodes = readNodeNetwork(copy);
        } catch (const FileError &e) {
            s.leftOut.push_back(std::string("its node network, which cannot be read (") + e.what() +
                                ")");
        }
        // An LWO2 network writes back as it was; an LWO3 one is LWO3's own material,
        // which LWO2 holds as channels.
        if (lwo3)
            s.unwritten.push_back({id, sub.asRead()});
        else
            s.other.push_back({id, sub.rest()});
    } else if (lwo3 && (id == id4("VERS") || id == id4("SSHA"))) {
        // Taken with asRead() since these bytes never go into an LWO2 file; rest() would convert
        // them and could fail on a size that does not matter here.
        s.unwritten.push_back({id, sub.asRead()});
    } else {
        s.other.push_back({id, sub.rest()});
    }
}

// Reads a BLOK into both its bytes and its fields. The first sub-chunk is the header; its id is
// the block's type and decides how the others are read.
Block Reader::readBlock(In &in, std::size_t at)
{
    Block b;
    // A copy, because taking the bytes uses up the window and the sub-chunks are still to be
    // walked.
    In whole = in;
    b.raw = whole.rest();
    // An LWO3 block's bytes are laid out as LWO3 (four-byte lengths, nested forms), which
    // an LWO2 file cannot hold as they are: it is written from its fields.
    b.rewrite = obj_.format == id4("LWO3");
    bool header = true, function = false;
    eachSubChunk(in, [&](Id id, In &sub, std::size_t subAt) {
        if (header) {
            header = false;
            b.type = id;
            // The ordinal is the header's leading data; the header's own settings follow it as
            // sub-chunks.
            b.ordinal = sub.s0();
            eachSubChunk(sub, [&](Id hid, In &h, std::size_t) {
                if (hid == id4("CHAN")) {
                    b.channel = h.id();
                } else if (hid == id4("ENAB")) {
                    b.enabled = h.u2() != 0;
                } else if (hid == id4("OPAC")) {
                    b.image.opacityType = h.u2();
                    b.image.opacity = h.f4();
                } else if (hid == id4("NEGA")) {
                    b.image.negative = h.u2() != 0;
                }
            });
            return;
        }
        // A shader block keeps one function: its name, then all remaining bytes as data that are
        // not interpreted here.
        if (b.type == kShaderBlock && id == id4("FUNC")) {
            if (function) sub.fail(subAt, "a second FUNC in one shader block");
            function = true;
            if (sub.done()) sub.fail(subAt, "FUNC holds no shader name");
            b.function = sub.s0();
            if (b.function.empty()) sub.fail(subAt, "FUNC names no shader");
            b.data = sub.rest();
        } else if (b.type == kImageBlock || b.type == kProceduralBlock ||
                   b.type == kGradientBlock) {
            // The three texture kinds share mapping, axis and amplitude, which are held in the
            // image part even for procedurals and gradients. Their own handler then sees the same
            // sub-chunk and ignores ids it does not know.
            imageAttribute(b.image, id, sub, subAt);
            if (b.type == kProceduralBlock) proceduralAttribute(b.procedural, id, sub, subAt);
            if (b.type == kGradientBlock) gradientAttribute(b.gradient, id, sub);
        }
    });
    // Still true only when the block had no sub-chunk at all.
    if (header) in.fail(at, "a block without its header");
    return b;
}

// Sets the field one sub-chunk stands for. An id without a branch changes nothing here; an LWO2
// block still has its bytes in raw.
void Reader::imageAttribute(ImageMap &m, Id id, In &sub, std::size_t subAt)
{
    // Reads the three numbers and leaves any envelope index after them unread. That does not
    // disturb the walk, which moves on by the sub-chunk's length and not by what was read.
    auto vector = [](In &v, float out[3]) {
        for (int k = 0; k < 3; ++k) out[k] = v.f4();
    };
    if (id == id4("TMAP")) {
        eachSubChunk(sub, [&](Id tid, In &t, std::size_t) {
            if (tid == id4("CNTR"))
                vector(t, m.center);
            else if (tid == id4("SIZE"))
                vector(t, m.size);
            else if (tid == id4("ROTA"))
                vector(t, m.rotation);
            else if (tid == id4("CSYS"))
                m.coordinates = t.u2();
            else if (tid == id4("OREF"))
                m.reference = t.s0();
            else if (tid == id4("FALL")) {
                m.falloffType = t.u2();
                vector(t, m.falloff);
            }
        });
    } else if (id == id4("PROJ")) {
        m.projection = sub.u2();
    } else if (id == id4("AXIS")) {
        m.axis = sub.u2();
        if (m.axis > 2) sub.fail(subAt, "axis " + std::to_string(m.axis) + " (0, 1 or 2)");
    } else if (id == id4("IMAG")) {
        m.image = sub.vx();
        // Index 0 is not recorded for check(): it may name a clip with index 0 or stand for no
        // image, so its absence is no error.
        if (m.image) references_.push_back({subAt, sub.where, "clip", m.image, true});
    } else if (id == id4("WRAP")) {
        m.wrap[0] = sub.u2();
        m.wrap[1] = sub.u2();
    } else if (id == id4("VMAP")) {
        m.uvMap = sub.s0();
    } else if (id == id4("TAMP")) {
        m.amplitude = sub.f4();
    } else if (id == id4("WRPW")) {
        m.wrapCount[0] = sub.f4();
    } else if (id == id4("WRPH")) {
        m.wrapCount[1] = sub.f4();
    } else if (id == id4("PIXB")) {
        // Only the lowest bit is used; other bits are dropped.
        m.pixelBlend = (sub.u2() & 1) != 0;
    } else if (id == id4("STCK")) {
        m.sticky = sub.u2() != 0;
        m.stickyTime = sub.f4();
    } else if (id == id4("AAST")) {
        m.antialias = (sub.u2() & 1) != 0;
        m.antialiasStrength = sub.f4();
    }
}

// Takes the procedural's own parts. AXIS and TMAP have already been handled by imageAttribute().
void Reader::proceduralAttribute(ProceduralBlock &p, Id id, In &sub, std::size_t subAt)
{
    if (id == id4("VALU")) {
        // Starts over, so a second VALU replaces the first. At most three values are taken and any
        // more are ignored.
        p.valueCount = 0;
        while (!sub.done() && p.valueCount < 3) p.value[p.valueCount++] = sub.f4();
        if (p.valueCount == 0) sub.fail(subAt, "VALU holds no value");
    } else if (id == id4("FUNC")) {
        p.name = sub.s0();
        // What follows the name belongs to the procedural; it is kept as it is and written back
        // behind the name.
        p.data = sub.rest();
    }
}

void Reader::gradientAttribute(GradientBlock &g, Id id, In &sub)
{
    if (id == id4("PNAM")) {
        g.input = sub.s0();
    } else if (id == id4("INAM")) {
        g.item = sub.s0();
    } else if (id == id4("GRST")) {
        g.start = sub.f4();
    } else if (id == id4("GREN")) {
        g.end = sub.f4();
    } else if (id == id4("FKEY")) {
        // A later FKEY replaces the keys of an earlier one and does not add to them.
        g.keys.clear();
        while (!sub.done()) {
            GradientBlock::Key k;
            k.input = sub.f4();
            for (float &v : k.value) v = sub.f4();
            if (g.keys.size() >= Limits::kKeys)
                sub.fail(sub.pos, "more gradient keys than a file holds");
            g.keys.push_back(k);
        }
    } else if (id == id4("IKEY")) {
        // Replaced as a whole like the keys. Past the limit the remaining spans are left unread,
        // where too many keys are an error.
        g.spans.clear();
        while (!sub.done() && g.spans.size() < Limits::kKeys) g.spans.push_back(sub.u2());
    }
}

// Runs after the walk because a surface may come before the envelopes and clips it names. The
// first missing one throws, naming the offset where the index was read.
void Reader::check()
{
    for (const Reference &r : references_) {
        bool found = r.clip ? obj_.clip(r.index) != nullptr : obj_.envelope(r.index) != nullptr;
        if (!found)
            throw FileError(file_ + ": offset " + hexOffset(r.at) + ": " + r.where +
                            ": refers to " + r.what + " " + std::to_string(r.index) +
                            ", which the file lacks");
    }
}

// Output with the host's byte order; chunks are opened, filled and closed, their length
// written on closing.
class Out {
public:
    // All output so far. Positions in it stay right as it grows, which is why open() returns an
    // offset and not a pointer.
    std::string s;
    void u1(unsigned v) { s.push_back(static_cast<char>(v & 0xFF)); }
    // Writes the high byte first and drops whatever lies above 16 bits, so a caller has to check
    // the range.
    void u2(unsigned v)
    {
        u1(v >> 8);
        u1(v);
    }
    void u4(std::uint32_t v)
    {
        u2(v >> 16);
        u2(v & 0xFFFF);
    }
    void id(Id v) { u4(v); }
    void f4(float f)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        u4(bits);
    }
    // The counterpart of In::vx(). A first byte of 0xFF marks the long form, so short ones stop
    // below 0xFF00: 0xFEFF is written FE FF, and 0xFF00 becomes FF 00 FF 00.
    void vx(std::uint32_t v, const std::string &what)
    {
        if (v > Limits::kMaxIndex)
            throw FileError(what + ": index " + std::to_string(v) +
                            " is beyond the largest an object file holds (" +
                            std::to_string(Limits::kMaxIndex) + ")");
        if (v < 0xFF00)
            u2(v);
        else
            u4(v | 0xFF000000u);
    }
    void s0(const std::string &t)
    {
        s.append(t.c_str());  // up to a zero inside, as an S0 ends there
        s.push_back('\0');
        // Text and its zero together take an even number of bytes: "abc" is 4 and needs no pad,
        // "ab" is 3 and gets one. An empty text is two zeros.
        if (std::strlen(t.c_str()) % 2 == 0) s.push_back('\0');
    }
    void bytes(const std::string &b) { s += b; }

    // Starts a chunk with a length of 0 and returns where that length is. close() must get the
    // same position and the same width.
    std::size_t open(Id chunk, bool wide)
    {
        id(chunk);
        std::size_t at = s.size();
        if (wide)
            u4(0);
        else
            u2(0);
        return at;
    }
    // Fills in the length of the data since open(). Inner chunks have to be closed before the one
    // around them, so that their pad bytes are counted in it.
    void close(std::size_t at, bool wide, const std::string &what)
    {
        std::size_t len = s.size() - at - (wide ? 4 : 2);
        if (!wide && len > Limits::kSubChunk)
            throw FileError(what + " is " + std::to_string(len) + " bytes, more than the " +
                            std::to_string(Limits::kSubChunk) + " a sub-chunk holds");
        if (wide && len > 0xFFFFFFF0u) throw FileError(what + " is too large for an object file");
        // High byte first: for a narrow length of 0x0123, k = 0 shifts by 8 and stores 01, and k =
        // 1 stores 23.
        for (int k = 0; k < (wide ? 4 : 2); ++k)
            s[at + k] = static_cast<char>(len >> (8 * ((wide ? 3 : 1) - k)));
        // Added after the length is computed: the pad is not part of this chunk's length but does
        // count for the chunk around it.
        if (len % 2) s.push_back('\0');
    }
    void raw(const Raw &r, bool wide, const std::string &what)
    {
        std::size_t at = open(r.id, wide);
        s += r.data;
        close(at, wide, what + " " + idText(r.id));
    }
};

// Small sub-chunks of a block, each opened, filled and closed.
void writeVector(Out &o, Id id, const float v[3], const std::string &what)
{
    std::size_t at = o.open(id, false);
    for (int k = 0; k < 3; ++k) o.f4(v[k]);
    // An envelope index of 0: the mapping's numbers are written without envelopes.
    o.vx(0, what);
    o.close(at, false, what);
}

void writeU2(Out &o, Id id, unsigned v, const std::string &what)
{
    std::size_t at = o.open(id, false);
    o.u2(v);
    o.close(at, false, what);
}

void writeF4(Out &o, Id id, float v, const std::string &what)
{
    std::size_t at = o.open(id, false);
    o.f4(v);
    o.close(at, false, what);
}

void writeText(Out &o, Id id, const std::string &v, const std::string &what)
{
    std::size_t at = o.open(id, false);
    o.s0(v);
    o.close(at, false, what);
}

// Tells the blocks that have opacity and mapping from shaders and unknown types, which get a
// header without them.
bool isTextureBlock(const Block &b)
{
    return b.type == kImageBlock || b.type == kProceduralBlock || b.type == kGradientBlock;
}

// The block's header: ordinal, channel, enable and, for a texture layer, its opacity.
void writeBlockHeader(Out &o, const Block &b, const std::string &what)
{
    // The header's id is the block's type; readBlock() takes the type back from there.
    std::size_t head = o.open(b.type, false);
    o.s0(b.ordinal);
    if (b.channel && b.type != kShaderBlock) {
        std::size_t c = o.open(id4("CHAN"), false);
        o.id(b.channel);
        o.close(c, false, what);
    }
    writeU2(o, id4("ENAB"), b.enabled ? 1 : 0, what);
    if (isTextureBlock(b)) {
        std::size_t op = o.open(id4("OPAC"), false);
        o.u2(b.image.opacityType);
        o.f4(b.image.opacity);
        o.vx(0, what);
        o.close(op, false, what);
        if (b.image.negative) writeU2(o, id4("NEGA"), 1, what);
    }
    o.close(head, false, what);
}

// Where a texture layer lies: centre, size, rotation, coordinates, reference, falloff.
void writeTextureMapping(Out &o, const ImageMap &m, const std::string &what)
{
    std::size_t tmap = o.open(id4("TMAP"), false);
    writeVector(o, id4("CNTR"), m.center, what);
    writeVector(o, id4("SIZE"), m.size, what);
    writeVector(o, id4("ROTA"), m.rotation, what);
    writeU2(o, id4("CSYS"), m.coordinates, what);
    // An empty name means no reference object, so the sub-chunk is left out.
    if (!m.reference.empty()) writeText(o, id4("OREF"), m.reference, what);
    // Left out when the type and all three amounts are 0, which is no falloff.
    if (m.falloffType || m.falloff[0] || m.falloff[1] || m.falloff[2]) {
        std::size_t f = o.open(id4("FALL"), false);
        o.u2(m.falloffType);
        for (float v : m.falloff) o.f4(v);
        o.vx(0, what);
        o.close(f, false, what);
    }
    o.close(tmap, false, what);
}

void writeProceduralParts(Out &o, const Block &b, const std::string &what)
{
    const ProceduralBlock &p = b.procedural;
    writeU2(o, id4("AXIS"), b.image.axis, what);
    // An empty VALU would be refused by proceduralAttribute() on the next read, so none is written
    // without values.
    if (p.valueCount > 0) {
        std::size_t v = o.open(id4("VALU"), false);
        for (int k = 0; k < p.valueCount && k < 3; ++k) o.f4(p.value[k]);
        o.close(v, false, what);
    }
    std::size_t f = o.open(id4("FUNC"), false);
    o.s0(p.name);
    o.bytes(p.data);
    o.close(f, false, what);
}

void writeGradientParts(Out &o, const GradientBlock &g, const std::string &what)
{
    writeText(o, id4("PNAM"), g.input, what);
    if (!g.item.empty()) writeText(o, id4("INAM"), g.item, what);
    writeF4(o, id4("GRST"), g.start, what);
    writeF4(o, id4("GREN"), g.end, what);
    // All keys share one sub-chunk with a 2-byte length; close() throws when there are too many
    // for it.
    std::size_t k = o.open(id4("FKEY"), false);
    for (const GradientBlock::Key &key : g.keys) {
        o.f4(key.input);
        for (float v : key.value) o.f4(v);
    }
    o.close(k, false, what);
    if (!g.spans.empty()) {
        std::size_t i = o.open(id4("IKEY"), false);
        for (std::uint16_t span : g.spans) o.u2(span);
        o.close(i, false, what);
    }
}

// An image map's projection, image, wraps, lookup and amplitude.
void writeImageParts(Out &o, const ImageMap &m, const std::string &what)
{
    writeU2(o, id4("PROJ"), m.projection, what);
    writeU2(o, id4("AXIS"), m.axis, what);
    std::size_t img = o.open(id4("IMAG"), false);
    o.vx(m.image, what);
    o.close(img, false, what);
    std::size_t wrap = o.open(id4("WRAP"), false);
    o.u2(m.wrap[0]);
    o.u2(m.wrap[1]);
    o.close(wrap, false, what);
    const Id counts[2] = {id4("WRPW"), id4("WRPH")};
    for (int k = 0; k < 2; ++k) {
        // A count of 1 is left out; only other counts are stated in the file.
        if (m.wrapCount[k] == 1.0f) continue;
        std::size_t c = o.open(counts[k], false);
        o.f4(m.wrapCount[k]);
        o.vx(0, what);
        o.close(c, false, what);
    }
    // Blending is stated only when it is off. Antialiasing below works alike: it is written when
    // off or when its strength is not 1.
    if (!m.pixelBlend) writeU2(o, id4("PIXB"), 0, what);
    if (m.sticky) {
        std::size_t st = o.open(id4("STCK"), false);
        o.u2(1);
        o.f4(m.stickyTime);
        o.close(st, false, what);
    }
    if (!m.antialias || m.antialiasStrength != 1.0f) {
        std::size_t aa = o.open(id4("AAST"), false);
        o.u2(m.antialias ? 1 : 0);
        o.f4(m.antialiasStrength);
        o.close(aa, false, what);
    }
    if (!m.uvMap.empty()) writeText(o, id4("VMAP"), m.uvMap, what);
    std::size_t amp = o.open(id4("TAMP"), false);
    o.f4(m.amplitude);
    o.vx(0, what);
    o.close(amp, false, what);
}

// Writes one block, as its kept bytes or from its fields.
void writeBlock(Out &o, const Block &b, const std::string &surface)
{
    std::string what = "surface " + quoted(surface) + ": the " +
                       (b.type == kShaderBlock ? "shader block of " + quoted(b.function)
                                               : idText(b.type) + " block");
    std::size_t blok = o.open(id4("BLOK"), false);
    // Without rewrite the bytes go out as they were read, including sub-chunks that have no field.
    // A change to the fields reaches the file only when rewrite is set.
    if (!b.rewrite) {
        o.bytes(b.raw);
    } else {
        writeBlockHeader(o, b, what);
        if (b.type == kShaderBlock && !b.function.empty()) {
            // An odd payload takes its pad byte inside FUNC, so FUNC itself is even: the
            // shader's load reads one 0 after its own last block, which it never reaches,
            // and readers that take a pad byte for the next sub-chunk read the file.
            std::size_t f = o.open(id4("FUNC"), false);
            o.s0(b.function);
            o.bytes(b.data);
            if (b.data.size() % 2) o.u1(0);
            o.close(f, false, what);
        } else if (isTextureBlock(b)) {
            writeTextureMapping(o, b.image, what);
            if (b.type == kProceduralBlock) writeProceduralParts(o, b, what);
            if (b.type == kGradientBlock) writeGradientParts(o, b.gradient, what);
            if (b.type == kImageBlock) writeImageParts(o, b.image, what);
        }
    }
    o.close(blok, false, what);
}

// A VMAP, or a VMAD's entries for the polygons first..end (the POLS they follow).
void writeMap(Out &o, const Layer &l, const VertexMap &m, std::size_t first, std::size_t end,
              const std::string &what)
{
    // The lists are compared before anything is written, because the loop below indexes all of
    // them by entry number.
    std::size_t entries = m.points.size();
    if (m.values.size() != entries * static_cast<std::size_t>(m.dim) ||
        (m.perPolygon && m.polygons.size() != entries))
        throw FileError(what + ": vertex map " + quoted(m.name) +
                        " has values that do not fit its entries");
    std::size_t c = o.open(m.perPolygon ? id4("VMAD") : id4("VMAP"), true);
    o.id(m.type);
    o.u2(static_cast<unsigned>(m.dim));
    o.s0(m.name);
    for (std::size_t k = 0; k < entries; ++k) {
        // Entries for polygons of another run belong to that run's VMAD; writePolygonRun() calls
        // this again for it.
        if (m.perPolygon && (m.polygons[k] < first || m.polygons[k] >= end)) continue;
        if (m.points[k] >= l.points.size())
            throw FileError(what + ": vertex map " + quoted(m.name) +
                            " refers to a point the layer lacks");
        o.vx(m.points[k], what);
        // Counted from the run's start: polygon 12 in a run starting at 10 is written as 2.
        if (m.perPolygon) o.vx(static_cast<std::uint32_t>(m.polygons[k] - first), what);
        for (int d = 0; d < m.dim; ++d) o.f4(m.values[k * m.dim + d]);
    }
    o.close(c, true, what + " vertex map " + quoted(m.name));
}

// One POLS of the polygons first..end (of one type), its tags and corner maps after it:
// their polygon indices count from the start of that POLS.
void writePolygonRun(Out &o, const Layer &l, std::size_t first, std::size_t end,
                     const std::string &what)
{
    std::size_t at = o.open(id4("POLS"), true);
    // The first polygon's type stands for all of them. The caller passes runs that are not empty
    // and hold one type.
    o.id(l.polygons[first].type);
    for (std::size_t k = first; k < end; ++k) {
        const Polygon &p = l.polygons[k];
        // A larger count would spill from its 10 bits into the flags above them.
        if (p.vertices.size() > 0x3FF)
            throw FileError(what + ": polygon " + std::to_string(k) + " has " +
                            std::to_string(p.vertices.size()) +
                            " vertices, more than the 1023 a polygon holds");
        // The reverse of the split in readPolygons(): flags 2 with 4 vertices give 0x0804.
        o.u2(static_cast<unsigned>((p.flags << 10) | p.vertices.size()));
        for (std::uint32_t v : p.vertices) {
            if (v >= l.points.size())
                throw FileError(what + ": polygon " + std::to_string(k) +
                                " refers to a point the layer lacks");
            o.vx(v, what);
        }
    }
    o.close(at, true, what + " POLS");
    // Writes the PTAG of one type for this run. A negative number means no tag; those polygons are
    // skipped, and if none has a tag no chunk is written.
    auto tags = [&](Id type, auto get) {
        bool any = false;
        for (std::size_t k = first; k < end; ++k) any = any || get(l.polygons[k]) >= 0;
        if (!any) return;
        std::size_t t = o.open(id4("PTAG"), true);
        o.id(type);
        for (std::size_t k = first; k < end; ++k) {
            int tag = get(l.polygons[k]);
            if (tag < 0) continue;
            o.vx(static_cast<std::uint32_t>(k - first), what);
            o.u2(static_cast<unsigned>(tag));
        }
        o.close(t, true, what + " PTAG");
    };
    tags(kSurfTag, [](const Polygon &p) { return p.surface; });
    tags(kPartTag, [](const Polygon &p) { return p.part; });
    tags(kGroupTag, [](const Polygon &p) { return p.group; });
    // Tags of other types are stored as polygon and value pairs for the whole layer, so the pairs
    // of this run are picked out here and renumbered from its start.
    for (const PolygonTags &pt : l.otherTags) {
        bool any = false;
        for (const auto &e : pt.entries) any = any || (e.first >= first && e.first < end);
        if (!any) continue;
        std::size_t t = o.open(id4("PTAG"), true);
        o.id(pt.type);
        for (const auto &e : pt.entries)
            if (e.first >= first && e.first < end) {
                o.vx(static_cast<std::uint32_t>(e.first - first), what);
                o.u2(e.second);
            }
        o.close(t, true, what + " PTAG");
    }
    for (const VertexMap &m : l.maps) {
        if (!m.perPolygon) continue;
        // Looks for an entry in this run first, to avoid a VMAD without entries.
        bool any = false;
        for (std::uint32_t p : m.polygons) any = any || (p >= first && p < end);
        if (any) writeMap(o, l, m, first, end, what);
    }
}

// Writes a layer in the order its reader needs: LAYR starts it, PNTS precedes all point indices,
// and each POLS precedes its own tags and corner maps.
void writeLayer(Out &o, const Layer &l)
{
    std::string what = "layer " + std::to_string(l.number);
    std::size_t at = o.open(id4("LAYR"), true);
    o.u2(static_cast<unsigned>(l.number));
    o.u2(l.flags);
    for (float p : l.pivot) o.f4(p);
    o.s0(l.name);
    // The last field, present only when there is a parent; a reader tells by the bytes left.
    if (l.parent >= 0) o.u2(static_cast<unsigned>(l.parent));
    o.close(at, true, what);

    // One PNTS holds all the layer's points, so the layer's point numbers can be written into maps
    // and polygons unchanged.
    at = o.open(id4("PNTS"), true);
    for (const auto &p : l.points)
        for (float v : p) o.f4(v);
    o.close(at, true, what + " PNTS");
    if (l.box) {
        at = o.open(id4("BBOX"), true);
        for (float v : *l.box) o.f4(v);
        o.close(at, true, what + " BBOX");
    }
    // Maps by point need only the points and go out here. Maps by polygon wait for the POLS they
    // refer to.
    for (const VertexMap &m : l.maps)
        if (!m.perPolygon) writeMap(o, l, m, 0, 0, what);
    // One POLS for each run of polygons of one type.
    for (std::size_t first = 0; first < l.polygons.size();) {
        // Polygons keep their order, even if that takes more chunks: types A A B A give the runs
        // 0..2, 2..3 and 3..4. A run has at least its first polygon, so the loop moves on.
        std::size_t end = first;
        while (end < l.polygons.size() && l.polygons[end].type == l.polygons[first].type) ++end;
        writePolygonRun(o, l, first, end, what);
        first = end;
    }
    for (const Raw &r : l.other) o.raw(r, true, what);
}

void writeSurface(Out &o, const Surface &s, const ObjectFile &obj)
{
    std::string what = "surface " + quoted(s.name);
    std::size_t at = o.open(id4("SURF"), true);
    o.s0(s.name);
    o.s0(s.source);
    for (const Channel &c : s.channels) {
        // Checked again on writing, since channels and envelopes can have changed since the object
        // was read.
        if (c.envelope && !obj.envelope(c.envelope))
            throw FileError(what + ": " + idText(c.id) + " refers to envelope " +
                            std::to_string(c.envelope) + ", which the object lacks");
        std::size_t sub = o.open(c.id, false);
        for (int k = 0; k < c.count; ++k) o.f4(c.value[k]);
        o.vx(c.envelope, what);
        o.close(sub, false, what);
    }
    if (s.sides) {
        std::size_t sub = o.open(id4("SIDE"), false);
        o.u2(*s.sides);
        o.close(sub, false, what);
    }
    if (s.smoothing) {
        std::size_t sub = o.open(id4("SMAN"), false);
        o.f4(*s.smoothing);
        o.close(sub, false, what);
    }
    // Includes the sub-chunks that were read into fields but kept as bytes, such as VCOL. The
    // surface's unwritten list is not used here.
    for (const Raw &r : s.other) o.raw(r, false, what);
    for (const Block &b : s.blocks) writeBlock(o, b, s.name);
    o.close(at, true, what);
}

}  // namespace

// Turns the keys into the model's own curve and has evaluateCurve() compute the value, so object
// envelopes go through the same function as any other curve given to it.
double Envelope::evaluate(double time) const
{
    std::vector<Key> curve;
    curve.reserve(keys.size());
    for (const EnvelopeKey &k : keys) {
        Key key;
        key.time = k.time;
        key.value = k.value;
        // A SPAN may hold fewer parameters than its shape uses; the absent ones count as 0.
        auto param = [&](std::size_t i) { return i < k.params.size() ? double(k.params[i]) : 0.0; };
        if (k.span == id4("LINE")) {
            key.shape = SHAPE_LINE;
        } else if (k.span == id4("STEP")) {
            key.shape = SHAPE_STEP;
        } else if (k.span == id4("HERM") || k.span == id4("BEZI")) {
            // Laid out as a scene file's key: tension, continuity, bias, then the tangents.
            key.shape = k.span == id4("HERM") ? SHAPE_HERM : SHAPE_BEZI;
            key.param[0] = param(3);
            key.param[1] = param(4);
        } else if (k.span == id4("BEZ2")) {
            key.shape = SHAPE_BEZ2;
            for (std::size_t i = 0; i < 4; ++i) key.param[i] = param(i);
        } else if (k.span == id4("TCB ")) {
            // A key with no SPAN, or with a shape not named here, stays as a new Key is
            // initialised.
            key.tension = param(0);
            key.continuity = param(1);
            key.bias = param(2);
        }
        curve.push_back(key);
    }
    // Sorting touches only the copy. Keys at the same time keep their order from the file.
    std::stable_sort(curve.begin(), curve.end(),
                     [](const Key &a, const Key &b) { return a.time < b.time; });
    // A behaviour number that is not known falls back to constant on that side.
    return evaluateCurve(curve.data(), curve.size(), time,
                         knownBehavior(pre) ? int(pre) : int(BEH_CONSTANT),
                         knownBehavior(post) ? int(post) : int(BEH_CONSTANT));
}

const Channel *Surface::channel(Id id) const
{
    for (const Channel &c : channels)
        if (c.id == id) return &c;
    return nullptr;
}

// Overwrites the channel if the surface has it, keeping its envelope, or else adds one without an
// envelope. The reference, and pointers from channel(), hold until another channel is added.
Channel &Surface::setChannel(Id id, float a, float b, float c, int count)
{
    for (Channel &ch : channels)
        if (ch.id == id) {
            ch.value[0] = a;
            ch.value[1] = b;
            ch.value[2] = c;
            ch.count = count;
            return ch;
        }
    channels.push_back({id, {a, b, c}, count, 0});
    return channels.back();
}

// The value a surface has for a channel it does not state. Ids without a line of their own give 0.
double channelDefault(Id id)
{
    if (id == id4("DIFF") || id == id4("BUMP") || id == id4("RIND")) return 1.0;
    if (id == id4("GLOS")) return 0.4;
    if (id == id4("COLR")) return 0.8;
    return 0.0;
}

// The first number only, so COLR gives one of its three. An envelope on the channel is not
// evaluated.
double Surface::value(Id id) const
{
    const Channel *c = channel(id);
    return c ? c->value[0] : channelDefault(id);
}

const Surface *ObjectFile::surface(const std::string &name) const
{
    for (const Surface &s : surfaces)
        if (s.name == name) return &s;
    return nullptr;
}

// Returns null when no envelope has the index. The pointer leads into the list and does not
// outlast a change to it.
const Envelope *ObjectFile::envelope(std::uint32_t index) const
{
    for (const Envelope &e : envelopes)
        if (e.index == index) return &e;
    return nullptr;
}

// Unlike an envelope's, a clip's index may be 0, so 0 is looked up like any other.
const Clip *ObjectFile::clip(std::uint32_t index) const
{
    for (const Clip &c : clips)
        if (c.index == index) return &c;
    return nullptr;
}

// Falls back to "Default" for a polygon without a surface and for a number beyond the tags.
std::string ObjectFile::surfaceOf(const Polygon &polygon) const
{
    if (polygon.surface >= 0 && polygon.surface < static_cast<int>(tags.size()))
        return tags[polygon.surface];
    return "Default";
}

// Finds the name's number or appends the name. Nothing is inserted or moved, so numbers already
// stored in polygons keep their meaning.
int ObjectFile::tag(const std::string &name)
{
    for (std::size_t k = 0; k < tags.size(); ++k)
        if (tags[k] == name) return static_cast<int>(k);
    tags.push_back(name);
    return static_cast<int>(tags.size()) - 1;
}

// Makes the clip a still of the given file: the old STIL sub-chunks are dropped, the others kept
// byte for byte, and both the name and the bytes are updated so that they agree.
void Clip::setStill(const std::string &file)
{
    // Sub-chunks: ID4, U2 length, the data, a pad byte to an even length.
    std::string kept;
    // Needs a full 6-byte header; a shorter tail is dropped.
    for (std::size_t at = 0; at + 6 <= data.size();) {
        const std::size_t length = (static_cast<unsigned char>(data[at + 4]) << 8) |
                                   static_cast<unsigned char>(data[at + 5]);
        // Steps over header, data and pad: a length of 5 moves on by 6 + 5 + 1 = 12. The min keeps
        // a length that overruns the data inside it.
        const std::size_t next = std::min(data.size(), at + 6 + length + (length & 1));
        if (data.compare(at, 4, "STIL") != 0) kept += data.substr(at, next - at);
        at = next;
    }
    still = file;
    // The zero ends the name and a second one evens it out: "a.png" takes 6 bytes, "ab.png" takes
    // 8.
    std::string name = file + '\0';
    if (name.size() % 2) name += '\0';
    // The STIL goes first, because readClip() takes a clip for a still only when its first
    // sub-chunk is one.
    data = "STIL" + std::string(1, static_cast<char>((name.size() >> 8) & 0xFF)) +
           std::string(1, static_cast<char>(name.size() & 0xFF)) + name + kept;
}

// Returns the index of the clip that shows this file, adding a clip if there is none. Without room
// for another clip or index it returns nothing and leaves the object as it was.
std::optional<std::uint32_t> ObjectFile::addStill(const std::string &file)
{
    std::uint32_t next = 1;
    for (const Clip &c : clips) {
        if (c.still == file) return c.index;
        // One past the largest index in use, so gaps are not filled: clips 2 and 7 give 8. An
        // object without clips starts at 1.
        next = std::max(next, c.index + 1);
    }
    if (clips.size() >= Limits::kClips || next > Limits::kMaxIndex) return std::nullopt;
    Clip c;
    // The clip's bytes stay empty, which makes writeObject() write a STIL from the name.
    c.index = next;
    c.still = file;
    clips.push_back(std::move(c));
    return next;
}

// The name is used in error texts only. Throws FileError when the bytes cannot be read as an
// object.
ObjectFile readObject(const std::string &bytes, const std::string &name)
{
    return Reader(bytes, name).read();
}

// Writes the whole object as LWO2 or throws FileError; the object is not changed. Chunks come in
// an order that readObject() can follow.
std::string writeObject(const ObjectFile &object)
{
    Out o;
    std::size_t form = o.open(id4("FORM"), true);
    o.id(id4("LWO2"));
    // Written ahead of the layers because a reader checks each surface and part tag against the
    // names it has so far.
    if (!object.tags.empty()) {
        std::size_t at = o.open(id4("TAGS"), true);
        for (const std::string &t : object.tags) o.s0(t);
        o.close(at, true, "TAGS");
    }
    // Before the first layer, so that reading the file again assigns them to the object and not to
    // a layer.
    for (const Raw &r : object.other) o.raw(r, true, "the object");
    for (const Layer &l : object.layers) writeLayer(o, l);
    for (const Envelope &e : object.envelopes) {
        std::string what = "envelope " + std::to_string(e.index);
        std::size_t at = o.open(id4("ENVL"), true);
        if (e.index == 0) throw FileError("an envelope's index is 0");
        o.vx(e.index, what);
        auto sub = [&](Id id) { return o.open(id, false); };
        if (e.type) {
            std::size_t s = sub(id4("TYPE"));
            o.u1((*e.type)[0]);
            o.u1((*e.type)[1]);
            o.close(s, false, what);
        }
        std::size_t s = sub(id4("PRE "));
        o.u2(e.pre);
        o.close(s, false, what);
        s = sub(id4("POST"));
        o.u2(e.post);
        o.close(s, false, what);
        for (const EnvelopeKey &k : e.keys) {
            s = sub(id4("KEY "));
            o.f4(k.time);
            o.f4(k.value);
            o.close(s, false, what);
            // A key without a shape id gets no SPAN. With one, the SPAN must come directly after
            // its KEY, since it applies to the last key read.
            if (k.span) {
                s = sub(id4("SPAN"));
                o.id(k.span);
                for (float p : k.params) o.f4(p);
                o.close(s, false, what);
            }
        }
        if (!e.name.empty()) {
            s = sub(id4("NAME"));
            o.s0(e.name);
            o.close(s, false, what);
        }
        for (const Raw &r : e.other) o.raw(r, false, what);
        o.close(at, true, what);
    }
    for (const Clip &c : object.clips) {
        std::string what = "clip " + std::to_string(c.index);
        if (c.index > Limits::kMaxIndex) throw FileError(what + ": an index out of range");
        std::size_t at = o.open(id4("CLIP"), true);
        o.u4(c.index);
        // Kept bytes win over the name: changing still alone does not alter the file, which is why
        // setStill() updates both.
        if (!c.data.empty()) {
            o.bytes(c.data);
        } else {
            std::size_t s = o.open(id4("STIL"), false);
            o.s0(c.still);
            o.close(s, false, what);
        }
        o.close(at, true, what);
    }
    for (const Surface &s : object.surfaces) writeSurface(o, s, object);
    // Closed last, so that its length covers everything written after the FORM's header.
    o.close(form, true, "the object");
    // A member is not moved out on return by itself; the move saves copying the whole file.
    return std::move(o.s);
}

// Gives ordinals that sort by position when compared as unsigned bytes: 0 is 80, 126 is FE, 127 is
// FF 80 and 254 is FF FF 80. The last byte stays below FF, so a longer ordinal sorts after all
// shorter ones, and no byte is 0, which would end the stored text.
std::string ordinalFor(std::size_t position)
{
    std::string s(position / 127, '\xFF');
    s.push_back(static_cast<char>(0x80 + position % 127));
    return s;
}

}  // namespace hostsim::lwo
