// The emulated host's panel service ("LWXPanel"): keeps the control, data and hint
// declarations a plug-in gives it, interprets them (groups, tabs, choice lists, enable
// rules), reads and edits values through the plug-in's get and set callbacks, and shows
// the panel as a text listing or a picture of each tab.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lwsdk.h"

namespace hostsim {

class Params;
class XPanelService;

// One enable rule as a hint declared it. The map is copied from the plug-in's table,
// one entry for each value the controlling control can take.
struct XpEnableRule {
    unsigned int controller = 0;
    bool hasMap = false;
    std::vector<int> map;
    std::vector<unsigned int> targets;

    bool operator==(const XpEnableRule &o) const
    {
        return controller == o.controller && hasMap == o.hasMap && map == o.map &&
               targets == o.targets;
    }
};

// Everything the hint arrays of one panel declared, each kind in declaration order.
struct XpHints {
    std::vector<std::pair<unsigned int, std::string>> labels;
    std::vector<std::pair<unsigned int, std::vector<std::string>>> choices;
    std::vector<std::pair<unsigned int, std::vector<unsigned int>>> groups;
    std::vector<std::pair<unsigned int, std::vector<unsigned int>>> tabSets;
    std::vector<XpEnableRule> rules;
};

struct XpControl {
    unsigned int id = 0;
    std::string label;
    std::string ctrlClass;
    // From the data table; empty until describe names the control.
    std::string key;
    std::string dataType;
};

// A control's current value as the host reads it through the get callback.
struct XpValue {
    bool isInteger = false;
    int integer = 0;
    double v[3] = {0.0, 0.0, 0.0};
    int components = 0;
    int state = 0;  // LWVPSF_ bits of a parameter
    LWVParmID parm = nullptr;
};

// The panel as laid out: the root holds the title and the top-level elements.
struct XpNode {
    enum Kind { Root, Control, Group, TabSet, Tab };
    Kind kind = Root;
    unsigned int id = 0;
    std::string label;
    std::vector<XpNode> children;
};

class XPanel {
public:
    XPanel(XPanelService &service, int kind, std::vector<XpControl> controls);

    LWXPanelID id() { return this; }
    int kind() const { return kind_; }
    const std::vector<XpControl> &controls() const { return controls_; }
    const XpControl *control(unsigned int id) const;
    const XpHints &hints() const { return hints_; }
    bool described() const { return get_ != nullptr; }
    void *instance() const { return inst_; }
    void *data(unsigned int id) const;

    // The panel title (label of id 0), or empty.
    std::string title() const;
    // A hinted label wins over the control table's label.
    std::string label(unsigned int id) const;
    const std::vector<std::string> *choices(unsigned int id) const;
    bool isGroup(unsigned int id) const;
    bool isTabSet(unsigned int id) const;

    // Reads a control's value through the get callback (and, for a parameter control,
    // the parameter service). False, with an error reported, when it cannot be read.
    bool read(unsigned int id, XpValue &out);
    // What an artist can do: set an integer control to one of the values it offers,
    // or type a parameter control's value. Refused, with an error, when the control
    // is disabled, the value is not offered, or the set callback refuses.
    bool setInteger(unsigned int id, int value);
    bool setParameter(unsigned int id, const double value[3]);
    // The plug-in's callbacks called as they are, for checking their contracts.
    void *callGet(unsigned int id);
    int callSet(unsigned int id, void *value);

    // Enabled unless an enable rule over the control (or over a group holding it) says
    // otherwise; a control under several rules needs all of them.
    bool enabled(unsigned int id);
    // The value as the panel shows it ("on", "Mix", "78.0 %", ...).
    std::string valueText(unsigned int id);

    XpNode layout() const;
    // Tabs of the first tab set, in tab order.
    std::vector<unsigned int> tabs() const;
    // Every control under a group or tab, in display order.
    std::vector<unsigned int> controlsUnder(unsigned int id) const;

    std::string listing();
    // Draws the panel with the given tab selected (0: no tab set) into a PNG file at
    // path, as it is: the caller decides how the file is put in place. False with the
    // reason alone in *error.
    bool writePng(unsigned int tab, const std::string &path, std::string *error);

    // Service operations.
    void hint(unsigned int id, LWXPanelHint *hints);
    void describe(LWXPanelDataDesc *data, LWXPanelGetFunc *get, LWXPanelSetFunc *set);
    void viewInst(void *inst) { inst_ = inst; }
    void setData(unsigned int id, void *data);
    int refreshes = 0;
    int posts = 0;

private:
    friend class HintReader;
    void error(const std::string &text);
    // Whether what one hint array declared fits the panel's controls and earlier hints.
    bool fits(const XpHints &add);
    bool known(unsigned int id) const;
    std::vector<unsigned int> members(unsigned int id) const;
    bool controlBelow(unsigned int group, unsigned int id) const;
    XpNode node(unsigned int id, int depth) const;
    bool integerData(const XpControl &c) const;

    XPanelService &service_;
    int kind_;
    std::vector<XpControl> controls_;
    XpHints hints_;
    LWXPanelGetFunc *get_ = nullptr;
    LWXPanelSetFunc *set_ = nullptr;
    void *inst_ = nullptr;
    std::map<unsigned int, void *> data_;
};

class XPanelService {
public:
    // Offers the service table to the host under "LWXPanel".
    explicit XPanelService(Params &params);
    ~XPanelService();
    XPanelService(const XPanelService &) = delete;
    XPanelService &operator=(const XPanelService &) = delete;

    LWXPanelFuncs *table() { return &table_; }
    // The live panel behind a handle, or null.
    XPanel *panel(LWXPanelID id) const;
    // The panel made last and still alive, or null.
    XPanel *lastPanel() const;
    std::size_t panelCount() const { return panels_.size(); }

    // Everything the service refused, in order, each a readable sentence.
    const std::vector<std::string> &errors() const { return errors_; }
    void clearErrors() { errors_.clear(); }
    void report(const std::string &text) { errors_.push_back(text); }

    // The parameter service, asked of the host's own global function.
    LWVParmFuncs *parameters() const;
    // Whether a handle is a live parameter of this host.
    bool isParameter(const void *handle) const;
    // Time at which parameter controls show their values.
    double time = 0.0;

    static XPanelService *active();

private:
    static LWXPanelID opCreate(int type, LWXPanelControl *controls);
    static void opDestroy(LWXPanelID panel);
    static void opDescribe(LWXPanelID panel, LWXPanelDataDesc *data, LWXPanelGetFunc *get,
                           LWXPanelSetFunc *set);
    static void opHint(LWXPanelID panel, unsigned int id, LWXPanelHint *hints);
    static void *opGetData(LWXPanelID panel, unsigned int id);
    static void opSetData(LWXPanelID panel, unsigned int id, void *data);
    static void *opFormGet(LWXPanelID panel, unsigned int cid);
    static void opFormSet(LWXPanelID panel, unsigned int cid, void *value);
    static void opViewInst(LWXPanelID panel, void *inst);
    static void opViewRefresh(LWXPanelID panel);
    static int opPost(LWXPanelID panel);
    static int opOpen(LWXPanelID panel);
    static XPanel *live(LWXPanelID panel, const char *op);

    Params &params_;
    LWXPanelFuncs table_;
    std::vector<std::unique_ptr<XPanel>> panels_;
    std::unordered_map<const void *, XPanel *> panelIds_;  // the same, found at once by id
    std::vector<std::string> errors_;
    XPanelService *previous_;
};

}  // namespace hostsim
