// An instance stored in the host's files and read back through the loaded module, in
// both of the host's forms.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "loaded_shader.h"
#include "stored_files.h"

#if VELMORA_PNG
#include <png.h>
#endif

using hostsim::IoForm;
using velmora_test::blocks;
using velmora_test::FileWriter;
using velmora_test::kPINT;
using velmora_test::kPUNT;
using velmora_test::LoadedShader;
using velmora_test::storedItems;
using Instance = hostsim::ShaderInstance;

namespace {

// The keys in the order an instance writes them.
const char *const kKeys[37] = {
    "mask",        "mode",         "cap_ch_f",  "cap_ch",   "ch_rep", "inv_f",   "low_clip",
    "high_clip",   "mask_out_ch",  "color",     "Kd",       "Ks",     "gloss",   "Kl",
    "Kr",          "Kt",           "c_spec",    "c_tran",   "eta",    "Ktl",     "use_color",
    "use_Kd",      "use_Ks",       "use_gloss", "use_Kl",   "use_Kr", "use_Kt",  "use_c_spec",
    "use_c_tran",  "use_eta",      "use_Ktl",   "use_bump", "bump",   "mbump_f", "mbump_amp",
    "mb_low_clip", "mb_high_clip",
};

// Every integer setting at a value other than its default.
const std::pair<const char *, int> kChangedIntegers[] = {
    {"mode", 3},      {"cap_ch_f", 1}, {"cap_ch", 2},     {"inv_f", 1},      {"mask_out_ch", 4},
    {"use_color", 0}, {"use_Kd", 1},   {"use_Ks", 1},     {"use_gloss", 1},  {"use_Kl", 1},
    {"use_Kr", 1},    {"use_Kt", 1},   {"use_c_spec", 1}, {"use_c_tran", 1}, {"use_eta", 1},
    {"use_Ktl", 1},   {"use_bump", 1}, {"mbump_f", 1},
};

// The fixture drives the loaded module as a host would: start, create on one shared surface, then
// save or load through the driver. Instances are addressed by the order of their creation, so
// paramsOf(0) belongs to the first one a test makes and paramsOf(1) to the second.
struct Shader : ::testing::TestWithParam<IoForm> {
    LoadedShader s;
    LWSurfaceID surface = nullptr;
    // Counts the instances made through create() below, so made - 1 is the place of the newest
    // one. An instance made straight through s.create is not counted.
    int made = 0;

    void SetUp() override
    {
        s.start();
        surface = s.addSurface("Skin");
    }
    IoForm form() const { return GetParam(); }
    Instance *create()
    {
        Instance *inst = s.create(surface);
        EXPECT_NE(inst, nullptr);
        ++made;
        return inst;
    }
    std::string save(Instance *inst)
    {
        hostsim::SaveState state(form());
        std::string error;
        EXPECT_TRUE(s.driver->save(*inst, state.table(), &error)) << error;
        EXPECT_TRUE(state.errors().empty());
        // A depth of zero means that each block the module opened was closed again.
        EXPECT_EQ(state.depth(), 0);
        return state.data();
    }
    void load(Instance *inst, const std::string &data)
    {
        hostsim::LoadState state(form(), data);
        std::string error;
        EXPECT_TRUE(s.driver->load(*inst, state.table(), &error)) << error;
        // A stray end is one with no open block to close. Checking it here makes each load in this
        // file also a test that the module keeps its block calls paired.
        EXPECT_EQ(state.strayEndBlocks(), 0);
    }
    LWVParmFuncs &vparm() { return *hostsim::services::parameters(); }
    // The instance's parameters, in the order it made them.
    std::vector<hostsim::Param *> paramsOf(std::size_t nth)
    {
        // The slice relies on s.params() listing 19 parameters for each instance in creation
        // order: nth 1 covers places 19 up to but not including 38. No range check is made, so nth
        // must name an instance that exists, with those before it still alive.
        auto all = s.params();
        return {all.begin() + 19 * nth, all.begin() + 19 * (nth + 1)};
    }
    // A file setting the given integer items, each as a PINT item unless kind says.
    std::string intFile(const std::vector<velmora_test::StoredItem> &items, int version = 256)
    {
        // Builds the smallest file the loader takes: the version, then one PDLB block that holds
        // the number of items and the items themselves.
        FileWriter w(form());
        w.i4(version);
        w.begin(blocks().PDLB);
        w.i4(static_cast<int>(items.size()));
        for (const auto &item : items) w.intItem(item.key, item.kind, item.value);
        w.end();
        return w.data();
    }
    int storedInt(Instance *inst, const std::string &key)
    {
        // The module's integers are not host parameters, so they are read by saving the instance
        // again and searching the items. A key that is not found is recorded as a failure, and the
        // -1 only lets the test go on.
        for (const auto &item : storedItems(form(), save(inst)))
            if (item.key == key) return item.value;
        ADD_FAILURE() << "no item " << key;
        return -1;
    }

