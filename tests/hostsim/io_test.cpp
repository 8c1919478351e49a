// The host's load and save states on their own, in both forms.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hostsim.h"
#include "io/block_io.h"
#include "model/image_projection.h"

using hostsim::IoForm;
using hostsim::LoadState;
using hostsim::SaveState;

namespace {

// Writes blocks and values through a SaveState's function table, reads them back through a
// LoadState's, and checks the exact output as well as what the reader reports. Writer and Reader
// wrap the two states and hand each table its own data pointer. The later tests send parameters,
// envelopes and textures through the same two wrappers by way of the host's service tables. A
// reader has to enter a block with find before it reads the values inside, and leave it with end.
// A block list pairs an id, stored in the binary form, with a token, written in the text form, and
// stops at id 0.
const LWBlockIdent kOuter[] = {{0x4F555452, "Outer"}, {0, nullptr}};  // OUTR
const LWBlockIdent kInner[] = {{0x494E4E52, "Inner"}, {0, nullptr}};  // INNR
const LWBlockIdent kOther[] = {{0x4F544852, "Other"}, {0, nullptr}};  // OTHR
const LWBlockIdent kLeaf[] = {{0x4C454146, "Leaf"}, {0, nullptr}};    // LEAF

struct Writer {
    SaveState state;
    explicit Writer(IoForm form) : state(form) {}
    const LWSaveState *t() { return state.table(); }
    // The leaf flag decides the layout of the text form: a leaf stays on one line, as in Leaf -3
    // 7, while another block gets braces. In the binary form both kinds have the same six-byte
    // header.
    void begin(const LWBlockIdent *b, int leaf = 0) { t()->beginBlk(t()->writeData, b, leaf); }
    void end() { t()->endBlk(t()->writeData); }
    void i4(int v) { t()->writeI4(t()->writeData, &v, 1); }
    void str(const char *s) { t()->writeStr(t()->writeData, s); }
};

// The number reads return how many elements were stored: fewer than asked for where the line or
// block ends first, 0 where the next value cannot be taken, and -1 where the block has no value
// left. find returns the id of the block it entered, or 0 with the depth unchanged.
struct Reader {
    LoadState state;
    Reader(IoForm form, const std::string &data) : state(form, data) {}
    const LWLoadState *t() { return state.table(); }
    LWID find(const LWBlockIdent *list) { return t()->findBlk(t()->readData, list); }
    void end() { t()->endBlk(t()->readData); }
    int depth() { return t()->depth(t()->readData); }
    int i4(int *v, int n = 1) { return t()->readI4(t()->readData, v, n); }
    int str(char *buf, int max) { return t()->readStr(t()->readData, buf, max); }
};

// Appending byte by byte keeps zero bytes, at which a string made from a C literal would end.
std::string bytes(std::initializer_list<int> list)
{
    std::string s;
    for (int b : list) s.push_back(static_cast<char>(b));
    return s;
}

// Holds no state of its own; the parameter picks the form, and the TEST_P bodies run once for each
// value given to INSTANTIATE_TEST_SUITE_P.
class BothForms : public ::testing::TestWithParam<IoForm> {};

}  // namespace

// An Inner is 4 id bytes, 2 length bytes and a 4-byte number, so four of them give Outer the
// length 40. Outer's own 6-byte header is not counted in it, which makes 46 bytes in the data.
TEST(BinaryState, BlockLengthCountsChildrenWithTheirHeadersAndNumbersAreBigEndian)
{
    Writer w(IoForm::Binary);
    w.begin(kOuter);
    for (int i = 0; i < 4; ++i) {
        w.begin(kInner, 1);
        w.i4(256 + i);
        w.end();
    }
    w.end();
    const std::string &d = w.state.data();
    ASSERT_EQ(d.size(), 6u + 40u);
    EXPECT_EQ(d.substr(0, 6), bytes({'O', 'U', 'T', 'R', 0, 40}));
    EXPECT_EQ(d.substr(6, 10), bytes({'I', 'N', 'N', 'R', 0, 4, 0, 0, 1, 0}));
    EXPECT_TRUE(w.state.errors().empty());
}

