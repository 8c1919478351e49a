// Every generation of object file the host reads: LWO3 and LWOB objects built here chunk
// by chunk read to the same meshes, surfaces and envelopes as their LWO2 twins, and write
// as LWO2 to the same again; a clip of index 0; node networks said; hostile files refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "io/lwo_file.h"
#include "io/lwo_object.h"
#include "lwo_bytes.h"
#include "model/gloss_curve.h"
#include "model/subdivision.h"

using namespace hostsim::lwo;

namespace {

// Reflection smoothing angles come in degrees in LWOB and in radians in the twins: RSAN 90 is
// expected as kPi / 2 and RSAN 45 as kPi / 4.
constexpr double kPi = 3.14159265358979323846;

using namespace lwo_bytes;

// The cube of both twins: 8 points, 6 quads, faces 0-4 "Hull" and face 5 "Trim", a UV
// map on every point and a corner UV of point 0 on face 1.
const float kCube[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1},
                           {-1, 1, -1},  {1, 1, -1},  {1, 1, 1},  {-1, 1, 1}};
// Each row indexes kCube. lwobGeometry and lwobTwin spell the last row out as a literal {4, 7, 6,
// 5}, and vertex lists are compared in order, so keep the three alike when changing it.
const unsigned kFaces[6][4] = {{0, 1, 2, 3}, {0, 4, 5, 1}, {1, 5, 6, 2},
                               {3, 2, 6, 7}, {0, 3, 7, 4}, {4, 7, 6, 5}};

// The geometry chunks, whose payloads LWO2 and LWO3 share. `lwo3` adds what only LWO3
// files were seen to hold beside them (VMPA before each map, OTAG, PTAG COLR).
std::string geometry(bool lwo3)
{
    // Each payload starts with its four-character type, then takes its records in the loops below;
    // for the UV map the number of values per point (2) and the map's name come between.
    std::string points, pols = "FACE", tags = "SURF", uv = "TXUV" + be2(2) + s0("UVMap");
    for (const auto &p : kCube) points += f4(p[0]) + f4(p[1]) + f4(p[2]);
    for (unsigned k = 0; k < 6; ++k) {
        pols += be2(4);
        for (unsigned v : kFaces[k]) pols += be2(v);
        // The second number is an index into TAGS, counted from 0: polygons 0-4 take tag 0 "Hull",
        // polygon 5 tag 1 "Trim". LWOB counts its surfaces from 1 instead, as lwobGeometry shows.
        tags += be2(k) + be2(k < 5 ? 0 : 1);
    }
    // U comes from x and V from z, moved from -1..1 to 0..1: point 0 gets (0, 0), point 6 gets (1,
    // 1). As y is dropped, points 0 and 4 share a coordinate. The VMAD below then gives point 0
    // the pair (0.25, 0.75) on polygon 1 alone.
    for (unsigned k = 0; k < 8; ++k)
        uv += be2(k) + f4(kCube[k][0] * 0.5f + 0.5f) + f4(kCube[k][2] * 0.5f + 0.5f);
    // Placed twice, before VMAP and before VMAD, so the LWO3 test expects two VMPA among the
    // layer's kept chunks. For LWO2 it is an empty string and adds nothing.
    std::string vmpa = lwo3 ? c4("VMPA", be4(0) + be4(6)) : "";
    std::string out =
        c4("TAGS", s0("Hull") + s0("Trim")) +
        c4("LAYR", be2(0) + be2(0) + f4(0) + f4(0) + f4(0) + s0("Body")) + c4("PNTS", points) +
        c4("BBOX", f4(-1) + f4(-1) + f4(-1) + f4(1) + f4(1) + f4(1)) + vmpa + c4("VMAP", uv) +
        c4("POLS", pols) + c4("PTAG", tags) + vmpa +
        c4("VMAD", "TXUV" + be2(2) + s0("UVMap") + be2(0) + be2(1) + f4(0.25f) + f4(0.75f));
    // Of these two the LWO3 test finds OTAG among the layer's kept chunks, but not the COLR PTAG.
    // OTAG is also what objectNotes reports, and the LWO2 twin, which has none, must give no note.
    if (lwo3) out += c4("PTAG", "COLR" + be2(0) + be2(3)) + c4("OTAG", "TXUV" + s0("Texture"));
    return out;
}

// Both twins take their shader data from this one string, because expectSame compares a block's
// data byte for byte, including after the LWO3 object has been written as LWO2.
const std::string kShaderData = "VERS" + be2(4) + be4(3) + "ODD!" + be2(7);

// LWO2: Hull and Trim with classic channels; Hull has the shader block and a colour
// image, Trim a bump image.
std::string lwo2Twin()
{
    // An LWO2 channel is a float followed by an envelope index; the 0 here means that no envelope
    // drives it.
    auto value = [](const char *id, float v) { return c2(id, f4(v) + be2(0)); };
    // These values are what lwo3Object's Principled node has to come out as: GLOS 0.290689 is its
    // Roughness 0.5 through the gloss curve, REFL 0.6 its Metallic. DIFF is missing on purpose in
    // this list's terms: the node gives no diffuse either, so both sides must fall back to the
    // same default.
    std::string hull = s0("Hull") + s0("") +
                       c2("COLR", f4(0.5f) + f4(0.25f) + f4(0.125f) + be2(0)) +
                       value("SPEC", 0.5f) + value("GLOS", 0.290689f) + value("REFL", 0.6f) +
                       value("LUMI", 0.1f) + value("TRAN", 0.2f) + value("RIND", 1.45f) +
                       value("TRNL", 0.3f) + c2("SMAN", f4(1.0f)) + c2("SIDE", be2(3));
    // The shader block goes in before the image block, so it is blocks[0] and the image blocks[1].
    // ClipIndexZeroIsAClip relies on these positions.
    hull += c2("BLOK", c2("SHDR", s0("\x80") + c2("ENAB", be2(1))) +
                           c2("FUNC", s0("Orvik_Velmora") + kShaderData));
    // The length has to be given to std::string, as the ordinal contains zero bytes and a plain
    // literal would end at the first. "\x80\x80" with its terminator is three bytes, so a fourth
    // pads it to an even count. IMAG 1 refers to the clip of index 1.
    hull += c2("BLOK", c2("IMAP", std::string("\x80\x80\0\0", 4) + c2("CHAN", "COLR") +
                                      c2("OPAC", be2(0) + f4(1) + be2(0)) + c2("ENAB", be2(1))) +
                           c2("PROJ", be2(5)) + c2("IMAG", be2(1)) + c2("VMAP", s0("UVMap")));
    // No SMAN and no SIDE here: expectSame then requires that the LWO3 Trim has neither a
    // smoothing angle nor sides, even though that surface names a vertex normal map.
    std::string trim = s0("Trim") + s0("") + c2("COLR", f4(0.1f) + f4(0.2f) + f4(0.3f) + be2(0)) +
                       value("DIFF", 0.7f) + value("SPEC", 0.4f) + value("GLOS", 0.55f) +
                       value("REFL", 0.1f) + value("LUMI", 0.05f) + value("TRAN", 0.15f) +
                       value("RIND", 1.2f) + value("TRNL", 0.25f) + value("CLRH", 0.5f) +
                       value("CLRF", 0.75f) + value("BUMP", 0.5f);
    trim += c2("BLOK", c2("IMAP", std::string("\x80\0", 2) + c2("CHAN", "BUMP") +
                                      c2("OPAC", be2(0) + f4(1) + be2(0)) + c2("ENAB", be2(1))) +
                           c2("PROJ", be2(5)) + c2("IMAG", be2(2)) + c2("VMAP", s0("UVMap")));
    // The clip indices 1 and 2 are what the IMAG sub-chunks above refer to. The LWO3 object has a
    // top-level clip for deck.png but none for dents.png, which is why images are compared by file
    // name.
    return file("LWO2", geometry(false) + c4("CLIP", be4(1) + c2("STIL", s0("Images/deck.png"))) +
                            c4("CLIP", be4(2) + c2("STIL", s0("Images/dents.png"))) +
                            c4("SURF", hull) + c4("SURF", trim));
}

