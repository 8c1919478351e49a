// The emulated host's panel service on a small panel of the test's own: what it accepts,
// what it refuses, and how it computes enable states.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostsim.h"

namespace {

// The record a small plug-in panel edits.
struct Record {
    // TOGGLE, CHOICE and OTHER edit these ints in place: get returns their addresses and set
    // writes through them.
    int toggle = 0;
    int choice = 0;
    int other = 0;
    // SetUp creates this parameter and TearDown destroys it through this field, so a test that
    // wants a wrong answer from get changes amountAnswer and leaves this one alone.
    LWVParmID amount = nullptr;
    void *amountAnswer = nullptr;  // what get hands out for the parameter control
};

// The four controls run from 1 to 4 without a gap because set tests the range TOGGLE to AMOUNT.
// Groups and the tab set share the same number space in hint arrays, so their ids start well clear
// at 10.
enum : unsigned int {
    TOGGLE = 1,
    CHOICE = 2,
    OTHER = 3,
    AMOUNT = 4,
    GROUP_A = 10,
    GROUP_B = 11,
    TABS = 12
};

// A row with id 0 ends the table, so 0 cannot serve as a control's id.
LWXPanelControl controls[] = {
    {TOGGLE, "Toggle", "iBoolean"}, {CHOICE, "Choice:", "iPopChoice"},
    {OTHER, "Other", "iBoolean"},   {AMOUNT, "Amount:", "percent-env"},
    {0, nullptr, nullptr},
};
// Rows are matched to the controls by id, and the type has to suit the control's class: "integer"
// for the booleans and the choice, "percent-env" for the amount.
LWXPanelDataDesc data[] = {
    {TOGGLE, "toggle", "integer"},     {CHOICE, "choice", "integer"}, {OTHER, "other", "integer"},
    {AMOUNT, "amount", "percent-env"}, {0, nullptr, nullptr},
};
const char *list[] = {"One", "Two", "Three", nullptr};
// One entry per choice in list, indexed by the choice's value: 0 and 2 allow, 1 forbids. The array
// carries no length or end mark, so its size must be known from the choice list.
int map3[] = {1, 0, 1};

// Answers with a pointer into the record for the integer controls, and with whatever amountAnswer
// holds for AMOUNT, which lets a test hand out a bad parameter. Unknown ids give null.
void *get(void *inst, unsigned int id)
{
    auto *r = static_cast<Record *>(inst);
    switch (id) {
        case TOGGLE:
            return &r->toggle;
        case CHOICE:
            return &r->choice;
        case OTHER:
            return &r->other;
        case AMOUNT:
            return r->amountAnswer;
        default:
            return nullptr;
    }
}

// Copies an int into the matching field. AMOUNT is accepted with 1 but nothing is stored, as its
// value lives in the parameter itself; ids outside 1 to 4 return 0.
int set(void *inst, unsigned int id, void *value)
{
    auto *r = static_cast<Record *>(inst);
    int *field = id == TOGGLE   ? &r->toggle
                 : id == CHOICE ? &r->choice
                 : id == OTHER  ? &r->other
                                : nullptr;
    if (field) *field = *static_cast<int *>(value);
    return id >= TOGGLE && id <= AMOUNT ? 1 : 0;
}

// Packs a number or a pointer into one hint word. A bare 0 would fit both overloads equally well
// and not compile, which is why plain numbers are written as std::size_t{0}.
LWXPanelHint W(std::size_t v) { return reinterpret_cast<LWXPanelHint>(v); }
LWXPanelHint W(const void *p) { return const_cast<void *>(p); }

// Tag words alone, so that malformed arrays can be written as well as sound ones.
const LWXPanelHint kLabel = W(std::size_t{XPTAG_LABEL});
const LWXPanelHint kStrList = W(std::size_t{XPTAG_STRLIST});
const LWXPanelHint kGroup = W(std::size_t{XPTAG_GROUP});
const LWXPanelHint kTabs = W(std::size_t{XPTAG_TABS});
const LWXPanelHint kEnable = W(std::size_t{XPTAG_ENABLE});

class XPanelService : public ::testing::Test {
protected:
    // The parameter comes first so that get already has an answer for AMOUNT once the panel is
    // tied to the record. The panel is then created, described and given its instance before the
    // tests look at it.
    void SetUp() override
    {
        record.amount = host.params().create(LWVP_PERCENT, LWVPDT_NOTXTR);
        record.amountAnswer = record.amount;
        id = funcs()->create(LWXP_VIEW, controls);
        ASSERT_NE(id, nullptr);
        funcs()->describe(id, data, get, set);
        funcs()->viewInst(id, &record);
        panel = host.xpanel().panel(id);
        ASSERT_NE(panel, nullptr);
    }
    void TearDown() override { host.params().destroy(hostsim::Params::of(record.amount)); }