TEST(BinaryState, TextIsItsCharactersAndOneZeroByte)
{
    Writer w(IoForm::Binary);
    w.begin(kLeaf, 1);
    w.str("EDT");
    w.end();
    EXPECT_EQ(w.state.data(), bytes({'L', 'E', 'A', 'F', 0, 4, 'E', 'D', 'T', 0}));
}

// Outside a leaf one write call makes one line, indented by two spaces inside Outer. Signed
// numbers come out in decimal and unsigned ones in hexadecimal, two digits to a byte, with a run
// of U1 values joined into one word.
TEST(TextState, NestsBlocksUnderTheirTokensAndKeepsALeafOnOneLine)
{
    Writer w(IoForm::Text);
    w.begin(kOuter);
    w.i4(256);
    w.str("Kd");
    w.begin(kLeaf, 1);
    w.i4(-3);
    w.i4(7);
    w.end();
    unsigned char bytesOfOne[8] = {0x3F, 0xF0, 0, 0, 0, 0, 0, 0};
    w.t()->writeU1(w.t()->writeData, bytesOfOne, 8);
    unsigned int kind = 0x50494E54;
    w.t()->writeU4(w.t()->writeData, &kind, 1);
    w.end();
    EXPECT_EQ(w.state.data(),
              "{ Outer\n"
              "  256\n"
              "  \"Kd\"\n"
              "  Leaf -3 7\n"
              "  3FF0000000000000\n"
              "  50494E54\n"
              "}\n");
}

TEST(SaveState, ReportsWhatTheHostCannotWrite)
{
    Writer big(IoForm::Binary);
    big.begin(kOuter);
    std::string chunk(1000, 'x');
    // The two-byte length of a binary block holds 65535 at most, so these writes are too many
    // together although no single one is.
    for (int i = 0; i < 70; ++i) big.t()->write(big.t()->writeData, chunk.data(), 1000);
    big.end();
    ASSERT_EQ(big.state.errors().size(), 1u);
    EXPECT_NE(big.state.errors()[0].find("70000 bytes"), std::string::npos);

    const LWBlockIdent spaced[] = {{0x53504143, "Two words"}, {0, nullptr}};
    for (IoForm form : {IoForm::Binary, IoForm::Text}) {
        // The three errors are an end with no open block, a token with a space in it, and a block
        // begun inside a leaf. A refused block still counts as open, so its own end matches it and
        // adds no fourth error, and the depth returns to 0.
        Writer w(form);
        w.end();
        w.begin(spaced);
        w.end();
        w.begin(kLeaf, 1);
        w.begin(kInner);
        w.end();
        w.end();
        EXPECT_EQ(w.state.errors().size(), 3u);
        EXPECT_EQ(w.state.depth(), 0);
    }
}

TEST_P(BothForms, FindSkipsOtherBlocksEntersTheListedOneAndEndLeavesIt)
{
    Writer w(GetParam());
    w.begin(kOuter);
    w.begin(kOther);
    w.i4(1);
    w.begin(kInner);  // an inner block of that name inside another is not reached
    w.i4(99);
    w.end();
    w.end();
    w.begin(kInner);
    w.i4(2);
    w.end();
    w.end();
    w.i4(3);

    // find(kInner) steps over Other as a whole, with the 99 nested in it, and enters the Inner
    // that follows, so the value read is 2. The 3 was written after Outer was closed, so it is
    // read after the second end, at depth 0.
    Reader r(GetParam(), w.state.data());
    EXPECT_EQ(r.find(kOuter), kOuter[0].id);
    EXPECT_EQ(r.depth(), 1);
    EXPECT_EQ(r.find(kInner), kInner[0].id);
    EXPECT_EQ(r.depth(), 2);
    int v = 0;
    EXPECT_EQ(r.i4(&v), 1);
    EXPECT_EQ(v, 2);
    EXPECT_EQ(r.i4(&v), -1) << "nothing is read beyond the block's end";
    r.end();
    // At the end of the current block a search finds nothing and enters nothing.
    EXPECT_EQ(r.find(kInner), 0u);
    EXPECT_EQ(r.depth(), 1);
    r.end();
    EXPECT_EQ(r.depth(), 0);
    EXPECT_EQ(r.i4(&v), 1);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(r.state.strayEndBlocks(), 0);
}

