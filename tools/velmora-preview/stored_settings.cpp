/*
 * Carries one shader instance's settings between its driver and a file through an in-memory state.
 * Saving lets the driver fill a SaveState, whose bytes are then written out; loading reads the
 * bytes, tells their form from the first one and hands the driver a LoadState over them.
 */
#include "stored_settings.h"

#include <filesystem>

#include "bounded_file.h"
#include "whole_file.h"

namespace preview {

namespace {
constexpr std::size_t kStoredSettingsBytes = std::size_t(16) << 20;

// The files stored settings name are named relative to the settings' own folder.
std::string folderOf(const std::string &path)
{
    return std::filesystem::path(path).parent_path().string();
}
}  // namespace

hostsim::IoForm storedForm(const std::string &data)
{
    // Text never opens with a zero byte, so one byte decides; empty data counts as text.
    return !data.empty() && data[0] == '\0' ? hostsim::IoForm::Binary : hostsim::IoForm::Text;
}

bool saveStoredSettings(hostsim::ShaderDriver &driver, hostsim::ShaderInstance &inst,
                        const std::string &path, hostsim::IoForm form, std::string *error)
{
    hostsim::SaveState state(form, folderOf(path));
    if (!driver.save(inst, state.table(), error)) return false;
    // The driver can report success while the state has gathered errors, so both are checked
    // before the file at path is written.
    if (!state.errors().empty()) {
        if (error)
            *error =
                "the settings cannot be written as the host writes them: " + state.errors().front();
        return false;
    }
    return velmora_tools::writeWholeBytes(path, state.data(), error);
}

// The error pointer must not be null here, since a failed read writes through it unchecked.
bool loadStoredSettings(hostsim::ShaderDriver &driver, hostsim::ShaderInstance &inst,
                        const std::string &path, std::string *error, StoredLoad *seen)
{
    // Stored settings are kilobytes; a device or an endless file is refused, not read.
    std::string data;
    try {
        data = readBoundedFile(path, kStoredSettingsBytes, "stored settings");
    } catch (const SceneError &e) {
        *error = e.what();
        return false;
    }
    hostsim::LoadState state(storedForm(data), data, folderOf(path));
    bool loaded = driver.load(inst, state.table(), error);
    // Filled even when the driver's load fails, but left untouched when the file could not be
    // read.
    if (seen) {
        seen->tally = state.tally();
        seen->notes = state.notes();
    }
    return loaded;
}

}  // namespace preview
