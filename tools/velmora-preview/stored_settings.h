// A shader instance's settings kept in a file of their own: written as the module
// saves the instance into the host's files, in either of the host's forms, and read
// back through the module's own load. The files they name (images) are named relative
// to the settings' own folder.
#pragma once

#include <string>
#include <vector>

#include "hostsim.h"
#include "io/block_io.h"

namespace preview {

// The form a stored file is in: the binary form opens with the version's four bytes,
// the text form with the version as text.
hostsim::IoForm storedForm(const std::string &data);

// Each returns false with a message in *error when the file cannot be read or written,
// or the host could not write what the module gave it.
bool saveStoredSettings(hostsim::ShaderDriver &driver, hostsim::ShaderInstance &inst,
                        const std::string &path, hostsim::IoForm form, std::string *error);
// What the host saw of a load: its tally, and what it met serving it (an image that
// cannot be read).
struct StoredLoad {
    hostsim::LoadTally tally;
    std::vector<std::string> notes;
};
bool loadStoredSettings(hostsim::ShaderDriver &driver, hostsim::ShaderInstance &inst,
                        const std::string &path, std::string *error, StoredLoad *seen = nullptr);

}  // namespace preview
