// The plug-in data layer and the parameter stored form, through the core library over
// the emulated host's load and save states.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "host/services.h"
#include "hostsim.h"
#include "io/block_io.h"
#include "layer/instance.h"
#include "params/anim_param.h"
#include "params/data_layer.h"
#include "params/param_store.h"
#include "stored_files.h"

using hostsim::IoForm;
using velmora_test::blocks;
using velmora_test::FileReader;
using velmora_test::FileWriter;

namespace {

// Runs every test once per storage form. Members are destroyed only after TearDown has run, so the
// instances are released while the host they were made over still exists. Make instances through
// make(), or nothing destroys them.
struct Stored : ::testing::TestWithParam<IoForm> {
    hostsim::Host host;
    void SetUp() override { velmora::acquireHandlerServices(host.global()); }
    IoForm form() const { return GetParam(); }

    // Keeps the pointer in made as well as returning it, so a test can take several instances and
    // never destroys them itself.
    velmora::LayerInstance *make()
    {
        velmora::LayerInstance *inst = velmora::createInstance(nullptr);
        made.push_back(inst);
        return inst;
    }
    void TearDown() override
    {
        for (auto *inst : made) velmora::destroyInstance(inst);
    }
    std::vector<velmora::LayerInstance *> made;

    // Returns one parameter's stored bytes in the form under test. The check is EXPECT and not
    // ASSERT because a function returning a value cannot use ASSERT; after a host error the data
    // still comes back and the test goes on.
    std::string saveParam(const velmora::AnimParam *p)
    {
        hostsim::SaveState s(form());
        velmora::saveParam(p, s.table());
        EXPECT_TRUE(s.errors().empty());
        return s.data();
    }
    // Loads from the start of data and expects every block that was entered to be left again. With
    // strays null, an end without an open block fails the test; with a pointer, the count goes to
    // the caller unchecked.
    void loadParam(velmora::AnimParam *p, const std::string &data, int *strays = nullptr)
    {
        hostsim::LoadState l(form(), data);
        velmora::loadParam(p, l.table());
        EXPECT_EQ(l.depth(), 0);
        if (strays) *strays = l.strayEndBlocks();
        else EXPECT_EQ(l.strayEndBlocks(), 0);
    }
    // Looks past the library to the emulated host's own record behind the handle, so the tests
    // check what the host really holds after a load.
    hostsim::Param *hp(const velmora::AnimParam *p) { return hostsim::Params::of(p->handle); }
};

// The result becomes part of the test name, where only letters, digits and underscores are
// allowed.
std::string formName(const ::testing::TestParamInfo<IoForm> &info)
{
    return info.param == IoForm::Binary ? "Binary" : "Text";
}

// A record with an entry of every kind.
struct Record {
    // Every field starts at zero, empty or null, so a value found in a second Record after loading
    // must have come from the stored data.
    unsigned char bin[3] = {0, 0, 0};
    double dbl[2] = {0, 0};
    float flt[2] = {0, 0};
    int ints[2] = {0, 0};
    char text[16] = "";
    unsigned int unt[2] = {0, 0};
    int user = 0;
    velmora::NamedParam pairs[1] = {{"pair", nullptr}};
    velmora::TextureHolder holders[1] = {{"holder", nullptr}};
};

// The user kind leaves the layout to its callbacks, so this and loadUser must move the same type
// and number of values, here one I4.
void saveUser(const LWSaveState *s, void *data) { s->writeI4(s->writeData, static_cast<int *>(data), 1); }
void loadUser(const LWLoadState *s, void *data) { s->readI4(s->readData, static_cast<int *>(data), 1); }

// The rows point into r and param, so both must outlive the table. The vector itself may be a
// temporary: it lives until the end of the full call expression that takes its data(). textCount
// is separate from the size of Record::text so that a load can pretend to have a smaller buffer
// than the save had.
std::vector<velmora::PluginDataEntry> tableOver(Record &r, velmora::AnimParam *param, int textCount)
{
    // The "absent" row has a null data pointer, so saving and loading both have to cope with an
    // entry that has no storage. The final row with a null key ends the table, which is passed on
    // without a length.
    return {
        {"bin", velmora::kKindPBIN, r.bin, 3, nullptr, nullptr},
        {"dbl", velmora::kKindPDBL, r.dbl, 2, nullptr, nullptr},
        {"flt", velmora::kKindPFLT, r.flt, 2, nullptr, nullptr},
        {"ints", velmora::kKindPINT, r.ints, 2, nullptr, nullptr},
        {"text", velmora::kKindPSTR, r.text, textCount, nullptr, nullptr},
        {"unt", velmora::kKindPUNT, r.unt, 2, nullptr, nullptr},
        {"user", velmora::kKindPUSR, &r.user, 1, saveUser, loadUser},
        {"pairs", velmora::kKindPVEV, r.pairs, 1, nullptr, nullptr},
        {"param", velmora::kKindPVPR, param, 1, nullptr, nullptr},
        {"holders", velmora::kKindPVTX, r.holders, 1, nullptr, nullptr},
        {"absent", velmora::kKindPINT, nullptr, 1, nullptr, nullptr},
        {nullptr, 0, nullptr, 0, nullptr, nullptr},
    };
}

}  // namespace