    // Every setting changed: integers, values, envelopes on the mask and on all of the
    // color, and a texture with an image layer and a gradient with keyed channels.
    Instance *changedInstance(const std::string &imageFile)
    {
        Instance *inst = create();
        // The integers are set by loading a file made for the purpose, since the host has no
        // parameter through which to set them.
        std::vector<velmora_test::StoredItem> items;
        for (auto [key, value] : kChangedIntegers) items.push_back({key, kPINT, value});
        load(inst, intFile(items));
        auto params = paramsOf(made - 1);
        for (std::size_t i = 0; i < params.size(); ++i) {
            // The first component runs from 0.05 for the first parameter to 0.95 for the
            // nineteenth, so two parameters swapped in the file would be noticed.
            double v[3] = {0.05 * (i + 1), 0.3, 0.7};
            vparm().setVal(params[i], v);
        }
        // By kParamKeys the places used here are mask (0), color (2) and Kd (3), so envelopes and
        // textures sit on different parameters.
        s.host.params().setKeys(params[0], 0, {{0.0, 0.25}, {1.5, 0.75}});
        for (int c = 0; c < 3; ++c)
            s.host.params().setKeys(params[2], c, {{0.0, 0.1 * c}, {2.0, 1.0}});
        hostsim::Texture *tex = s.host.params().attachTexture(params[3]);
        hostsim::Image image;
        image.name = "Wood";
        image.filename = imageFile;
        hostsim::TextureLayer *picture = s.host.textures().addLayer(tex, TLT_IMAGE);
        picture->image = s.host.scene().addImage(image);
        picture->opacity = 0.4;
        hostsim::TextureLayer *gradient = s.host.textures().addLayer(tex, TLT_GRAD);
        gradient->kind = hostsim::LayerKind::Ramp;
        // Key0 gets the value 0.2 at time 0 and Key1 gets 1.2 at time 0.5. The round trip test
        // looks for that 1.2 again.
        for (int k = 0; k < 2; ++k)
            s.host.animation()
                .createEnvelope(gradient->envGroup, "Key" + std::to_string(k))
                ->setKey(0.5 * k, 0.2 + k, hostsim::SHAPE_STEP);
        return inst;
    }
};

std::string formName(const ::testing::TestParamInfo<IoForm> &info)
{
    return info.param == IoForm::Binary ? "Binary" : "Text";
}

// An image file of the test's own: tests run in parallel processes.
std::string tempImage()
{
    // For a parameterised test both names contain slashes, as in "Forms/Shader" and
    // "SomeTest/Binary". They become dashes so that the path does not point into directories that
    // do not exist.
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    for (char &c : name)
        if (c == '/') c = '-';
    std::string path = ::testing::TempDir() + name + "-wood.png";
#if VELMORA_PNG
    // A real 2 x 1 picture: the host reads the file when the list loads it.
    png_image image{};
    // The simplified libpng interface wants a zeroed struct with its version set before the other
    // fields are used.
    image.version = PNG_IMAGE_VERSION;
    image.width = 2;
    image.height = 1;
    image.format = PNG_FORMAT_RGB;
    // Two pixels of three bytes each. The stride of 0 in the call below lets libpng work out the
    // row length from the width and format.
    const unsigned char px[6] = {200, 120, 40, 90, 60, 30};
    EXPECT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, px, 0, nullptr)) << image.message;
#else
    if (std::FILE *f = std::fopen(path.c_str(), "wb")) {
        std::fputs("wood", f);
        std::fclose(f);
    }
#endif
    return path;
}

