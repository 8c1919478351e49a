// The options panel of the loaded module, as the host's panel service lays it out and
// edits it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "loaded_shader.h"
#include "model/image_pixels.h"
#include "shader_flags.h"

using velmora_test::kFlagsOpaque;
using velmora_test::kFlagsTransparent;
using velmora_test::LoadedShader;

namespace {

// Tab ids sit just above the last control id, 0x8025, with the tab set itself at 0x8026. The
// module's get and set callbacks refuse all four.
const unsigned int kTabSurface = 0x8028, kTabAffect = 0x8029, kTabMask = 0x8027;

// Ids whose value reads back as an integer: switches and popup choices. There are 18 of them, and
// integers() walks this list, so an id missing here would not be watched for unwanted changes.
const std::vector<unsigned int> kIntegerControls = {
    0x8002, 0x8003, 0x8005, 0x8006, 0x8009, 0x8014, 0x8015, 0x8016, 0x8017,
    0x8018, 0x8019, 0x801a, 0x801b, 0x801c, 0x801d, 0x8020, 0x8021, 0x8022,
};
// Ids whose value is an envelope parameter. These 19 and the 18 integer ids together cover 0x8001
// to 0x8025 with no overlap, so a new control has to go into one of the two lists.
const std::vector<unsigned int> kParameterControls = {
    0x8001, 0x8004, 0x8007, 0x8008, 0x800a, 0x800b, 0x800c, 0x800d, 0x800e, 0x800f,
    0x8010, 0x8011, 0x8012, 0x8013, 0x801e, 0x801f, 0x8023, 0x8024, 0x8025,
};

// Each Affect toggle and the Surface control it enables.
struct AffectCase {
    // Also the exact label expected on the toggle, so it must match the panel's text and not just
    // describe the row.
    const char *name;
    unsigned int toggle;
    unsigned int value;
};
// The pairing has to be written out because the ids have no single offset: ten toggles lie 10
// above their value control (0x8014 and 0x800a), but 0x8020 and 0x8021 lie only 2 above theirs.
const AffectCase kAffect[] = {
    {"color", 0x8014, 0x800a},        {"luminosity", 0x8018, 0x800e},
    {"diffuse", 0x8015, 0x800b},      {"specularity", 0x8016, 0x800c},
    {"glossiness", 0x8017, 0x800d},   {"reflection", 0x8019, 0x800f},
    {"transparency", 0x801a, 0x8010}, {"refraction index", 0x8020, 0x801e},
    {"translucency", 0x8021, 0x801f}, {"color highlights", 0x801b, 0x8011},
    {"color filter", 0x801c, 0x8012}, {"bump", 0x801d, 0x8013},
};

// Puts a newline after each entry, the last one included. An empty list gives an empty string, so
// it can be streamed into any assertion message.
std::string joined(const std::vector<std::string> &lines)
{
    std::string out;
    for (const std::string &l : lines) out += l + "\n";
    return out;
}

// Gives each test a started module, one shader instance on its own surface and that instance's
// open panel. Tests change settings through the panel, as the host would, and then look at enable
// states, stored values or flags.
class Panel : public ::testing::Test {
protected:
    // The module must be started before an instance can be created, and the instance must exist
    // before its panel opens. A failed ASSERT here makes the test framework skip the test body but
    // still run TearDown.
    void SetUp() override
    {
        s.start();
        inst = s.create(s.addSurface());
        ASSERT_NE(inst, nullptr);
        panel = open(inst);
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(errors().empty()) << joined(errors());
    }

    // The artist opens the instance's options: the host activates the panel server.
    hostsim::XPanel *open(hostsim::ShaderInstance *which)
    {
        // Zeroed so that no field holds a stray value when activation runs. The caller supplies
        // only the instance handle, and the panel id comes back in the same structure.
        LWInterface ui{};
        ui.inst = which->handle();
        if (s.driver->activatePanel(ui, LWINTERFACE_VERSION) != AFUNC_OK) return nullptr;
        // These are EXPECT checks because an ASSERT needs a function that returns void. A failure
        // is recorded and the panel is still returned.
        EXPECT_EQ(ui.options, nullptr);
        EXPECT_EQ(ui.command, nullptr);
        return s.host.xpanel().panel(ui.panel);
    }
    void TearDown() override
    {
        // The instance is null when SetUp stopped before or at its creation. It is destroyed here,
        // while the loaded module in s is still alive.
        if (inst) s.destroy(inst);
    }

