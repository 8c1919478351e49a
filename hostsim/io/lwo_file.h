// The host's object files: LWO2 read into plain records, every chunk bounded by its parent
// and every count and index checked, and written back from the same records; LWO3 and the
// older LWOB (and its layered LWLO) read into the same records, each surface's material
// taken as the host's channels and texture layers, and written as LWO2.
// What the reader does not interpret (a clip's filters, procedural and gradient blocks,
// another shader's block, unknown chunks) it keeps as bytes, and the writer puts those
// bytes back as they were.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace hostsim::lwo {

using Id = std::uint32_t;  // an ID4, its four bytes as a big-endian number
constexpr Id id4(const char (&s)[5])
{
    return (Id(static_cast<unsigned char>(s[0])) << 24) |
           (Id(static_cast<unsigned char>(s[1])) << 16) |
           (Id(static_cast<unsigned char>(s[2])) << 8) | Id(static_cast<unsigned char>(s[3]));
}
// Text as a message shows it: each control character (NUL, escape, newline, DEL and
// the C1 controls), each byte not part of a whole UTF-8 character, and a backslash as
// \xNN; printable ASCII and UTF-8 characters as they are.
std::string printable(const std::string &s);
std::string idText(Id id);  // "SURF", printable

// A file the host refuses, or an object it cannot write: "name: offset 0x1c: what".
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What one object file may hold. The geometry limits are the preview scene's whole budget
// (two million points and polygons), so no single file outgrows it; the others are far
// beyond what an artist's object holds and keep a hostile file's records small.
struct Limits {
    static constexpr std::size_t kFileBytes = 128u << 20;
    static constexpr std::size_t kPoints = 2'000'000;
    static constexpr std::size_t kPolygons = 2'000'000;
    static constexpr std::size_t kCorners = 8'000'000;     // polygon vertices, all layers
    static constexpr std::size_t kMapValues = 16'000'000;  // vertex-map floats, all maps
    static constexpr std::size_t kLayers = 1024;
    static constexpr std::size_t kMapsPerLayer = 256;
    static constexpr int kMapDimension = 8;      // RGBA is 4, MORF and SPOT 3
    static constexpr std::size_t kTags = 65536;  // a PTAG tag is a U2
    static constexpr std::size_t kSurfaces = 4096;
    static constexpr std::size_t kEnvelopes = 4096;
    static constexpr std::size_t kKeys = 65536;  // keys in one envelope
    static constexpr std::size_t kClips = 4096;
    static constexpr std::size_t kBlocks = 256;           // texture and shader blocks of a surface
    static constexpr std::size_t kStringBytes = 4096;     // a name or a path, with its 0
    static constexpr std::size_t kSubChunk = 65535;       // what a U2 length holds
    static constexpr std::uint32_t kMaxIndex = 0xFFFFFF;  // the largest VX
};

// A chunk or sub-chunk kept as it was: its ID and its data (without header and pad).
struct Raw {
    Id id = 0;
    std::string data;
};

// POLS types and PTAG types the reader knows by name.
constexpr Id kFace = id4("FACE");
constexpr Id kPatch = id4("PTCH");
constexpr Id kSubd = id4("SUBD");
constexpr Id kSurfTag = id4("SURF");
constexpr Id kPartTag = id4("PART");
constexpr Id kGroupTag = id4("SMGP");

struct Polygon {
    Id type = kFace;
    std::uint16_t flags = 0;              // the top 6 bits of its count field
    std::vector<std::uint32_t> vertices;  // indices into the layer's points
    int surface = -1;                     // index into the file's tags, -1 untagged
    int part = -1;                        // index into the file's tags
    int group = -1;                       // smoothing group number (the SMGP tag), -1 untagged
    bool subpatch() const { return type == kPatch || type == kSubd; }
};

// A VMAP (per point) or a VMAD (per polygon corner): `dim` values an entry.
struct VertexMap {
    Id type = 0;
    int dim = 0;
    std::string name;
    bool perPolygon = false;              // a VMAD
    std::vector<std::uint32_t> points;    // into the layer's points
    std::vector<std::uint32_t> polygons;  // into the layer's polygons (VMAD only)
    std::vector<float> values;            // dim per entry
};

// Tags of a PTAG type the reader does not interpret: (polygon, tag) pairs.
struct PolygonTags {
    Id type = 0;
    std::vector<std::pair<std::uint32_t, std::uint16_t>> entries;
};