    LWXPanelFuncs *funcs()
    {
        return static_cast<LWXPanelFuncs *>(host.global()(LWXPANELFUNCS_GLOBAL, GFUSE_TRANSIENT));
    }
    const std::vector<std::string> &errors() { return host.xpanel().errors(); }
    // Only a pointer is passed on, with no count, so the words must carry their own end: the last
    // XpEND closes the array, after the one that closes the last entry.
    void hint(std::vector<LWXPanelHint> words) { funcs()->hint(id, 0, words.data()); }

    hostsim::Host host;
    Record record;
    LWXPanelID id = nullptr;
    hostsim::XPanel *panel = nullptr;
};

}  // namespace

TEST_F(XPanelService, ReadsGroupsTabsListsAndRulesInOrder)
{
    // An enable rule reads: tag, deciding control, two zero words, the map or XpEND for none, the
    // ids it governs, XpEND. A label on id 0 becomes the panel's title.
    hint({kLabel,      W(std::size_t{0}),
          W("Small"),  XpEND,
          kStrList,    W(CHOICE),
          W(list),     XpEND,
          kGroup,      W(GROUP_A),
          W(CHOICE),   W(TOGGLE),
          XpEND,       kGroup,
          W(GROUP_B),  W(AMOUNT),
          W(OTHER),    XpEND,
          kLabel,      W(GROUP_B),
          W("Second"), XpEND,
          kTabs,       W(TABS),
          W(GROUP_B),  W(GROUP_A),
          XpEND,       kEnable,
          W(CHOICE),   XpEND,
          XpEND,       W(map3),
          W(AMOUNT),   XpEND,
          kEnable,     W(TOGGLE),
          XpEND,       XpEND,
          XpEND,       W(GROUP_B),
          XpEND,       XpEND});
    // The streamed front() is evaluated only when the assertion fails, that is when errors() holds
    // at least one entry.
    ASSERT_TRUE(errors().empty()) << errors().front();
    EXPECT_EQ(panel->title(), "Small");
    EXPECT_EQ(panel->tabs(), (std::vector<unsigned int>{GROUP_B, GROUP_A}));
    EXPECT_EQ(panel->label(GROUP_B), "Second");
    // The order follows the tab set, then each group's own member list: GROUP_B gives AMOUNT,
    // OTHER and GROUP_A gives CHOICE, TOGGLE, although GROUP_A was declared first.
    EXPECT_EQ(panel->controlsUnder(TABS),
              (std::vector<unsigned int>{AMOUNT, OTHER, CHOICE, TOGGLE}));
    ASSERT_EQ(panel->hints().rules.size(), 2u);
    EXPECT_EQ(panel->hints().rules[0].map, (std::vector<int>{1, 0, 1}));  // one entry per choice
    EXPECT_FALSE(panel->hints().rules[1].hasMap);
}

