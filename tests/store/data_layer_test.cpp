// The plug-in data layer (every kind of entry, most of which no table of the instance
// uses) and the image record on its own, through the core library over the emulated
// host's load and save states. The instance's stored form is tested through the
// loaded module.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gradient/context.h"
#include "hostapi/services.h"
#include "hostsim.h"
#include "io/block_io.h"
#include "layer/instance.h"
#include "params/anim_param.h"
#include "store/data_layer.h"
#include "store/param_store.h"

using hostsim::IoForm;

namespace {

// The fixture runs the core library against its own emulated host, once for each stored form.
// Instances must come from make(), which records them so that TearDown can destroy them while the
// host is still alive.
struct Stored : ::testing::TestWithParam<IoForm> {
    hostsim::Host host;
    // The library reaches the host through the shared velmora::services, which the tests also use
    // directly, so the services are acquired before an instance is made.
    void SetUp() override { velmora::acquireHandlerServices(host.global()); }
    IoForm form() const { return GetParam(); }

    velmora::LayerInstance *make()
    {
        velmora::LayerInstance *inst = velmora::createInstance(nullptr);
        made.push_back(inst);
        return inst;
    }
    void TearDown() override
    {
        // TearDown runs before the fixture's members are destroyed, so the host still answers
        // while the instances and then the gradient context are released.
        for (auto *inst : made) velmora::destroyInstance(inst);
        // The module-wide texture context goes while its host is still here.
        velmora::destroyGradientContext();
    }
    std::vector<velmora::LayerInstance *> made;

    hostsim::Param *hp(const velmora::AnimParam *p) { return hostsim::Params::of(p->handle); }
};

std::string formName(const ::testing::TestParamInfo<IoForm> &info)
{
    return info.param == IoForm::Binary ? "Binary" : "Text";
}

// A record with an entry of every kind.
struct Record {
    unsigned char bin[3] = {0, 0, 0};
    double dbl[2] = {0, 0};
    float flt[2] = {0, 0};
    int ints[2] = {0, 0};
    char text[16] = "";
    unsigned int unt[2] = {0, 0};
    int user = 0;
    // The parameter and texture pointers start null; a test points them at objects of its own
    // instances before it builds a table over the record.
    velmora::NamedParam pairs[1] = {{"pair", nullptr}};
    velmora::TextureHolder holders[1] = {{"holder", nullptr}};
};

// This pair serves the PUSR entry. What one writes the other must read in the same type and
// number, here a single four-byte integer.
void saveUser(const LWSaveState *s, void *data)
{
    s->writeI4(s->writeData, static_cast<int *>(data), 1);
}
void loadUser(const LWLoadState *s, void *data)
{
    s->readI4(s->readData, static_cast<int *>(data), 1);
}

// The entries point into r, so the record has to outlive the table. textCount sizes the PSTR entry
// alone, which lets the reading side have a smaller buffer than the writing side. The "absent"
// entry has a null data pointer, and the row with the null key ends the table.
std::vector<velmora::PluginDataEntry> tableOver(Record &r, velmora::AnimParam *param, int textCount)
{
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
    velmora::services.vparm->setVal(a->Ks->handle, keyed);
    host.params().setKeys(a->mask->handle, 0, {{0.0, 0.1}, {1.0, 0.9}});
    hostsim::Texture *tex = host.params().attachTexture(a->color->handle);
    host.textures().addLayer(tex, TLT_PROC)->opacity = 0.5;

    Record in;
    // The values are picked to expose a wrong conversion: bytes with the top bit set, a double far
    // too small for a float, an integer beyond 16 bits and an unsigned value above the largest
    // int.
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
    // The vector is a temporary that lives until the end of the full expression, so its data()
    // stays valid throughout the call.
    velmora::saveDataTable(s.table(), tableOver(in, a->Ks, 16).data());
    ASSERT_TRUE(s.errors().empty());
    EXPECT_EQ(s.depth(), 0);

    Record out;
    // The receiving texture is given no layer, so the one found at the end can only have come from
    // the load.
    hostsim::Texture *outTex = host.params().attachTexture(b->color->handle);
    out.pairs[0].param = b->mask;
    out.holders[0].texture = outTex;
    hostsim::LoadState l(form(), s.data());
    // A buffer of 5 leaves room for four characters and the terminator, so "a longer text" reads
    // back as "a lo". The entries after it are checked too, which shows that the unread rest of
    // the text does not shift them.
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
    ASSERT_NE(hp(b->mask)->env[0], nullptr);
    EXPECT_EQ(hp(b->mask)->env[0]->evaluate(1.0), 0.9);
    ASSERT_EQ(outTex->layers.size(), 1u);
    EXPECT_EQ(outTex->layers[0]->opacity, 0.5);
}

TEST_P(Stored, TheDoubleOneIsStoredMostSignificantByteFirst)
{
    // In IEEE 754 form 1.0 has sign 0, exponent 1023 (0x3FF) and a zero fraction, so its bytes are
    // 3F F0 followed by six zeros.
    double one = 1.0;
    velmora::PluginDataEntry table[] = {{"d", velmora::kKindPDBL, &one, 1, nullptr, nullptr},
                                        {nullptr, 0, nullptr, 0, nullptr, nullptr}};
    hostsim::SaveState s(form());
    velmora::saveDataTable(s.table(), table);
    // The explicit length of 8 keeps the zero bytes; without it the string would end after F0 and
    // the search would prove much less.
    std::string expected = form() == IoForm::Binary ? std::string("\x3F\xF0\0\0\0\0\0\0", 8)
                                                    : std::string("3FF0000000000000");
    EXPECT_NE(s.data().find(expected), std::string::npos);
}

TEST_P(Stored, ImageRecordsWithNoImageChangeNoLayer)
{
    velmora::LayerInstance *a = make(), *b = make();
    hostsim::Texture *tex = host.params().attachTexture(a->mask->handle);
    // The saved texture has a single layer and that layer has no image, so the record carries
    // nothing to bind.
    host.textures().addLayer(tex, TLT_PROC);
    hostsim::SaveState s(form());
    velmora::saveImageRefs(tex, s.table());

    // Loaded over a texture whose layer has an image, the record leaves it.
    hostsim::Image image;
    image.name = "Keep";
    LWImageID keep = host.scene().addImage(image);
    hostsim::Texture *out = host.params().attachTexture(b->mask->handle);
    host.textures().addLayer(out, TLT_IMAGE)->image = keep;
    hostsim::LoadState l(form(), s.data());
    velmora::loadImageRefs(out, l.table());
    // Had the load treated "no image" as a null image to bind, this layer would have lost the one
    // it was given.
    EXPECT_EQ(out->layers[0]->image, keep);
    EXPECT_EQ(l.depth(), 0);
    EXPECT_EQ(l.strayEndBlocks(), 0);
}

INSTANTIATE_TEST_SUITE_P(Forms, Stored, ::testing::Values(IoForm::Binary, IoForm::Text), formName);
