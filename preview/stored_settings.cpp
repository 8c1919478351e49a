/*
 * Saves a shader instance's settings to a file and loads them back, using the host's save and load
 * states as the go-between in text or binary form.
 */
#include "stored_settings.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace preview {

hostsim::IoForm storedForm(const std::string &data)
{
    // The first byte decides: a zero byte means binary, and anything else, an empty file included,
    // is read as text.
    return !data.empty() && data[0] == '\0' ? hostsim::IoForm::Binary : hostsim::IoForm::Text;
}

bool saveStoredSettings(hostsim::ShaderDriver &driver, hostsim::ShaderInstance &inst,
                        const std::string &path, hostsim::IoForm form, std::string *error)
{
    hostsim::SaveState state(form);
    if (!driver.save(inst, state.table(), error)) return false;
    if (!state.errors().empty()) {
        *error = "the settings cannot be written as the host writes them: " + state.errors().front();
        return false;
    }
    std::ofstream out(path, std::ios::binary);
    out << state.data();
    out.close();
    // Tested after close(), because buffered data may reach the disk only then and a full disk
    // would otherwise go unnoticed.
    if (!out) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

bool loadStoredSettings(hostsim::ShaderDriver &driver, hostsim::ShaderInstance &inst,
                        const std::string &path, std::string *error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read stored settings \"" + path + "\"";
        return false;
    }
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    hostsim::LoadState state(storedForm(data), data);
    return driver.load(inst, state.table(), error);
}

}  // namespace preview