// AMOUNT stands under both rules, OTHER only under the toggle's, by way of GROUP_B. With toggle 1
// and choice 1, map3[1] is 0, so AMOUNT is off while OTHER stays on. Choices 3 and -1 have no map
// entry and count as forbidden.
TEST_F(XPanelService, EnableRulesWithAndWithoutMapAllMustAllow)
{
    hint({kStrList,  W(CHOICE), W(list), XpEND, kGroup,    W(GROUP_B), W(OTHER), XpEND,
          kEnable,   W(CHOICE), XpEND,   XpEND, W(map3),   W(AMOUNT),  XpEND,    kEnable,
          W(TOGGLE), XpEND,     XpEND,   XpEND, W(AMOUNT), W(GROUP_B), XpEND,    XpEND});
    ASSERT_TRUE(errors().empty()) << errors().front();
    struct Case {
        const char *name;
        int toggle, choice;
        bool amount, other;
    } cases[] = {
        {"toggle off", 0, 0, false, false},
        {"toggle on, map allows", 1, 0, true, true},
        {"toggle on, map forbids", 1, 1, false, true},
        {"toggle on, map allows last", 1, 2, true, true},
        {"value beyond the map", 1, 3, false, true},
        {"negative value", 1, -1, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The fields are written directly, with no call to the panel, so enabled() must fetch the
        // current values through get rather than rely on remembered ones.
        record.toggle = c.toggle;
        record.choice = c.choice;
        EXPECT_EQ(panel->enabled(AMOUNT), c.amount);
        EXPECT_EQ(panel->enabled(OTHER), c.other);  // through its group
        EXPECT_TRUE(panel->enabled(TOGGLE));
    }
}

TEST_F(XPanelService, MalformedHintArraysAreReportedAndChangeNothing)
{
    struct Case {
        const char *name;
        std::vector<LWXPanelHint> words;
        const char *says;
    };
    // In the two cases with a missing end word, the next tag stands where XpEND or a member id was
    // due, and that is how the gap is noticed. Ids appear in hex in the messages, so GROUP_A, 10,
    // is 0xa.
    const Case cases[] = {
        {"unknown tag",
         {W(std::size_t{0x3d000001u}), W(TOGGLE), XpEND, XpEND},
         "unknown tag 0x3d000001"},
        {"label missing its end word",
         {kLabel, W(std::size_t{0}), W("T"), kGroup, W(GROUP_A), W(TOGGLE), XpEND, XpEND},
         "label of 0x0: missing end word"},
        {"group missing its end word",
         {kGroup, W(GROUP_A), W(TOGGLE), kLabel, W(std::size_t{0}), W("T"), XpEND, XpEND},
         "group 0xa: missing end word before tag"},
        {"group member nobody has",
         {kGroup, W(GROUP_A), W(std::size_t{0x999}), XpEND, XpEND},
         "names 0x999, which no control or group has"},
        {"label for nobody",
         {kLabel, W(std::size_t{0x77}), W("T"), XpEND, XpEND},
         "names 0x77, which no control or group has"},
        {"tab that is a control", {kTabs, W(TABS), W(TOGGLE), XpEND, XpEND}, "which is no group"},
        {"rule of an unknown control",
         {kEnable, W(std::size_t{0x55}), XpEND, XpEND, XpEND, W(AMOUNT), XpEND, XpEND},
         "enable rule of 0x55: no such control"},
        {"rule over an unknown id",
         {kEnable, W(TOGGLE), XpEND, XpEND, XpEND, W(std::size_t{0x66}), XpEND, XpEND},
         "names 0x66, which no control or group has"},
        {"rule with words where zeros belong",
         {kEnable, W(TOGGLE), W(std::size_t{5}), XpEND, XpEND, W(AMOUNT), XpEND, XpEND},
         "must be 0"},
        {"map on a percent control",
         {kEnable, W(AMOUNT), XpEND, XpEND, W(map3), W(TOGGLE), XpEND, XpEND},
         "a map needs a boolean or choice control"},
        {"map before the choice list",
         {kEnable, W(CHOICE), XpEND, XpEND, W(map3), W(AMOUNT), XpEND, XpEND},
         "a map needs the choice list first"},
        {"choice list on a toggle",
         {kStrList, W(TOGGLE), W(list), XpEND, XpEND},
         "which is no choice control"},
        {"group inside itself",
         {kGroup, W(GROUP_A), W(GROUP_B), XpEND, kGroup, W(GROUP_B), W(GROUP_A), XpEND, XpEND},
         "lies inside itself"},
        {"control in two groups",
         {kGroup, W(GROUP_A), W(TOGGLE), XpEND, kGroup, W(GROUP_B), W(TOGGLE), XpEND, XpEND},
         "is placed in both"},
        {"group declared twice",
         {kGroup, W(GROUP_A), W(TOGGLE), XpEND, kGroup, W(GROUP_A), W(OTHER), XpEND, XpEND},
         "declared twice"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing first ties the count of exactly one error to this case alone.
        host.xpanel().clearErrors();
        std::vector<LWXPanelHint> words = c.words;
        funcs()->hint(id, 0, words.data());
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_NE(errors()[0].find(c.says), std::string::npos) << errors()[0];
        // Nothing of a refused array is kept.
        EXPECT_TRUE(panel->hints().labels.empty());
        EXPECT_TRUE(panel->hints().groups.empty());
        EXPECT_TRUE(panel->hints().tabSets.empty());
        EXPECT_TRUE(panel->hints().rules.empty());
        EXPECT_TRUE(panel->hints().choices.empty());
    }
    // A readable array is still taken afterwards.
    host.xpanel().clearErrors();
    // GROUP_A was also declared in several refused arrays; had one of them left it behind, this
    // would fail as a second declaration.
    hint({kGroup, W(GROUP_A), W(TOGGLE), XpEND, XpEND});
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(panel->hints().groups.size(), 1u);
}

TEST_F(XPanelService, RefusesTablesAndHandlesItCannotUse)
{
    LWXPanelControl badClass[] = {{1, "X", "iSlider"}, {0, nullptr, nullptr}};
    LWXPanelControl twice[] = {{1, "X", "iBoolean"}, {1, "Y", "iBoolean"}, {0, nullptr, nullptr}};
    // Each refused create returns null and adds one error, so the messages below are checked in
    // the order of these three calls.
    EXPECT_EQ(funcs()->create(LWXP_VIEW, badClass), nullptr);
    EXPECT_EQ(funcs()->create(LWXP_VIEW, twice), nullptr);
    EXPECT_EQ(funcs()->create(LWXP_FORM, controls), nullptr);
    ASSERT_EQ(errors().size(), 3u);
    EXPECT_NE(errors()[0].find("unknown class \"iSlider\""), std::string::npos);
    EXPECT_NE(errors()[1].find("appears twice"), std::string::npos);
    EXPECT_NE(errors()[2].find("not supported"), std::string::npos);

    host.xpanel().clearErrors();
    // TOGGLE is an iBoolean, which takes integer data, so a percent type does not fit it.
    LWXPanelDataDesc mismatch[] = {{TOGGLE, "toggle", "percent-env"}, {0, nullptr, nullptr}};
    LWXPanelDataDesc stranger[] = {{0x40, "x", "integer"}, {0, nullptr, nullptr}};
    funcs()->describe(id, mismatch, get, set);
    funcs()->describe(id, stranger, get, set);
    ASSERT_EQ(errors().size(), 2u);
    EXPECT_NE(errors()[0].find("cannot edit data of type"), std::string::npos);
    EXPECT_NE(errors()[1].find("names no control"), std::string::npos);
    EXPECT_EQ(panel->control(TOGGLE)->dataType, "integer");  // the first description stands

    host.xpanel().clearErrors();
    // The address of a local int stands in for a handle the host did not hand out. Both calls must
    // report it, and getData must also return null.
    int notAPanel = 0;
    funcs()->hint(&notAPanel, 0, nullptr);
    EXPECT_EQ(funcs()->getData(&notAPanel, 0), nullptr);
    ASSERT_EQ(errors().size(), 2u);
    EXPECT_NE(errors()[0].find("not a panel of this host"), std::string::npos);

    // A parameter control whose get hands out something that is no parameter.
    host.xpanel().clearErrors();
    int junk = 0;
    // record.amount still points to the real parameter, so TearDown destroys the right thing.
    record.amountAnswer = &junk;
    hostsim::XpValue v;
    EXPECT_FALSE(panel->read(AMOUNT, v));
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_NE(errors()[0].find("which is no parameter"), std::string::npos);
}

TEST_F(XPanelService, SetsOnlyWhatTheControlsOffer)
{
    // The list limits CHOICE to 0 through 2, and the rule makes OTHER depend on TOGGLE for the
    // disabled check further down.
    hint({kStrList, W(CHOICE), W(list), XpEND, kEnable, W(TOGGLE), XpEND, XpEND, XpEND, W(OTHER),
          XpEND, XpEND});
    ASSERT_TRUE(errors().empty());
    struct Case {
        const char *name;
        unsigned int id;
        int value;
        bool taken;
    } cases[] = {
        {"toggle on", TOGGLE, 1, true},         {"toggle 2", TOGGLE, 2, false},
        {"last choice", CHOICE, 2, true},       {"choice past the list", CHOICE, 3, false},
        {"negative choice", CHOICE, -1, false},
    };
    // The cases build on one another, as the record is not reset. Toggle 2 is refused and must
    // leave the 1 set just before; choices 3 and -1 must leave the 2.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Record before = record;
        EXPECT_EQ(panel->setInteger(c.id, c.value), c.taken);
        hostsim::XpValue v;
        ASSERT_TRUE(panel->read(c.id, v));
        EXPECT_EQ(v.integer, c.taken ? c.value : (c.id == TOGGLE ? before.toggle : before.choice));
    }
    // A disabled control cannot be edited.
    panel->setInteger(TOGGLE, 0);
    // The refused values above may have left errors, so they are cleared before the single one
    // expected here is counted.
    host.xpanel().clearErrors();
    EXPECT_FALSE(panel->setInteger(OTHER, 1));
    EXPECT_EQ(record.other, 0);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_NE(errors()[0].find("disabled"), std::string::npos);

    // A parameter control edits the parameter through the parameter service.
    const double v[3] = {0.4, 0.4, 0.4};
    ASSERT_TRUE(panel->setParameter(AMOUNT, v));
    EXPECT_DOUBLE_EQ(hostsim::Params::of(record.amount)->value[0], 0.4);
    // The parameter holds a fraction and the text shows it times 100 with one decimal: 0.4 becomes
    // 40.0 %.
    EXPECT_EQ(panel->valueText(AMOUNT), "40.0 %");
}
