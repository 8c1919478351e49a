// One setting applied as an artist applies it through the options panel, named by its
// key or its control's label (in any case): what the preview does for a scene's shader
// block, the panel tool for --set, and the gallery for each tile. One set of messages
// for every tool.
#pragma once

#include <functional>
#include <string>

#include "panel/settings.h"

namespace velmora_tools {

// What a scene or a command line gives for one setting, before the panel says which
// kind the setting is.
struct GivenSetting {
    enum Kind { Toggle, Choice, Value } kind = Value;
    bool toggle = false;
    std::string choice;  // an entry of the list, in any case
    // A value: 1 number (for every component) or 3 in `value`; 0 where only what
    // `more` sets is given (keys, a texture).
    int components = 0;
    double value[3] = {0, 0, 0};
    std::string text;  // the value as written, for a refusal; may be empty
};

// After a value's number is typed in and before the panel hears of the edit: sets what
// else the setting carries on its parameter; false with the reason in *error.
using MoreOnParameter = std::function<bool(LWVParmID parameter, std::string *error)>;

// Applies `given` to the setting `keyOrLabel`: a toggle on or off, a choice by its entry,
// a value typed into its parameter (then `more`), each through the panel's callbacks.
// False, with the reason in *error, for a setting the panel does not have or cannot
// take as given. A value taken that lies beyond its control's usual range says so in
// *warning (when given), else leaves it empty.
bool applySetting(hostsim::PanelSettings &panel, const std::string &keyOrLabel,
                  const GivenSetting &given, std::string *error, std::string *warning = nullptr,
                  const MoreOnParameter &more = {});

}  // namespace velmora_tools