TEST_P(Stored, EveryKindOfEntryReadsBackAndATextIsCutToTheReadingBuffer)
{
    velmora::LayerInstance *a = make(), *b = make();
    double keyed[3] = {0.25, 0.25, 0.25};
    // Only a is given these values; b is touched by the load alone, so what is later found in b's
    // parameters went through the stored form.
    velmora::services.vparm->setVal(a->Ks->handle, keyed);
    host.params().setKeys(a->mask->handle, 0, {{0.0, 0.1}, {1.0, 0.9}});
    hostsim::Texture *tex = host.params().attachTexture(a->color->handle);
    host.textures().addLayer(tex, TLT_PROC)->opacity = 0.5;

    // The values are picked to break on a lossy path: bytes with the top bit set, a double near
    // 1e-300 that a float would flush to zero, and an unsigned value above the largest int.
    Record in;
    in.bin[0] = 1, in.bin[1] = 0x80, in.bin[2] = 0xFF;
    in.dbl[0] = 1.0, in.dbl[1] = -2.5e-300;
    in.flt[0] = 0.5f, in.flt[1] = -1e30f;
    in.ints[0] = -7, in.ints[1] = 1 << 30;
    std::strcpy(in.text, "a longer text");
    in.unt[0] = 0xDEADBEEF, in.unt[1] = 3;
    in.user = 77;
    in.pairs[0].param = a->mask;
    in.holders[0].texture = tex;
    hostsim::SaveState s(form());
    // The vector from tableOver lasts until this call returns, so the pointer from data() is good
    // for the whole save.
    velmora::saveDataTable(s.table(), tableOver(in, a->Ks, 16).data());
    ASSERT_TRUE(s.errors().empty());
    EXPECT_EQ(s.depth(), 0);

    // The reading side needs its own parameter and texture in place before the load, because the
    // table hands over pointers to fill and the pair and holder start out null.
    Record out;
    hostsim::Texture *outTex = host.params().attachTexture(b->color->handle);
    out.pairs[0].param = b->mask;
    out.holders[0].texture = outTex;
    hostsim::LoadState l(form(), s.data());
    // The text count is 5 here although the array has 16 bytes. The 13 characters of "a longer
    // text" are therefore cut to four, "a lo", plus the terminating null, and the items after the
    // text must still be read correctly.
    velmora::loadDataTable(l.table(), tableOver(out, b->Ks, 5).data());
    EXPECT_EQ(l.depth(), 0);
    EXPECT_EQ(l.strayEndBlocks(), 0);

    EXPECT_EQ(0, std::memcmp(out.bin, in.bin, 3));
    EXPECT_EQ(out.dbl[0], in.dbl[0]);
    EXPECT_EQ(out.dbl[1], in.dbl[1]);
    EXPECT_EQ(out.flt[1], in.flt[1]);
    EXPECT_EQ(out.ints[0], -7);
    EXPECT_EQ(out.ints[1], 1 << 30);
    EXPECT_STREQ(out.text, "a lo");
    EXPECT_EQ(out.unt[0], 0xDEADBEEFu);
    EXPECT_EQ(out.user, 77);
    EXPECT_EQ(hp(b->Ks)->value[0], 0.25);
    // ASSERT stops the test before the next line would go through a null envelope; the layer count
    // below guards its index in the same way.
    ASSERT_NE(hp(b->mask)->env[0], nullptr);
    EXPECT_EQ(hp(b->mask)->env[0]->evaluate(1.0), 0.9);
    ASSERT_EQ(outTex->layers.size(), 1u);
    EXPECT_EQ(outTex->layers[0]->opacity, 0.5);
}

