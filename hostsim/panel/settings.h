// The host's view of one instance's options panel by its data keys: what the host's
// own editors (a scene file's settings, a test) use to set and read a shader's
// settings as an artist would, through the panel's callbacks and the parameter service.
// How the tools name settings to an artist is theirs (tools/shared/settings_table.h).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lwsdk.h"

namespace hostsim {

class XPanel;
class XPanelService;

class PanelSettings {
public:
    enum class Kind { None, Integer, Choice, Parameter };

    // The panel behind a handle a panel activation gave; null when there is none.
    static std::unique_ptr<PanelSettings> open(XPanelService &service, LWXPanelID panel);

    Kind kind(const std::string &key) const;
    // Every control's data key, in the panel's control order.
    std::vector<std::string> keys() const;
    // The id of the control that carries the key; 0 for none.
    unsigned int controlId(const std::string &key) const;
    // The control's place in the panel's control table; -1 for no control.
    int position(const std::string &key) const;
    // The entries a choice control offers, in index order.
    std::vector<std::string> choices(const std::string &key) const;
    // Stores an integer through the panel's set callback, as the artist's control does.
    bool setInteger(const std::string &key, int value, std::string *error = nullptr);
    // The index of a choice control's entry by its text, in any case; -1 for none.
    int entry(const std::string &key, const std::string &text) const;
    // Picks a choice control's entry by its text, in any case.
    bool choose(const std::string &key, const std::string &entry, std::string *error = nullptr);
    // The integer the panel's get callback reads; false when it cannot be read.
    bool integer(const std::string &key, int *value) const;
    // The parameter handle that the panel's get callback returns for a parameter control.
    LWVParmID parameter(const std::string &key, std::string *error = nullptr) const;
    // Types a value into a parameter through the parameter service (one number for all
    // components, or three).
    bool setValue(const std::string &key, double value, std::string *error = nullptr);
    bool setValue(const std::string &key, double r, double g, double b,
                  std::string *error = nullptr);
    // Tells the plug-in, through the set callback, that a parameter was edited.
    bool parameterEdited(const std::string &key, LWVParmID id, std::string *error = nullptr);
    // A person's view of the panel: a text listing, and a picture of each tab, each
    // put in place by place(path, write, error), which has write() fill the file at a
    // path of its choosing (the tools write whole files under a temporary name).
    using PlaceFile = std::function<bool(
        const std::string &path,
        const std::function<bool(const std::string &at, std::string *error)> &write,
        std::string *error)>;
    std::string listing() const;
    bool draw(const std::string &pathStem, const PlaceFile &place,
              std::vector<std::string> *written, std::string *error);

    XPanel &panel() const { return panel_; }

private:
    PanelSettings(XPanelService &service, XPanel &panel) : service_(service), panel_(panel) {}
    std::string lastError(std::size_t before) const;

    XPanelService &service_;
    XPanel &panel_;
};

}  // namespace hostsim
