// The panel service ("LWXPanel"): its table, the panels it made and what it refused.
#include "panel/xpanel.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "model/params.h"
#include "panel/panel_internal.h"
#include "services/services.h"

namespace hostsim {

using namespace panel_detail;

namespace {

XPanelService *g_active = nullptr;

}  // namespace

XPanelService::XPanelService(Params &params) : params_(params), table_(), previous_(g_active)
{
    table_.version = 1;
    table_.drawf = nullptr;  // no drawing functions are offered to plug-ins
    table_.destroy = opDestroy;
    table_.create = opCreate;
    table_.describe = opDescribe;
    table_.hint = opHint;
    table_.getData = opGetData;
    table_.setData = opSetData;
    table_.formGet = opFormGet;
    table_.formSet = opFormSet;
    table_.viewInst = opViewInst;
    table_.viewRefresh = opViewRefresh;
    table_.post = opPost;
    table_.open = opOpen;
    g_active = this;
}

XPanelService::~XPanelService()
{
    if (g_active == this) g_active = previous_;
}

XPanelService *XPanelService::active() { return g_active; }

XPanel *XPanelService::panel(LWXPanelID id) const
{
    auto found = panelIds_.find(id);
    return found == panelIds_.end() ? nullptr : found->second;
}

XPanel *XPanelService::lastPanel() const
{
    return panels_.empty() ? nullptr : panels_.back().get();
}

LWVParmFuncs *XPanelService::parameters() const { return services::parameters(); }

bool XPanelService::isParameter(const void *handle) const { return params_.isParam(handle); }

XPanel *XPanelService::live(LWXPanelID panel, const char *op)
{
    XPanelService *s = g_active;
    if (!s) return nullptr;
    XPanel *p = s->panel(panel);
    if (!p) s->report(std::string(op) + ": not a panel of this host");
    return p;
}

// Called by a plug-in to make a panel; interface thread.
LWXPanelID XPanelService::opCreate(int type, LWXPanelControl *controls)
{
    XPanelService *s = g_active;
    if (!s) return nullptr;
    if (type != LWXP_VIEW) {
        s->report("create: panel kind " + std::to_string(type) +
                  " is not supported (view kind 1 only)");
        return nullptr;
    }
    if (!controls) {
        s->report("create: no control table");
        return nullptr;
    }
    std::vector<XpControl> list;
    std::set<unsigned int> ids;
    for (std::size_t i = 0;; ++i) {
        if (i == kMaxControls) {
            s->report("create: control table has no end row within " +
                      std::to_string(kMaxControls) + " rows");
            return nullptr;
        }
        const LWXPanelControl &c = controls[i];
        if (c.cid == 0) break;
        if (!c.label || !c.ctrlclass) {
            s->report("create: control " + hex(c.cid) + " has no label or class");
            return nullptr;
        }
        if (!knownClass(c.ctrlclass)) {
            s->report("create: control " + hex(c.cid) + " has unknown class \"" + c.ctrlclass +
                      "\"");
            return nullptr;
        }
        if (!ids.insert(c.cid).second) {
            s->report("create: control id " + hex(c.cid) + " appears twice");
            return nullptr;
        }
        XpControl x;
        x.id = c.cid;
        x.label = c.label;
        x.ctrlClass = c.ctrlclass;
        list.push_back(std::move(x));
    }
    s->panels_.push_back(std::make_unique<XPanel>(*s, type, std::move(list)));
    s->panelIds_.emplace(s->panels_.back()->id(), s->panels_.back().get());
    return s->panels_.back()->id();
}

// Called by a plug-in (or the host) to end a panel; interface thread.
void XPanelService::opDestroy(LWXPanelID panel)
{
    XPanelService *s = g_active;
    if (!live(panel, "destroy")) return;
    for (auto it = s->panels_.begin(); it != s->panels_.end(); ++it)
        if (it->get() == panel) {
            s->panelIds_.erase(panel);
            s->panels_.erase(it);
            return;
        }
}

// Called by a plug-in to bind the panel's controls to data; interface thread.
void XPanelService::opDescribe(LWXPanelID panel, LWXPanelDataDesc *data, LWXPanelGetFunc *get,
                               LWXPanelSetFunc *set)
{
    if (XPanel *p = live(panel, "describe")) p->describe(data, get, set);
}

// Called by a plug-in to declare the panel's layout and behaviour; interface thread.
void XPanelService::opHint(LWXPanelID panel, unsigned int id, LWXPanelHint *hints)
{
    if (XPanel *p = live(panel, "hint")) p->hint(id, hints);
}

// Called by a plug-in to read back data it set; interface thread.
void *XPanelService::opGetData(LWXPanelID panel, unsigned int id)
{
    XPanel *p = live(panel, "getData");
    return p ? p->data(id) : nullptr;
}

// Called by a plug-in to attach data to the panel or a control; interface thread.
void XPanelService::opSetData(LWXPanelID panel, unsigned int id, void *data)
{
    if (XPanel *p = live(panel, "setData")) p->setData(id, data);
}

// Form panels are not made by this host, so their value operations have no panel.
void *XPanelService::opFormGet(LWXPanelID panel, unsigned int)
{
    if (live(panel, "formGet")) g_active->report("formGet: the panel is a view panel");
    return nullptr;
}

void XPanelService::opFormSet(LWXPanelID panel, unsigned int, void *)
{
    if (live(panel, "formSet")) g_active->report("formSet: the panel is a view panel");
}

// Called by a plug-in to name the instance the callbacks edit; interface thread.
void XPanelService::opViewInst(LWXPanelID panel, void *inst)
{
    if (XPanel *p = live(panel, "viewInst")) p->viewInst(inst);
}

// Called by a plug-in after it changed the instance behind the panel's back.
void XPanelService::opViewRefresh(LWXPanelID panel)
{
    if (XPanel *p = live(panel, "viewRefresh")) ++p->refreshes;
}

// No person sits at this host: posting or opening a panel shows it to nobody and
// returns as if the artist had closed it with OK.
int XPanelService::opPost(LWXPanelID panel)
{
    XPanel *p = live(panel, "post");
    if (!p) return 0;
    ++p->posts;
    return 1;
}

int XPanelService::opOpen(LWXPanelID panel) { return opPost(panel); }

}  // namespace hostsim
