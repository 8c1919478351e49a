// The host's panel service behind SettingsPanel: controls by data key, integers through
// the set callback, parameters through the handles the get callback returns.
#include "session.h"

#include <cctype>

#if __has_include("xpanel.h")
#include "xpanel.h"
#define VELMORA_HAVE_XPANEL 1
#endif

namespace preview {

#if defined(VELMORA_HAVE_XPANEL)

namespace {

// Keeps references to the host and its panel, so both must outlive this object. Nothing about the
// controls is cached: each keyed call searches the panel's list again.
class XPanelSettings final : public SettingsPanel {
public:
    XPanelSettings(hostsim::Host &host, hostsim::XPanel &panel) : host_(host), panel_(panel) {}

    Kind kind(const std::string &key) const override
    {
        const hostsim::XpControl *c = find(key);
        if (!c) return Kind::None;
        if (c->dataType == "integer")
            return c->ctrlClass == "iPopChoice" ? Kind::Choice : Kind::Integer;
        // Any data type other than "integer" counts as a parameter here; whether the control
        // really yields one is checked in parameter().
        return Kind::Parameter;
    }

    int position(const std::string &key) const override
    {
        const hostsim::XpControl *c = find(key);
        // The index comes from pointer subtraction, which holds because find() returns an address
        // inside this same list: the third control gives 2, an unknown key -1.
        return c ? static_cast<int>(c - panel_.controls().data()) : -1;
    }

    std::vector<std::string> choices(const std::string &key) const override
    {
        const hostsim::XpControl *c = find(key);
        const std::vector<std::string> *list = c ? panel_.choices(c->id) : nullptr;
        // An unknown key and a control without a choice list both give an empty vector.
        return list ? *list : std::vector<std::string>();
    }

    bool setInteger(const std::string &key, int value, std::string *error) override
    {
        const hostsim::XpControl *c = find(key);
        if (!c) return refuse(error, "no control");
        // The error count is taken before the call so that lastError() can tell a message this
        // call added from an older one.
        std::size_t before = host_.xpanel().errors().size();
        if (panel_.setInteger(c->id, value)) return true;
        return refuse(error, lastError(before));
    }

    LWVParmID parameter(const std::string &key, std::string *error) override
    {
        const hostsim::XpControl *c = find(key);
        if (!c) {
            refuse(error, "no control");
            return nullptr;
        }
        void *handle = panel_.callGet(c->id);
        // The callback returns an untyped pointer, so the host must recognise it as a parameter
        // before the cast below.
        if (!handle || !host_.xpanel().isParameter(handle)) {
            refuse(error, "the get callback gave no parameter");
            return nullptr;
        }
        return static_cast<LWVParmID>(handle);
    }

    bool parameterEdited(const std::string &key, LWVParmID id, std::string *error) override
    {
        const hostsim::XpControl *c = find(key);
        if (!c) return refuse(error, "no control");
        // Only a return of exactly 1 counts as accepted.
        if (panel_.callSet(c->id, id) != 1) return refuse(error, "the set callback refused the edit");
        return true;
    }

    std::string listing() override { return panel_.listing(); }

    bool draw(const std::string &stem, std::vector<std::string> *written, std::string *error) override
    {
        std::vector<unsigned int> tabs = panel_.tabs();
        // A panel without tabs is drawn once, as tab 0, and its file name gets "all" in place of a
        // label.
        if (tabs.empty()) tabs.push_back(0);
        for (unsigned int tab : tabs) {
            std::string name = tab ? panel_.label(tab) : "all";
            // Makes the label fit for a file name: with stem "out/p", a tab "Base Color" becomes
            // "out/p-Base_Color.png". The cast is needed because isalnum is undefined for negative
            // char values.
            for (char &ch : name)
                if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
            std::string path = stem + "-" + name + ".png";
            // The first failure ends the loop; paths of tabs already drawn stay in *written.
            if (!panel_.writePng(tab, path, error)) return false;
            if (written) written->push_back(path);
        }
        return true;
    }

private:
    // The first control with the key wins. The pointer refers into the panel's own list, so use it
    // at once and don't store it.
    const hostsim::XpControl *find(const std::string &key) const
    {
        for (const hostsim::XpControl &c : panel_.controls())
            if (c.key == key) return &c;
        return nullptr;
    }
    std::string lastError(std::size_t before) const
    {
        const auto &errors = host_.xpanel().errors();
        return errors.size() > before ? errors.back() : std::string("refused");
    }
    // Always returns false, so a caller can set the message and fail in one statement; error may
    // be null.
    static bool refuse(std::string *error, const std::string &why)
    {
        if (error) *error = why;
        return false;
    }

    hostsim::Host &host_;
    hostsim::XPanel &panel_;
};

}  // namespace

// Gives null for a null id or one the host has no panel for, so callers must test the result.
std::unique_ptr<SettingsPanel> openSettingsPanel(hostsim::Host &host, LWXPanelID panel)
{
    hostsim::XPanel *p = panel ? host.xpanel().panel(panel) : nullptr;
    if (!p) return nullptr;
    return std::make_unique<XPanelSettings>(host, *p);
}

#else

// The host offers no panel service yet: no settings can be applied.
std::unique_ptr<SettingsPanel> openSettingsPanel(hostsim::Host &, LWXPanelID) { return nullptr; }

#endif

}  // namespace preview