struct Layer {
    int number = 0;
    std::uint16_t flags = 0;  // bit 0 hidden
    float pivot[3] = {0, 0, 0};
    std::string name;
    int parent = -1;  // another layer's number; -1 none
    std::optional<std::array<float, 6>> box;
    std::vector<std::array<float, 3>> points;
    std::vector<Polygon> polygons;
    std::vector<VertexMap> maps;
    std::vector<PolygonTags> otherTags;
    std::vector<Raw> other;  // unknown chunks met in this layer, in order
};

struct EnvelopeKey {
    float time = 0, value = 0;
    Id span = 0;  // the SPAN that ends at this key (0: none given)
    std::vector<float> params;
};

struct Envelope {
    std::uint32_t index = 0;
    std::optional<std::array<std::uint8_t, 2>> type;  // TYPE: format, channel type
    std::uint16_t pre = 1, post = 1;
    std::vector<EnvelopeKey> keys;
    std::string name;
    std::vector<Raw> other;  // CHAN and unknown sub-chunks
    // The envelope's value at a time in seconds, PRE and POST beyond its keys.
    double evaluate(double time) const;
};

struct Clip {
    std::uint32_t index = 0;
    std::string still;  // STIL's file name; empty for another source
    std::string data;   // every sub-chunk as read, written back as it is
    // Names another file for its still: STIL in `data` rewritten, the rest kept.
    void setStill(const std::string &file);
};

// A basic channel: value(s) and envelope (0 none).
struct Channel {
    Id id = 0;
    float value[3] = {0, 0, 0};
    int count = 1;  // 3 for COLR
    std::uint32_t envelope = 0;
};

// A texture block's header, mapping and IMAP attributes as the host reads them (TMAP
// and the header belong to IMAP, PROC and GRAD blocks alike).
struct ImageMap {
    std::uint16_t opacityType = 0;  // Normal: the lerp blend, as the host's layers start
    float opacity = 1.0f;
    bool negative = false;         // the header's NEGA: the layer's value inverted
    std::uint16_t projection = 0;  // numbered as hostsim::ImageProjection (kProjectUV: 5)
    std::uint16_t axis = 0;
    std::uint32_t image = 0;  // a CLIP's index
    std::uint16_t wrap[2] = {1, 1};
    float wrapCount[2] = {1, 1};  // WRPW, WRPH
    std::string uvMap;            // PROJ 5
    float center[3] = {0, 0, 0};
    float size[3] = {1, 1, 1};
    float rotation[3] = {0, 0, 0};
    std::uint16_t coordinates = 0;  // CSYS 0 object, 1 world
    std::string reference;          // OREF: an object's name; empty for none
    std::uint16_t falloffType = 0;  // FALL
    float falloff[3] = {0, 0, 0};
    bool pixelBlend = true;  // PIXB bit 0
    bool antialias = true;   // AAST bit 0
    float antialiasStrength = 1.0f;
    float amplitude = 1.0f;  // TAMP
    bool sticky = false;     // STCK: a front projection fixed at a time (seconds)
    float stickyTime = 0.0f;
};

// A PROC block's procedural: its name, value (one or three numbers) and the FUNC data
// after the name, which belongs to the procedural.
struct ProceduralBlock {
    std::string name;
    float value[3] = {1, 1, 1};
    int valueCount = 0;  // 0: no VALU
    std::string data;
};

// A GRAD block's input (PNAM), its item (INAM), range and keys (FKEY) with the span
// that ends at each (IKEY).
struct GradientBlock {
    std::string input;
    std::string item;
    float start = 0, end = 1;
    struct Key {
        float input;
        float value[4];  // red, green, blue, alpha
    };
    std::vector<Key> keys;
    std::vector<std::uint16_t> spans;
};

constexpr Id kImageBlock = id4("IMAP");
constexpr Id kShaderBlock = id4("SHDR");
constexpr Id kProceduralBlock = id4("PROC");
constexpr Id kGradientBlock = id4("GRAD");

struct Block {
    Id type = 0;  // IMAP, PROC, GRAD, SHDR
    std::string ordinal;
    Id channel = 0;
    bool enabled = true;
    ImageMap image;              // the header, TMAP and the IMAP attributes
    ProceduralBlock procedural;  // PROC
    GradientBlock gradient;      // GRAD
    std::string function;        // SHDR: FUNC's name
    std::string data;            // SHDR: FUNC's bytes after the name
    // The block's bytes as read; written back unchanged unless `rewrite` is set (an
    // image map or a shader block made or changed here is written from its fields).
    std::string raw;
    bool rewrite = true;
};

