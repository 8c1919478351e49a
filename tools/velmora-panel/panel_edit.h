// One --set KEY=VALUE edit of velmora-panel: the key (or a control's label) looked up in
// the panel's settings, the value read for the setting's kind (a toggle true or false, a
// choice by its entry, a parameter as one number or R,G,B) and applied as an artist
// would through the panel. Apart from the tool so that a fuzz target can call it.
#pragma once

#include <string>

#include "panel/settings.h"

namespace velmora_tools {

// False, with the reason in *error, for an edit the panel cannot take. A value taken
// that lies beyond its control's usual range says so in *warning (when given), else
// leaves it empty.
bool applyPanelEdit(hostsim::PanelSettings &panel, const std::string &edit, std::string *error,
                    std::string *warning = nullptr);

}  // namespace velmora_tools