// A node input's constant: ENTR{NAME, FLAG, TAG, VALU{kind, VALU{count, doubles}}}.
std::string entry(const std::string &name, const std::vector<double> &values)
{
    // The count comes before the values: {0.5} becomes a 4-byte 1 and one 8-byte double, a colour
    // a 4-byte 3 and three doubles. Three values also change the kind's name below to "vparam3".
    std::string doubles = be4(static_cast<std::uint32_t>(values.size()));
    for (double v : values) doubles += f8(v);
    return bare(
        "ENTR",
        c4("NAME", s0(name)) + c4("FLAG", be4(0)) + c4("TAG ", s0("units") + s0("percent")) +
            form("VALU", s0(values.size() == 3 ? "vparam3" : "vparam"), form("VALU", doubles, "")));
}
// A node is two neighbouring chunks, NSRV with its server and NTAG with the rest, so their order
// matters. Links refer to the name in NNME, such as "Image (1)", and not to the server, so names
// must be unique within a network.
std::string node(const std::string &server, const std::string &name, const std::string &data)
{
    return c4("NSRV", s0(server)) +
           bare("NTAG", c4("NRNM", s0(server)) + c4("NNME", s0(name)) +
                            c4("NCRD", be4(10) + be4(20)) + c4("NMOD", be4(0)) +
                            c4("NSEL", be2(0)) + bare("NDTA", data) + c4("NPRW", be4(0)) +
                            c4("NPLA", be4(0)));
}
// Four flat chunks, not wrapped in a container, make one link, and several links are simply
// joined. The arguments read as "to.input <- from.output", the form in which surfaceNotes names a
// link it leaves out.
std::string link(const std::string &to, const std::string &input, const std::string &from,
                 const std::string &output)
{
    return c4("INME", s0(to)) + c4("IINM", s0(input)) + c4("IINN", s0(from)) +
           c4("IONM", s0(output));
}
// Empty strings are allowed and give a network without nodes or links, as the Trim surface of the
// last test has.
std::string network(const std::string &nodes, const std::string &links)
{
    return bare("NODS",
                bare("NROT", c4("NLOC", be4(0) + be4(0)) + c4("NZOM", f4(1)) + c4("NSTA", be2(1))) +
                    c4("NVER", be4(1)) + bare("NNDS", nodes) + bare("NCON", links));
}
// The name and an empty second string are the FORM's leading data; the chunks follow it. VERS,
// NODS and SSHA from here are what the LWO3 test expects in the surface's unwritten list, in this
// order. Whatever is passed as `more` stands beside the network, not inside it.
std::string lwo3Surface(const std::string &name, const std::string &nodes, const std::string &links,
                        const std::string &more)
{
    return form(
        "SURF", s0(name) + s0(""),
        c4("VERS", be4(1805)) + network(nodes, links) +
            bare("SSHA", c4("SSHN", s0("Photoreal Integrator")) + bare("SSHD", bare("ATTR", ""))) +
            more);
}

// LWO3: Hull's material a Principled BSDF with an Image node on its Color (the image's
// clip inside the node, without an index) and a NormalMap node on its Normal; Trim's a
// Standard node with an Image node on its Bump and a Turbulence node on its Specular,
// and a vertex normal map of its own (NORM).
std::string lwo3Object()
{
    // Inputs sit three containers deep in a node's data. NodeValueBeyondAFloatIsLeftOut puts its
    // entries straight into the node's data instead and expects them to be found too.
    auto attributes = [](const std::string &entries) {
        return bare("SATR", bare("META", bare("ADAT", entries)));
    };
    // Each input but Sheen has its counterpart among the channels of lwo2Twin's Hull, so a changed
    // number must be changed there as well. Sheen has none, and the expected notes do not mention
    // it.
    std::string principled = attributes(
        entry("Color", {0.5, 0.25, 0.125}) + entry("Specular", {0.5}) + entry("Roughness", {0.5}) +
        entry("Metallic", {0.6}) + entry("Luminosity", {0.1}) + entry("Transparency", {0.2}) +
        entry("Refraction Index", {1.45}) + entry("Translucency", {0.3}) + entry("Sheen", {0.9}));
    std::string image = bare("IIMG", bare("CLIP", form("STIL", s0("Images/deck.png"), "")));
    // The NormalMap link has no counterpart in the twin and must turn up as the surface's one
    // note. The Input node is not linked to anything: it counts among the five nodes the test
    // expects, yet must not be reported.
    std::string hull =
        lwo3Surface("Hull",
                    node("Surface", "Surface", "") +
                        node("Principled BSDF", "Principled BSDF (1)", principled) +
                        node("Image", "Image (1)", image) + node("NormalMap", "NormalMap (1)", "") +
                        node("Input", "Input (1)", ""),
                    link("Surface", "Material", "Principled BSDF (1)", "Material") +
                        link("Principled BSDF (1)", "Color", "Image (1)", "Color") +
                        link("Principled BSDF (1)", "Normal", "NormalMap (1)", "Normal"),
                    c4("SMAN", f4(1.0f)) + c4("SIDE", be2(3)) +
                        bare("BLOK", form("SHDR", s0("\x80"), c4("ENAB", be2(1))) +
                                         form("FUNC", s0("Orvik_Velmora") + kShaderData, "")));
    // "Bump Height" is the number that matches the twin's BUMP 0.5, while "Bump" is a vector that
    // serves as the end of the image link. Specular keeps its 0.4 although a Turbulence node is
    // linked to it: the link is reported as left out and the constant renders.
    std::string standard = attributes(
        entry("Color", {0.1, 0.2, 0.3}) + entry("Diffuse", {0.7}) + entry("Specular", {0.4}) +
        entry("Glossiness", {0.55}) + entry("Reflection", {0.1}) + entry("Luminosity", {0.05}) +
        entry("Transparency", {0.15}) + entry("Refraction Index", {1.2}) +
        entry("Translucency", {0.25}) + entry("Color Highlight", {0.5}) +
        entry("Color Filter", {0.75}) + entry("Bump Height", {0.5}) + entry("Bump", {0, 0, 1}));
    // This image is named nowhere else in the LWO3 object, so reading has to make a clip of it for
    // the bump block's image index to resolve in stillOf.
    std::string dents = bare("IIMG", bare("CLIP", form("STIL", s0("Images/dents.png"), "")));
    std::string trim = lwo3Surface(
        "Trim",
        node("Surface", "Surface", "") + node("Standard", "Standard (1)", standard) +
            node("Image", "Image (2)", dents) + node("Turbulence", "Turbulence (1)", ""),
        link("Surface", "Material", "Standard (1)", "Material") +
            link("Standard (1)", "Bump", "Image (2)", "Color") +
            link("Standard (1)", "Specular", "Turbulence (1)", "Color"),
        c4("NORM", s0("Normals")));
    std::string clip =
        form("CLIP", be4(1), form("STIL", s0("Images/deck.png"), "") + c4("FLAG", be4(0x80)));
    return file("LWO3", geometry(true) + clip + hull + trim);
}