TEST_P(Stored, TheDoubleOneIsStoredMostSignificantByteFirst)
{
    double one = 1.0;
    velmora::PluginDataEntry table[] = {{"d", velmora::kKindPDBL, &one, 1, nullptr, nullptr},
                                        {nullptr, 0, nullptr, 0, nullptr, nullptr}};
    hostsim::SaveState s(form());
    velmora::saveDataTable(s.table(), table);
    // 1.0 is 3FF0000000000000 in IEEE 754, so the sign and exponent bytes 3F F0 come first. The
    // binary string needs its explicit length of 8, since a plain literal would end at the first
    // zero byte. The text form spells the same bytes as 16 hex digits.
    std::string expected = form() == IoForm::Binary ? std::string("\x3F\xF0\0\0\0\0\0\0", 8)
                                                    : std::string("3FF0000000000000");
    // Searches the whole output because the value sits among the block framing, the key and the
    // kind.
    EXPECT_NE(s.data().find(expected), std::string::npos);
}

namespace {

// The small table the item cases load into: two integers.
struct Pair {
    int a = 1;
    int b = 2;
};

// write is a plain function pointer, so the lambdas in the table, and the bodies they pass on,
// cannot capture anything.
struct ItemCase {
    const char *name;
    void (*write)(FileWriter &w);
    int a, b;  // after loading into a = 1, b = 2
};

// Writes count as given, whatever number of items body adds. This is what lets a case store a
// count that is too small, too large or negative.
void items(FileWriter &w, int count, void (*body)(FileWriter &))
{
    w.begin(blocks().PDLB);
    w.i4(count);
    body(w);
    w.end();
}

// Each row ends with the expected a and b. With a count of 1 over two items, a becomes 10 and b
// stays 2, so the count limits the reading. With 0x7FFFFFFF over the same two items both are read,
// so running out of items must end the loop too. The 601-character key starts with "a", and its
// cut form must still not match the entry "a". The duplicate gives 10 and then 11, and 11 stays.
const ItemCase kItemCases[] = {
    {"in table order", [](FileWriter &w) { items(w, 2, [](FileWriter &v) { v.intItem("a", velmora_test::kPINT, 10); v.intItem("b", velmora_test::kPINT, 20); }); }, 10, 20},
    {"in another order", [](FileWriter &w) { items(w, 2, [](FileWriter &v) { v.intItem("b", velmora_test::kPINT, 20); v.intItem("a", velmora_test::kPINT, 10); }); }, 10, 20},
    {"an unknown key is passed over", [](FileWriter &w) { items(w, 3, [](FileWriter &v) { v.intItem("zz", velmora_test::kPINT, 5); v.intItem("a", velmora_test::kPINT, 10); v.intItem("b", velmora_test::kPINT, 20); }); }, 10, 20},
    {"another kind under the key is passed over", [](FileWriter &w) { items(w, 2, [](FileWriter &v) { v.intItem("a", velmora_test::kPUNT, 10); v.intItem("b", velmora_test::kPINT, 20); }); }, 1, 20},
    {"keys match in case only", [](FileWriter &w) { items(w, 2, [](FileWriter &v) { v.intItem("A", velmora_test::kPINT, 10); v.intItem("b", velmora_test::kPINT, 20); }); }, 1, 20},
    {"a later duplicate wins", [](FileWriter &w) { items(w, 3, [](FileWriter &v) { v.intItem("a", velmora_test::kPINT, 10); v.intItem("a", velmora_test::kPINT, 11); v.intItem("b", velmora_test::kPINT, 20); }); }, 11, 20},
    {"a missing item keeps the value", [](FileWriter &w) { items(w, 1, [](FileWriter &v) { v.intItem("b", velmora_test::kPINT, 20); }); }, 1, 20},
    {"a key longer than the buffer is cut and matches nothing", [](FileWriter &w) { items(w, 2, [](FileWriter &v) { v.intItem("a" + std::string(600, 'x'), velmora_test::kPINT, 10); v.intItem("b", velmora_test::kPINT, 20); }); }, 1, 20},
    {"an empty key is passed over", [](FileWriter &w) { items(w, 2, [](FileWriter &v) { v.intItem("", velmora_test::kPINT, 10); v.intItem("b", velmora_test::kPINT, 20); }); }, 1, 20},
    {"only as many items as counted", [](FileWriter &w) { items(w, 1, [](FileWriter &v) { v.intItem("a", velmora_test::kPINT, 10); v.intItem("b", velmora_test::kPINT, 20); }); }, 10, 2},
    {"a damaged huge count ends with the items", [](FileWriter &w) { items(w, 0x7FFFFFFF, [](FileWriter &v) { v.intItem("a", velmora_test::kPINT, 10); v.intItem("b", velmora_test::kPINT, 20); }); }, 10, 20},
    {"a negative count reads nothing", [](FileWriter &w) { items(w, -5, [](FileWriter &v) { v.intItem("a", velmora_test::kPINT, 10); }); }, 1, 2},
    {"no table block reads nothing", [](FileWriter &w) { w.intItem("a", velmora_test::kPINT, 10); }, 1, 2},
};

}  // namespace