TEST_P(BothForms, EndClosesTheInnermostEnteredBlockSoOneAfterAMissClosesTheEnclosingOne)
{
    Writer w(GetParam());
    w.begin(kOuter);
    w.begin(kOther);
    w.end();
    w.i4(5);
    w.end();

    Reader r(GetParam(), w.state.data());
    ASSERT_EQ(r.find(kOuter), kOuter[0].id);
    ASSERT_EQ(r.find(kOther), kOther[0].id);
    r.end();
    int v = 0;
    EXPECT_EQ(r.i4(&v), 1);
    EXPECT_EQ(v, 5);

    // A miss leaves the depth at 1, so an end belongs after a find that returned an id; paired
    // with a miss it leaves the enclosing block early. An end at depth 0 changes the stray count
    // and not the depth.
    Reader miss(GetParam(), w.state.data());
    ASSERT_EQ(miss.find(kOuter), kOuter[0].id);
    EXPECT_EQ(miss.find(kInner), 0u);
    miss.end();  // leaves Outer, not a block that was never entered
    EXPECT_EQ(miss.depth(), 0);
    miss.end();
    EXPECT_EQ(miss.state.strayEndBlocks(), 1);
}

TEST_P(BothForms, TextsAreCutToTheBufferAndWhatFollowsIsStillRead)
{
    Writer w(GetParam());
    w.begin(kOuter);
    w.str("a-rather-long-name");
    w.i4(42);
    w.str("");
    w.end();

    Reader r(GetParam(), w.state.data());
    ASSERT_EQ(r.find(kOuter), kOuter[0].id);
    char buf[8];
    // The bound of 5 takes four characters and the closing zero, so buf[5] is the first byte that
    // has to keep its z.
    std::memset(buf, 'z', sizeof buf);
    EXPECT_EQ(r.str(buf, 5), 4);
    EXPECT_STREQ(buf, "a-ra");
    EXPECT_EQ(buf[5], 'z') << "nothing written past the bound";
    int v = 0;
    // The part of the text that did not fit is consumed with the rest, which is why 42 comes next.
    EXPECT_EQ(r.i4(&v), 1);
    EXPECT_EQ(v, 42);
    EXPECT_EQ(r.str(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(r.str(buf, sizeof buf), -1);
}

TEST_P(BothForms, EveryKindOfValueReadsBackAsWritten)
{
    Writer w(GetParam());
    const LWSaveState *s = w.t();
    void *d = s->writeData;
    char i1[2] = {-128, 127};
    short i2[2] = {-32768, 32767};
    int i4[2] = {-2147483647 - 1, 2147483647};
    unsigned char u1[3] = {0, 0xAB, 0xFF};
    unsigned short u2[2] = {0, 0xFFFF};
    unsigned int u4[2] = {0, 0xFFFFFFFFu};
    // 0.1 has no exact binary form and the check below is for equality, so the text form has to
    // carry enough digits to restore the same float.
    float fp[2] = {0.1f, -3.5e30f};
    w.begin(kOuter);
    s->writeI1(d, i1, 2);
    s->writeI2(d, i2, 2);
    s->writeI4(d, i4, 2);
    s->writeU1(d, u1, 3);
    s->writeU2(d, u2, 2);
    s->writeU4(d, u4, 2);
    s->writeFP(d, fp, 2);
    s->writeID(d, &kLeaf[0]);
    w.end();

    Reader r(GetParam(), w.state.data());
    const LWLoadState *l = r.t();
    void *rd = l->readData;
    ASSERT_EQ(r.find(kOuter), kOuter[0].id);
    char ri1[2];
    short ri2[2];
    int ri4[2];
    unsigned char ru1[3];
    unsigned short ru2[2];
    unsigned int ru4[2];
    float rfp[2];
    // The binary form stores bare values with no mark of their type or count, so the reads have to
    // follow the order and widths of the writes.
    EXPECT_EQ(l->readI1(rd, ri1, 2), 2);
    EXPECT_EQ(l->readI2(rd, ri2, 2), 2);
    EXPECT_EQ(l->readI4(rd, ri4, 2), 2);
    EXPECT_EQ(l->readU1(rd, ru1, 3), 3);
    EXPECT_EQ(l->readU2(rd, ru2, 2), 2);
    EXPECT_EQ(l->readU4(rd, ru4, 2), 2);
    EXPECT_EQ(l->readFP(rd, rfp, 2), 2);
    EXPECT_EQ(l->readID(rd, kLeaf), kLeaf[0].id);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(ri1[i], i1[i]);
        EXPECT_EQ(ri2[i], i2[i]);
        EXPECT_EQ(ri4[i], i4[i]);
        EXPECT_EQ(ru2[i], u2[i]);
        EXPECT_EQ(ru4[i], u4[i]);
        EXPECT_EQ(rfp[i], fp[i]);
    }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ru1[i], u1[i]);
}