// A missing clip gives a text instead of a null pointer, so a comparison fails with a readable
// message. The text holds the index, and ClipIndexZeroIsAClip expects "(no clip 0)" word for word.
std::string stillOf(const ObjectFile &o, std::uint32_t index)
{
    const Clip *c = o.clip(index);
    return c ? c->still : "(no clip " + std::to_string(index) + ")";
}

// The same meshes (points, polygons, surfaces, vertex maps) and the same surfaces as
// rendered (channels, sides, smoothing, blocks and the stills of their images).
void expectSame(const ObjectFile &got, const ObjectFile &twin)
{
    // Meshes are compared as built from the objects, not record by record, so that differences in
    // storage between the generations do not count. The ASSERT lines guard the indexing after
    // them; when one fails it leaves this function, but the calling test goes on.
    std::vector<hostsim::Mesh> a = meshesOf(got, "got"), b = meshesOf(twin, "twin");
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t l = 0; l < a.size(); ++l) {
        ASSERT_EQ(a[l].points.size(), b[l].points.size());
        for (std::size_t k = 0; k < a[l].points.size(); ++k)
            for (int d = 0; d < 3; ++d) EXPECT_EQ(a[l].points[k].base[d], b[l].points[k].base[d]);
        ASSERT_EQ(a[l].polygons.size(), b[l].polygons.size());
        for (std::size_t k = 0; k < a[l].polygons.size(); ++k) {
            EXPECT_EQ(a[l].polygons[k].surface, b[l].polygons[k].surface) << k;
            EXPECT_EQ(a[l].polygons[k].vertices, b[l].polygons[k].vertices) << k;
            // This also holds for Trim, whose LWO3 surface names a normal map: the normals must
            // still be the twin's, which has no such map.
            EXPECT_EQ(a[l].polygons[k].normals, b[l].polygons[k].normals) << k;
        }
        ASSERT_EQ(a[l].vmaps.size(), b[l].vmaps.size());
        for (std::size_t m = 0; m < a[l].vmaps.size(); ++m) {
            EXPECT_EQ(a[l].vmaps[m].name, b[l].vmaps[m].name);
            EXPECT_EQ(a[l].vmaps[m].values, b[l].vmaps[m].values);
            // The value of point 0 on polygon 1 that VMAD gives belongs here; the per-point values
            // above do not show it.
            EXPECT_EQ(a[l].vmaps[m].perPolygon, b[l].vmaps[m].perPolygon);
        }
    }
    ASSERT_EQ(got.surfaces.size(), twin.surfaces.size());
    // Surfaces are matched by name, so their order may differ. With equal counts checked first, an
    // extra surface in `got` is noticed as well.
    for (const Surface &t : twin.surfaces) {
        SCOPED_TRACE(t.name);
        const Surface *s = got.surface(t.name);
        ASSERT_TRUE(s);
        // Channels are evaluated at time 0; the envelope test covers other times.
        hostsim::RenderChannels x = channelsOf(*s, got, 0), y = channelsOf(t, twin, 0);
        // A tolerance is needed because the two sides reach a value by different ways: the twin
        // stores a glossiness of 0.290689 typed to six decimals, where roughness 0.5 through the
        // curve gives about 0.29068906.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(x.color[k], y.color[k], 1e-6);
        const std::pair<const char *, std::pair<double, double>> values[] = {
            {"diffuse", {x.diffuse, y.diffuse}},
            {"specular", {x.specular, y.specular}},
            {"glossiness", {x.glossiness, y.glossiness}},
            {"luminosity", {x.luminosity, y.luminosity}},
            {"reflection", {x.reflection, y.reflection}},
            {"transparency", {x.transparency, y.transparency}},
            {"eta", {x.eta, y.eta}},
            {"translucency", {x.translucency, y.translucency}},
            {"colour highlights", {x.colorHL, y.colorHL}},
            {"colour filter", {x.colorFL, y.colorFL}},
            {"bump", {x.bump, y.bump}},
        };
        for (const auto &v : values) EXPECT_NEAR(v.second.first, v.second.second, 1e-6) << v.first;
        // Sides and smoothing may be absent, and absent is not equal to a present value, so a
        // default filled in by one reader alone would fail here.
        EXPECT_EQ(s->sides, t.sides);
        EXPECT_EQ(s->smoothing, t.smoothing);
        // These three are not in the table above, so they are read straight from the surface.
        for (Id id : {id4("SHRP"), id4("ADTR"), id4("RSAN")})
            EXPECT_NEAR(s->value(id), t.value(id), 1e-6) << idText(id);
        ASSERT_EQ(s->blocks.size(), t.blocks.size());
        for (std::size_t k = 0; k < t.blocks.size(); ++k) {
            const Block &p = s->blocks[k], &q = t.blocks[k];
            EXPECT_EQ(p.type, q.type);
            EXPECT_EQ(p.channel, q.channel);
            EXPECT_EQ(p.enabled, q.enabled);
            EXPECT_EQ(p.function, q.function);
            EXPECT_EQ(p.data, q.data);
            EXPECT_EQ(p.procedural.name, q.procedural.name);
            EXPECT_EQ(p.procedural.data, q.procedural.data);
            EXPECT_EQ(p.procedural.valueCount, q.procedural.valueCount);
            for (int v = 0; v < p.procedural.valueCount; ++v)
                EXPECT_FLOAT_EQ(p.procedural.value[v], q.procedural.value[v]);
            // The fields below are compared for image blocks alone. A procedural or shader block
            // may differ in its image part, for instance in the opacity, without failing.
            if (p.type != kImageBlock) continue;
            const ImageMap &m = p.image, &n = q.image;
            EXPECT_EQ(m.projection, n.projection);
            EXPECT_EQ(m.axis, n.axis);
            EXPECT_EQ(m.coordinates, n.coordinates);
            EXPECT_EQ(m.uvMap, n.uvMap);
            EXPECT_EQ(m.opacityType, n.opacityType);
            EXPECT_FLOAT_EQ(m.opacity, n.opacity);
            EXPECT_EQ(m.wrap[0], n.wrap[0]);
            EXPECT_EQ(m.wrap[1], n.wrap[1]);
            for (int d = 0; d < 3; ++d) {
                EXPECT_FLOAT_EQ(m.size[d], n.size[d]);
                EXPECT_FLOAT_EQ(m.center[d], n.center[d]);
            }
            // The clips' indices may differ between the two objects, so what is compared is the
            // file each index leads to within its own object.
            EXPECT_EQ(stillOf(got, m.image), stillOf(twin, n.image));
        }
    }
}

}  // namespace