    const std::vector<std::string> &errors() { return s.host.xpanel().errors(); }

    // The edit goes through the host panel, which refuses a disabled control, so a test has to
    // open a control before setting it. The ASSERT leaves only this helper: the calling test
    // carries on with the failure recorded.
    void set(unsigned int id, int value)
    {
        ASSERT_TRUE(panel->setInteger(id, value)) << joined(errors());
    }

    // Reads through the panel and checks that the control delivers an integer. A failed read is
    // recorded but does not stop the test.
    int integer(unsigned int id)
    {
        hostsim::XpValue v;
        EXPECT_TRUE(panel->read(id, v)) << joined(errors());
        EXPECT_TRUE(v.isInteger);
        return v.integer;
    }

    // Snapshot of the integer settings, keyed by id. Comparing two snapshots shows whether an edit
    // meant for something else changed one of them.
    std::map<unsigned int, int> integers()
    {
        std::map<unsigned int, int> out;
        for (unsigned int id : kIntegerControls) out[id] = integer(id);
        return out;
    }

    // Returns a set, so display order is lost and only membership is compared. The order of
    // controls is checked on controlsUnder() itself.
    std::set<unsigned int> enabledUnder(unsigned int tab)
    {
        std::set<unsigned int> out;
        for (unsigned int id : panel->controlsUnder(tab))
            if (panel->enabled(id)) out.insert(id);
        return out;
    }

    LoadedShader s;
    hostsim::ShaderInstance *inst = nullptr;
    // The panel that set() and integer() act on. A test that opens another instance has to point
    // this at the new panel first.
    hostsim::XPanel *panel = nullptr;
};

// Lets a braced list be written inside EXPECT_EQ: the call's parentheses protect the commas, which
// the preprocessor would otherwise take as separators between macro arguments.
std::set<unsigned int> ids(std::initializer_list<unsigned int> l)
{
    return std::set<unsigned int>(l);
}

}  // namespace

TEST_F(Panel, NewRecordIsLaidOutAsTitleComposeModeAndThreeTabs)
{
    EXPECT_EQ(panel->title(), "Orvik's Velmora Shader version " VELMORA_VERSION " Options");
    hostsim::XpNode root = panel->layout();
    ASSERT_EQ(root.children.size(), 1u);
    const hostsim::XpNode &top = root.children[0];
    // Group 1 is the outermost group. Its two members are the compose mode popup, 0x8005, and the
    // tab set, 0x8026.
    EXPECT_EQ(top.id, 1u);
    ASSERT_EQ(top.children.size(), 2u);
    EXPECT_EQ(top.children[0].id, 0x8005u);
    EXPECT_EQ(top.children[0].label, "Compose mode:");
    EXPECT_EQ(top.children[1].kind, hostsim::XpNode::TabSet);

    std::vector<std::string> tabLabels;
    for (unsigned int t : panel->tabs()) tabLabels.push_back(panel->label(t));
    // Tabs appear in the tab set's order, not in id order: Mask has the lowest id, 0x8027, but
    // comes last.
    EXPECT_EQ(tabLabels, (std::vector<std::string>{"Surface", "Affect", "Mask"}));

    // The flat list follows the groups within the tab. Surface holds groups 5 to 9, so group 5
    // gives 0x800a, 0x800e, 0x800b and group 6 goes on with 0x800c.
    EXPECT_EQ(panel->controlsUnder(kTabSurface),
              (std::vector<unsigned int>{0x800a, 0x800e, 0x800b, 0x800c, 0x800d, 0x800f, 0x8010,
                                         0x801e, 0x801f, 0x8011, 0x8012, 0x8013}));
    EXPECT_EQ(panel->controlsUnder(kTabAffect),
              (std::vector<unsigned int>{0x8014, 0x8018, 0x8015, 0x8016, 0x8017, 0x8019, 0x801a,
                                         0x8020, 0x8021, 0x801b, 0x801c, 0x801d}));
    EXPECT_EQ(panel->controlsUnder(kTabMask),
              (std::vector<unsigned int>{0x8001, 0x8002, 0x8003, 0x8004, 0x8007, 0x8008, 0x8006,
                                         0x8009, 0x8022, 0x8023, 0x8024, 0x8025}));
}