// The stored items of an instance, each as its own piece of the file.
std::vector<std::string> itemPieces(IoForm form, const std::string &data,
                                    std::vector<std::size_t> *starts = nullptr)
{
    // Both branches return the pieces in file order. When starts is given it receives the offset
    // of each piece in data, which lets the cut test tell which items a shortened file still
    // holds.
    std::vector<std::string> pieces;
    if (form == IoForm::Binary) {
        // Version, then the table's header and count, then the items.
        std::size_t at = 4 + 6 + 4;
        // An item begins with six bytes, a four-byte block name and a two-byte length, so the walk
        // stops when fewer than that remain.
        while (at + 6 <= data.size()) {
            // The length is stored high byte first: 0x01 and 0x2C give 256 + 44 = 300. The casts
            // stop bytes of 0x80 and above from being extended as negative numbers.
            std::size_t length = (static_cast<unsigned char>(data[at + 4]) << 8) |
                                 static_cast<unsigned char>(data[at + 5]);
            if (starts) starts->push_back(at);
            pieces.push_back(data.substr(at, 6 + length));
            at += 6 + length;
        }
        return pieces;
    }
    // The two-space indent picks out the blocks that lie directly in the table; a brace at another
    // indent does not match.
    const std::string open = "\n  { PluginDataParam\n", close = "\n  }\n";
    // The newline that ends one item is also the first character of the next item's opening, so
    // the search restarts one character on and not behind the close. The + 1 in the piece drops
    // that leading newline, while the item's own last newline is kept.
    for (std::size_t at = data.find(open); at != std::string::npos; at = data.find(open, at + 1)) {
        std::size_t end = data.find(close, at + 1);
        if (starts) starts->push_back(at + 1);
        pieces.push_back(data.substr(at + 1, end + close.size() - (at + 1)));
    }
    return pieces;
}

}  // namespace

namespace {

// The host's parameters of an instance by the instance's keys, in the order it makes them.
const char *const kParamKeys[19] = {
    "mask",     "ch_rep",    "color",       "Kd",           "Ks",       "gloss", "Kl",
    "Kr",       "Kt",        "c_spec",      "c_tran",       "eta",      "Ktl",   "bump",
    "low_clip", "high_clip", "mb_low_clip", "mb_high_clip", "mbump_amp"};
// Turns a key into a place within paramsOf(). An unknown key is recorded as a failure and gives 0,
// which is still a valid index, so the caller does not read outside the list.
int paramIndex(const std::string &key)
{
    for (int i = 0; i < 19; ++i)
        if (key == kParamKeys[i]) return i;
    ADD_FAILURE() << key;
    return 0;
}

// A reader of a stored instance placed just inside the VPRM block of item `key`.
struct ParamItem {
    velmora_test::FileReader r;
    bool found = false;
    // Walks the table until the key matches. On success the reader stands behind the version
    // number of the VPRM block, with the item, table and block all left open, so the caller can go
    // straight on to the parameter's own data.
    ParamItem(IoForm form, const std::string &data, const std::string &key) : r(form, data)
    {
        if (r.i4() != 256 || !r.enter(blocks().PDLB)) return;
        // The count is read only to move past it; the loop ends when there is no further PDPR
        // block to enter.
        r.i4();
        while (r.enter(blocks().PDPR)) {
            // The kind is read only when the key matches, because && stops early. Whatever is left
            // unread in an item that does not match is skipped by closing its block.
            if (r.str() == key && r.u4() == velmora_test::kPVPR) {
                // The parameter carries its own version, separate from that of the file. If the
                // block or that version is wrong, found stays false and the walk still ends.
                found = r.enter(blocks().VPRM) && r.i4() == 256;
                return;
            }
            r.end();
        }
    }
    // Reads the first integer of the next block of this kind and closes it, so repeated calls step
    // from one block to the next. A result of -1 means that no such block was there.
    int value(const LWBlockIdent *list)
    {
        if (!r.enter(list)) return -1;
        int v = r.i4();
        r.end();
        return v;
    }
};

LWImageID addImage(hostsim::Host &host, const std::string &name, const std::string &file)
{
    hostsim::Image image;
    image.name = name;
    image.filename = file;
    return host.scene().addImage(image);
}

}  // namespace

TEST_P(Shader, ANewRecordStoresItsThirtySevenItemsInTableOrderAndLoadsEqual)
{
    Instance *a = create(), *b = create();
    std::string data = save(a);
    auto items = storedItems(form(), data);
    ASSERT_EQ(items.size(), 37u);
    for (std::size_t i = 0; i < 37; ++i) {
        EXPECT_EQ(items[i].key, kKeys[i]);
        bool param = items[i].kind == velmora_test::kPVPR;
        EXPECT_TRUE(param || items[i].kind == kPINT) << kKeys[i];
    }
    load(b, data);
    // Loading a's data must leave b in a state that saves to the same bytes, which covers the
    // parameters as well as the integers.
    EXPECT_EQ(save(b), data);
}