// The path is LWO3 bytes to object, object to LWO2 bytes, and back to an object, with expectSame
// against the LWO2 twin after both readings.
TEST(ObjectGenerations, Lwo3ReadsAsItsLwo2TwinAndWritesAsLwo2)
{
    ObjectFile twin = readObject(lwo2Twin(), "twin.lwo");
    ObjectFile lwo3 = readObject(lwo3Object(), "new.lwo");
    EXPECT_EQ(lwo3.format, id4("LWO3"));
    EXPECT_EQ(lwo3.tags, twin.tags);
    expectSame(lwo3, twin);
    // What the renderer does not use is kept: the LWO3-only top-level chunks as they
    // were, the surface's network, shading model and version as read.
    ASSERT_EQ(lwo3.layers.size(), 1u);
    // The chunk IDs are compared as a list, so their order and repeats count: a lost second VMPA
    // would fail.
    std::vector<std::string> kept;
    for (const Raw &r : lwo3.layers[0].other) kept.push_back(idText(r.id));
    EXPECT_EQ(kept, (std::vector<std::string>{"VMPA", "VMPA", "OTAG"}));
    kept.clear();
    // A surface's unwritten chunks stay in memory but do not go into the saved file, which the
    // searches for NODS and SSHA further down confirm.
    for (const Raw &r : lwo3.surface("Hull")->unwritten) kept.push_back(idText(r.id));
    EXPECT_EQ(kept, (std::vector<std::string>{"VERS", "NODS", "SSHA"}));
    EXPECT_EQ(lwo3.surface("Hull")->nodes->nodes.size(), 5u);
    EXPECT_EQ(
        surfaceNotes(*lwo3.surface("Hull"), lwo3),
        (std::vector<std::string>{
            "surface \"Hull\": left out: Principled BSDF (1).Normal <- NormalMap (1).Normal"}));
    // What of each surface does not render is one line, its own normals with the rest;
    // the object tag is the object's line.
    EXPECT_EQ(surfaceNotes(*lwo3.surface("Trim"), lwo3),
              (std::vector<std::string>{
                  "surface \"Trim\": left out: Standard (1).Specular <- Turbulence (1).Color, "
                  "its vertex normal map \"Normals\" (NORM; normals are smoothed by the "
                  "surface's angle here)"}));
    EXPECT_EQ(objectNotes(lwo3),
              (std::vector<std::string>{"object: left out: its object tag TXUV \"Texture\" (OTAG; "
                                        "its use is not known here)"}));
    EXPECT_TRUE(objectNotes(twin).empty());
    // Written, it is an LWO2 file with the same meshes, surfaces and shader block; the
    // node network stays behind, its material in the channels.
    std::string written = writeObject(lwo3);
    // An IFF file starts with "FORM" and a 4-byte length, so the type stands at byte 8.
    EXPECT_EQ(written.compare(8, 4, "LWO2"), 0);
    EXPECT_EQ(written.find("NODS"), std::string::npos);
    EXPECT_EQ(written.find("SSHA"), std::string::npos);
    ObjectFile again = readObject(written, "saved.lwo");
    expectSame(again, twin);
    // Writing again must give the same bytes: one pass through the writer settles the file, and
    // repeated saving does not change it further.
    EXPECT_EQ(writeObject(again), written);
}

TEST(ObjectGenerations, RoughnessBecomesGlossinessThroughTheHostsCurve)
{
    // r = 0.5: r^4 = 1/16, n = 2 * 16 - 2 = 30, g = (log2 30 - 2) / 10 = 0.290689.
    // r = 0.25: r^4 = 1/256, n = 510, g = (log2 510 - 2) / 10 = 0.699435.
    // r = 0.8: n = 2 / 0.4096 - 2 = 2.88, below the curve's start: 0. r = 0: the glossiest.
    const std::pair<double, double> cases[] = {
        {0.5, 0.290689}, {0.25, 0.699435}, {0.8, 0.0}, {0.0, 1.0}};
    // The last two cases lie off the curve. For 0.8 the formula would give (log2 2.88 - 2) / 10,
    // about -0.047, so the result has to be held at 0; for 0 the division by r^4 has no finite
    // result, and 1 is expected.
    for (const auto &c : cases)
        EXPECT_NEAR(hostsim::glossinessOfRoughness(c.first), c.second, 1e-6) << c.first;
}