TEST_F(Panel, NewRecordEnableStates)
{
    // Only the color toggle starts on, so only its value control is open.
    EXPECT_EQ(enabledUnder(kTabSurface), ids({0x800a}));
    EXPECT_EQ(enabledUnder(kTabAffect).size(), 12u);  // toggles are always editable
    std::set<unsigned int> on;
    for (unsigned int id : panel->controlsUnder(kTabAffect))
        if (integer(id)) on.insert(id);
    EXPECT_EQ(on, ids({0x8014}));
    // Capture starts off, which closes 0x8003 and 0x8004. Mask bump starts off, which closes
    // 0x8023 to 0x8025, while its own switch, 0x8022, stays open.
    EXPECT_EQ(enabledUnder(kTabMask),
              ids({0x8001, 0x8002, 0x8007, 0x8008, 0x8006, 0x8009, 0x8022}));
    EXPECT_TRUE(panel->enabled(0x8005));
    EXPECT_TRUE(errors().empty()) << joined(errors());
}

TEST_F(Panel, CaptureOnAndOffAndTheBumpInputTakesNoReplacement)
{
    const auto maskOnly = ids({0x8001, 0x8002, 0x8007, 0x8008, 0x8006, 0x8009, 0x8022});
    set(0x8022, 1);  // mask bump on: its three controls open while capture is off
    EXPECT_EQ(enabledUnder(kTabMask), ids({0x8001, 0x8002, 0x8007, 0x8008, 0x8006, 0x8009, 0x8022,
                                           0x8023, 0x8024, 0x8025}));

    set(0x8002, 1);
    // Mask bump is still on here, yet its controls close. Two rules target 0x8023 to 0x8025, and
    // both must allow a control before it opens: capture off and mask bump on.
    EXPECT_EQ(enabledUnder(kTabMask),
              ids({0x8002, 0x8003, 0x8004, 0x8007, 0x8008, 0x8006, 0x8009}));

    set(0x8003, 6);  // "Gradient bump input"
    // The enable map for the captured channel has seven entries, 1 1 1 1 1 1 0. Index 6 picks the
    // 0 and closes the replacement value, while index 5 picks a 1 and opens it again.
    EXPECT_FALSE(panel->enabled(0x8004));
    EXPECT_TRUE(panel->enabled(0x8003));
    set(0x8003, 5);
    EXPECT_TRUE(panel->enabled(0x8004));

    // Mask bump is closed while capture is on, so the artist turns capture off first.
    EXPECT_FALSE(panel->setInteger(0x8022, 0));
    set(0x8002, 0);
    set(0x8022, 0);
    EXPECT_EQ(enabledUnder(kTabMask), maskOnly);
}

TEST_F(Panel, EachAffectToggleEnablesExactlyItsSurfaceControl)
{
    set(0x8014, 0);
    // Color is on in a new record, so it is turned off first. Each pass of the loop then starts
    // and ends with no Surface control open.
    EXPECT_TRUE(enabledUnder(kTabSurface).empty());
    for (const AffectCase &c : kAffect) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(panel->label(c.toggle), c.name);
        set(c.toggle, 1);
        // Comparing the whole set also catches a toggle that opens a second control, not just one
        // that fails to open its own.
        EXPECT_EQ(enabledUnder(kTabSurface), ids({c.value}));
        set(c.toggle, 0);
        EXPECT_TRUE(enabledUnder(kTabSurface).empty());
    }
}

