// The shader's settings as the tools name them to an artist: by key or by label, with
// a suggestion for a slip, and listed as one table.
#pragma once

#include <string>

#include "panel/settings.h"

namespace velmora_tools {

// The key a scene or command line means: a data key as it is, or a control's label
// (any case, with or without its closing colon); empty for neither.
std::string settingKey(const hostsim::PanelSettings &panel, const std::string &given);

// "unknown setting "x" (did you mean "y"?); the panel's settings: a, b, ...".
std::string unknownSetting(const hostsim::PanelSettings &panel, const std::string &given);

// Every setting as an artist looks it up, in the scene file's words: key, label, tab,
// kind, default (the value the panel shows now) and what it takes; a Markdown table,
// one row a setting. What --list-settings prints. The value column is headed
// `valueHeading` (an instance's current values: "value").
std::string settingsTable(const hostsim::PanelSettings &panel,
                          const std::string &valueHeading = "default");

// A value beyond the range the key's control shows (a percent from 0 to 100 %, a
// color's components from 0 to 1): the host takes a typed value as it is, so this
// only says so, as "3000 % is beyond the Luminosity control's 0 to 100 %". Empty for a
// value within it, or a control without such a range (a plain number).
std::string outsideUsualRange(const hostsim::PanelSettings &panel, const std::string &key,
                              const double *value, int components);

}  // namespace velmora_tools
