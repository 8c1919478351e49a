// The host's object files: written from records, read back to the same records and the
// same bytes, the layouts the format documents, and hostile files refused with the
// offset of what is wrong.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "io/lwo_file.h"
#include "io/lwo_object.h"
#include "model/smoothing.h"
#include "model/subdivision.h"

using namespace hostsim::lwo;

namespace {

// Big-endian, high byte first: be2(0x2A) is 00 2A. Bits above the low 16 are dropped by the casts,
// so a caller passing a size has to keep it within 65535.
std::string be2(unsigned v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }
// Splits the number into two be2 halves, so 0xFF00FF01 becomes FF 00 FF 01.
std::string be4(std::uint32_t v) { return be2(v >> 16) + be2(v & 0xFFFF); }
std::string f4(float f)
{
    std::uint32_t b;
    // Copying the bits is the defined way to see a float as an integer. 0.5f is 0x3F000000, which
    // be4 then puts in file order as 3F 00 00 00.
    std::memcpy(&b, &f, 4);
    return be4(b);
}

// A cube of the documented example: 8 points, six outward quads, one surface.
Layer cubeLayer(Id type = kFace)
{
    Layer l;
    const float h = 0.5f;
    l.points = {{-h, -h, -h}, {h, -h, -h}, {h, -h, h}, {-h, -h, h},
                {-h, h, -h},  {h, h, -h},  {h, h, h},  {-h, h, h}};
    // The winding makes (v1 - v0) x (v2 - v0) point outward. For face 0 that is (1,0,0) x (1,0,1)
    // = (0,-1,0), down from the bottom. Tests rely on this order: face 0 is the bottom, face 5 the
    // top, and face 2 has no point 0.
    const std::vector<std::vector<std::uint32_t>> faces = {
        {0, 1, 2, 3}, {0, 4, 5, 1}, {1, 5, 6, 2}, {3, 2, 6, 7}, {0, 3, 7, 4}, {4, 7, 6, 5}};
    for (const auto &f : faces) {
        Polygon p;
        p.type = type;
        p.vertices = f;
        // An index into the object's tags, not its surfaces, so whoever uses this layer must
        // supply at least one tag.
        p.surface = 0;
        l.polygons.push_back(p);
    }
    return l;
}

ObjectFile cube(Id type = kFace)
{
    ObjectFile o;
    // Polygons reach their surface by name: index 0 gives this tag, and the tag's text must equal
    // the name of the Surface added below.
    o.tags = {"Default"};
    o.layers.push_back(cubeLayer(type));
    Surface s;
    s.name = "Default";
    o.surfaces.push_back(s);
    return o;
}

// An object with every chunk the reader takes.
ObjectFile everyChunk()
{
    ObjectFile o;
    o.tags = {"Hull", "Glass", "Panels"};
    // The length is given because the text has NULs in it: six letters and spaces, the written \0
    // and the literal's own end make 8 bytes. Without it the string would stop at the first NUL.
    o.other.push_back({id4("DESC"), std::string("a test\0", 8)});
    Layer a = cubeLayer();
    a.number = 0;
    a.name = "Body";
    a.pivot[1] = 0.25f;
    a.box = std::array<float, 6>{-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
    // The part is a tag index, here "Panels". The group is a plain number: 7 is beyond the three
    // tags and must still come back.
    a.polygons[0].part = 2;
    a.polygons[0].group = 7;
    a.polygons[1].surface = 1;
    a.polygons[1].group = 7;
    // Two runs of types: faces, then a patch, then a face again.
    a.polygons[2].type = kPatch;
    a.polygons[2].flags = 0x3;
    // A tag type without a field of its own, kept as (polygon, value) pairs. Polygon 4 lies in the
    // third run of types, so its number has to survive the split into runs, and the value 9 is not
    // held to the three tags.
    a.otherTags.push_back({id4("COLR"), {{4, 9}}});
    // Values lie flat, dim floats for each entry of points, in the same order: here point 0 has
    // (0,0), point 1 (1,0) and point 2 (1,1).
    VertexMap uv{id4("TXUV"), 2, "UVs", false, {0, 1, 2}, {}, {0, 0, 1, 0, 1, 1}};
    // Same type and name as the map above, but its values belong to one polygon's corner: point 2
    // is (0.25, 0.75) in polygon 2 and (0.5, 0.5) in polygon 3. Both polygons must contain point
    // 2, and they are in different runs on purpose.
    VertexMap seam{id4("TXUV"), 2, "UVs", true, {2, 2}, {2, 3}, {0.25f, 0.75f, 0.5f, 0.5f}};
    VertexMap weight{id4("WGHT"), 1, "Weight0", false, {0, 7}, {}, {0.0f, 1.0f}};
    VertexMap rgb{id4("RGB "), 3, "Paint", false, {5}, {}, {1, 0.5f, 0}};
    VertexMap rgba{id4("RGBA"), 4, "Paint", false, {6}, {}, {0, 0, 1, 0.5f}};
    // Dimension 0: an entry has no values, and being listed is all it says.
    VertexMap pick{id4("PICK"), 0, "Selected", false, {3, 4}, {}, {}};
    a.maps = {uv, weight, rgb, rgba, pick, seam};  // corner maps follow the POLS they refer to
    a.other.push_back({id4("VMPA"), be4(0) + be4(2)});
    o.layers.push_back(a);
    Layer b;
    b.number = 1;
    b.name = "Lid";
    // Names the parent layer. A layer without one reads back as -1, which layer 0 shows.
    b.parent = 0;
    b.flags = 1;
    b.points = {{0, 1, 0}, {1, 1, 0}, {1, 1, 1}};
    Polygon tri;
    tri.vertices = {0, 1, 2};
    tri.surface = 0;
    b.polygons.push_back(tri);
    o.layers.push_back(b);

    Envelope e;
    // Must not be 0, which the reader refuses. The DIFF channel below refers to this number, so
    // the two change together.
    e.index = 1;
    e.type = std::array<std::uint8_t, 2>{4, 0};
    e.pre = 0;
    e.post = 4;
    e.keys.push_back({0.0f, 0.2f, 0, {}});
    // The key at 1 s has value 0.8, unlike DIFF's own 0.05, so a test can tell whether the
    // envelope was used.
    e.keys.push_back({1.0f, 0.8f, id4("TCB "), {0.5f, 0, 0}});
    e.keys.push_back({2.0f, 0.4f, id4("LINE"), {}});
    e.name = "Hull.Diffuse";
    o.envelopes.push_back(e);
    Clip c;
    // The image blocks below name this number. It is an index stored in the clip, not its place in
    // the list.
    c.index = 3;
    c.still = "images/plates.png";
    o.clips.push_back(c);

    Surface hull;
    hull.name = "Hull";
    hull.setChannel(id4("COLR"), 0.2f, 0.4f, 0.6f, 3);
    const char *const values[] = {"DIFF", "LUMI", "SPEC", "REFL", "TRAN", "TRNL", "GLOS", "SHRP",
                                  "BUMP", "RIND", "CLRH", "CLRF", "ADTR", "RBLR", "TBLR", "RSAN"};
    // Giving the channels rising values means two that are swapped cannot pass unseen: DIFF is
    // 0.05, LUMI 0.10, and so on to RSAN at about 0.8.
    float v = 0.05f;
    for (const char *id : values) {
        char name[5];
        // id4 takes an array of five chars, four letters and the NUL, and a pointer from the list
        // no longer has that type. The bytes go through a local array to get it back.
        std::memcpy(name, id, 5);
        hull.setChannel(id4(reinterpret_cast<const char(&)[5]>(*name)), v);
        v += 0.05f;
    }
    for (Channel &ch : hull.channels)
        if (ch.id == id4("DIFF")) ch.envelope = 1;
    hull.sides = 3;
    hull.smoothing = 1.0f;
    // A sub-chunk without a field of its own is carried as raw bytes, in the order it has in the
    // file.
    hull.other.push_back({id4("ALPH"), be2(1) + f4(0.5f)});
    Block image;
    image.type = kImageBlock;
    // Blocks are sorted by this string when they go through a file. The three here are already in
    // order (80, 81, 90), so tests can compare them by position.
    image.ordinal = "\x80";
    image.channel = id4("COLR");
    image.image.projection = 5;
    image.image.uvMap = "UVs";
    image.image.image = 3;
    image.image.wrap[0] = 2;
    image.image.center[0] = 0.1f;
    image.image.size[2] = 2.0f;
    image.image.opacityType = 0;
    image.image.opacity = 0.75f;
    hull.blocks.push_back(image);
    // Starts as a copy, so it keeps clip 3, the wrap, size and opacity of the block above. Only
    // what is set below differs.
    Block planar = image;
    planar.ordinal = "\x81";
    planar.channel = id4("BUMP");
    planar.image.projection = 0;
    planar.image.axis = 1;
    planar.image.amplitude = 2.5f;
    hull.blocks.push_back(planar);
    Block shader;
    shader.type = kShaderBlock;
    shader.ordinal = "\x90";
    shader.enabled = false;
    shader.function = "OtherShader";
    // Ten bytes (4 + 2 + 4), an even count, so no pad is added and the data reads back exactly as
    // given.
    shader.data = "VERS" + be2(4) + be4(1);
    hull.blocks.push_back(shader);
    o.surfaces.push_back(hull);
    Surface glass;
    glass.name = "Glass";
    // Only the name of another surface is set here and no channel, which lets a test show that
    // channelsOf gives default values for it.
    glass.source = "Hull";
    o.surfaces.push_back(glass);
    return o;
}

std::size_t find(const std::string &bytes, const std::string &what, std::size_t from = 0)
{
    // Returns npos when the text is absent, so callers check the result before they use it as an
    // offset.
    return bytes.find(what, from);
}

}  // namespace

// Text from a file as messages show it: nothing in it acts on a terminal or cuts a
// message short, and what is printable stays as it is.
TEST(PrintableText, ControlsAndBrokenBytesAreShownAsCodes)
{
    struct Case {
        const char *name;
        std::string text, shown;
    };
    // Whole valid characters stay and everything else is shown byte by byte. The backslash is
    // coded too, or a file containing the four characters \x1B would look like a real escape byte.
    // C2 9B is valid UTF-8 but a control character, C0 AF is a two-byte form of "/", and ED A0 80
    // is a surrogate. The literal for C2 9B is split because the 2 after it would otherwise be
    // read as part of the hex escape.
    const Case cases[] = {
        {"printable ASCII", "Wood 2", "Wood 2"},
        {"an escape sequence", "Red\x1b[2J", "Red\\x1B[2J"},
        {"a NUL", std::string("No\0pe", 5), "No\\x00pe"},
        {"a newline and DEL", "a\nb\x7f", "a\\x0Ab\\x7F"},
        {"a backslash", "a\\b", "a\\x5Cb"},
        {"UTF-8 letters", "Terraind\xc3\xa6k \xe2\x82\xac \xf0\x9f\x8c\xb2",
         "Terraind\xc3\xa6k \xe2\x82\xac \xf0\x9f\x8c\xb2"},
        {"a C1 control in UTF-8",
         "\xc2\x9b"
         "2J",
         "\\xC2\\x9B2J"},
        {"a lone Latin-1 byte", "Terraind\xe6k", "Terraind\\xE6k"},
        {"a character cut short", "\xe2\x82", "\\xE2\\x82"},
        {"an overlong form", "\xc0\xaf", "\\xC0\\xAF"},
        {"a surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80"},
    };
    for (const Case &c : cases) EXPECT_EQ(printable(c.text), c.shown) << c.name;
}

TEST(ObjectFile, EveryChunkReadsBackToTheSameRecordsAndBytes)
{
    ObjectFile o = everyChunk();
    std::string bytes = writeObject(o);
    ObjectFile r = readObject(bytes, "every.lwo");
    ASSERT_EQ(r.tags, o.tags);
    // The counts are asserted, not just expected, because the lines after them index into these
    // lists and must not run on when one is short.
    ASSERT_EQ(r.layers.size(), 2u);
    const Layer &a = r.layers[0];
    EXPECT_EQ(a.name, "Body");
    EXPECT_FLOAT_EQ(a.pivot[1], 0.25f);
    EXPECT_EQ(a.parent, -1);
    ASSERT_TRUE(a.box);
    EXPECT_EQ(a.points, o.layers[0].points);
    // The six polygons are written as three POLS chunks (0-1, 2, 3-5) and must come back as one
    // list in the original order, with numbers that count through the layer.
    ASSERT_EQ(a.polygons.size(), 6u);
    for (std::size_t k = 0; k < 6; ++k) {
        const Polygon &p = a.polygons[k], &q = o.layers[0].polygons[k];
        EXPECT_EQ(p.type, q.type) << k;
        EXPECT_EQ(p.flags, q.flags) << k;
        EXPECT_EQ(p.vertices, q.vertices) << k;
        EXPECT_EQ(p.surface, q.surface) << k;
        EXPECT_EQ(p.part, q.part) << k;
        EXPECT_EQ(p.group, q.group) << k;
    }
    ASSERT_EQ(a.otherTags.size(), 1u);
    EXPECT_EQ(a.otherTags[0].entries,
              (std::vector<std::pair<std::uint32_t, std::uint16_t>>{{4, 9}}));
    // Six, although the file holds seven map chunks: the corner map is written once for each of
    // two POLS and joined again on reading.
    ASSERT_EQ(a.maps.size(), 6u);
    for (std::size_t k = 0; k < a.maps.size(); ++k) {
        EXPECT_EQ(a.maps[k].name, o.layers[0].maps[k].name);
        EXPECT_EQ(a.maps[k].type, o.layers[0].maps[k].type);
        EXPECT_EQ(a.maps[k].perPolygon, o.layers[0].maps[k].perPolygon);
        EXPECT_EQ(a.maps[k].points, o.layers[0].maps[k].points);
        EXPECT_EQ(a.maps[k].polygons, o.layers[0].maps[k].polygons);
        EXPECT_EQ(a.maps[k].values, o.layers[0].maps[k].values);
    }
    ASSERT_EQ(a.other.size(), 1u);
    EXPECT_EQ(idText(a.other[0].id), "VMPA");
    EXPECT_EQ(r.layers[1].parent, 0);
    EXPECT_EQ(r.layers[1].flags, 1);
    ASSERT_EQ(r.other.size(), 1u);

    ASSERT_EQ(r.envelopes.size(), 1u);
    const Envelope &e = r.envelopes[0];
    EXPECT_EQ(e.pre, 0);
    EXPECT_EQ(e.post, 4);
    ASSERT_EQ(e.keys.size(), 3u);
    EXPECT_EQ(e.keys[1].span, id4("TCB "));
    EXPECT_EQ(e.keys[1].params, (std::vector<float>{0.5f, 0, 0}));
    EXPECT_EQ(e.name, "Hull.Diffuse");
    // At the time of a key the result is that key's value itself. The 0.4f is widened to double,
    // so a curve that merely came near would fail.
    EXPECT_DOUBLE_EQ(e.evaluate(2.0), 0.4f);
    ASSERT_EQ(r.clips.size(), 1u);
    EXPECT_EQ(r.clips[0].still, "images/plates.png");

    const Surface *hull = r.surface("Hull");
    ASSERT_NE(hull, nullptr);
    // COLR and the sixteen set in the loop of everyChunk.
    EXPECT_EQ(hull->channels.size(), 17u);
    EXPECT_FLOAT_EQ(hull->channel(id4("COLR"))->value[2], 0.6f);
    EXPECT_EQ(hull->channel(id4("DIFF"))->envelope, 1u);
    // Compared with the record and not with 0.8: adding 0.05f sixteen times gathers rounding
    // error, and the file must keep the float that was there.
    EXPECT_FLOAT_EQ(hull->channel(id4("RSAN"))->value[0],
                    o.surface("Hull")->channel(id4("RSAN"))->value[0]);
    EXPECT_EQ(hull->sides, 3);
    EXPECT_FLOAT_EQ(*hull->smoothing, 1.0f);
    ASSERT_EQ(hull->other.size(), 1u);
    ASSERT_EQ(hull->blocks.size(), 3u);
    const ImageMap &m = hull->blocks[0].image;
    EXPECT_EQ(hull->blocks[0].channel, id4("COLR"));
    EXPECT_EQ(m.projection, 5);
    EXPECT_EQ(m.uvMap, "UVs");
    EXPECT_EQ(m.image, 3u);
    EXPECT_EQ(m.wrap[0], 2);
    EXPECT_FLOAT_EQ(m.center[0], 0.1f);
    EXPECT_FLOAT_EQ(m.size[2], 2.0f);
    EXPECT_EQ(m.opacityType, 0);
    EXPECT_FLOAT_EQ(m.opacity, 0.75f);
    EXPECT_EQ(hull->blocks[1].image.axis, 1);
    EXPECT_FLOAT_EQ(hull->blocks[1].image.amplitude, 2.5f);
    EXPECT_EQ(hull->blocks[2].function, "OtherShader");
    EXPECT_FALSE(hull->blocks[2].enabled);
    EXPECT_EQ(hull->blocks[2].data, o.surface("Hull")->blocks[2].data);
    EXPECT_EQ(r.surface("Glass")->source, "Hull");

    // Read blocks are written from their bytes: the same file again.
    EXPECT_EQ(writeObject(r), bytes);
}

TEST(ObjectFile, LayoutOfTheDocumentedCube)
{
    ObjectFile o = cube();
    o.layers[0].box = std::array<float, 6>{-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
    std::string b = writeObject(o);
    struct At {
        std::size_t offset;
        const char *id;
        std::uint32_t length;
    };
    // A chunk starts 8 bytes of header plus the length after the one before, which ties the rows
    // together: 12 + 8 + 8 = 28, 28 + 8 + 18 = 54, 54 + 8 + 96 = 158. The lengths follow from the
    // cube: PNTS is 8 x 12, POLS 4 + 6 x (2 + 4 x 2), PTAG 4 + 6 x 4, and SURF the padded name (8)
    // with an empty source (2).
    const At chunks[] = {{12, "TAGS", 8},   {28, "LAYR", 18},  {54, "PNTS", 96}, {158, "BBOX", 24},
                         {190, "POLS", 64}, {262, "PTAG", 28}, {298, "SURF", 10}};
    for (const At &c : chunks) {
        SCOPED_TRACE(c.id);
        // Checked before the substr calls, which would throw on an offset past the end and hide
        // which chunk was wrong.
        ASSERT_GE(b.size(), c.offset + 8);
        EXPECT_EQ(b.substr(c.offset, 4), c.id);
        EXPECT_EQ(b.substr(c.offset + 4, 4), be4(c.length));
    }
    EXPECT_EQ(b.substr(0, 4), "FORM");
    // The length leaves out the FORM's own id and length, 8 bytes.
    EXPECT_EQ(b.substr(4, 4), be4(static_cast<std::uint32_t>(b.size() - 8)));
    EXPECT_EQ(b.substr(20, 8), std::string("Default\0", 8));
    // Number, flags, three floats of pivot and an empty name padded to two bytes: 2 + 2 + 12 + 2 =
    // 18. No parent follows when the layer has none.
    EXPECT_EQ(b.substr(36, 18), be2(0) + be2(0) + f4(0) + f4(0) + f4(0) + std::string(2, '\0'));
    // Polygon 1 = 0 4 5 1, its tag list entries (polygon, tag 0).
    EXPECT_EQ(b.substr(198 + 4 + 10, 10), be2(4) + be2(0) + be2(4) + be2(5) + be2(1));
    EXPECT_EQ(b.substr(270, 4), "SURF");
}

TEST(ObjectFile, ShaderBlockLayoutOfTheConstructedExample)
{
    ObjectFile o = cube();
    Block b;
    b.type = kShaderBlock;
    b.ordinal = "\x80";
    b.function = "MyShader";
    b.data = "VERS" + be2(4) + be4(1);
    o.surfaces[0].blocks.push_back(b);
    std::string bytes = writeObject(o);
    // Lengths nest. ENAB takes 8 bytes and the ordinal 2, so SHDR is 10. The name with its end is
    // 9, padded to 10, and with 10 of data FUNC is 20 (0x14). The two with their 6-byte headers
    // give 16 + 26 = 42, which is 0x2A.
    const std::string expected =
        "BLOK" + be2(0x2A) + "SHDR" + be2(0x0A) + std::string("\x80\0", 2) + "ENAB" + be2(2) +
        be2(1) + "FUNC" + be2(0x14) + std::string("MyShader\0\0", 10) + "VERS" + be2(4) + be4(1);
    EXPECT_NE(find(bytes, expected), std::string::npos);
}

TEST(ObjectFile, OddShaderDataIsPaddedInsideItsFunc)
{
    ObjectFile o = cube();
    Block b;
    b.type = kShaderBlock;
    b.ordinal = "\x80";
    b.function = "Odd";
    b.data = "ABC";
    o.surfaces[0].blocks.push_back(b);
    std::string bytes = writeObject(o);
    // FUNC: "Odd\0" (4) + 3 bytes + the pad = 8, counted: no odd sub-chunk in the block.
    std::size_t at = find(bytes, "FUNC");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(bytes.substr(at, 6 + 8), "FUNC" + be2(8) + std::string("Odd\0ABC\0", 8));
    ObjectFile r = readObject(bytes, "odd.lwo");
    // The pad is counted in FUNC's length, so a reader cannot tell it from data: three bytes go in
    // and four come back.
    EXPECT_EQ(r.surfaces[0].blocks[0].data, std::string("ABC\0", 4));
    // Written again from what was read: the same bytes.
    EXPECT_EQ(writeObject(r), bytes);
    // The data is now four bytes with the earlier pad in it, so FUNC comes to 4 + 4 = 8 without
    // another. Repeated reading and writing must not make the file grow.
    r.surfaces[0].blocks[0].rewrite = true;
    EXPECT_EQ(writeObject(r), bytes);
}

TEST(ObjectFile, IndicesAtTheBoundaryOfTheirTwoForms)
{
    ObjectFile o;
    o.tags = {"Default"};
    Layer l;
    // 0xFF02 points make 0xFF01 the last valid index, which leaves just room for one index below
    // the boundary, one on it and one above.
    l.points.assign(0xFF02, {0, 0, 0});
    l.points[0xFEFF] = {1, 0, 0};
    l.points[0xFF00] = {0, 1, 0};
    l.points[0xFF01] = {0, 0, 1};
    Polygon p;
    p.vertices = {0xFEFF, 0xFF00, 0xFF01};
    l.polygons.push_back(p);
    o.layers.push_back(l);
    std::string bytes = writeObject(o);
    std::size_t pols = find(bytes, "POLS");
    ASSERT_NE(pols, std::string::npos);
    // Below 0xFF00 two bytes; from it on four with the top byte 0xFF.
    EXPECT_EQ(bytes.substr(pols + 12, 2 + 2 + 4 + 4),
              be2(3) + be2(0xFEFF) + be4(0xFF00FF00) + be4(0xFF00FF01));
    ObjectFile r = readObject(bytes, "big.lwo");
    EXPECT_EQ(r.layers[0].polygons[0].vertices, p.vertices);
    // One past the last point, in the four-byte form.
    std::string past = bytes;
    // Past the count (2), the short index (2) and the first long one (4) is the third index.
    // Replacing four bytes with four keeps the lengths valid, so only the range check can object.
    past.replace(pols + 12 + 8, 4, be4(0xFF00FF02));
    try {
        readObject(past, "big.lwo");
        FAIL() << "read";
    } catch (const FileError &e) {
        EXPECT_NE(std::string(e.what()).find("refers to point 65282, the layer's PNTS holds 65282"),
                  std::string::npos)
            << e.what();
    }
}

TEST(ObjectFile, WriterRefusals)
{
    struct Case {
        const char *name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*change)(ObjectFile &);
        const char *message;
    };
    const Case cases[] = {
        {"shader block over 64 KB",
         [](ObjectFile &o) {
             Block b;
             b.type = kShaderBlock;
             b.ordinal = "\x80";
             b.function = "Orvik_Velmora";
             // 65499 bytes: FUNC is 65513, odd, and its pad makes the block 65536.
             b.data.assign(65499, 'x');
             o.surfaces[0].name = "Hull";
             o.surfaces[0].blocks.push_back(b);
         },
         "surface \"Hull\": the shader block of \"Orvik_Velmora\" is 65536 bytes, more than the "
         "65535 a sub-chunk holds"},
        {"index past 24 bits",
         [](ObjectFile &o) {
             Envelope e;
             // 2^24. The long form spends its top byte on the 0xFF mark and leaves 24 bits, at
             // most 16777215.
             e.index = 0x1000000;
             o.envelopes.push_back(e);
         },
         "index 16777216 is beyond the largest"},
        {"polygon with a missing point",
         [](ObjectFile &o) { o.layers[0].polygons[0].vertices[0] = 8; },
         "polygon 0 refers to a point the layer lacks"},
        {"channel envelope the object lacks",
         [](ObjectFile &o) { o.surfaces[0].setChannel(id4("DIFF"), 1).envelope = 4; },
         "DIFF refers to envelope 4"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new cube for each case, so one change cannot cause the refusal expected from another.
        ObjectFile o = cube();
        c.change(o);
        try {
            writeObject(o);
            ADD_FAILURE() << "written";
        } catch (const FileError &e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // The largest shader block that fits is written.
    ObjectFile o = cube();
    Block b;
    b.type = kShaderBlock;
    b.ordinal = "\x80";
    b.function = "Orvik_Velmora";
    b.data.assign(65498, 'x');  // 65535 - 16 (SHDR) - 6 (FUNC) - 14 (name) - 1 (an odd FUNC's pad)
    // FUNC holds 14 + 65498 = 65512 bytes, even and unpadded, and the block is 65534. One byte
    // more forces a pad and lands on 65536, so there is no size between. With no pad, the data
    // size also reads back unchanged.
    o.surfaces[0].blocks.push_back(b);
    EXPECT_EQ(readObject(writeObject(o), "max.lwo").surfaces[0].blocks[0].data.size(),
              b.data.size());
}

namespace {

// Edits of a valid file's bytes, each naming what a reader must say and where.
struct Hostile {
    const char *name;
    std::string (*make)(const std::string &good);
    const char *message;
};

// These are the bytes of everyChunk, not of the plain cube. The cases below count on its three
// tags, its maps, its envelope and its clip.
std::string cubeBytes() { return writeObject(everyChunk()); }

// Overwrites with.size() bytes, starting skip bytes after the first place the marker occurs. The
// length never changes, so the enclosing chunk lengths stay true and only the edited field is
// wrong. If the marker is absent the text comes back as it was, is read without complaint, and the
// case fails as "read".
std::string replaceAt(std::string s, const std::string &marker, std::size_t skip,
                      const std::string &with)
{
    std::size_t at = s.find(marker);
    if (at == std::string::npos) return s;
    s.replace(at + skip, with.size(), with);
    return s;
}

std::string shaderFunc(const std::string &func)
{
    ObjectFile o = cube();
    o.surfaces[0].name = "Hull";
    std::string bytes = writeObject(o);
    // A SHDR block put in by hand after the surface's names (the last chunk): header,
    // then FUNC as given.
    std::string block =
        "SHDR" + be2(10) + std::string("\x80\0", 2) + "ENAB" + be2(2) + be2(1) + func;
    // Taken from the real size, even when the length written inside func is false. The error is
    // then FUNC's alone.
    block = "BLOK" + be2(static_cast<unsigned>(block.size())) + block;
    // The pad is outside the BLOK's own length but inside the surface's, so it is added before len
    // is worked out.
    if (block.size() % 2) block.push_back('\0');
    // The last occurrence, because "SURF" also stands in the PTAG chunk as its tag type. Searching
    // from the front would cut the file there.
    std::size_t surf = bytes.rfind("SURF");
    // The 8 are "Hull" with its end, padded to 6, and the empty source padded to 2.
    std::uint32_t len = static_cast<std::uint32_t>(8 + block.size());
    bytes = bytes.substr(0, surf + 4) + be4(len) + std::string("Hull\0\0\0\0", 8) + block;
    // The FORM length has to match the new size, or the file would be refused for that before FUNC
    // was reached.
    bytes.replace(4, 4, be4(static_cast<std::uint32_t>(bytes.size() - 8)));
    return bytes;
}

}  // namespace

TEST(ObjectFile, HostileFilesAreRefusedWithTheOffset)
{
    // The skips count from the marker. In "PTAG", 12 passes id, length and type to reach the first
    // polygon number, and 2 more reach its tag. In "WGHT", 4 + 2 + 8 passes type, dimension and
    // "Weight0" with its end. In "VMAD", 8 + 4 + 2 + 4 does the same for "UVs". The first VMAD
    // follows the patch's POLS, so its polygon 0 is the layer's polygon 2 (1, 5, 6, 2), which has
    // no point 0.
    const Hostile cases[] = {
        {"empty", [](const std::string &) { return std::string(); }, "offset 0x0: not an IFF file"},
        {"not IFF", [](const std::string &) { return std::string("PK\3\4 not an object"); },
         "not an IFF file"},
        // LWO2 chunks read as LWOB: the first polygon's count is a POLS type's first bytes.
        {"LWO2 chunks under an LWOB header",
         [](const std::string &g) { return replaceAt(g, "LWO2", 0, "LWOB"); },
         "POLS: a polygon of 17985 points, more than the 1023"},
        {"other FORM", [](const std::string &g) { return replaceAt(g, "LWO2", 0, "AIFF"); },
         "FORM type AIFF"},
        {"FORM past the file", [](const std::string &g) { return g.substr(0, g.size() - 2); },
         "offset 0x4: the FORM says"},
        {"chunk past the FORM",
         [](const std::string &g) { return replaceAt(g, "TAGS", 4, be4(0x7FFFFFF0)); },
         "TAGS: the chunk says"},
        {"sub-chunk past its parent",
         [](const std::string &g) { return replaceAt(g, "DIFF", 4, be2(0x7FF0)); },
         "DIFF: the sub-chunk says 32752 bytes, its parent holds"},
        {"points not a multiple of 12",
         [](const std::string &g) {
             std::string s = g;
             std::size_t at = s.find("PNTS");
             // 95 is one less than the 96 bytes of eight points, enough to break the multiple of
             // 12.
             s.replace(at + 4, 4, be4(95));
             return s;
         },
         "PNTS: its length 95 is not a multiple of 12"},
        {"polygon point out of range",
         [](const std::string &g) { return replaceAt(g, "FACE", 6, be2(200)); },
         "POLS: a polygon refers to point 200, the layer's PNTS holds 8"},
        {"tag of a polygon out of range",
         [](const std::string &g) { return replaceAt(g, "PTAG", 12 + 2, be2(4000)); },
         "polygon tag 4000, but TAGS holds 3 names"},
        {"tag's polygon out of range",
         [](const std::string &g) { return replaceAt(g, "PTAG", 12, be2(9)); },
         "a tag refers to polygon 9, the POLS before it holds 2"},
        {"vertex map point out of range",
         [](const std::string &g) { return replaceAt(g, "WGHT", 4 + 2 + 8, be2(8)); },
         "VMAP WGHT \"Weight0\": a vertex-map entry refers to point 8"},
        {"corner map polygon without the point",
         [](const std::string &g) { return replaceAt(g, "VMAD", 8 + 4 + 2 + 4, be2(0) + be2(0)); },
         "polygon 0 has no point 0"},
        {"vertex map of a huge dimension",
         [](const std::string &g) { return replaceAt(g, "WGHT", 4, be2(300)); },
         "a vertex map of dimension 300"},
        {"envelope index 0", [](const std::string &g) { return replaceAt(g, "ENVL", 8, be2(0)); },
         "an envelope's index is 0"},
        {"clip index past 24 bits",
         [](const std::string &g) { return replaceAt(g, "CLIP", 8, be4(0x1000000)); },
         "a clip's index 16777216 (0 to 16777215)"},
        {"a surface's envelope the file lacks",
         [](const std::string &g) { return replaceAt(g, "DIFF", 6 + 4, be2(9)); },
         "refers to envelope 9"},
        {"an image's clip the file lacks",
         [](const std::string &g) { return replaceAt(g, "IMAG", 6, be2(5)); },
         "refers to clip 5, which the file lacks"},
        {"a point not finite",
         [](const std::string &g) { return replaceAt(g, "PNTS", 8, be4(0x7FC00000)); },
         "PNTS: a number is not finite"},
        {"a name without its end",
         [](const std::string &g) {
             std::string s = g;
             std::size_t at = s.find("TAGS");
             // The name fills the chunk's four bytes and leaves no room for its end. The x bytes
             // that follow are not zero either, so a search that ran on past the chunk would not
             // find an end there by luck.
             std::string tags = "TAGS" + be4(4) + "Hull";
             s.replace(at, 8 + 18, tags + std::string(18, 'x'));
             return s;
         },
         "TAGS: a name has no end within its chunk"},
        {"FUNC with no name", [](const std::string &) { return shaderFunc("FUNC" + be2(0)); },
         "FUNC holds no shader name"},
        {"FUNC naming nothing",
         [](const std::string &) { return shaderFunc("FUNC" + be2(2) + be2(0)); },
         "FUNC names no shader"},
        {"FUNC name without its end",
         [](const std::string &) { return shaderFunc("FUNC" + be2(4) + "Orvi"); },
         "FUNC: a name has no end"},
        {"shader block cut in its header",
         [](const std::string &) {
             // Says 20 but brings 14 bytes, the name and its end. The block and surface around it
             // have true lengths, so the complaint must come from FUNC.
             return shaderFunc("FUNC" + be2(20) + std::string("Orvik_Velmora\0", 14));
         },
         "FUNC: the sub-chunk says 20 bytes, its parent holds 14 more"},
    };
    for (const Hostile &c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = c.make(cubeBytes());
        try {
            readObject(bytes, "hostile.lwo");
            ADD_FAILURE() << "read";
        } catch (const FileError &e) {
            std::string what = e.what();
            // A search from position 0 that must match at 0, in other words a test that the
            // message begins with the file's name and an offset.
            EXPECT_EQ(what.rfind("hostile.lwo: offset 0x", 0), 0u) << what;
            EXPECT_NE(what.find(c.message), std::string::npos) << what;
        }
    }
}

TEST(ObjectFile, EveryCutOfAFileIsRefused)
{
    std::string good = cubeBytes();
    // Here the FORM still states the full length, so a cut at any place, even between two chunks,
    // has to be noticed.
    for (std::size_t n = 0; n < good.size(); ++n)
        EXPECT_THROW(readObject(good.substr(0, n), "cut.lwo"), FileError) << n;
    // The same cut with the FORM length mended: the last chunk runs past it.
    int refused = 0;
    // Starts at 12 because the FORM header with its type is that long, and the length field must
    // exist to be mended.
    for (std::size_t n = 12; n < good.size(); ++n) {
        std::string cut = good.substr(0, n);
        cut.replace(4, 4, be4(static_cast<std::uint32_t>(n - 8)));
        try {
            readObject(cut, "cut.lwo");
        } catch (const FileError &) {
            // Only counted: a cut that falls between two chunks can leave a well-formed shorter
            // file. What matters is that a refusal is a FileError, as any other exception escapes
            // and fails the test.
            ++refused;
        }
    }
    EXPECT_GT(refused, 0);
}

TEST(ObjectFile, ChunkOrderOfTheFileIsKept)
{
    // Polygons and tags refer to the most recent PNTS and POLS of their layer: a second
    // POLS starts its own numbering, and a second PNTS its own.
    ObjectFile o = everyChunk();
    std::string bytes = writeObject(o);
    ObjectFile r = readObject(bytes, "x.lwo");
    // Patch run: polygon 2 is in a POLS of its own, tagged with tag 0 there.
    EXPECT_EQ(r.layers[0].polygons[2].type, kPatch);
    EXPECT_EQ(r.layers[0].polygons[2].surface, 0);
    EXPECT_EQ(r.layers[0].polygons[3].surface, 0);
    // The VMAD entries for polygons 2 and 3 are in different runs, and both came back.
    EXPECT_EQ(r.layers[0].maps[5].polygons, (std::vector<std::uint32_t>{2, 3}));
    // If there were no VMAD at all, first + 1 would wrap to 0 and the second search would fail
    // too, so the check below covers that case as well.
    std::size_t first = bytes.find("VMAD"), second = bytes.find("VMAD", first + 1);
    EXPECT_NE(second, std::string::npos) << "one VMAD for each POLS";
}

TEST(ObjectFile, BlocksAreSortedByTheirOrdinals)
{
    ObjectFile o = cube();
    // Added out of order so that the sort has work to do. Bytes compare as unsigned, which puts
    // the two-byte FF 80 after the single bytes 80, 88 and 90.
    for (const char *ord : {"\x90", "\x80", "\xFF\x80", "\x88"}) {
        Block b;
        b.type = kShaderBlock;
        b.ordinal = ord;
        b.function = std::string("S") + ord;
        o.surfaces[0].blocks.push_back(b);
    }
    ObjectFile r = readObject(writeObject(o), "ord.lwo");
    std::vector<std::string> order;
    for (const Block &b : r.surfaces[0].blocks) order.push_back(b.ordinal);
    EXPECT_EQ(order, (std::vector<std::string>{"\x80", "\x88", "\x90", "\xFF\x80"}));
    // 0x80 + 127 is 0xFF, the byte that opens the two-byte ordinal above, so the order must hold
    // across that step.
    EXPECT_LT(ordinalFor(126), ordinalFor(127));
    EXPECT_LT(ordinalFor(0), ordinalFor(1));
}

// Smoothing: a corner's normal is the mean over the polygons at its point that meet its
// own within the angle and in its group.
TEST(Smoothing, AngleAndGroupsDecideWhatIsSmoothed)
{
    const double deg = 3.14159265358979323846 / 180;
    struct Case {
        const char *name;
        double angle;
        int secondGroup;
        bool smooth;
    };
    // Two quads sharing an edge along z, folded by 40 degrees.
    const Case cases[] = {{"within the angle", 45 * deg, 0, true},
                          {"beyond the angle", 35 * deg, 0, false},
                          {"another group", 45 * deg, 1, false},
                          {"no angle: flat", 0.0, 0, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        hostsim::Mesh m;
        // The fold lies between the 35 and 45 degrees of the cases. The second quad's normal is
        // (sin t, -cos t, 0), 40 degrees from the first one's (0, -1, 0).
        double t = 40 * deg;
        auto pt = [&](double x, double y, double z) {
            m.points.push_back({{float(x), float(y), float(z)}});
        };
        pt(-1, 0, 0), pt(0, 0, 0), pt(0, 0, 1), pt(-1, 0, 1);
        pt(std::cos(t), std::sin(t), 0), pt(std::cos(t), std::sin(t), 1);
        m.polygons.push_back({{0, 1, 2, 3}, "A"});
        m.polygons.push_back({{1, 4, 5, 2}, "A"});
        std::vector<float> n =
            hostsim::smoothNormals(m, {c.angle / deg, c.angle / deg}, {0, c.secondGroup});
        // Two polygons of four corners with three floats each, in polygon and corner order, so
        // corner 1 of polygon 0 starts at 3.
        ASSERT_EQ(n.size(), 24u);
        // Corner 1 of polygon 0 sits on the shared edge; corner 0 does not.
        const float *shared = &n[3];
        const float *alone = &n[0];
        double face0[3] = {0, -1, 0};  // (v1 - v0) x (v2 - v0) of polygon 0
        EXPECT_NEAR(alone[1], face0[1], 1e-6);
        // The angle from the y axis. fabs drops the sign, since the normals point down. The mean
        // of two equal faces 40 degrees apart leans 20, and an unsmoothed corner 0.
        double tilt = std::acos(std::fabs(shared[1]));
        EXPECT_NEAR(tilt, c.smooth ? 20 * deg : 0.0, 1e-5);
    }
}

TEST(Smoothing, CubeCornersSmoothOnlyBeyondARightAngle)
{
    // Neighbouring cube faces meet at exactly 90 degrees. One degree to either side keeps rounding
    // in the conversion to radians from deciding the result.
    for (double angle : {89.0, 91.0}) {
        ObjectFile o = cube();
        o.surfaces[0].smoothing = float(angle * 3.14159265358979323846 / 180);
        std::vector<hostsim::Mesh> m = meshesOf(o, "cube.lwo");
        ASSERT_EQ(m.size(), 1u);
        const float *n = &m[0].polygons[0].normals[0];  // corner at (-,-,-)
        if (angle < 90) {
            EXPECT_NEAR(n[1], -1.0, 1e-6);
        } else {
            // The three faces at this corner face -x, -y and -z, and their mean scaled to length 1
            // is -1/sqrt(3) on each axis.
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(n[k], -1 / std::sqrt(3.0), 1e-6);
        }
    }
}

// Vertex maps take memory for the values they hold: maps that give no point a value
// take none, on the cage or refined, whatever their number and dimension; a map that
// gives one point a value has room at every point, and is carried to the refined ones.
TEST(ObjectMeshes, EmptyVertexMapsTakeNoMemoryRefined)
{
    if (!hostsim::subdivisionAvailable()) GTEST_SKIP() << "built without OpenSubdiv";
    ObjectFile o = cube(kSubd);
    for (int k = 0; k < 64; ++k) {
        VertexMap empty;
        empty.type = id4("WGHT");
        empty.dim = 8;
        empty.name = "Empty" + std::to_string(k);
        o.layers[0].maps.push_back(empty);
    }
    VertexMap one;
    one.type = id4("WGHT");
    one.dim = 1;
    one.name = "One";
    one.points = {0};
    one.values = {0.5f};
    o.layers[0].maps.push_back(one);
    // Level 0 leaves the cage as it is and 3 refines it, so both ways of building the maps are
    // covered.
    for (int level : {0, 3}) {
        SCOPED_TRACE(level);
        MeshOptions options;
        options.subpatchLevel = level;
        std::vector<hostsim::Mesh> m = meshesOf(o, "cube.lwo", options);
        ASSERT_EQ(m.size(), 1u);
        ASSERT_EQ(m[0].vmaps.size(), 65u);
        // capacity and not size, because a vector that reserved room and stayed empty would still
        // take memory. The maps themselves remain, in order, so polygons and names keep their
        // places.
        for (int k = 0; k < 64; ++k) EXPECT_EQ(m[0].vmaps[k].values.capacity(), 0u) << k;
        const hostsim::VertexMap &held = m[0].vmaps[64];
        // With dimension 1 there is one slot per point. A slot is an optional, empty where the map
        // gives that point no value.
        EXPECT_EQ(held.values.size(), m[0].points.size());
        ASSERT_TRUE(held.values[0].has_value());
        EXPECT_EQ(*held.values[0], 0.5f);
    }
}

TEST(ObjectMeshes, SurfacesMapsAndSkippedPolygons)
{
    ObjectFile o = everyChunk();
    Polygon line;
    line.vertices = {0, 1};
    o.layers[0].polygons.push_back(line);
    MeshOptions plain;
    // Without subdivision the patch is drawn as one polygon, so the layer's polygon numbers hold
    // in the mesh and can be used below.
    plain.subpatchLevel = 0;
    std::vector<hostsim::Mesh> m = meshesOf(o, "x.lwo", plain);
    ASSERT_EQ(m.size(), 2u);
    ASSERT_EQ(m[0].polygons.size(), 6u);  // the two-point line is not drawn
    EXPECT_EQ(m[0].polygons[0].surface, "Hull");
    EXPECT_EQ(m[0].polygons[1].surface, "Glass");
    const hostsim::VertexMap *uv = nullptr, *w = nullptr;
    // The point map and the corner map share the name "UVs" and become one mesh map, with the
    // corner values in perPolygon.
    for (const auto &vm : m[0].vmaps) {
        if (vm.name == "UVs") uv = &vm;
        if (vm.name == "Weight0") w = &vm;
    }
    ASSERT_TRUE(uv && w);
    EXPECT_EQ(uv->type, hostsim::kUvMapType);
    // Slot 2 is dim 2 x point 1 + 0, the u of point 1. Point 5 has no entry in the map, so its
    // slot, 2 x 5, is empty.
    EXPECT_EQ(*uv->values[2], 1.0f);
    EXPECT_FALSE(uv->values[2 * 5]);
    // The key is polygon first, then point: polygon 3 at point 2.
    ASSERT_EQ(uv->perPolygon.count({3, 2}), 1u);
    EXPECT_EQ(uv->perPolygon.at({3, 2}), (std::vector<float>{0.5f, 0.5f}));
    EXPECT_EQ(*w->values[7], 1.0f);
    EXPECT_FALSE(w->values[3]);

    hostsim::RenderChannels ch = channelsOf(*o.surface("Hull"), o, 1.0);
    EXPECT_FLOAT_EQ(ch.color[1], 0.4f);
    EXPECT_NEAR(ch.diffuse, 0.8, 1e-6);  // its envelope at 1 s, not its value
    EXPECT_FLOAT_EQ(ch.luminosity, 0.1f);
    hostsim::RenderChannels glass = channelsOf(*o.surface("Glass"), o, 0.0);
    // Defaults, although this surface names "Hull" as its source: taking Hull's channels would
    // give diffuse 0.2 from the envelope's key at 0 s, and glossiness 0.35.
    EXPECT_DOUBLE_EQ(glass.diffuse, 1.0);
    EXPECT_DOUBLE_EQ(glass.glossiness, 0.4);
    EXPECT_DOUBLE_EQ(glass.eta, 1.0);
}

// SIDE decides the side a surface is seen from, absent meaning the front alone; what
// the renderer was given is what a surface written back says.
TEST(ObjectMeshes, SidednessFromSideAndBack)
{
    struct Case {
        const char *name;
        std::optional<std::uint16_t> side;
        bool doubleSided;
    } cases[] = {
        {"no SIDE", std::nullopt, false},
        {"SIDE 1", 1, false},
        {"SIDE 2, undefined", 2, false},
        {"SIDE 3", 3, true},
    };
    ObjectFile o;
    for (const Case &c : cases) {
        Surface s;
        s.sides = c.side;
        hostsim::RenderChannels ch = channelsOf(s, o, 0.0);
        EXPECT_EQ(ch.doubleSided, c.doubleSided) << c.name;
        Surface kept = s;
        // Writing back what was read must not tidy the value: an absent SIDE stays absent and the
        // undefined 2 stays 2, though both mean the front alone.
        setChannels(kept, ch);
        EXPECT_EQ(kept.sides, c.side) << c.name << ": left as the file had it";
        ch.doubleSided = !ch.doubleSided;
        setChannels(kept, ch);
        // Only the meaning is checked after turning, not which number was stored.
        EXPECT_EQ(channelsOf(kept, o, 0.0).doubleSided, ch.doubleSided) << c.name << ": turned";
    }
}

TEST(ObjectMeshes, HostMeshesWrittenAndReadBack)
{
    hostsim::Mesh mesh;
    // Bit 0 of k is x and bit 1 is z, so the points run row by row: (0,0), (1,0), (0,1), (1,1).
    // The polygon below therefore goes 0, 1, 3, 2, as 0, 1, 2, 3 would cross itself.
    for (int k = 0; k < 4; ++k) mesh.points.push_back({{float(k & 1), 0, float(k >> 1)}});
    mesh.polygons.push_back({{0, 1, 3, 2}, "Floor"});
    hostsim::VertexMap uv;
    uv.name = "Grid";
    uv.type = hostsim::kUvMapType;
    uv.dim = 2;
    uv.values = {0.f, 0.f, 1.f, 0.f, 0.f, 1.f, 1.f, 1.f};
    // Polygon 0 sees point 3 at (0.5, 0.5), while the point's own value is (1, 1). Both must
    // survive the file.
    uv.perPolygon[{0, 3}] = {0.5f, 0.5f};
    mesh.vmaps.push_back(uv);
    ObjectFile o = objectOf({&mesh});
    ObjectFile r = readObject(writeObject(o), "floor.lwo");
    MeshOptions plain;
    std::vector<hostsim::Mesh> back = meshesOf(r, "floor.lwo", plain);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].polygons[0].vertices, mesh.polygons[0].vertices);
    EXPECT_EQ(back[0].polygons[0].surface, "Floor");
    ASSERT_EQ(back[0].vmaps.size(), 1u);
    EXPECT_EQ(back[0].vmaps[0].values, uv.values);
    EXPECT_EQ(back[0].vmaps[0].perPolygon, uv.perPolygon);
    ASSERT_NE(r.surface("Floor"), nullptr);
    EXPECT_FLOAT_EQ(r.surface("Floor")->value(id4("DIFF")), 1.0f);
}

TEST(Subdivision, CageRefinesToItsLevelWithMapsCarried)
{
    if (!hostsim::subdivisionAvailable()) GTEST_SKIP() << "built without OpenSubdiv";
    ObjectFile o = cube(kPatch);
    o.tags.push_back("Lid");
    // Tag 1 is the "Lid" just added, and polygon 5 is the cube's top, so one face in six has
    // another surface.
    o.layers[0].polygons[5].surface = 1;
    // A weight of 1 everywhere stays 1; x + 0.5 keeps its range and symmetry.
    VertexMap one{id4("WGHT"), 1, "One", false, {}, {}, {}};
    VertexMap ramp{id4("WGHT"), 1, "Ramp", false, {}, {}, {}};
    for (std::uint32_t p = 0; p < 8; ++p) {
        one.points.push_back(p);
        one.values.push_back(1.0f);
        ramp.points.push_back(p);
        // The cube's x is -0.5 or 0.5, which makes the weights 0 and 1.
        ramp.values.push_back(o.layers[0].points[p][0] + 0.5f);
    }
    o.layers[0].maps = {one, ramp};
    for (int level : {1, 2, 3}) {
        SCOPED_TRACE(level);
        MeshOptions opt;
        opt.subpatchLevel = level;
        hostsim::Mesh m = meshesOf(o, "cage.lwo", opt)[0];
        // Level 1 splits six quads into four each, and a further level multiplies by four: 24, 96,
        // 384. The lid's share is a sixth of that: 4, 16, 64.
        std::size_t faces = 24;
        for (int l = 1; l < level; ++l) faces *= 4;
        ASSERT_EQ(m.polygons.size(), faces);
        int lid = 0;
        for (const auto &p : m.polygons) lid += p.surface == "Lid";
        EXPECT_EQ(lid, static_cast<int>(faces / 6));
        // Starts after as many points as the cage has. Refined points and weights are averages of
        // cage values with weights that are not negative and sum to 1, so they cannot leave the
        // cage's range.
        for (std::size_t k = 8; k < m.points.size(); ++k) {
            const float *b = m.points[k].base;
            for (int r = 0; r < 3; ++r) EXPECT_LE(std::fabs(b[r]), 0.5f + 1e-6f);
            EXPECT_NEAR(*m.vmaps[0].values[k], 1.0f, 1e-6);
            float w = *m.vmaps[1].values[k];
            EXPECT_GE(w, 0.0f);
            EXPECT_LE(w, 1.0f);
        }
    }
    MeshOptions tight;
    // One below the 6 x 16 = 96 polygons of level 2, so the limit is tested at its edge.
    tight.maxPolygons = 95;
    tight.subpatchLevel = 2;
    try {
        meshesOf(o, "cage.lwo", tight);
        ADD_FAILURE() << "subdivided";
    } catch (const FileError &e) {
        EXPECT_NE(
            std::string(e.what()).find("subpatches at level 2 make 96 polygons, more than the 95"),
            std::string::npos)
            << e.what();
    }
}

TEST(Subdivision, UVsAreLinearAcrossEachCageFace)
{
    if (!hostsim::subdivisionAvailable()) GTEST_SKIP() << "built without OpenSubdiv";
    // A flat 2 x 1 strip of two patches with a seam between them in UV space.
    ObjectFile o;
    o.tags = {"S"};
    Layer l;
    l.points = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 0, 1}, {1, 0, 1}, {2, 0, 1}};
    // Both patches use the edge 1-4, so they share those points in space while the corner map
    // below can still part them in UV space.
    for (auto f :
         {std::vector<std::uint32_t>{0, 3, 4, 1}, std::vector<std::uint32_t>{1, 4, 5, 2}}) {
        Polygon p;
        p.type = kPatch;
        p.vertices = f;
        p.surface = 0;
        l.polygons.push_back(p);
    }
    VertexMap uv{id4("TXUV"),
                 2,
                 "UV",
                 false,
                 {0, 1, 2, 3, 4, 5},
                 {},
                 {0, 0, 0.5f, 0, 1, 0, 0, 1, 0.5f, 1, 1, 1}};
    // Polygon 1 sees points 1 and 4 at u = 0.6 (a seam).
    VertexMap seam{id4("TXUV"), 2, "UV", true, {1, 4}, {1, 1}, {0.6f, 0, 0.6f, 1}};
    l.maps = {uv, seam};
    o.layers.push_back(l);
    MeshOptions opt;
    opt.subpatchLevel = 2;
    hostsim::Mesh m = meshesOf(o, "strip.lwo", opt)[0];
    // Two patches of 16 polygons each at level 2.
    ASSERT_EQ(m.polygons.size(), 32u);
    const hostsim::VertexMap &map = m.vmaps[0];
    // A corner value for this polygon wins over the point's own, and the point's is used only
    // where there is none.
    auto uvAt = [&](int polygon, int point) {
        auto seamed = map.perPolygon.find({polygon, point});
        if (seamed != map.perPolygon.end())
            return std::make_pair(seamed->second[0], seamed->second[1]);
        return std::make_pair(*map.values[2 * point], *map.values[2 * point + 1]);
    };
    for (std::size_t f = 0; f < m.polygons.size(); ++f)
        for (int p : m.polygons[f].vertices) {
            auto [u, v] = uvAt(static_cast<int>(f), p);
            // Refined polygons stay grouped by the cage face they came from, so the first 16
            // belong to polygon 0. A u between 0.5 and 0.6 would mean values had been blended
            // across the seam, and the 1e-6 only allows for rounding.
            bool second = f >= 16;
            EXPECT_GE(u, second ? 0.6f - 1e-6f : -1e-6f);
            EXPECT_LE(u, second ? 1.0f + 1e-6f : 0.5f + 1e-6f);
            EXPECT_GE(v, -1e-6f);
            EXPECT_LE(v, 1.0f + 1e-6f);
        }
}