TEST_F(Panel, ChoiceIndicesAreStored)
{
    // Order matters: the last row for 0x8009 stores 5 and the last for 0x8005 stores 3, and the
    // end of the test expects exactly those values to have survived the refused edits.
    struct Case {
        const char *name;
        unsigned int id;
        int index;
    } cases[] = {
        {"output None", 0x8009, 0},         {"output Gradient bump input", 0x8009, 7},
        {"output Transparency", 0x8009, 5}, {"mode Exclusion", 0x8005, 13},
        {"mode Multiply", 0x8005, 3},       {"captured Gradient bump input", 0x8003, 6},
        {"captured Luminosity", 0x8003, 0},
    };
    set(0x8002, 1);
    // Capture has to be on by now, since the rows for 0x8003 would be refused while that popup is
    // disabled.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        set(c.id, c.index);
        EXPECT_EQ(integer(c.id), c.index);
        EXPECT_EQ(panel->valueText(c.id), (*panel->choices(c.id))[c.index]);
    }
    // The host offers only the list's indices; nothing reaches the record otherwise.
    std::size_t before = errors().size();
    // The output list has eight entries, 0 to 7, so 8 is the first index past its end. The next
    // line tries the other side with -1.
    EXPECT_FALSE(panel->setInteger(0x8009, 8));
    EXPECT_FALSE(panel->setInteger(0x8005, -1));
    // Each refused edit adds one entry to the host's error list.
    EXPECT_EQ(errors().size(), before + 2);
    EXPECT_EQ(integer(0x8009), 5);
    EXPECT_EQ(integer(0x8005), 3);
}

TEST_F(Panel, ParameterControlsEditTheParameterAndLeaveEveryIntegerUnchanged)
{
    // Opens the twelve Surface controls so their parameters can be edited. The integer settings
    // that follow move several values away from their defaults, so a stray reset would show in the
    // snapshot too.
    for (const AffectCase &c : kAffect) set(c.toggle, 1);
    set(0x8022, 1);
    set(0x8005, 9);
    set(0x8009, 3);
    set(0x8006, 1);
    const auto before = integers();

    int edited = 0;
    for (unsigned int id : kParameterControls) {
        SCOPED_TRACE(id);
        if (!panel->enabled(id)) continue;
        // Three components are always passed, since a color needs them. For the other controls
        // only the first is compared; for 0x800a the third is compared as well, to show that the
        // whole color arrived.
        const double v[3] = {0.25, 0.5, 0.75};
        ASSERT_TRUE(panel->setParameter(id, v)) << joined(errors());
        hostsim::XpValue got;
        ASSERT_TRUE(panel->read(id, got));
        EXPECT_DOUBLE_EQ(got.v[0], 0.25);
        if (id == 0x800a) {
            EXPECT_DOUBLE_EQ(got.v[2], 0.75);
        }
        EXPECT_EQ(integers(), before);
        ++edited;
    }
    // That is twelve Surface controls, three for mask bump, and the mask with its two clipping
    // values: 12 + 3 + 3 = 18 of the 19 parameter ids.
    EXPECT_EQ(edited, 18);  // all but the replacement value, closed while capture is off

    // The set callback itself, for every parameter control: accepted, nothing stored.
    for (unsigned int id : kParameterControls) {
        int junk = 7;
        // The callback must return 1, accepted, whatever the pointer holds: first an unrelated
        // integer, then the control's own value as the get callback returns it.
        EXPECT_EQ(panel->callSet(id, &junk), 1) << id;
        EXPECT_EQ(panel->callSet(id, panel->callGet(id)), 1) << id;
    }
    EXPECT_EQ(integers(), before);
}

TEST_F(Panel, IdsOutsideTheControlsAreRefused)
{
    set(0x8015, 1);
    set(0x8005, 4);
    const auto before = integers();
    // These are the title's id 0, group ids 1 and 10, both neighbours of the control range, the
    // tab set and the tabs. 0x18001 has the low 16 bits of 0x8001, so it would slip through if ids
    // were cut to 16 bits.
    for (unsigned int id : {0ul, 1ul, 10ul, 0x8000ul, 0x8026ul, 0x8027ul, 0x8028ul, 0x8029ul,
                            0x802aul, 0x18001ul, 0xfffffffful}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(panel->callGet(id), nullptr);
        int one = 1;
        // Zero means refused, where a parameter control answers 1 even though it stores nothing.
        EXPECT_EQ(panel->callSet(id, &one), 0);
    }
    EXPECT_EQ(integers(), before);
    // Inside the range every id is a control and answers.
    for (unsigned int id = 0x8001; id <= 0x8025; ++id) EXPECT_NE(panel->callGet(id), nullptr) << id;
}