namespace {

// LWOB: 2-byte indices; a negative surface number brings detail polygons.
std::string lwobPolygon(const std::vector<unsigned> &points, int surface)
{
    // The layout is count, points, surface, in 2 bytes each. The mask keeps a negative surface in
    // 16 bits: -2 becomes 0xFFFE. The detail count is not written here, so a caller passing a
    // negative surface has to append it and the details.
    std::string p = be2(static_cast<unsigned>(points.size()));
    for (unsigned v : points) p += be2(v);
    return p + be2(static_cast<unsigned>(surface & 0xFFFF));
}

std::string lwobGeometry()
{
    std::string points, pols;
    for (const auto &p : kCube) points += f4(p[0]) + f4(p[1]) + f4(p[2]);
    // Surface numbers count from 1 in the order of SRFS, so 1 is "Hull"; lwobTwin has 0 for the
    // same faces.
    for (unsigned k = 0; k < 5; ++k)
        pols += lwobPolygon({kFaces[k][0], kFaces[k][1], kFaces[k][2], kFaces[k][3]}, 1);
    // Face 5 on surface 2 with one detail triangle on surface 1.
    pols += lwobPolygon({4, 7, 6, 5}, -2) + be2(1) + lwobPolygon({4, 7, 6}, 1);
    // A curve carries 2 bytes of flags after its surface, here 1, which the twin holds in
    // Polygon::flags. A patch has none. The order POLS, CRVS, PCHS is also the order of the twin's
    // polygons.
    return c4("PNTS", points) + c4("SRFS", s0("Hull") + s0("Trim")) + c4("POLS", pols) +
           c4("CRVS", lwobPolygon({0, 1, 2}, 1) + be2(1)) +
           c4("PCHS", lwobPolygon({0, 1, 2, 3}, 2));
}

std::string lwobObject()
{
    // Order matters in the texture part: TFLG, TSIZ, TIMG and the like belong to the texture last
    // opened by CTEX, DTEX or STEX. Moving TVAL behind STEX, for example, would take it from the
    // Fractal Noise. lwobTwin holds the expected result of each value, so the two must be changed
    // together.
    std::string hull =
        s0("Hull") + c2("COLR", std::string("\xC8\x64\x32\0", 4)) +
        c2("FLAG", be2(0x4 | 0x8 | 0x100)) + c2("LUMI", be2(0)) + c2("DIFF", be2(192)) +
        c2("VDIF", f4(0.8f)) + c2("SPEC", be2(128)) + c2("REFL", be2(0)) + c2("TRAN", be2(26)) +
        c2("GLOS", be2(256)) + c2("RIND", f4(1.5f)) + c2("RSAN", f4(90)) + c2("SMAN", f4(1.5625f)) +
        c2("CTEX", s0("Planar Image Map")) + c2("TFLG", be2(0x0A)) +
        c2("TSIZ", f4(1) + f4(2) + f4(3)) + c2("TCTR", f4(0.1f) + f4(0.2f) + f4(0.3f)) +
        c2("TIMG", s0("Images/wood.iff")) + c2("TWRP", be2(2) + be2(3)) + c2("TOPC", f4(0.5f)) +
        c2("DTEX", s0("Fractal Noise")) + c2("TFRQ", be2(4)) + c2("TSP0", f4(0.25f)) +
        c2("TVAL", be2(64)) + c2("STEX", s0("Smoky Haze")) + c2("RIMG", s0("sky.iff")) +
        c2("EDGE", f4(0.5f));
    // Trim gives no channel but its colour, which tests what absence means: lwobTwin sets the
    // others to 0. The bytes 0x33, 0x66 and 0x99 are 51, 102 and 153 of 255, that is 0.2, 0.4 and
    // 0.6.
    std::string trim =
        s0("Trim") + c2("COLR", std::string("\x33\x66\x99\0", 4)) + c2("FLAG", be2(0));
    // A chunk LWOB does not have, of an ID that LWO2 gives a meaning.
    std::string box = c4("BBOX", f4(-1) + f4(-1) + f4(-1) + f4(1) + f4(1) + f4(1));
    return file("LWOB", lwobGeometry() + box + c4("SURF", hull) + c4("SURF", trim));
}

// The LWOB object's twin as LWO2 records, its channels worked out by hand.
ObjectFile lwobTwin()
{
    ObjectFile o;
    // The twin's polygons refer to these tags from 0, where the LWOB polygons refer to SRFS from
    // 1.
    o.tags = {"Hull", "Trim"};
    // LWOB geometry has no layer chunk, so the reader is expected to put everything into one
    // layer.
    Layer l;
    for (const auto &p : kCube) l.points.push_back({p[0], p[1], p[2]});
    auto add = [&](Id type, std::vector<std::uint32_t> v, int surface, std::uint16_t flags = 0) {
        Polygon p;
        p.type = type;
        p.vertices = std::move(v);
        p.surface = surface;
        p.flags = flags;
        l.polygons.push_back(std::move(p));
    };
    for (unsigned k = 0; k < 5; ++k)
        add(kFace, {kFaces[k][0], kFaces[k][1], kFaces[k][2], kFaces[k][3]}, 0);
    add(kFace, {4, 7, 6, 5}, 1);
    // The detail triangle becomes a polygon of its own straight after its parent, with its own
    // surface. Polygons are compared by position, so the place matters as much as the content.
    add(kFace, {4, 7, 6}, 0);
    add(id4("CURV"), {0, 1, 2}, 0, 1);
    add(kPatch, {0, 1, 2, 3}, 1);
    // The layer is copied here. A polygon added through `add` after this line would not reach the
    // object.
    o.layers.push_back(l);
    Clip wood;
    // LWOB names the image file in the texture itself, by TIMG. LWO2 needs a clip for it, and the
    // block below refers to this one by its index 1.
    wood.index = 1;
    wood.still = "Images/wood.iff";
    o.clips.push_back(wood);
    Surface hull;
    hull.name = "Hull";
    // A colour byte is a share of 255, while the LWOB whole-number channels below are shares of
    // 256. The last argument is the number of components.
    hull.setChannel(id4("COLR"), 200 / 255.0f, 100 / 255.0f, 50 / 255.0f, 3);
    hull.setChannel(id4("LUMI"), 0);
    hull.setChannel(id4("DIFF"), 0.8f);  // VDIF over DIFF's 192/256
    hull.setChannel(id4("SPEC"), 0.5f);  // 128/256
    hull.setChannel(id4("REFL"), 0);
    hull.setChannel(id4("TRAN"), 26 / 256.0f);
    hull.setChannel(id4("GLOS"), 0.6f);  // 256 = 2^(10 * 0.6 + 2)
    hull.setChannel(id4("RIND"), 1.5f);
    hull.setChannel(id4("RSAN"), float(kPi / 2));  // 90 degrees
    hull.setChannel(id4("CLRH"), 1);               // FLAG bit 3
    hull.sides = 3;                                // FLAG bit 8
    hull.smoothing = 1.5625f;                      // FLAG bit 2, SMAN in radians
    Block b;
    b.type = kImageBlock;
    // The ordinals rise with the textures' order in the file, colour first and diffuse second.
    // Blocks are compared by position, so this order has to survive writing and reading.
    b.ordinal = ordinalFor(0);
    b.channel = id4("COLR");
    b.image.opacityType = 0;
    b.image.opacity = 0.5f;
    b.image.projection = 0;  // planar
    b.image.axis = 1;        // TFLG 0x0A: Y, world coordinates
    b.image.coordinates = 1;
    b.image.image = 1;
    // TWRP's 2 and 3 become 1 and 2: the LWOB numbers are one higher than those of LWO2.
    b.image.wrap[0] = 1;  // repeat
    b.image.wrap[1] = 2;  // mirror
    b.image.size[0] = 1, b.image.size[1] = 2, b.image.size[2] = 3;
    b.image.center[0] = 0.1f, b.image.center[1] = 0.2f, b.image.center[2] = 0.3f;
    hull.blocks.push_back(b);
    // Fractal Noise's Frequencies (TFRQ, a whole count), Contrast (TSP0) and Small Power
    // (not given: its default 0.5); TVAL 64 of 256 its value.
    Block noise;
    noise.type = kProceduralBlock;
    noise.ordinal = ordinalFor(1);
    noise.channel = id4("DIFF");
    noise.image.opacityType = 0;
    noise.procedural.name = "Fractal Noise";
    // The data is 12 bytes: the frequency, 2 bytes wide in TFRQ, widened to 4, then two floats. It
    // is compared as bytes, so a default left out would fail as a wrong one would.
    noise.procedural.data = be4(4) + f4(0.25f) + f4(0.5f);
    noise.procedural.value[0] = 0.25f;
    noise.procedural.valueCount = 1;
    hull.blocks.push_back(noise);
    o.surfaces.push_back(hull);
    Surface trim;
    trim.name = "Trim";
    trim.setChannel(id4("COLR"), 0.2f, 0.4f, 0.6f, 3);
    // Glossiness is not in this list, because an absent GLOS is not 0 in LWOB:
    // LwobChannelsAndFlags expects 0.4. The twin leaves it unset, so the LWO2 default has to
    // agree.
    for (const char *id : {"LUMI", "DIFF", "SPEC", "REFL", "TRAN"}) {
        // id4 is given a reference to an array of five characters, four and the terminator. A loop
        // variable is just a pointer, so the text is copied into such an array first.
        char name[5];
        std::memcpy(name, id, 5);
        trim.setChannel(id4(reinterpret_cast<const char(&)[5]>(*name)), 0);  // LWOB's absent 0
    }
    o.surfaces.push_back(trim);
    return o;
}

}  // namespace