// A surface's node network (NODS): its nodes, each with the constant values of its inputs
// by name, and the links between them.
struct Node {
    std::string server;  // "Surface", "Standard", "Principled BSDF", "Image", ...
    std::string name;    // unique in the network, e.g. "Principled BSDF (1)"
    std::vector<std::pair<std::string, std::vector<double>>> values;
    std::string image;  // an Image node's still (its clip's file name)
    const std::vector<double> *value(const std::string &input) const;
};
struct NodeLink {
    std::string node, input;   // the input of this node ...
    std::string from, output;  // ... takes this node's output
};
struct NodeNetwork {
    std::vector<Node> nodes;
    std::vector<NodeLink> links;
    const Node *node(const std::string &name) const;
};

// VCOL: the vertex-colour map (RGB or RGBA, by name) that colours a surface.
struct VertexColoring {
    float intensity = 1.0f;
    std::uint32_t envelope = 0;
    Id type = 0;  // as written; the map is found by its name
    std::string map;
};

struct Surface {
    std::string name, source;
    std::vector<Channel> channels;              // in file order
    std::optional<std::uint16_t> sides;         // SIDE
    std::optional<float> smoothing;             // SMAN, radians
    std::optional<VertexColoring> vertexColor;  // VCOL, also kept in `other` as read
    std::vector<Block> blocks;                  // in ordinal order
    std::vector<Raw> other;                     // sub-chunks kept as they were
    std::optional<NodeNetwork> nodes;           // NODS, as read (in LWO2 also kept in `other`)
    // Sub-chunks of an LWO3 or LWOB surface that the host does not use and an LWO2 file
    // does not hold as they are (the LWO3 node network, shading model and version; the
    // LWOB texture options): kept and described, not written.
    std::vector<Raw> unwritten;
    // What of the surface's material does not render here, named for the artist, e.g.
    // "Principled BSDF (1).Normal <- NormalMap (1).Normal".
    std::vector<std::string> leftOut;

    const Channel *channel(Id id) const;
    Channel &setChannel(Id id, float a, float b = 0, float c = 0, int count = 1);
    // A channel's value (its first component) or, when absent, the documented default.
    double value(Id id) const;
};

// The value of an absent channel: DIFF 1, GLOS 0.4, BUMP 1, RIND 1, everything else 0,
// COLR 0.8 grey (the host's own default colour of a new surface's preview).
double channelDefault(Id id);

struct ObjectFile {
    Id format = id4("LWO2");  // the FORM type read: LWO2, LWO3, LWOB or LWLO
    std::vector<std::string> tags;
    std::vector<Layer> layers;
    std::vector<Envelope> envelopes;
    std::vector<Clip> clips;
    std::vector<Surface> surfaces;
    std::vector<Raw> other;  // unknown chunks before the first layer
    // Unknown chunks of an LWOB file: kept and described, not written, as an LWO2 file
    // would give their IDs other meanings.
    std::vector<Raw> unwritten;

    const Surface *surface(const std::string &name) const;
    const Envelope *envelope(std::uint32_t index) const;
    const Clip *clip(std::uint32_t index) const;
    // A polygon's surface name ("Default" for an untagged one).
    std::string surfaceOf(const Polygon &polygon) const;
    // The tag's index, added when the file has none of that name.
    int tag(const std::string &name);
    // The index of a clip showing this still, made (one past the largest index) when the
    // object has none; none when the object holds as many clips as it may.
    std::optional<std::uint32_t> addStill(const std::string &file);
};

// Reads an object file's bytes (LWO2, LWO3, LWOB, LWLO); `name` starts each error.
// Throws FileError.
ObjectFile readObject(const std::string &bytes, const std::string &name);
// Writes the records as an LWO2 file, whatever format they were read from. Throws FileError, naming
// what is too large for its length field (a sub-chunk over 65535 bytes) or an index out of range.
std::string writeObject(const ObjectFile &object);

// Ordinals for n blocks in order ("\x80", "\x81", ...), as a writer numbers new blocks.
std::string ordinalFor(std::size_t position);

}  // namespace hostsim::lwo