TEST_F(Panel, HintArrayReadBackEqualsTheTables)
{
    struct Row {
        unsigned int id;
        const char *label, *cls, *key, *type;
    };
    // Rows are compared by position, so this is the order in which the controls are declared, not
    // id order or display order. Switches and popups carry integer data; an envelope control's
    // data type has the same name as its class.
    const Row rows[] = {
        {0x8001, "Effect Mask:", "percent-env", "mask", "percent-env"},
        {0x8002, "Capture channel", "iBoolean", "cap_ch_f", "integer"},
        {0x8003, "Captured channel:", "iPopChoice", "cap_ch", "integer"},
        {0x8004, "Channel replacement value:", "percent-env", "ch_rep", "percent-env"},
        {0x8005, "Compose mode:", "iPopChoice", "mode", "integer"},
        {0x8006, "Invert mask", "iBoolean", "inv_f", "integer"},
        {0x8007, "Low clipping:", "percent-env", "low_clip", "percent-env"},
        {0x8008, "High clipping:", "percent-env", "high_clip", "percent-env"},
        {0x8009, "Mask output channel:", "iPopChoice", "mask_out_ch", "integer"},
        {0x8014, "color", "iBoolean", "use_color", "integer"},
        {0x8015, "diffuse", "iBoolean", "use_Kd", "integer"},
        {0x8016, "specularity", "iBoolean", "use_Ks", "integer"},
        {0x8017, "glossiness", "iBoolean", "use_gloss", "integer"},
        {0x8018, "luminosity", "iBoolean", "use_Kl", "integer"},
        {0x8019, "reflection", "iBoolean", "use_Kr", "integer"},
        {0x801a, "transparency", "iBoolean", "use_Kt", "integer"},
        {0x8020, "refraction index", "iBoolean", "use_eta", "integer"},
        {0x8021, "translucency", "iBoolean", "use_Ktl", "integer"},
        {0x801b, "color highlights", "iBoolean", "use_c_spec", "integer"},
        {0x801c, "color filter", "iBoolean", "use_c_tran", "integer"},
        {0x800a, "Color:", "color-env", "color", "color-env"},
        {0x800b, "Diffuse:", "percent-env", "Kd", "percent-env"},
        {0x800c, "Specularity:", "percent-env", "Ks", "percent-env"},
        {0x800d, "Glossiness:", "percent-env", "gloss", "percent-env"},
        {0x800e, "Luminosity:", "percent-env", "Kl", "percent-env"},
        {0x800f, "Reflection:", "percent-env", "Kr", "percent-env"},
        {0x8010, "Transparency:", "percent-env", "Kt", "percent-env"},
        {0x801e, "Refraction index:", "float-env", "eta", "float-env"},
        {0x801f, "Translucency:", "percent-env", "Ktl", "percent-env"},
        {0x8011, "Color Highlights:", "percent-env", "c_spec", "percent-env"},
        {0x8012, "Color Filter:", "percent-env", "c_tran", "percent-env"},
        {0x801d, "bump", "iBoolean", "use_bump", "integer"},
        {0x8013, "Bump:", "percent-env", "bump", "percent-env"},
        {0x8022, "Mask bump", "iBoolean", "mbump_f", "integer"},
        {0x8023, "Mask bump amp:", "percent-env", "mbump_amp", "percent-env"},
        {0x8024, "Low clipping:", "percent-env", "mb_low_clip", "percent-env"},
        {0x8025, "High clipping:", "percent-env", "mb_high_clip", "percent-env"},
    };
    const auto &controls = panel->controls();
    // Must be an ASSERT: the loop below indexes rows by the panel's count and would run past the
    // table if the panel had more controls.
    ASSERT_EQ(controls.size(), sizeof rows / sizeof rows[0]);
    for (std::size_t i = 0; i < controls.size(); ++i) {
        SCOPED_TRACE(rows[i].label);
        EXPECT_EQ(controls[i].id, rows[i].id);
        EXPECT_EQ(controls[i].label, rows[i].label);
        EXPECT_EQ(controls[i].ctrlClass, rows[i].cls);
        EXPECT_EQ(controls[i].key, rows[i].key);
        EXPECT_EQ(controls[i].dataType, rows[i].type);
    }

    const hostsim::XpHints &h = panel->hints();
    using Labels = std::vector<std::pair<unsigned int, std::string>>;
    EXPECT_EQ(h.labels, (Labels{{0, "Orvik's Velmora Shader version " VELMORA_VERSION " Options"},
                                {0x8027, "Mask"},
                                {0x8028, "Surface"},
                                {0x8029, "Affect"}}));
    using Choices = std::vector<std::pair<unsigned int, std::vector<std::string>>>;
    EXPECT_EQ(h.choices, (Choices{{0x8005,
                                   {"Mix", "Add", "Subtract", "Multiply", "Screen", "Overlay",
                                    "Softlight", "Hardlight", "Color dodge", "Color burn",
                                    "Lighten", "Darken", "Difference", "Exclusion"}},
                                  {0x8003,
                                   {"Luminosity", "Diffuse", "Specularity", "Reflection",
                                    "Transparency", "Translucency", "Gradient bump input"}},
                                  {0x8009,
                                   {"None", "Luminosity", "Diffuse", "Specularity", "Reflection",
                                    "Transparency", "Translucency", "Gradient bump input"}}}));
    using Groups = std::vector<std::pair<unsigned int, std::vector<unsigned int>>>;
    // Groups nest by id: groups 2 to 10 list controls, the tab ids list those groups, and group 1
    // joins the compose mode to the tab set. The order within each list sets the display order.
    EXPECT_EQ(h.groups, (Groups{
                            {2, {0x8001, 0x8002, 0x8003, 0x8004}},
                            {3, {0x8007, 0x8008, 0x8006, 0x8009}},
                            {4,
                             {0x8014, 0x8018, 0x8015, 0x8016, 0x8017, 0x8019, 0x801a, 0x8020,
                              0x8021, 0x801b, 0x801c, 0x801d}},
                            {5, {0x800a, 0x800e, 0x800b}},
                            {6, {0x800c, 0x800d, 0x800f}},
                            {7, {0x8010, 0x801e, 0x801f}},
                            {8, {0x8011, 0x8012}},
                            {9, {0x8013}},
                            {10, {0x8022, 0x8023, 0x8024, 0x8025}},
                            {0x8027, {2, 3, 10}},
                            {0x8028, {5, 6, 7, 8, 9}},
                            {0x8029, {4}},
                            {1, {0x8005, 0x8026}},
                        }));
    EXPECT_EQ(h.tabSets, (Groups{{0x8026, {0x8028, 0x8029, 0x8027}}}));

    // Builds an expected enable rule. With a map, the controller's value is an index and the entry
    // says whether the targets open. An empty map means the targets simply follow the controller,
    // open when it is on.
    auto rule = [](unsigned int c, std::vector<int> map, std::vector<unsigned int> t) {
        hostsim::XpEnableRule r;
        r.controller = c;
        // Has to be worked out before the map is moved away on the next line.
        r.hasMap = !map.empty();
        r.map = std::move(map);
        r.targets = std::move(t);
        return r;
    };
    // The map {1, 0} inverts a switch: capture off, value 0, picks 1 and opens the mask, while
    // capture on picks 0 and closes it. A control may be the target of several rules, as 0x8004 is
    // of two.
    const std::vector<hostsim::XpEnableRule> rules = {
        rule(0x8002, {1, 0}, {0x8001}),
        rule(0x8003, {1, 1, 1, 1, 1, 1, 0}, {0x8004}),
        rule(0x8002, {}, {0x8003, 0x8004}),
        rule(0x8014, {}, {0x800a}),
        rule(0x8015, {}, {0x800b}),
        rule(0x8016, {}, {0x800c}),
        rule(0x8017, {}, {0x800d}),
        rule(0x8018, {}, {0x800e}),
        rule(0x8019, {}, {0x800f}),
        rule(0x801a, {}, {0x8010}),
        rule(0x8020, {}, {0x801e}),
        rule(0x8021, {}, {0x801f}),
        rule(0x801b, {}, {0x8011}),
        rule(0x801c, {}, {0x8012}),
        rule(0x801d, {}, {0x8013}),
        rule(0x8002, {1, 0}, {0x8022, 0x8023, 0x8024, 0x8025}),
        rule(0x8022, {}, {0x8023, 0x8024, 0x8025}),
    };
    EXPECT_EQ(h.rules, rules);
}