TEST_P(Stored, ItemsAreFoundByExactKeyAndKindInAnyOrder)
{
    for (const ItemCase &c : kItemCases) {
        SCOPED_TRACE(c.name);
        FileWriter w(form());
        c.write(w);
        // A new Pair, writer and load state for each row keep one case's values from hiding a
        // failure in the next.
        Pair p;
        velmora::PluginDataEntry table[] = {{"a", velmora::kKindPINT, &p.a, 1, nullptr, nullptr},
                                            {"b", velmora::kKindPINT, &p.b, 1, nullptr, nullptr},
                                            {nullptr, 0, nullptr, 0, nullptr, nullptr}};
        hostsim::LoadState l(form(), w.data());
        velmora::loadDataTable(l.table(), table);
        EXPECT_EQ(p.a, c.a);
        EXPECT_EQ(p.b, c.b);
        // Checked for every row, because an item that is passed over must still have its block
        // closed exactly once: one end too few leaves depth above zero, and one too many is a
        // stray.
        EXPECT_EQ(l.strayEndBlocks(), 0);
        EXPECT_EQ(l.depth(), 0);
    }
}

TEST_P(Stored, AMissingEnvelopeBlockDoesNotCloseTheItemsThatFollow)
{
    // The host's data says the parameter has an envelope, but its VENV block is
    // missing. Closing a block there would close the table and lose the item after.
    velmora::LayerInstance *a = make(), *b = make();
    // A single key is enough to give the parameter an envelope, which the host's own save then
    // records.
    host.params().setKeys(a->mask->handle, 0, {{0.0, 0.3}});
    FileWriter file(form());
    file.begin(blocks().PDLB);
    file.i4(2);
    // The item is built by hand in the order key, kind, parameter block. Inside VPRM the 256 and
    // the host's data are written, and then the block is closed where a VENV block would have
    // followed.
    file.begin(blocks().PDPR);
    file.str("mask");
    file.u4(velmora_test::kPVPR);
    file.begin(blocks().VPRM);
    file.i4(256);
    velmora::services.vparm->save(a->mask->handle, file.t());
    // This end closes VPRM and the next closes PDPR, so "mode" is a second item of the same table,
    // matching the count of 2.
    file.end();
    file.end();
    file.intItem("mode", velmora_test::kPINT, 5);
    file.end();

    int mode = 0;
    velmora::PluginDataEntry table[] = {{"mask", velmora::kKindPVPR, b->mask, 1, nullptr, nullptr},
                                        {"mode", velmora::kKindPINT, &mode, 1, nullptr, nullptr},
                                        {nullptr, 0, nullptr, 0, nullptr, nullptr}};
    hostsim::LoadState l(form(), file.data());
    velmora::loadDataTable(l.table(), table);
    // mode would still be 0 if loading the parameter had closed one block too many and ended the
    // table early.
    EXPECT_EQ(mode, 5);
    EXPECT_NE(hp(b->mask)->env[0], nullptr) << "the host's own load made the envelope";
    EXPECT_EQ(l.strayEndBlocks(), 0);
    EXPECT_EQ(l.depth(), 0);
}