TEST_P(Shader, EverySettingChangedRoundTripsAndSavesAgainIdentically)
{
    std::string file = tempImage();
    Instance *a = changedInstance(file);
    Instance *b = create();
    std::string data = save(a);
    load(b, data);
    std::string again = save(b);
    // Equal bytes alone could hide something lost in both saves, so the settings are also compared
    // one by one below, directly against the host's objects.
    EXPECT_EQ(again, data);

    for (auto [key, value] : kChangedIntegers) EXPECT_EQ(storedInt(b, key), value) << key;
    auto in = paramsOf(0), out = paramsOf(1);
    for (std::size_t i = 0; i < 19; ++i) {
        SCOPED_TRACE(in[i]->channelName);
        for (int c = 0; c < in[i]->components; ++c) EXPECT_EQ(out[i]->value[c], in[i]->value[c]);
        for (int c = 0; c < 3; ++c) {
            ASSERT_EQ(out[i]->env[c] == nullptr, in[i]->env[c] == nullptr);
            if (!in[i]->env[c]) continue;
            ASSERT_EQ(out[i]->env[c]->keys.size(), in[i]->env[c]->keys.size());
            // The times fall on the first key, between keys, and at or after the last one: the
            // mask's keys end at 1.5 and the color's at 2.0.
            for (double t : {0.0, 0.7, 2.0})
                EXPECT_EQ(out[i]->env[c]->evaluate(t), in[i]->env[c]->evaluate(t));
        }
        ASSERT_EQ(out[i]->texture == nullptr, in[i]->texture == nullptr);
    }
    hostsim::Texture *tex = out[3]->texture;
    ASSERT_NE(tex, nullptr);
    ASSERT_EQ(tex->layers.size(), 2u);
    // The same image ID is expected, because the scene still has the image named "Wood" and the
    // load binds to it.
    EXPECT_EQ(tex->layers[0]->image, in[3]->texture->layers[0]->image);
    EXPECT_EQ(tex->layers[0]->opacity, 0.4);
    EXPECT_EQ(tex->layers[1]->kind, hostsim::LayerKind::Ramp);
    ASSERT_EQ(tex->layers[1]->envGroup->channels.size(), 2u);
    EXPECT_EQ(tex->layers[1]->envGroup->channels[1]->keys.at(0).value, 1.2);
    EXPECT_EQ(tex->layers[1]->envGroup->channels[1]->keys.at(0).shape, hostsim::SHAPE_STEP);
    std::remove(file.c_str());
}

// Keys of every shape with tension, continuity and bias: the loaded look draws the same
// curve, so it renders the same colours.
TEST_P(Shader, EnvelopesOfEveryKeyShapeDrawTheSameCurveAfterLoading)
{
    Instance *a = create();
    Instance *b = create();
    hostsim::Param *color = paramsOf(0)[paramIndex("color")];
    // Start values and one bias depend on the component, so channels that were mixed up would draw
    // different curves.
    for (int c = 0; c < 3; ++c)
        s.host.params().setKeys(color, c,
                                {{0.0, 0.1 * c, hostsim::SHAPE_TCB, 0.6, -0.3, 0.5},
                                 {1.0, 0.9, hostsim::SHAPE_TCB, -0.5, 0.4, -0.2 * c},
                                 {1.5, 0.2, hostsim::SHAPE_HERM, 0.3, 0.3, 0.3},
                                 {2.0, 0.7, hostsim::SHAPE_BEZI, 0.1, -0.8, 0.0},
                                 {2.5, 0.4, hostsim::SHAPE_LINE},
                                 {3.0, 0.6, hostsim::SHAPE_STEP},
                                 {4.0, 0.3, hostsim::SHAPE_BEZ2, -0.2, 0.2, 0.9}});
    load(b, save(a));
    hostsim::Param *loaded = paramsOf(1)[paramIndex("color")];
    for (int c = 0; c < 3; ++c) {
        ASSERT_NE(loaded->env[c], nullptr);
        // The steps of 0.1 gather rounding error, but that does no harm: both curves are asked at
        // the same t. The comparison is exact, so a key number that lost digits in the text form
        // would show.
        for (double t = 0; t <= 4; t += 0.1)
            EXPECT_EQ(loaded->env[c]->evaluate(t), color->env[c]->evaluate(t))
                << "component " << c << " at " << t;
    }
}