TEST_F(Panel, IntegerSettingsThroughThePanelChangeTheFlags)
{
    struct Case {
        const char *name;
        // Applied from left to right through the panel. Capture, 0x8002, has to come before the
        // captured channel, 0x8003, which is closed until capture is on.
        std::vector<std::pair<unsigned int, int>> sets;
        unsigned int flags;
    };
    // Transparency is index 4 in the captured list but 5 in the output list, which starts with
    // None. The fourth row leaves index 4 stored but turns capture off, and the flags must then
    // ignore it.
    const Case cases[] = {
        {"new record", {}, kFlagsOpaque},
        {"transparency composed", {{0x801a, 1}}, kFlagsTransparent},
        {"transparency captured", {{0x8002, 1}, {0x8003, 4}}, kFlagsTransparent},
        {"transparency chosen, capture off", {{0x8002, 1}, {0x8003, 4}, {0x8002, 0}}, kFlagsOpaque},
        {"mask sent to transparency", {{0x8009, 5}}, kFlagsTransparent},
        {"refraction index alone", {{0x8020, 1}}, kFlagsOpaque},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own instance, so settings from one row can't affect the flags of the
        // next.
        hostsim::ShaderInstance *fresh = s.create(nullptr);
        ASSERT_NE(fresh, nullptr);
        panel = open(fresh);
        ASSERT_NE(panel, nullptr);
        for (const auto &st : c.sets) set(st.first, st.second);
        EXPECT_EQ(s.driver->flags(*fresh), c.flags);
        s.destroy(fresh);
    }
}