TEST_P(Stored, ParameterWritesOneVparamBlockWithItsVersionAndTheHostsData)
{
    velmora::LayerInstance *a = make(), *b = make();
    FileReader r(form(), saveParam(a->Kd));
    ASSERT_TRUE(r.enter(blocks().VPRM));
    EXPECT_EQ(r.i4(), 256);
    EXPECT_EQ(r.count(blocks().VENV), 0);
    // Leaves the first VPRM, so the search that follows runs at the outer level and would meet a
    // second one there.
    r.end();
    EXPECT_EQ(r.find(blocks().VPRM), 0u) << "one block only";

    // A block of another version leaves the parameter as it was.
    double half[3] = {0.5, 0.5, 0.5};
    // Changed after the first save, so the data used from here on holds 0.5, which can be told
    // from the 1.0 that b's parameter has.
    velmora::services.vparm->setVal(a->Kd->handle, half);
    std::string data = saveParam(a->Kd);
    // Holds the same host data as a good block and differs in the number alone: 257 in place of
    // 256. A refusal can then only come from that number.
    FileWriter other(form());
    other.begin(blocks().VPRM);
    other.i4(257);
    velmora::services.vparm->save(a->Kd->handle, other.t());
    other.end();
    // The refused block has to be loaded first, while b still has 1.0. The good load after it
    // shows that 0.5 does arrive when the number is right.
    loadParam(b->Kd, other.data());
    EXPECT_EQ(hp(b->Kd)->value[0], 1.0);
    loadParam(b->Kd, data);
    EXPECT_EQ(hp(b->Kd)->value[0], 0.5);
}

TEST_P(Stored, EnvelopeBlocksAreTheFirstAndTheOtherTwoOnlyWhenBothExist)
{
    // keyed lists the components that get keys, and blocks is the number of VENV blocks expected
    // in the file.
    struct Case {
        const char *name;
        std::vector<int> keyed;
        int blocks;
    };
    // Component 0 adds one block by itself, while 1 and 2 add two blocks together or none. So {0,
    // 1} gives 1, because the second has no third beside it, and {1, 2} gives 2 without a first.
    const Case cases[] = {
        {"all three", {0, 1, 2}, 3},
        {"the first only", {0}, 1},
        {"first and second", {0, 1}, 1},
        {"second and third", {1, 2}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        velmora::LayerInstance *a = make(), *b = make();
        // The last key's value depends on the component, 0.5, 1.5 or 2.5, so the saved bytes
        // differ between components.
        for (int comp : c.keyed)
            host.params().setKeys(a->color->handle, comp, {{0.0, 0.1 * comp}, {2.0, 0.5 + comp}});
        std::string data = saveParam(a->color);
        FileReader r(form(), data);
        ASSERT_TRUE(r.enter(blocks().VPRM));
        r.i4();
        EXPECT_EQ(r.count(blocks().VENV), c.blocks);

        loadParam(b->color, data);
        for (int comp = 0; comp < 3; ++comp) {
            hostsim::Envelope *in = hp(a->color)->env[comp];
            hostsim::Envelope *out = hp(b->color)->env[comp];
            // The host's own load recreates an envelope even where no VENV block was stored, so
            // existence must match for every component and only the keys may be missing.
            ASSERT_EQ(in == nullptr, out == nullptr) << comp;
            if (!in) continue;
            // For {0, 1} there is one block, so component 0 gets its two keys back while component
            // 1 comes back as an envelope with none.
            bool stored = comp == 0 || (c.blocks == 3) || (c.blocks == 2 && comp > 0);
            EXPECT_EQ(out->keys.size(), stored ? in->keys.size() : 0u) << comp;
        }
        // Saving what was loaded gives identical bytes, also in the row where one envelope lost
        // its keys.
        EXPECT_EQ(saveParam(b->color), data);
    }
}

namespace {

// The five bytes written are no real picture; they only make the file exist. The path is returned
// even if the file could not be opened, and the test that asks for it removes it.
std::string tempFile(const char *name)
{
    std::string path = ::testing::TempDir() + name;
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f) {
        std::fputs("image", f);
        std::fclose(f);
    }
    return path;
}

// Name and file name are given separately, so a test can let one match and not the other. The
// order of calls matters where a search takes the first match.
LWImageID addImage(hostsim::Host &host, const std::string &name, const std::string &file)
{
    hostsim::Image image;
    image.name = name;
    image.filename = file;
    return host.scene().addImage(image);
}

}  // namespace