TEST_P(Shader, ItemsOfAFileSetWhatTheyNameAndNothingElse)
{
    struct Case {
        const char *name;
        std::vector<velmora_test::StoredItem> items;
        int mode, inv_f;
        int count = -1;  // the table's count: the number of items unless given
        bool table = true;
    };
    // The key is 604 characters long and starts with a real one. If it were compared only as far
    // as "mode", the item would wrongly set the mode.
    const std::string longKey = "mode" + std::string(600, 'x');
    // After the name and items come the expected mode and inv_f, where 0 is the default of both.
    // The two optional values are the count to write and whether the items sit in a table at all.
    const Case cases[] = {
        {"table order", {{"mode", kPINT, 5}, {"inv_f", kPINT, 1}}, 5, 1},
        {"another order", {{"inv_f", kPINT, 1}, {"mode", kPINT, 5}}, 5, 1},
        {"an unknown key before", {{"blend", kPINT, 9}, {"mode", kPINT, 5}}, 5, 0},
        {"mode of another kind", {{"mode", kPUNT, 5}, {"inv_f", kPINT, 1}}, 0, 1},
        {"a key in another case", {{"Mode", kPINT, 5}, {"inv_f", kPINT, 1}}, 0, 1},
        {"the later duplicate wins", {{"mode", kPINT, 5}, {"mode", kPINT, 7}}, 7, 0},
        {"a key longer than the buffer is cut and matches nothing",
         {{longKey, kPINT, 5}, {"inv_f", kPINT, 1}},
         0,
         1},
        {"an empty key is passed over", {{"", kPINT, 5}, {"inv_f", kPINT, 1}}, 0, 1},
        {"only as many items as counted", {{"mode", kPINT, 5}, {"inv_f", kPINT, 1}}, 5, 0, 1},
        {"a damaged huge count ends with the items",
         {{"mode", kPINT, 5}, {"inv_f", kPINT, 1}},
         5,
         1,
         0x7FFFFFFF},
        {"a negative count reads nothing", {{"mode", kPINT, 5}}, 0, 0, -5},
        {"items outside a table are not read", {{"mode", kPINT, 5}}, 0, 0, -1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FileWriter w(form());
        w.i4(256);
        if (c.table) {
            w.begin(blocks().PDLB);
            // Only -1 stands for the real number of items; other values, such as the -5 of the
            // negative case, are written as they are.
            w.i4(c.count == -1 ? static_cast<int>(c.items.size()) : c.count);
        }
        for (const auto &item : c.items) w.intItem(item.key, item.kind, item.value);
        if (c.table) w.end();
        // A new instance for each case means that a 0 found below is the default and not something
        // left from the case before.
        Instance *inst = create();
        load(inst, w.data());
        EXPECT_EQ(storedInt(inst, "mode"), c.mode);
        EXPECT_EQ(storedInt(inst, "inv_f"), c.inv_f);
        // No case names Kd, so a change here would mean that an item had reached a setting it does
        // not name.
        EXPECT_EQ(paramsOf(made - 1)[paramIndex("Kd")]->value[0], 1.0) << "Kd keeps its default";
    }
}

TEST_P(Shader, AFileOfAnotherVersionLeavesEverySettingAtItsDefault)
{
    std::string file = tempImage();
    Instance *changed = changedInstance(file);
    std::string data = save(changed);
    std::string fresh = save(create());
    for (int version : {255, 257}) {
        SCOPED_TRACE(version);
        std::string other = data;
        // The binary version is four bytes, high byte first: 256 is 00 00 01 00, 255 is 00 00 00
        // FF and 257 is 00 00 01 01, so the last two bytes are enough. In the text form the first
        // three characters are the number itself.
        if (form() == IoForm::Binary)
            other[2] = version == 255 ? '\0' : '\x01', other[3] = version == 255 ? '\xFF' : '\x01';
        else
            other.replace(0, 3, std::to_string(version));
        Instance *inst = create();
        load(inst, other);
        // The file's items are intact and only its version differs, so equality with the fresh
        // save shows that the version is checked before any setting is taken.
        EXPECT_EQ(save(inst), fresh);
    }
    std::remove(file.c_str());
}

TEST_P(Shader, AFileCutAtAnyByteLoadsWithoutHarmAndKeepsWhatItDidNotReach)
{
    std::string file = tempImage();
    std::string full = save(changedInstance(file));
    std::string fresh = save(create());
    std::vector<std::size_t> starts;
    std::vector<std::string> fullItems = itemPieces(form(), full, &starts);
    std::vector<std::string> freshItems = itemPieces(form(), fresh);
    ASSERT_EQ(fullItems.size(), 37u);
    // Runs from an empty file at 0 to the whole file at full.size(), so both ends of the range are
    // covered.
    for (std::size_t cut = 0; cut <= full.size(); ++cut) {
        // Made through s.create and destroyed at the end of the pass, because there is one
        // instance for each byte of the file and they are not to pile up.
        Instance *inst = s.create(surface);
        ASSERT_NE(inst, nullptr);
        hostsim::LoadState state(form(), full.substr(0, cut));
        EXPECT_TRUE(s.driver->load(*inst, state.table(), nullptr));
        EXPECT_EQ(state.strayEndBlocks(), 0);
        std::vector<std::string> got = itemPieces(form(), save(inst));
        ASSERT_EQ(got.size(), 37u);
        // An item at offset 100 that is 20 bytes long must be at its default for cuts up to 100
        // and fully loaded from 120 on. For cuts of 101 to 119 it is partly read, and no
        // particular result is asked of it.
        for (std::size_t i = 0; i < 37; ++i) {
            if (starts[i] >= cut) {
                EXPECT_EQ(got[i], freshItems[i]) << "cut at " << cut << ", item " << kKeys[i];
            } else if (starts[i] + fullItems[i].size() <= cut) {
                EXPECT_EQ(got[i], fullItems[i]) << "cut at " << cut << ", item " << kKeys[i];
            }
        }
        s.destroy(inst);
        // Stopping at the first bad cut keeps one fault from being reported again for each longer
        // file.
        if (HasFailure()) break;
    }
    std::remove(file.c_str());
}

TEST_P(Shader, AParameterWithoutEnvelopeOrTextureIsItsVersionAndTheHostsDataAlone)
{
    Instance *a = create();
    ParamItem item(form(), save(a), "Kd");
    ASSERT_TRUE(item.found);
    EXPECT_EQ(item.r.count(blocks().VENV), 0);
    EXPECT_EQ(item.r.find(blocks().IENV), 0u);
    item.r.end();
    EXPECT_EQ(item.r.find(blocks().VPRM), 0u) << "one block in the item";

    // The same item of another version leaves the parameter as it was.
    double half[3] = {0.5, 0.5, 0.5};
    // The value must differ from the default of 1.0, since that difference is what tells a loaded
    // item from a refused one.
    vparm().setVal(paramsOf(0)[paramIndex("Kd")], half);
    // The file's version is 256 both times and only the parameter's own changes. With 257 the new
    // instance keeps 1.0; with 256 it takes the 0.5.
    for (int version : {257, 256}) {
        FileWriter w(form());
        w.i4(256);
        w.begin(blocks().PDLB);
        w.i4(1);
        w.paramItem("Kd", version, paramsOf(0)[paramIndex("Kd")]);
        w.end();
        Instance *b = create();
        load(b, w.data());
        EXPECT_EQ(paramsOf(made - 1)[paramIndex("Kd")]->value[0], version == 256 ? 0.5 : 1.0)
            << version;
    }
}

TEST_P(Shader, AMissingEnvelopeBlockDoesNotCloseTheItemsThatFollow)
{
    // The host's data says the mask has an envelope, but its VENV block is missing.
    // Closing a block there would close the table and lose the item after it.
    Instance *a = create();
    // One key is enough for the host's data to announce an envelope on the first component, while
    // the item written below has no VENV block to go with it.
    s.host.params().setKeys(paramsOf(0)[paramIndex("mask")], 0, {{0.0, 0.3}});
    FileWriter w(form());
    w.i4(256);
    w.begin(blocks().PDLB);
    w.i4(2);
    w.paramItem("mask", 256, paramsOf(0)[paramIndex("mask")]);
    w.intItem("mode", kPINT, 5);
    w.end();
    Instance *b = create();
    load(b, w.data());
    // The load helper has already checked for stray ends; this shows in addition that the reader
    // was still inside the table when it came to the second item.
    EXPECT_EQ(storedInt(b, "mode"), 5);
    EXPECT_NE(paramsOf(1)[paramIndex("mask")]->env[0], nullptr)
        << "the host's own load made the envelope";
    (void)a;
}

TEST_P(Shader, EnvelopeBlocksAreTheFirstAndTheOtherTwoOnlyWhenBothExist)
{
    struct Case {
        const char *name;
        std::vector<int> keyed;
        int blocks;
        std::vector<int> loaded;  // components whose keys come back
    };
    // The first envelope is stored whenever it exists, but the second and third only as a pair.
    // Keys on the first and second therefore give one block, and the second's keys are lost, while
    // keys on the second and third give two.
    const Case cases[] = {
        {"all three", {0, 1, 2}, 3, {0, 1, 2}},
        {"the first only", {0}, 1, {0}},
        {"first and second, no third", {0, 1}, 1, {0}},
        {"second and third", {1, 2}, 2, {1, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Instance *a = create();
        hostsim::Param *in = paramsOf(made - 1)[paramIndex("color")];
        for (int comp : c.keyed)
            s.host.params().setKeys(in, comp, {{0.0, 0.1 * comp}, {2.0, 0.5 + comp}});
        std::string data = save(a);
        ParamItem item(form(), data, "color");
        ASSERT_TRUE(item.found);
        EXPECT_EQ(item.r.count(blocks().VENV), c.blocks);

        Instance *b = create();
        load(b, data);
        hostsim::Param *out = paramsOf(made - 1)[paramIndex("color")];
        for (int comp = 0; comp < 3; ++comp) {
            // The envelope exists on both sides even when its keys were not stored, since the
            // host's own data brings it back. In that case it comes back with no keys, which is
            // the 0 expected below.
            ASSERT_EQ(out->env[comp] == nullptr, in->env[comp] == nullptr) << comp;
            if (!in->env[comp]) continue;
            bool back = std::find(c.loaded.begin(), c.loaded.end(), comp) != c.loaded.end();
            EXPECT_EQ(out->env[comp]->keys.size(), back ? in->env[comp]->keys.size() : 0u) << comp;
        }
        EXPECT_EQ(save(b), data);
    }
}

TEST_P(Shader, ImageLayersAreStoredByIndexAndBoundAgainByNameIgnoringCaseFirstMatchWinning)
{
    Instance *a = create();
    // The order of these calls matters. "WOOD" is added before "Wood", so a search that ignores
    // case meets it first, although the layer is given the later one.
    LWImageID stone = addImage(s.host, "Stone", "stone.png");
    LWImageID upper = addImage(s.host, "WOOD", "wood-a.png");
    LWImageID wood = addImage(s.host, "Wood", "wood-b.png");
    hostsim::Texture *tex = s.host.params().attachTexture(paramsOf(0)[paramIndex("mask")]);
    // This layer takes index 0 but has no image, so it gets no record and the stored indices are 1
    // and 2.
    s.host.textures().addLayer(tex, TLT_PROC);
    s.host.textures().addLayer(tex, TLT_IMAGE)->image = wood;
    s.host.textures().addLayer(tex, TLT_IMAGE)->image = stone;
    std::string data = save(a);

    ParamItem item(form(), data, "mask");
    ASSERT_TRUE(item.found);
    // The layer envelopes come before the image record, so their block is entered and closed to
    // step past it.
    ASSERT_TRUE(item.r.enter(blocks().IENV));
    item.r.end();
    ASSERT_TRUE(item.r.enter(blocks().IREF));
    // The first IVAL holds the number of image layers. After it each layer has an IVAL with its
    // index, followed by an IDAT block with a version, a flag and the image name.
    EXPECT_EQ(item.value(blocks().IVAL), 2);
    for (auto [index, name] : {std::pair<int, const char *>{1, "Wood"}, {2, "Stone"}}) {
        EXPECT_EQ(item.value(blocks().IVAL), index);
        ASSERT_TRUE(item.r.enter(blocks().IDAT));
        EXPECT_EQ(item.r.i4(), 256);
        short flag = 0;
        item.r.t()->readI2(item.r.t()->readData, &flag, 1);
        EXPECT_EQ(flag, 1);
        EXPECT_EQ(item.r.str(), name);
        item.r.end();
    }

    Instance *b = create();
    load(b, data);
    hostsim::Texture *out = paramsOf(1)[paramIndex("mask")]->texture;
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->layers.size(), 3u);
    EXPECT_EQ(out->layers[0]->image, nullptr);
    EXPECT_EQ(out->layers[1]->image, upper) << "the first image whose name matches ignoring case";
    EXPECT_EQ(out->layers[2]->image, stone);
}

TEST_P(Shader, AnImageNoSceneImageIsNamedLikeIsLoadedFromItsStoredData)
{
#if !VELMORA_PNG
    GTEST_SKIP() << "this build reads no PNG files (no libpng for it)";
#endif
    std::string file = tempImage();
    Instance *a = create();
    LWImageID pebble = addImage(s.host, "Pebble", file);
    hostsim::Texture *tex = s.host.params().attachTexture(paramsOf(0)[paramIndex("mask")]);
    s.host.textures().addLayer(tex, TLT_IMAGE)->image = pebble;
    std::string data = save(a);
    // The scene's image is now named and filed otherwise: neither name nor file matches.
    s.host.scene().image(pebble)->name = "Renamed";
    s.host.scene().image(pebble)->filename = "elsewhere.png";

    Instance *b = create();
    load(b, data);
    LWImageID bound = paramsOf(1)[paramIndex("mask")]->texture->layers.at(0)->image;
    ASSERT_NE(bound, nullptr);
    // A different ID shows that a new image was loaded and the renamed one was not bound again.
    EXPECT_NE(bound, pebble);
    EXPECT_EQ(s.host.scene().image(bound)->filename, file);
    // The expected name is the file name without directory and extension, so a path ending in
    // "x-wood.png" gives "x-wood". With no separator find_last_of returns npos, and adding 1 wraps
    // to 0, which keeps the whole string.
    std::string base = file.substr(file.find_last_of("/\\") + 1);
    EXPECT_EQ(s.host.scene().image(bound)->name, base.substr(0, base.find_last_of('.')));
    // The width of the picture written by tempImage shows that the file itself was read.
    EXPECT_EQ(s.host.scene().image(bound)->width, 2);
    std::remove(file.c_str());
}

TEST_P(Shader, LayerRecordsOfATextureWithoutImagesOrChannelsHoldOnlyZero)
{
    Instance *a = create();
    hostsim::Texture *tex = s.host.params().attachTexture(paramsOf(0)[paramIndex("mask")]);
    s.host.textures().addLayer(tex, TLT_PROC);
    // A gradient layer whose envelope group has no channels adds nothing to the count, just as the
    // procedural layer adds nothing.
    s.host.textures().addLayer(tex, TLT_GRAD);
    ParamItem item(form(), save(a), "mask");
    ASSERT_TRUE(item.found);
    ASSERT_TRUE(item.r.enter(blocks().IENV));
    EXPECT_EQ(item.value(blocks().IVAL), 0);
    EXPECT_EQ(item.r.find(blocks().IENVData), 0u);
    item.r.end();
    ASSERT_TRUE(item.r.enter(blocks().IREF));
    EXPECT_EQ(item.value(blocks().IVAL), 0);
    EXPECT_EQ(item.r.find(blocks().IVAL), 0u);
    EXPECT_EQ(item.r.find(blocks().IDAT), 0u);
}

TEST_P(Shader, LayerEnvelopesOfEveryLayerAreStoredInWalkingOrder)
{
    Instance *a = create();
    hostsim::Texture *tex = s.host.params().attachTexture(paramsOf(0)[paramIndex("mask")]);
    // Counts on across both layers, so the four channels of the first get 0 to 3 and the two of
    // the second get 4 and 5. Each stored envelope can thus be told apart by its first key.
    int keyed = 0;
    for (int channels : {4, 2}) {
        hostsim::TextureLayer *layer = s.host.textures().addLayer(tex, TLT_GRAD);
        for (int c = 0; c < channels; ++c, ++keyed) {
            hostsim::Envelope *env =
                s.host.animation().createEnvelope(layer->envGroup, "Key" + std::to_string(c));
            env->setKey(0.0, keyed);
            env->setKey(1.0, 10.0 + keyed, hostsim::SHAPE_STEP);
        }
    }
    std::string data = save(a);
    ParamItem item(form(), data, "mask");
    ASSERT_TRUE(item.found);
    ASSERT_TRUE(item.r.enter(blocks().IENV));
    // The count covers the whole texture, 4 + 2, and does not start again at the second layer.
    EXPECT_EQ(item.value(blocks().IVAL), 6);
    EXPECT_EQ(item.r.count(blocks().IENVData), 6);

    Instance *b = create();
    load(b, data);
    hostsim::Texture *out = paramsOf(1)[paramIndex("mask")]->texture;
    ASSERT_EQ(out->layers.size(), 2u);
    int seen = 0;
    for (const auto &layer : out->layers) {
        for (const hostsim::Envelope *env : layer->envGroup->channels) {
            ASSERT_EQ(env->keys.size(), 2u);
            // Walking layers and then channels must meet the numbers in the order they were given;
            // an envelope restored to the wrong channel or layer breaks the sequence.
            EXPECT_EQ(env->keys[0].value, seen);
            EXPECT_EQ(env->keys[1].value, 10.0 + seen);
            EXPECT_EQ(env->keys[1].shape, hostsim::SHAPE_STEP);
            ++seen;
        }
    }
    EXPECT_EQ(seen, 6);
    EXPECT_EQ(save(b), data);
}

// formName supplies the last part of each test's name, so both forms can be run and reported
// separately, and tempImage gets a different path for each.
INSTANTIATE_TEST_SUITE_P(Forms, Shader, ::testing::Values(IoForm::Binary, IoForm::Text), formName);