TEST_P(BothForms, ReadingMoreThanThereIsGivesWhatThereIs)
{
    Writer w(GetParam());
    w.begin(kOuter);
    int two[2] = {1, 2};
    w.t()->writeI4(w.t()->writeData, two, 2);
    w.end();
    Reader r(GetParam(), w.state.data());
    ASSERT_EQ(r.find(kOuter), kOuter[0].id);
    int got[5] = {0, 0, 7, 7, 7};
    EXPECT_EQ(r.i4(got, 5), 2);
    EXPECT_EQ(got[1], 2);
    EXPECT_EQ(got[2], 7) << "elements not read keep their values";
}

INSTANTIATE_TEST_SUITE_P(Forms, BothForms, ::testing::Values(IoForm::Binary, IoForm::Text),
                         [](const auto &info) {
                             return info.param == IoForm::Binary ? "Binary" : "Text";
                         });

TEST(BinaryState, ABlockLongerThanItsEnclosingBlockEndsWithIt)
{
    // Outer says 10 bytes; the inner header inside claims 200, and the file is cut.
    std::string data =
        bytes({'O', 'U', 'T', 'R', 0, 10, 'I', 'N', 'N', 'R', 0, (char)200, 0, 0, 0, 9, 1});
    // Inner's header takes 6 of Outer's 10 bytes, so 4 are left, the number 9, whatever length
    // Inner claims. The final byte, 1, lies beyond both blocks and is read after both ends, at
    // depth 0.
    Reader r(IoForm::Binary, data);
    ASSERT_EQ(r.find(kOuter), kOuter[0].id);
    ASSERT_EQ(r.find(kInner), kInner[0].id);
    int v = 0;
    EXPECT_EQ(r.i4(&v), 1);
    EXPECT_EQ(v, 9);
    EXPECT_EQ(r.i4(&v), -1) << "the rest of the data lies beyond the enclosing block";
    r.end();
    r.end();
    EXPECT_EQ(r.depth(), 0);
    EXPECT_EQ(r.t()->readU1(r.t()->readData, reinterpret_cast<unsigned char *>(&v), 1), 1);
}

TEST(TextState, ABlockLeftOpenRunsToTheEndAndValuesStayOnTheirLine)
{
    // Neither block has its closing brace, so both run to the end of the data; the two ends still
    // bring the depth to 0, and no block is left to find.
    Reader r(IoForm::Text, "{ Outer\n  1 2\n  3\n  { Inner\n    4\n");
    ASSERT_EQ(r.find(kOuter), kOuter[0].id);
    int v[3] = {0, 0, 0};
    EXPECT_EQ(r.i4(v, 3), 2) << "a read never goes on to the next line";
    EXPECT_EQ(r.i4(v, 3), 1);
    EXPECT_EQ(v[0], 3);
    // The read does not move past Inner's opening line, so the find after it can still enter the
    // block.
    EXPECT_EQ(r.i4(v, 1), -1) << "a block's line is not a value";
    ASSERT_EQ(r.find(kInner), kInner[0].id);
    EXPECT_EQ(r.i4(v, 1), 1);
    EXPECT_EQ(v[0], 4);
    r.end();
    r.end();
    EXPECT_EQ(r.depth(), 0);
    EXPECT_EQ(r.find(kOuter), 0u);
}