TEST_P(Stored, ImageLayersAreStoredWithTheirIndexAndBoundAgainByNameIgnoringCase)
{
    velmora::LayerInstance *a = make(), *b = make();
    LWImageID stone = addImage(host, "Stone", "stone.png");
    // Added before "Wood" on purpose: a search that ignores case reaches this one first, although
    // the layer uses the other.
    LWImageID upper = addImage(host, "WOOD", "wood-a.png");
    LWImageID wood = addImage(host, "Wood", "wood-b.png");
    hostsim::Texture *tex = host.params().attachTexture(a->mask->handle);
    // The procedural layer takes index 0, so the image layers are 1 and 2. An index that counted
    // image layers alone would start at 0 and fail below.
    host.textures().addLayer(tex, TLT_PROC);
    host.textures().addLayer(tex, TLT_IMAGE)->image = wood;
    host.textures().addLayer(tex, TLT_IMAGE)->image = stone;
    std::string data = saveParam(a->mask);

    FileReader r(form(), data);
    ASSERT_TRUE(r.enter(blocks().VPRM));
    r.i4();
    // The envelope block comes before the image block in the file, so it is entered and left to
    // get past it.
    ASSERT_TRUE(r.enter(blocks().IENV));
    r.end();
    ASSERT_TRUE(r.enter(blocks().IREF));
    // Each number sits in an IVAL block of its own. EXPECT is used because the lambda returns a
    // value.
    auto value = [&] {
        EXPECT_TRUE(r.enter(blocks().IVAL));
        int v = r.i4();
        r.end();
        return v;
    };
    // The first value is the number of image layers, 2. After it each image has an IVAL with the
    // layer index and then an IDAT with its data.
    EXPECT_EQ(value(), 2);
    for (auto [index, name] : {std::pair<int, const char *>{1, "Wood"}, {2, "Stone"}}) {
        EXPECT_EQ(value(), index);
        ASSERT_TRUE(r.enter(blocks().IDAT));
        EXPECT_EQ(r.i4(), 256);
        short flag = 0;
        r.t()->readI2(r.t()->readData, &flag, 1);
        EXPECT_EQ(flag, 1);
        EXPECT_EQ(r.str(), name);
        r.end();
    }

    loadParam(b->mask, data);
    hostsim::Texture *out = hp(b->mask)->texture;
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->layers.size(), 3u);
    // The layer without an image must stay so; a binding shifted by one index would show up here.
    EXPECT_EQ(out->layers[0]->image, nullptr);
    EXPECT_EQ(out->layers[1]->image, upper) << "the first image whose name matches ignoring case";
    EXPECT_EQ(out->layers[2]->image, stone);
}

TEST_P(Stored, AnImageNoSceneImageIsNamedLikeIsLoadedFromItsStoredData)
{
    velmora::LayerInstance *a = make(), *b = make();
    std::string file = tempFile("velmora-pebble.png");
    LWImageID pebble = addImage(host, "Pebble", "elsewhere.png");
    hostsim::Texture *tex = host.params().attachTexture(a->mask->handle);
    host.textures().addLayer(tex, TLT_IMAGE)->image = pebble;
    // The file name is swapped to the existing file just for the save, so the stored data names
    // "Pebble" together with a file that can be loaded.
    host.scene().image(pebble)->filename = file;
    std::string data = saveParam(a->mask);
    // After the save both the name and the file name are changed, so the scene image can no longer
    // be found by either and the load has to bring in a new one.
    host.scene().image(pebble)->name = "Renamed";
    host.scene().image(pebble)->filename = "elsewhere.png";

    loadParam(b->mask, data);
    // at() throws on a texture without layers, where plain indexing would be undefined.
    LWImageID bound = hp(b->mask)->texture->layers.at(0)->image;
    ASSERT_NE(bound, nullptr);
    EXPECT_NE(bound, pebble);
    EXPECT_EQ(host.scene().image(bound)->filename, file);
    // The new image is named after the last part of its path and not after the stored name
    // "Pebble".
    EXPECT_EQ(host.scene().image(bound)->name, "velmora-pebble.png");
    std::remove(file.c_str());
}