TEST_F(Panel, ListingShowsEveryControlsValueAndState)
{
    set(0x8015, 1);
    // An enveloped, textured parameter shows its value at the panel's time and both marks.
    LWVParmID mask = panel->callGet(0x8001);
    // The keys run from 0.5 at time 0 to 1.0 at time 1. The listing is expected to show 50.0 %,
    // the value at time 0, followed by E for the envelope and T for the texture.
    s.host.params().setKeys(mask, 0, {{0.0, 0.5}, {1.0, 1.0}});
    s.host.params().attachTexture(mask);
    const std::string text = panel->listing();
    auto at = [&](const std::string &what) { return text.find(what); };
    ASSERT_NE(at("Orvik's Velmora Shader version " VELMORA_VERSION " Options"), std::string::npos);
    EXPECT_LT(at("Compose mode:"), at("tab \"Surface\""));
    EXPECT_LT(at("tab \"Surface\""), at("tab \"Affect\""));
    EXPECT_LT(at("tab \"Affect\""), at("tab \"Mask\""));
    // The line of a control ends with its id.
    auto line = [&](const std::string &id) {
        // Searches for the id with a space before it and a newline after it, so only an id at the
        // end of a line counts. An id that isn't found gives an empty string.
        std::size_t end = text.find(" " + id + "\n");
        if (end == std::string::npos) return std::string();
        // On the first line rfind finds no newline and returns npos. Adding 1 wraps that to 0, the
        // start of the text.
        std::size_t begin = text.rfind('\n', end) + 1;
        std::string l = text.substr(begin, end - begin);
        // Drops the padding between the state and the id, so that the state is the last word left.
        return l.erase(l.find_last_not_of(' ') + 1);
    };
    struct Case {
        // The spaces around each value make it match as a whole word, so " on " can't be found
        // inside a longer one. The state keeps a leading space because the check cuts the line at
        // its last space.
        const char *id, *label, *value, *state;
    } cases[] = {
        {"0x800a", "Color:", " 0.780 0.780 0.780 ", " enabled"},
        {"0x800b", "Diffuse:", " 100.0 % ", " enabled"},
        {"0x800d", "Glossiness:", " 40.0 % ", " disabled"},
        {"0x801e", "Refraction index:", " 1.000 ", " disabled"},
        {"0x8003", "Captured channel:", " Luminosity ", " disabled"},
        {"0x8015", "diffuse", " on ", " enabled"},
        {"0x8016", "specularity", " off ", " enabled"},
        {"0x8005", "Compose mode:", " Mix ", " enabled"},
        {"0x8001", "Effect Mask:", " 50.0 % E T ", " enabled"},
    };
    for (const Case &c : cases) {
        std::string l = line(c.id);
        SCOPED_TRACE(l);
        EXPECT_NE(l.find(std::string(c.label) + " "), std::string::npos);
        EXPECT_NE(l.find(c.value), std::string::npos);
        EXPECT_EQ(l.substr(l.rfind(' ')), c.state);
    }
}

