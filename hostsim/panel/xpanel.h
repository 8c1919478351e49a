// The emulated host's panel service ("LWXPanel"): keeps the control, data and hint
// declarations a plug-in gives it, interprets them (groups, tabs, choice lists, enable
// rules), reads and edits values through the plug-in's get and set callbacks, and shows
// the panel as a text listing or a picture of each tab.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lwsdk.h"

namespace hostsim {

class Host;
class XPanelService;

// One enable rule as a hint declared it. The map is copied from the plug-in's table,
// one entry for each value the controlling control can take.
struct XpEnableRule {
    unsigned long controller = 0;
    bool hasMap = false;
    std::vector<int> map;
    std::vector<unsigned long> targets;

    bool operator==(const XpEnableRule &o) const
    {
        return controller == o.controller && hasMap == o.hasMap && map == o.map &&
               targets == o.targets;
    }
};

// Everything the hint arrays of one panel declared, each kind in declaration order.
struct XpHints {
    std::vector<std::pair<unsigned long, std::string>> labels;
    std::vector<std::pair<unsigned long, std::vector<std::string>>> choices;
    std::vector<std::pair<unsigned long, std::vector<unsigned long>>> groups;
    std::vector<std::pair<unsigned long, std::vector<unsigned long>>> tabSets;
    std::vector<XpEnableRule> rules;
};

struct XpControl {
    unsigned long id = 0;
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
    unsigned long id = 0;
    std::string label;
    std::vector<XpNode> children;
};

class XPanel {
public:
    XPanel(XPanelService &service, int kind, std::vector<XpControl> controls);

    LWXPanelID id() { return this; }
    int kind() const { return kind_; }
    const std::vector<XpControl> &controls() const { return controls_; }
    const XpControl *control(unsigned long id) const;
    const XpHints &hints() const { return hints_; }
    bool described() const { return get_ != nullptr; }
    void *instance() const { return inst_; }
    void *data(unsigned long id) const;

    // The panel title (label of id 0), or empty.
    std::string title() const;
    // A hinted label wins over the control table's label.
    std::string label(unsigned long id) const;
    const std::vector<std::string> *choices(unsigned long id) const;
    bool isGroup(unsigned long id) const;
    bool isTabSet(unsigned long id) const;

    // Reads a control's value through the get callback (and, for a parameter control,
    // the parameter service). False, with an error reported, when it cannot be read.
    bool read(unsigned long id, XpValue &out);
    // What an artist can do: set an integer control to one of the values it offers,
    // or type a parameter control's value. Refused, with an error, when the control
    // is disabled, the value is not offered, or the set callback refuses.
    bool setInteger(unsigned long id, int value);
    bool setParameter(unsigned long id, const double value[3]);
    // The plug-in's callbacks called as they are, for checking their contracts.
    void *callGet(unsigned long id);
    int callSet(unsigned long id, void *value);

    // Enabled unless an enable rule over the control (or over a group holding it) says
    // otherwise; a control under several rules needs all of them.
    bool enabled(unsigned long id);
    // The value as the panel shows it ("on", "Mix", "78.0 %", ...).
    std::string valueText(unsigned long id);

    XpNode layout() const;
    // Tabs of the first tab set, in tab order.
    std::vector<unsigned long> tabs() const;
    // Every control under a group or tab, in display order.
    std::vector<unsigned long> controlsUnder(unsigned long id) const;

    std::string listing();
    // Draws the panel with the given tab selected (0: no tab set) into a PNG file.
    bool writePng(unsigned long tab, const std::string &path, std::string *error);

    // Service operations.
    void hint(unsigned long id, LWXPanelHint *hints);
    void describe(LWXPanelDataDesc *data, LWXPanelGetFunc *get, LWXPanelSetFunc *set);
    void viewInst(void *inst) { inst_ = inst; }
    void setData(unsigned long id, void *data);
    int refreshes = 0;
    int posts = 0;

private:
    friend class HintReader;
    void error(const std::string &text);
    // Whether what one hint array declared fits the panel's controls and earlier hints.
    bool fits(const XpHints &add);
    bool known(unsigned long id) const;
    std::vector<unsigned long> members(unsigned long id) const;
    bool controlBelow(unsigned long group, unsigned long id) const;
    XpNode node(unsigned long id, int depth) const;
    bool integerData(const XpControl &c) const;

    XPanelService &service_;
    int kind_;
    std::vector<XpControl> controls_;
    XpHints hints_;
    LWXPanelGetFunc *get_ = nullptr;
    LWXPanelSetFunc *set_ = nullptr;
    void *inst_ = nullptr;
    std::map<unsigned long, void *> data_;
};

class XPanelService {
public:
    // Offers the service table to the host under "LWXPanel".
    explicit XPanelService(Host &host);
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
    static void opHint(LWXPanelID panel, unsigned long id, LWXPanelHint *hints);
    static void *opGetData(LWXPanelID panel, unsigned long id);
    static void opSetData(LWXPanelID panel, unsigned long id, void *data);
    static void *opFormGet(LWXPanelID panel, unsigned long cid);
    static void opFormSet(LWXPanelID panel, unsigned long cid, void *value);
    static void opViewInst(LWXPanelID panel, void *inst);
    static void opViewRefresh(LWXPanelID panel);
    static int opPost(LWXPanelID panel);
    static int opOpen(LWXPanelID panel);
    static XPanel *live(LWXPanelID panel, const char *op);

    Host &host_;
    LWXPanelFuncs table_;
    std::vector<std::unique_ptr<XPanel>> panels_;
    std::vector<std::string> errors_;
    XPanelService *previous_;
};

}  // namespace hostsim