TEST(ObjectGenerations, LwobReadsAsItsLwo2TwinAndWritesAsLwo2)
{
    // The objects hold a patch, which only a build with OpenSubdiv makes a mesh of.
    if (!hostsim::subdivisionAvailable()) GTEST_SKIP() << "built without OpenSubdiv";
    // The hand-built twin is written and read once, so both sides of the comparison come out of
    // the reader and the twin has whatever reading fills in.
    ObjectFile twin = readObject(writeObject(lwobTwin()), "twin.lwo");
    ObjectFile lwob = readObject(lwobObject(), "old.lwo");
    EXPECT_EQ(lwob.format, id4("LWOB"));
    EXPECT_EQ(lwob.tags, twin.tags);
    ASSERT_EQ(lwob.layers.size(), 1u);
    ASSERT_EQ(lwob.layers[0].polygons.size(), twin.layers[0].polygons.size());
    // Type and flags are checked on the records here because expectSame looks at the finished
    // meshes and compares neither. The curve's flags of 1 would otherwise go untested.
    for (std::size_t k = 0; k < twin.layers[0].polygons.size(); ++k) {
        EXPECT_EQ(lwob.layers[0].polygons[k].type, twin.layers[0].polygons[k].type) << k;
        EXPECT_EQ(lwob.layers[0].polygons[k].flags, twin.layers[0].polygons[k].flags) << k;
    }
    expectSame(lwob, twin);
    EXPECT_EQ(surfaceNotes(*lwob.surface("Hull"), lwob),
              (std::vector<std::string>{"surface \"Hull\": left out: reflection image, STEX "
                                        "\"Smoky Haze\" (a procedural the host lacks)"}));
    std::vector<std::string> kept;
    // The texture sub-chunks are kept in file order even where they were turned into blocks. EDGE
    // appears here although the notes above do not mention it.
    for (const Raw &r : lwob.surface("Hull")->unwritten) kept.push_back(idText(r.id));
    EXPECT_EQ(kept,
              (std::vector<std::string>{"CTEX", "TFLG", "TSIZ", "TCTR", "TIMG", "TWRP", "TOPC",
                                        "DTEX", "TFRQ", "TSP0", "TVAL", "STEX", "RIMG", "EDGE"}));
    ASSERT_EQ(lwob.unwritten.size(), 1u);
    EXPECT_EQ(lwob.unwritten[0].id, id4("BBOX"));
    std::string written = writeObject(lwob);
    // In LWO2 the ID BBOX has a meaning of its own, so the chunk kept from the LWOB file must not
    // pass into the saved one.
    EXPECT_EQ(written.find("BBOX"), std::string::npos);
    ObjectFile again = readObject(written, "saved.lwo");
    EXPECT_EQ(again.format, id4("LWO2"));
    expectSame(again, twin);
}