#if VELMORA_PNG
namespace {

// Pixels of exactly the colour the panel draws disabled text in.
long greyTextPixels(const std::string &path, unsigned *width)
{
    // Returns -1 for a picture that can't be read or isn't 8-bit. Both callers' checks, above 0
    // and equal to 0, fail on that, so a bad file can't pass as one without grey.
    hostsim::ImagePixels px;
    if (!hostsim::readImage(path, hostsim::kDefaultImageBudget, px, nullptr) ||
        px.kind != hostsim::PixelKind::U8)
        return -1;
    *width = static_cast<unsigned>(px.width);
    long n = 0;
    // Takes three bytes per pixel. Testing i + 2 against the size keeps the reads inside the
    // buffer and also copes with an empty picture.
    for (std::size_t i = 0; i + 2 < px.data.size(); i += 3)
        if (px.data[i] == 150 && px.data[i + 1] == 150 && px.data[i + 2] == 150) ++n;
    return n;
}

}  // namespace

#endif

TEST_F(Panel, PicturesGreyOnlyDisabledControls)
{
#if !VELMORA_PNG
    GTEST_SKIP() << "this build writes no PNG pictures (no libpng for it)";
#else
    const std::string dir = ::testing::TempDir();
    const std::string before = dir + "velmora-panel-surface-new.png";
    const std::string after = dir + "velmora-panel-surface-all.png";
    std::string error;
    ASSERT_TRUE(panel->writePng(kTabSurface, before, &error)) << error;
    // With every toggle on, all twelve Surface controls are enabled, so the second picture must
    // hold no grey text at all.
    for (const AffectCase &c : kAffect) set(c.toggle, 1);
    ASSERT_TRUE(panel->writePng(kTabSurface, after, &error)) << error;
    unsigned w = 0;
    EXPECT_GT(greyTextPixels(before, &w), 0);
    EXPECT_EQ(w, 800u);
    EXPECT_EQ(greyTextPixels(after, &w), 0);
    // Writing into a directory that doesn't exist must fail and pass on the system's own message
    // instead of a general one.
    EXPECT_FALSE(panel->writePng(kTabSurface, dir + "no-such-dir/x.png", &error));
    EXPECT_EQ(error, std::strerror(ENOENT)) << "the system's reason";
    std::remove(before.c_str());
    std::remove(after.c_str());
#endif
}

// Doesn't use the Panel fixture, whose SetUp starts the module with the panel service present and
// requires a panel to open.
TEST(PanelWithheld, ActivationSucceedsWithNoPanelAndNothingMade)
{
    LoadedShader s;
    // Has to come before start(), so that the module never sees the service.
    s.host.withhold("LWXPanel");
    s.start();
    hostsim::ShaderInstance *inst = s.create(s.addSurface());
    ASSERT_NE(inst, nullptr);
    LWInterface ui{};
    ui.inst = inst->handle();
    int junk = 0;
    // Starts as a non-null pointer, so finding null afterwards proves that activation cleared the
    // field and didn't just leave it alone.
    ui.panel = &junk;
    EXPECT_EQ(s.driver->activatePanel(ui, LWINTERFACE_VERSION), AFUNC_OK);
    EXPECT_EQ(ui.panel, nullptr);
    EXPECT_EQ(s.host.xpanel().panelCount(), 0u);
    EXPECT_TRUE(s.host.xpanel().errors().empty());
    // The instance itself still works without a panel and reports the flags of a new record.
    EXPECT_EQ(s.driver->flags(*inst), kFlagsOpaque);
    s.destroy(inst);
}
