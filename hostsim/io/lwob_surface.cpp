#include "io/lwob_surface.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "model/gloss_curve.h"
#include "model/procedurals.h"

namespace hostsim::lwo {

namespace {

// The five channels LWOB writes as a U2 (256 = 100 %) and again, exactly, as an F4; the
// F4 wins whichever comes first. All five are 0 when absent, diffuse too.
struct Percent {
    Id u2, f4, channel;
};
const Percent kPercents[] = {
    {id4("LUMI"), id4("VLUM"), id4("LUMI")}, {id4("DIFF"), id4("VDIF"), id4("DIFF")},
    {id4("SPEC"), id4("VSPC"), id4("SPEC")}, {id4("REFL"), id4("VRFL"), id4("REFL")},
    {id4("TRAN"), id4("VTRN"), id4("TRAN")},
};

// The sub-chunk that opens a texture, and the channel it textures.
struct TextureChannel {
    Id chunk, channel;
};
const TextureChannel kTextures[] = {
    {id4("CTEX"), id4("COLR")}, {id4("DTEX"), id4("DIFF")}, {id4("STEX"), id4("SPEC")},
    {id4("RTEX"), id4("REFL")}, {id4("TTEX"), id4("TRAN")}, {id4("BTEX"), id4("BUMP")},
    {id4("LTEX"), id4("LUMI")},
};

// Image-map textures by name, in the order of the projections they are (planar 0 ..
// front 4); any other name is a procedural texture.
const char *const kImageMaps[] = {"Planar Image Map", "Cylindrical Image Map",
                                  "Spherical Image Map", "Cubic Image Map",
                                  "Front Projection Image Map"};

// The flag word's bits.
enum : std::uint16_t {
    kLuminous = 1 << 0,
    kOutline = 1 << 1,
    kSmoothing = 1 << 2,
    kColorHighlights = 1 << 3,
    kColorFilter = 1 << 4,
    kOpaqueEdge = 1 << 5,
    kTransparentEdge = 1 << 6,
    kSharpTerminator = 1 << 7,
    kDoubleSided = 1 << 8,
    kAdditive = 1 << 9,
};
// Smoothing on without an angle: 89.5 degrees, the angle LightWave 5 files write.
constexpr float kDefaultSmoothing = 1.56207f;

// A texture being read: the T sub-chunks after its opener apply to it.
struct Texture {
    Id chunk = 0;
    std::string name;
    bool image = false;  // an image map, which becomes an image layer
    bool hasImage = false;
    Block block;
    // A procedural's parameters: its count of frequencies (TFRQ) and its floats in
    // order (TSP0 ...), the host's parameters of that procedural in its order.
    std::optional<std::int32_t> frequencies;
    std::optional<float> spare[3];
};

void textureAttribute(Texture &t, Id id, In &sub, ObjectFile &object)
{
    ImageMap &m = t.block.image;
    auto vector = [&](float out[3]) {
        for (int k = 0; k < 3; ++k) out[k] = sub.f4();
    };
    if (id == id4("TFLG")) {
        std::uint16_t f = sub.u2();
        m.axis = f & 1 ? 0 : f & 2 ? 1 : 2;
        m.coordinates = f & 8 ? 1 : 0;  // world coordinates
    } else if (id == id4("TSIZ")) {
        vector(m.size);
    } else if (id == id4("TCTR")) {
        vector(m.center);
    } else if (id == id4("TIMG")) {
        std::string file = sub.s0();
        if (file.empty() || file == "(none)") return;
        if (std::optional<std::uint32_t> clip = object.addStill(file)) {
            m.image = *clip;
            t.hasImage = true;
        }
    } else if (id == id4("TWRP")) {
        // LWOB: 0 black, 1 clamp, 2 repeat, 3 mirror; LWO2: 0 reset, 1 repeat, 2 mirror,
        // 3 edge.
        static const std::uint16_t kWrap[] = {0, 3, 1, 2};
        for (std::uint16_t &w : m.wrap) {
            std::uint16_t v = sub.u2();
            w = v < 4 ? kWrap[v] : 1;
        }
    } else if (id == id4("TAMP")) {
        m.amplitude = sub.f4();
    } else if (id == id4("TOPC")) {
        m.opacity = sub.f4();
    } else if (id == id4("TFRQ")) {
        t.frequencies = sub.u2();
    } else if (id == id4("TSP0") || id == id4("TSP1") || id == id4("TSP2")) {
        t.spare[(id & 0xFF) - '0'] = sub.f4();
    } else if (id == id4("TVAL")) {
        t.block.procedural.value[0] = sub.u2() / 256.0f;
        t.block.procedural.valueCount = 1;
    } else if (id == id4("TCLR")) {
        for (int k = 0; k < 3; ++k) t.block.procedural.value[k] = sub.u1() / 255.0f;
        t.block.procedural.valueCount = 3;
    }
}

// A procedural the host has, as a PROC block: its parameters written as LWO2's FUNC data
// holds them, a count as a 4-byte integer and every other as a float, in the row's order.
bool proceduralBlock(Texture &t)
{
    const ProceduralRow *row = proceduralNamed(t.name);
    if (!row) return false;
    std::string data;
    auto put = [&](std::uint32_t bits) {
        for (int k = 3; k >= 0; --k) data.push_back(static_cast<char>(bits >> (8 * k)));
    };
    int spare = 0;
    for (int k = 0; k < kProceduralParams && row->params[k]; ++k) {
        if (row->whole[k]) {
            put(static_cast<std::uint32_t>(
                t.frequencies.value_or(static_cast<std::int32_t>(row->defaults[k]))));
        } else {
            float f = spare < 3 && t.spare[spare] ? *t.spare[spare]
                                                  : static_cast<float>(row->defaults[k]);
            ++spare;
            std::uint32_t bits;
            std::memcpy(&bits, &f, 4);
            put(bits);
        }
    }
    t.block.type = kProceduralBlock;
    t.block.procedural.name = t.name;
    t.block.procedural.data = std::move(data);
    return true;
}

// A texture ends at the next one or the surface's end: an image map with its image is an
// image layer, a procedural the host has a procedural layer.
void finishTexture(std::optional<Texture> &t, Surface &s)
{
    if (!t) return;
    const std::string what = idText(t->chunk) + " " + quoted(t->name);
    bool drawn = t->image ? t->hasImage : proceduralBlock(*t);
    if (!drawn)
        s.leftOut.push_back(what + (t->image ? " (no image)" : " (a procedural the host lacks)"));
    else if (s.blocks.size() < Limits::kBlocks)
        s.blocks.push_back(std::move(t->block));
    t.reset();
}

void applyFlags(Surface &s, std::uint16_t flags, bool luminosityGiven)
{
    if (flags & kLuminous && !luminosityGiven) s.setChannel(id4("LUMI"), 1.0f);
    if (flags & kSmoothing) {
        if (!s.smoothing) s.smoothing = kDefaultSmoothing;
    } else {
        s.smoothing.reset();
    }
    if (flags & kColorHighlights) s.setChannel(id4("CLRH"), 1.0f);
    if (flags & kColorFilter) s.setChannel(id4("CLRF"), 1.0f);
    if (flags & kSharpTerminator) s.setChannel(id4("SHRP"), 0.5f);
    if (flags & kAdditive) s.setChannel(id4("ADTR"), 1.0f);
    if (flags & kDoubleSided) s.sides = 3;
    if (flags & kOutline) s.leftOut.push_back("outline");
    if (flags & kOpaqueEdge) s.leftOut.push_back("opaque edge");
    if (flags & kTransparentEdge) s.leftOut.push_back("transparent edge");
}

}  // namespace

Surface readLwobSurface(In &in, ObjectFile &object)
{
    Surface s;
    s.name = in.s0();
    in.where += " " + quoted(s.name);
    float percent[5] = {0, 0, 0, 0, 0};
    bool exact[5] = {false, false, false, false, false};
    bool given[5] = {false, false, false, false, false};
    std::uint16_t flags = 0;
    std::optional<Texture> texture;
    eachSubChunk(in, [&](Id id, In &sub, std::size_t) {
        In whole = sub;
        bool used = true;
        auto opens = std::find_if(std::begin(kTextures), std::end(kTextures),
                                  [&](const TextureChannel &t) { return t.chunk == id; });
        auto pct = std::find_if(std::begin(kPercents), std::end(kPercents),
                                [&](const Percent &p) { return p.u2 == id || p.f4 == id; });
        if (id == id4("COLR")) {
            float c[3];
            for (float &v : c) v = sub.u1() / 255.0f;
            s.setChannel(id, c[0], c[1], c[2], 3);
        } else if (id == id4("FLAG")) {
            flags = sub.u2();
        } else if (pct != std::end(kPercents)) {
            std::size_t k = pct - std::begin(kPercents);
            given[k] = true;
            if (id == pct->f4) {
                percent[k] = sub.f4();
                exact[k] = true;
            } else if (!exact[k]) {
                percent[k] = sub.u2() / 256.0f;
            }
        } else if (id == id4("GLOS")) {
            // 16 low, 64 medium, 256 high, 1024 maximum: the exponent n of the curve.
            s.setChannel(id, static_cast<float>(glossinessOfExponent(sub.u2())));
        } else if (id == id4("RIND")) {
            s.setChannel(id, sub.f4());
        } else if (id == id4("RSAN")) {
            s.setChannel(id, static_cast<float>(sub.f4() * (3.14159265358979323846 / 180)));
        } else if (id == id4("SMAN")) {
            s.smoothing = sub.f4();  // radians, as the files hold it
        } else if (opens != std::end(kTextures)) {
            finishTexture(texture, s);
            texture.emplace();
            texture->chunk = id;
            texture->name = sub.s0();
            auto image = std::find(std::begin(kImageMaps), std::end(kImageMaps), texture->name);
            texture->image = image != std::end(kImageMaps);
            Block &b = texture->block;
            b.type = kImageBlock;
            b.ordinal = ordinalFor(s.blocks.size());
            b.channel = opens->channel;
            b.image.opacityType = 0;  // Normal: the texture stands in for the value
            if (texture->image)
                b.image.projection = static_cast<std::uint16_t>(image - std::begin(kImageMaps));
            used = false;
        } else if (texture && (id >> 24) == 'T') {
            textureAttribute(*texture, id, sub, object);
            used = false;
        } else {
            if (id == id4("RIMG")) s.leftOut.push_back("reflection image");
            if (id == id4("SHDR")) s.leftOut.push_back("shader " + quoted(sub.s0()));
            used = false;
        }
        if (!used) s.unwritten.push_back({id, whole.rest()});
    });
    finishTexture(texture, s);
    for (std::size_t k = 0; k < 5; ++k) s.setChannel(kPercents[k].channel, percent[k]);
    applyFlags(s, flags, given[0]);
    return s;
}

}  // namespace hostsim::lwo