// Each case is a small LWOB file whose Hull surface holds just the sub-chunks under test, so
// everything else takes its value from absence. Trim is named in SRFS but has no SURF chunk, which
// the reader has to accept.
TEST(ObjectGenerations, LwobChannelsAndFlags)
{
    struct Case {
        const char *name;
        std::string subChunks;
        const char *channel;  // SMAN: the smoothing angle (-1 none); SIDE: the sides
        float expected;
    };
    // Glossiness follows (log2 GLOS - 2) / 10: 16 is 2^4 and gives 0.2, 1024 is 2^10 and gives
    // 0.8. LUMI 64 is 64/256 = 0.25. For the colour case the red byte alone is checked: 0xFF is
    // 1.0.
    const Case cases[] = {
        {"DIFF as a share of 256", c2("DIFF", be2(128)), "DIFF", 0.5f},
        {"VDIF over DIFF, whichever comes first", c2("VDIF", f4(0.3f)) + c2("DIFF", be2(128)),
         "DIFF", 0.3f},
        {"absent DIFF is 0", "", "DIFF", 0.0f},
        {"GLOS 16 is low", c2("GLOS", be2(16)), "GLOS", 0.2f},
        {"GLOS 1024 is the most", c2("GLOS", be2(1024)), "GLOS", 0.8f},
        {"absent GLOS is medium", "", "GLOS", 0.4f},
        {"luminous flag without LUMI", c2("FLAG", be2(0x1)), "LUMI", 1.0f},
        {"LUMI over the luminous flag", c2("FLAG", be2(0x1)) + c2("LUMI", be2(64)), "LUMI", 0.25f},
        {"RSAN in degrees", c2("RSAN", f4(45)), "RSAN", float(kPi / 4)},
        {"colour bytes", c2("COLR", std::string("\xFF\x00\x33\x00", 4)), "COLR", 1.0f},
        {"smoothing flag without SMAN", c2("FLAG", be2(0x4)), "SMAN", 1.56207f},
        {"SMAN without the smoothing flag", c2("SMAN", f4(1.0f)), "SMAN", -1.0f},
        {"sharp terminator", c2("FLAG", be2(0x80)), "SHRP", 0.5f},
        {"additive", c2("FLAG", be2(0x200)), "ADTR", 1.0f},
        {"colour filter", c2("FLAG", be2(0x10)), "CLRF", 1.0f},
        {"double sided", c2("FLAG", be2(0x100)), "SIDE", 3.0f},
        {"single sided without the flag", "", "SIDE", 1.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = file("LWOB", lwobGeometry() + c4("SURF", s0("Hull") + c.subChunks));
        ObjectFile o = readObject(bytes, "case.lwo");
        const Surface &s = *o.surface("Hull");
        // SMAN and SIDE are not read as channels but are fields of the surface, so they are picked
        // out first. Anything else goes to id4, whose cast requires a name of exactly four
        // characters and a terminator.
        std::string id = c.channel;
        float got = id == "SMAN" ? s.smoothing.value_or(-1.0f)
                    : id == "SIDE"
                        ? float(s.sides.value_or(1))
                        : float(s.value(id4(reinterpret_cast<const char(&)[5]>(*c.channel))));
        EXPECT_NEAR(got, c.expected, 1e-6);
    }
}

TEST(ObjectGenerations, ClipIndexZeroIsAClip)
{
    // Index 0 is easily mistaken for "no image". The test moves clip 1 and the reference to it to
    // 0 and expects the link to hold after writing and reading.
    ObjectFile o = readObject(lwo2Twin(), "twin.lwo");
    o.clips[0].index = 0;
    // The object was read from bytes, and it is the changed index that has to reach the file. That
    // is why the clip's stored data is emptied here and the block is marked for rewriting below.
    o.clips[0].data.clear();
    o.surfaces[0].blocks[1].image.image = 0;
    o.surfaces[0].blocks[1].rewrite = true;
    ObjectFile back = readObject(writeObject(o), "zero.lwo");
    ASSERT_EQ(back.clips.size(), 2u);
    EXPECT_EQ(back.clips[0].index, 0u);
    EXPECT_EQ(back.surfaces[0].blocks[1].image.image, 0u);
    EXPECT_EQ(stillOf(back, back.surfaces[0].blocks[1].image.image), "Images/deck.png");
    EXPECT_EQ(stillOf(back, back.surfaces[1].blocks[0].image.image), "Images/dents.png");
    // Without a clip 0, an image index 0 is no image, not a reference the file lacks.
    back.clips.erase(back.clips.begin());
    // The block still says image 0, but its clip is gone. Writing and reading must both go
    // through, with no clip found afterwards.
    ObjectFile none = readObject(writeObject(back), "none.lwo");
    EXPECT_EQ(stillOf(none, none.surfaces[0].blocks[1].image.image), "(no clip 0)");
}

// An LWO3 envelope is a form, its index in the blank-named chunk and its sub-chunks with
// 4-byte lengths; it reads as its LWO2 twin, and a surface's channel follows it alike.
TEST(ObjectGenerations, Lwo3EnvelopeReadsAsItsLwo2Twin)
{
    // Keys 0.2 at 0 s, 0.8 at 1 s (a linear span), 0.4 at 2 s (stepped), 1.0 at 3 s
    // (TCB); held constant before and after (PRE, POST 1).
    const std::pair<const char *, std::string> subs[] = {
        {"TYPE", std::string("\0\2", 2)},
        {"PRE ", be2(1)},
        {"POST", be2(1)},
        {"KEY ", f4(0) + f4(0.2f)},
        {"KEY ", f4(1) + f4(0.8f)},
        {"SPAN", "LINE"},
        {"KEY ", f4(2) + f4(0.4f)},
        {"SPAN", "STEP"},
        {"KEY ", f4(3) + f4(1.0f)},
        {"SPAN", "TCB " + f4(0.5f) + f4(0) + f4(0)},
        {"NAME", s0("Surface.Diffuse")},
    };
    // Both envelopes are built from the same payloads and differ in the size of their length
    // fields alone, so a difference in the result comes from the container.
    std::string env2, env3;
    for (const auto &[id, data] : subs) {
        env2 += c2(id, data);
        env3 += c4(id, data);
    }
    const std::string hull = s0("Hull") + s0("");
    // The 1 after DIFF's 0.5 is the index of the envelope, which then replaces the fixed 0.5: at 4
    // s the diffuse must be 1.0.
    ObjectFile twin = readObject(file("LWO2", geometry(false) + c4("ENVL", be2(1) + env2) +
                                                  c4("SURF", hull + c2("DIFF", f4(0.5f) + be2(1)))),
                                 "twin.lwo");
    ObjectFile lwo3 =
        readObject(file("LWO3", geometry(true) + form("ENVL", be2(1), env3) +
                                    form("SURF", hull, c4("DIFF", f4(0.5f) + be2(1)))),
                   "new.lwo");
    ObjectFile saved = readObject(writeObject(lwo3), "saved.lwo");
    // The twin is compared with the object as read and again after saving as LWO2, so an envelope
    // lost or altered by the writer shows under the second trace name.
    for (const ObjectFile *o : {&lwo3, &saved}) {
        SCOPED_TRACE(o == &lwo3 ? "LWO3" : "saved as LWO2");
        ASSERT_EQ(o->envelopes.size(), 1u);
        const Envelope &e = o->envelopes[0], &t = twin.envelopes[0];
        EXPECT_EQ(e.index, t.index);
        EXPECT_EQ(e.type, t.type);
        EXPECT_EQ(e.pre, t.pre);
        EXPECT_EQ(e.post, t.post);
        EXPECT_EQ(e.name, t.name);
        ASSERT_EQ(e.keys.size(), t.keys.size());
        for (std::size_t k = 0; k < e.keys.size(); ++k) {
            EXPECT_EQ(e.keys[k].time, t.keys[k].time) << k;
            EXPECT_EQ(e.keys[k].value, t.keys[k].value) << k;
            EXPECT_EQ(e.keys[k].span, t.keys[k].span) << k;
            EXPECT_EQ(e.keys[k].params, t.keys[k].params) << k;
        }
        ASSERT_TRUE(o->surface("Hull"));
        // Before the keys the first holds; half-way along the linear span, its middle; in
        // the stepped span, the key before; after the keys the last. The TCB span alike.
        const std::pair<double, double> times[] = {
            {-1, 0.2}, {0.5, 0.5}, {1.5, 0.8}, {2.5, twin.envelopes[0].evaluate(2.5)}, {4, 1.0}};
        // A span shapes the stretch that ends at its key: at 0.5 s the linear one gives 0.2 + 0.6
        // / 2 = 0.5, and at 1.5 s the stepped one still holds 0.8. At 0.5 s the result equals
        // DIFF's fixed value, so it is the other times that show the channel follows the envelope.
        for (const auto &[time, value] : times) {
            EXPECT_NEAR(e.evaluate(time), value, 1e-6) << time;
            EXPECT_NEAR(channelsOf(*o->surface("Hull"), *o, time).diffuse, value, 1e-6) << time;
        }
    }
    // The TCB span runs between its keys.
    EXPECT_GT(twin.envelopes[0].evaluate(2.5), 0.4);
    EXPECT_LT(twin.envelopes[0].evaluate(2.5), 1.0);
}

TEST(ObjectGenerations, Lwo2NodeNetworkWithLinksIsSaid)
{
    // LWO2's network: the same chunks with 2-byte lengths, containers as plain sub-chunks.
    auto nods = [](bool linked) {
        // Both nodes are present with and without links, so the count of 2 further down holds for
        // both cases. What decides whether the note is given is the link.
        std::string nodes =
            c2("NSRV", s0("Surface")) +
            c2("NTAG", c2("NRNM", s0("Surface")) + c2("NNME", s0("Surface")) + c2("NDTA", "")) +
            c2("NSRV", s0("Standard")) +
            c2("NTAG",
               c2("NRNM", s0("Standard")) + c2("NNME", s0("Standard (1)")) + c2("NDTA", ""));
        std::string links = linked ? c2("INME", s0("Surface")) + c2("IINM", s0("Material")) +
                                         c2("IINN", s0("Standard (1)")) + c2("IONM", s0("Material"))
                                   : "";
        return c2("NROT", std::string(14, '\0')) + c2("NVER", be4(1)) + c2("NNDS", nodes) +
               c2("NCON", links);
    };
    const std::pair<bool, std::vector<std::string>> cases[] = {
        {true, {"surface \"Hull\": node network not evaluated here; its classic channels render"}},
        {false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first ? "linked" : "the Surface node alone");
        ObjectFile o = readObject(lwo2Twin(), "twin.lwo");
        // The network is added as a raw chunk, since the writer puts out what stands in `other`;
        // reading the result back is what turns it into `nodes`.
        o.surfaces[0].other.push_back({id4("NODS"), nods(c.first)});
        std::string bytes = writeObject(o);
        ObjectFile back = readObject(bytes, "nodes.lwo");
        ASSERT_TRUE(back.surfaces[0].nodes);
        EXPECT_EQ(back.surfaces[0].nodes->nodes.size(), 2u);
        EXPECT_EQ(surfaceNotes(back.surfaces[0], back), c.second);
        // The network is written back as it was, and the classic channels still render.
        EXPECT_EQ(writeObject(back), bytes);
        // 0.5 is the SPEC of lwo2Twin's Hull, so the network has not replaced or cleared the
        // classic channel.
        EXPECT_NEAR(channelsOf(back.surfaces[0], back, 0).specular, 0.5, 1e-6);
    }
}

TEST(ObjectGenerations, HostileFilesAreRefusedWithTheOffset)
{
    struct Case {
        const char *name;
        std::string bytes;
        const char *message;
    };
    std::string deep = form("SURF", s0("Hull") + s0(""), "");
    // Sixty containers around the innermost chunk go well past the limit of 48 named in the
    // message. A change of the limit needs both numbers looked at.
    for (int k = 0; k < 60; ++k) deep = bare("XTRA", deep);
    // The numbers in the messages follow from the bytes: "Hull" with its terminator and padding is
    // 6 bytes, be2(3) leaves the SIDE chunk 2, and 36 zero bytes of PNTS are 3 points of 12 bytes
    // each. Other than in the polygon cases that need them, the files carry no geometry, so the
    // reader has to stop at the damage itself.
    const Case cases[] = {
        {"LWO3 leading data past its FORM",
         file("LWO3", c4("FORM", "SURF" + std::string("    ", 4) + be4(40) + s0("Hull"))),
         "SURF: its leading data says 40 bytes, the FORM holds 6 more"},
        // Written as LWO2, bytes after the index would be read as the clip's sub-chunks.
        {"LWO3 leading data beyond what the chunk's header holds",
         file("LWO3", form("CLIP", be4(1) + "XY", form("STIL", s0("a.png"), ""))),
         "CLIP 1: its leading data holds 2 bytes more than the chunk's header"},
        {"LWO3 FORM without its type", file("LWO3", c4("FORM", "SU")),
         "a FORM's type runs past the end of its chunk"},
        {"LWO3 sub-chunk past its parent",
         file("LWO3", form("SURF", s0("Hull") + s0(""), "SIDE" + be4(100) + be2(3))),
         "SIDE: the sub-chunk says 100 bytes, its parent holds 2 more"},
        {"LWO3 chunks nested without end", file("LWO3", form("SURF", s0("Hull") + s0(""), deep)),
         "chunks nested deeper than 48"},
        {"LWOB polygon on a surface SRFS lacks",
         file("LWOB", c4("PNTS", std::string(36, '\0')) + c4("SRFS", s0("Hull")) +
                          c4("POLS", lwobPolygon({0, 1, 2}, 3))),
         "POLS: polygon surface 3, but SRFS holds 1 names"},
        {"LWOB detail polygon with details",
         file("LWOB", c4("PNTS", std::string(36, '\0')) + c4("SRFS", s0("Hull")) +
                          c4("POLS", lwobPolygon({0, 1, 2}, -1) + be2(1) +
                                         lwobPolygon({0, 1, 2}, -1) + be2(0))),
         "a detail polygon has details of its own"},
        {"LWOB polygon point out of range",
         file("LWOB", c4("PNTS", std::string(36, '\0')) + c4("SRFS", s0("Hull")) +
                          c4("POLS", lwobPolygon({0, 1, 7}, 1))),
         "a polygon refers to point 7, the layer's PNTS holds 3"},
        {"LWOB detail count past the chunk",
         file("LWOB", c4("PNTS", std::string(36, '\0')) + c4("SRFS", s0("Hull")) +
                          c4("POLS", lwobPolygon({0, 1, 2}, -1) + be2(5))),
         "runs past the end of its chunk"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Reaching the line after readObject is the failure. An exception of another type is not
        // caught here, and GoogleTest reports it as a failed test.
        try {
            readObject(c.bytes, "hostile.lwo");
            ADD_FAILURE() << "read";
        } catch (const FileError &e) {
            std::string what = e.what();
            // Finding the prefix with rfind at position 0 asks whether the message starts with it:
            // the file's name and an offset have to come first. The offset's value is not checked.
            EXPECT_EQ(what.rfind("hostile.lwo: offset 0x", 0), 0u) << what;
            EXPECT_NE(what.find(c.message), std::string::npos) << what;
        }
    }
}

TEST(ObjectGenerations, NodeValueBeyondAFloatIsLeftOut)
{
    // 1e300 fits a double, as the node stores it, but not a float, whose largest value is about
    // 3.4e38. Specular beside it is an ordinary value and shows that one bad input does not cost
    // the node its others.
    std::string material =
        node("Surface", "Surface", "") +
        node("Standard", "Standard (1)", entry("Diffuse", {1e300}) + entry("Specular", {0.25}));
    ObjectFile o = readObject(
        file("LWO3", geometry(false) +
                         lwo3Surface("Hull", material,
                                     link("Surface", "Material", "Standard (1)", "Material"), "") +
                         lwo3Surface("Trim", "", "", "")),
        "far.lwo");
    const Surface &hull = *o.surface("Hull");
    EXPECT_EQ(hull.value(id4("DIFF")), 1.0);  // the default, not infinity
    EXPECT_FLOAT_EQ(static_cast<float>(hull.value(id4("SPEC"))), 0.25f);
    // The dropped value is recorded by node and input with its reason, so it is not lost without a
    // word.
    EXPECT_EQ(hull.leftOut,
              (std::vector<std::string>{"Standard (1).Diffuse (a value out of range)"}));
    // The object must still be writable, and the result readable, after the value was dropped.
    EXPECT_NO_THROW(readObject(writeObject(o), "written.lwo"));
}