TEST_P(Stored, ATextureWithoutImagesStoresNoImageAndLoadingItChangesNoLayer)
{
    velmora::LayerInstance *a = make();
    hostsim::Texture *tex = host.params().attachTexture(a->mask->handle);
    host.textures().addLayer(tex, TLT_PROC);
    host.textures().addLayer(tex, TLT_GRAD);
    std::string data = saveParam(a->mask);
    FileReader r(form(), data);
    ASSERT_TRUE(r.enter(blocks().VPRM));
    r.i4();
    ASSERT_TRUE(r.enter(blocks().IENV));
    ASSERT_TRUE(r.enter(blocks().IVAL));
    // A count of 0 is still written, so both blocks exist even with nothing to store; the searches
    // that follow confirm that no record comes after it.
    EXPECT_EQ(r.i4(), 0) << "layers without envelope channels";
    r.end();
    EXPECT_EQ(r.find(blocks().IENVData), 0u);
    r.end();
    ASSERT_TRUE(r.enter(blocks().IREF));
    ASSERT_TRUE(r.enter(blocks().IVAL));
    EXPECT_EQ(r.i4(), 0);
    r.end();
    EXPECT_EQ(r.find(blocks().IVAL), 0u);
    EXPECT_EQ(r.find(blocks().IDAT), 0u);

    // The records alone, loaded over a texture whose layer has an image, leave it.
    LWImageID keep = addImage(host, "Keep", "keep.png");
    hostsim::LoadState l(form(), data);
    FileReader skip(form(), data);
    velmora::LayerInstance *b = make();
    hostsim::Texture *out = host.params().attachTexture(b->mask->handle);
    host.textures().addLayer(out, TLT_IMAGE)->image = keep;
    // Enters the parameter block by hand and reads past its leading number, so that loadParam and
    // the host's own texture load are not involved. The two loaders are then called in the order
    // in which their blocks are stored, envelopes before images.
    const LWLoadState *t = l.table();
    ASSERT_EQ(t->findBlk(t->readData, blocks().VPRM), blocks().VPRM[0].id);
    int v = 0;
    t->readI4(t->readData, &v, 1);
    velmora::loadLayerEnvelopes(out, t);
    velmora::loadImageRefs(out, t);
    // The stored layers had no images, so a count of 0 must mean no change and not that existing
    // images are cleared.
    EXPECT_EQ(out->layers[0]->image, keep);
}

TEST_P(Stored, LayerEnvelopesOfEveryLayerAreStoredInWalkingOrder)
{
    velmora::LayerInstance *a = make(), *b = make();
    hostsim::Texture *tex = host.params().attachTexture(a->mask->handle);
    // Numbers the envelopes across both layers: the first layer gets 0 to 3, the second 4 and 5.
    // Each number is also the value of the first key, and the second key is 10 higher, so the last
    // envelope holds 5 and 15.
    int made = 0;
    for (int channels : {4, 2}) {
        hostsim::TextureLayer *layer = host.textures().addLayer(tex, TLT_GRAD);
        for (int c = 0; c < channels; ++c, ++made) {
            hostsim::Envelope *env = host.animation().createEnvelope(
                layer->envGroup, "Key" + std::to_string(c));
            env->setKey(0.0, made);
            env->setKey(1.0, 10.0 + made, hostsim::SHAPE_STEP);
        }
    }
    std::string data = saveParam(a->mask);
    FileReader r(form(), data);
    ASSERT_TRUE(r.enter(blocks().VPRM));
    r.i4();
    ASSERT_TRUE(r.enter(blocks().IENV));
    ASSERT_TRUE(r.enter(blocks().IVAL));
    EXPECT_EQ(r.i4(), 6);
    r.end();
    EXPECT_EQ(r.count(blocks().IENVData), 6);

    loadParam(b->mask, data);
    hostsim::Texture *out = hp(b->mask)->texture;
    ASSERT_EQ(out->layers.size(), 2u);
    // Walks layers and channels in the order used for creating them. A channel restored to the
    // wrong place would carry another number than seen.
    int seen = 0;
    for (const auto &layer : out->layers) {
        for (const hostsim::Envelope *env : layer->envGroup->channels) {
            ASSERT_EQ(env->keys.size(), 2u);
            EXPECT_EQ(env->keys[0].value, seen);
            EXPECT_EQ(env->keys[1].value, 10.0 + seen);
            EXPECT_EQ(env->keys[1].shape, hostsim::SHAPE_STEP);
            ++seen;
        }
    }
    // Catches channels that were lost, which the loops above would pass over without a failure.
    EXPECT_EQ(seen, 6);
    EXPECT_EQ(saveParam(b->mask), data);
}

// Without this line none of the TEST_P bodies would run. Each one becomes two tests, whose names
// end in Binary and Text.
INSTANTIATE_TEST_SUITE_P(Forms, Stored, ::testing::Values(IoForm::Binary, IoForm::Text), formName);