TEST(TextState, NumbersThatDoNotParseOrDoNotFitAreNotRead)
{
    // A value that cannot be taken gives 0, leaves v alone and stays in place: str then reads the
    // same 12x as a word. The next line holds 99999999999, past the int limit of 2147483647, so it
    // gives 0 as well.
    Reader r(IoForm::Text, "12x\n99999999999\n\"quoted text\" \n");
    int v = 5;
    EXPECT_EQ(r.i4(&v), 0);
    EXPECT_EQ(v, 5);
    char buf[32];
    EXPECT_EQ(r.str(buf, sizeof buf), 3) << "an unquoted text is one word";
    EXPECT_EQ(r.i4(&v), 0);
    EXPECT_EQ(v, 5);
}

TEST(TextState, LinesEndAtALineFeedACarriageReturnOrBoth)
{
    // The lone carriage return cuts the quoted text in two. In the second half the quote is not in
    // front, so it is an ordinary character and the length is 2.
    Reader r(IoForm::Text, "{ Outer\r\n  \"a\rb\"\r  7\n}\r\n");
    ASSERT_EQ(r.find(kOuter), kOuter[0].id);
    char buf[16];
    EXPECT_EQ(r.str(buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "a")
        << "a text never holds a line break; an open quote runs to the line's end";
    EXPECT_EQ(r.str(buf, sizeof buf), 2);
    EXPECT_STREQ(buf, "b\"");
    int v = 0;
    EXPECT_EQ(r.i4(&v), 1);
    EXPECT_EQ(v, 7);
    r.end();
    EXPECT_EQ(r.depth(), 0);
}

// The host's own stored forms, through its service tables.
TEST(HostForms, AParameterOfAnotherKindIsRefusedAndKeepsEverything)
{
    hostsim::Host host;
    LWVParmFuncs &vp = *hostsim::services::parameters();
    LWVParmID color = vp.create(LWVP_COLOR, TRT_COLOR);
    LWVParmID percent = vp.create(LWVP_PERCENT, TRT_PERCENT);
    double v[3] = {0.1, 0.2, 0.3};
    vp.setVal(color, v);
    // The key gives percent an envelope while its plain value stays 0.0. A load that wrote before
    // it checked the kind could drop that envelope or put the colour's 0.1 in the value.
    host.params().setKeys(percent, 0, {{0.0, 0.5}});
    for (IoForm form : {IoForm::Binary, IoForm::Text}) {
        Writer w(form);
        EXPECT_EQ(vp.save(color, w.t()), nullptr);
        Reader r(form, w.state.data());
        EXPECT_NE(vp.load(percent, r.t()), nullptr);
        EXPECT_EQ(r.depth(), 0);
        EXPECT_NE(hostsim::Params::of(percent)->env[0], nullptr);
        EXPECT_EQ(hostsim::Params::of(percent)->value[0], 0.0);
        Reader again(form, w.state.data());
        EXPECT_EQ(vp.load(color, again.t()), nullptr);
    }
}

TEST(HostForms, EnvelopeKeysKeepTimeValueAndShapeAndAKeyWithoutAFiniteTimeIsLeftOut)
{
    hostsim::Host host;
    auto &env = *static_cast<LWEnvelopeFuncs *>(host.lookup(LWENVELOPEFUNCS_GLOBAL, 0));
    LWEnvelopeID a = env.create(nullptr, "A", 4);
    LWEnvelopeID b = env.create(nullptr, "B", 2);
    auto *ea = static_cast<hostsim::Envelope *>(a);
    ea->setKey(0.0, 1.0, hostsim::SHAPE_STEP);
    ea->setKey(2.5, -3.0, hostsim::SHAPE_TCB);
    for (IoForm form : {IoForm::Binary, IoForm::Text}) {
        Writer w(form);
        EXPECT_EQ(env.save(a, w.t()), nullptr);
        Reader r(form, w.state.data());
        EXPECT_EQ(env.load(b, r.t()), nullptr);
        auto *eb = static_cast<hostsim::Envelope *>(b);
        EXPECT_EQ(eb->type, 4);
        ASSERT_EQ(eb->keys.size(), 2u);
        EXPECT_EQ(eb->keys[1].time, 2.5);
        EXPECT_EQ(eb->keys[1].value, -3.0);
        EXPECT_EQ(eb->keys[0].shape, hostsim::SHAPE_STEP);
    }
    // The key at time nan is skipped with an error and the next one is kept. b held two keys from
    // the loop, so the single key left shows that a load replaces the keys rather than adding to
    // them.
    Reader nan(IoForm::Text, "{ Envelope\n  2\n  Key nan 1 3\n  Key 1 2 3\n}\n");
    EXPECT_NE(env.load(b, nan.t()), nullptr);
    ASSERT_EQ(static_cast<hostsim::Envelope *>(b)->keys.size(), 1u);
    EXPECT_EQ(static_cast<hostsim::Envelope *>(b)->keys[0].value, 2.0);
}

// Every key the host can hold comes back whole: each shape with its tension, continuity
// and bias, its tangents or handles, and the envelope's behaviours (a look saved and
// loaded back draws the same curve), in keys made out of time order.
TEST(HostForms, EveryKeyShapeRoundTripsWithItsTensionContinuityAndBias)
{
    hostsim::Host host;
    auto &env = *static_cast<LWEnvelopeFuncs *>(host.lookup(LWENVELOPEFUNCS_GLOBAL, 0));
    LWEnvelopeID a = env.create(nullptr, "A", 2);
    auto *ea = static_cast<hostsim::Envelope *>(a);
    // 1/3 and 1/7 have no finite decimal form and the results are compared for equality, so the
    // text form has to write enough digits to restore the same double.
    const hostsim::Key keys[] = {
        {3.0, 0.5, hostsim::SHAPE_TCB, 0.5, -0.25, 0.75},
        {0.0, -1.0, hostsim::SHAPE_TCB, -0.6, 0.3, -0.9},
        {1.0, 2.0, hostsim::SHAPE_HERM, 0.1, 0.2, 0.3},
        {1.5, 0.25, hostsim::SHAPE_BEZI, -0.4, 0.0, 0.2},
        {2.0, 1.0, hostsim::SHAPE_BEZ2, 0.7, -0.7, 0.1},
        {2.5, -0.5, hostsim::SHAPE_LINE, 0.0, 0.0, 0.0},
        {4.0, 3.0, hostsim::SHAPE_STEP, 0.2, 0.4, 0.6},
        {1.0 / 3.0, 1e-300, hostsim::SHAPE_TCB, 1.0 / 7.0, 0.1, -1.0 / 3.0},
    };
    for (const hostsim::Key &k : keys)
        ASSERT_TRUE(ea->setKey(k.time, k.value, k.shape, k.tension, k.continuity, k.bias));
    // Hermite and Bezier keys with tangents and handles; behaviours beyond the keys.
    double p = 0.125;
    // setKey is given no tangents, so param is filled directly. p rises by 0.25 before each use,
    // giving 0.375, 0.625 and so on, so no two of these values are alike and a swap shows.
    for (hostsim::Key &k : ea->keys)
        if (k.shape == hostsim::SHAPE_HERM || k.shape == hostsim::SHAPE_BEZI ||
            k.shape == hostsim::SHAPE_BEZ2)
            for (double &v : k.param) v = (p += 0.25) * (k.shape == hostsim::SHAPE_BEZ2 ? -1 : 1);
    ea->pre = hostsim::BEH_OFFSET;
    ea->post = hostsim::BEH_OSCILLATE;
    for (IoForm form : {IoForm::Binary, IoForm::Text}) {
        SCOPED_TRACE(form == IoForm::Binary ? "binary" : "text");
        // The new envelope starts as type 4, so the type 2 found after loading has to come from
        // the data.
        LWEnvelopeID b = env.create(nullptr, "B", 4);
        auto *eb = static_cast<hostsim::Envelope *>(b);
        Writer w(form);
        ASSERT_EQ(env.save(a, w.t()), nullptr);
        ASSERT_TRUE(w.state.errors().empty());
        Reader r(form, w.state.data());
        ASSERT_EQ(env.load(b, r.t()), nullptr);
        EXPECT_EQ(r.depth(), 0);
        EXPECT_EQ(eb->type, 2);
        EXPECT_EQ(eb->pre, ea->pre);
        EXPECT_EQ(eb->post, ea->post);
        ASSERT_EQ(eb->keys.size(), ea->keys.size());
        for (std::size_t k = 0; k < ea->keys.size(); ++k) {
            const hostsim::Key &in = ea->keys[k], &out = eb->keys[k];
            SCOPED_TRACE("key at " + std::to_string(in.time));
            EXPECT_EQ(out.time, in.time);
            EXPECT_EQ(out.value, in.value);
            EXPECT_EQ(out.shape, in.shape);
            EXPECT_EQ(out.tension, in.tension);
            EXPECT_EQ(out.continuity, in.continuity);
            EXPECT_EQ(out.bias, in.bias);
            for (int n = 0; n < 4; ++n) EXPECT_EQ(out.param[n], in.param[n]) << "param " << n;
        }
        // The samples start half a unit before the first key and end half a unit after the last,
        // so pre and post take part. The step of 0.125 is exact in binary, so t gathers no
        // rounding error.
        for (double t = -0.5; t <= 4.5; t += 0.125)
            EXPECT_EQ(eb->evaluate(t), ea->evaluate(t)) << "at " << t;
        Writer again(form);
        env.save(b, again.t());
        EXPECT_EQ(again.state.data(), w.state.data());
        env.destroy(b);
    }
}

// A stored key the host could not hold is left out and said; the keys around it load.
TEST(HostForms, AnEnvelopeKeyOfNoKnownShapeOrCutShortIsLeftOutAndTheRestLoad)
{
    hostsim::Host host;
    auto &env = *static_cast<LWEnvelopeFuncs *>(host.lookup(LWENVELOPEFUNCS_GLOBAL, 0));
    LWEnvelopeID b = env.create(nullptr, "B", 2);
    auto *eb = static_cast<hostsim::Envelope *>(b);
    // A key line holds time, value and shape, then tension, continuity and bias. Key 0.5 9 0 0.5
    // has a tension without the other two, so it is cut short.
    struct Case {
        const char *name;
        const char *key;
        const char *error;
    } cases[] = {
        {"a shape the host has not", "Key 0.5 9 6 0 0 0", "no known shape"},
        {"a negative shape", "Key 0.5 9 -1 0 0 0", "no known shape"},
        {"tension without continuity and bias", "Key 0.5 9 0 0.5", "cut short"},
        {"no shape", "Key 0.5 9", "cut short"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Reader r(IoForm::Text, std::string("{ Envelope\n  2\n  Key 0 1 0 0.5 0.25 0\n  ") + c.key +
                                   "\n  Key 1 2 3 0 0 0\n}\n");
        // Unlike a parameter of another kind, an envelope with a bad key is still loaded, so an
        // error here does not mean that nothing changed.
        LWError error = env.load(b, r.t());
        // A null error has to stop the test, since a std::string cannot be made from it.
        ASSERT_NE(error, nullptr);
        EXPECT_NE(std::string(error).find(c.error), std::string::npos) << error;
        EXPECT_EQ(r.depth(), 0);
        ASSERT_EQ(eb->keys.size(), 2u);
        EXPECT_EQ(eb->keys[0].tension, 0.5);
        EXPECT_EQ(eb->keys[0].continuity, 0.25);
        EXPECT_EQ(eb->keys[1].value, 2.0);
    }
}

// Every part of a layer survives, in whatever order the layer holds them: an image
// layer's projection with its UV map (by name), a gradient's input, pick (by name) and
// keys, and its channels.
TEST(HostForms, TextureLayersKeepProjectionMappingGradientAndChannels)
{
    hostsim::Host host;
    LWItemID ball = host.scene().addObject("Ball", "ball.lwo");
    auto &tf = *static_cast<LWTextureFuncs *>(host.lookup(LWTEXTUREFUNCS_GLOBAL, 0));
    LWTextureID a = tf.create(TRT_PERCENT, "A", nullptr, nullptr);
    LWTextureID b = tf.create(TRT_PERCENT, "B", nullptr, nullptr);
    hostsim::Texture *ta = static_cast<hostsim::Texture *>(a);
    hostsim::TextureLayer *image = host.textures().addLayer(ta, TLT_IMAGE);
    image->kind = hostsim::LayerKind::Image;
    image->projection = hostsim::kProjectUV;
    hostsim::Mesh mesh;
    hostsim::VertexMap atlas;
    atlas.name = "Atlas";
    atlas.type = hostsim::kUvMapType;
    atlas.dim = 2;
    mesh.vmaps.push_back(atlas);
    // The map has to be in the scene before its id can be looked up by name, so the mesh goes in
    // first. Loading into the same scene then leads back to the same id.
    host.scene().addLayer(ball, mesh);
    image->uvMap = host.scene().vertexMapId(hostsim::kUvMapType, "Atlas");
    ASSERT_NE(image->uvMap, nullptr);
    image->blend = hostsim::kBlendAlpha;
    image->negative = true;
    image->wrap[1] = hostsim::kWrapEdge;
    image->wraps[0] = 4;
    image->pixelBlend = false;
    image->rotation[2] = 0.5;
    image->falloffType = hostsim::kFalloffLinearY;
    image->falloff[1] = 0.25;
    image->reference = ball;
    hostsim::TextureLayer *dots = host.textures().addLayer(ta, TLT_PROC);
    dots->kind = hostsim::LayerKind::Procedural;
    dots->procedural = hostsim::Procedural::Dots;
    dots->procParams[1] = 0.125;
    hostsim::TextureLayer *grad = host.textures().addLayer(ta, TLT_GRAD);
    grad->keyed.input = 3;
    grad->keyed.item = ball;
    grad->keyed.keys = {{0.0, {0.1, 0.2, 0.3}}, {1.0, {0.9, 0.8, 0.7}}};
    // The channel goes in the gradient layer's own envelope group, and both the group and the name
    // Key0 have to come back.
    host.animation().createEnvelope(grad->envGroup, "Key0", 4);
    // b is loaded twice without being cleared in between and has three layers after each load, so
    // loading replaces the layers.
    for (IoForm form : {IoForm::Binary, IoForm::Text}) {
        SCOPED_TRACE(form == IoForm::Binary ? "binary" : "text");
        Writer w(form);
        tf.save(a, w.t());
        Reader r(form, w.state.data());
        tf.load(b, r.t());
        EXPECT_EQ(r.depth(), 0);
        const hostsim::Texture *tb = static_cast<hostsim::Texture *>(b);
        ASSERT_EQ(tb->layers.size(), 3u);
        const hostsim::TextureLayer &l = *tb->layers[0];
        EXPECT_EQ(l.kind, hostsim::LayerKind::Image);
        EXPECT_EQ(l.projection, hostsim::kProjectUV);
        EXPECT_EQ(l.uvMap, image->uvMap);
        EXPECT_EQ(l.blend, hostsim::kBlendAlpha);
        EXPECT_TRUE(l.negative);
        EXPECT_EQ(l.wrap[1], hostsim::kWrapEdge);
        EXPECT_EQ(l.wraps[0], 4);
        EXPECT_FALSE(l.pixelBlend);
        EXPECT_EQ(l.rotation[2], 0.5);
        EXPECT_EQ(l.falloffType, hostsim::kFalloffLinearY);
        EXPECT_EQ(l.falloff[1], 0.25);
        EXPECT_EQ(l.reference, ball) << "by its name";
        EXPECT_EQ(tb->layers[1]->kind, hostsim::LayerKind::Procedural);
        EXPECT_EQ(tb->layers[1]->procedural, hostsim::Procedural::Dots);
        EXPECT_EQ(tb->layers[1]->procParams[1], 0.125);
        const hostsim::GradientLayer &g = tb->layers[2]->keyed;
        EXPECT_EQ(g.input, 3);
        EXPECT_EQ(g.item, ball);
        ASSERT_EQ(g.keys.size(), 2u);
        EXPECT_EQ(g.keys[1].position, 1.0);
        EXPECT_EQ(g.keys[1].value[2], 0.7);
        ASSERT_NE(tb->layers[2]->envGroup, nullptr);
        ASSERT_EQ(tb->layers[2]->envGroup->channels.size(), 1u);
        EXPECT_EQ(tb->layers[2]->envGroup->channels[0]->name, "Key0");
    }
}
