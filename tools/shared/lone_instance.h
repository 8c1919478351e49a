// One instance of a shader with no scene around it, as the host makes one when an artist
// adds the shader to a surface: the module loaded, an instance created for a surface and
// its options panel opened. For tools that show or list the panel.
#pragma once

#include <memory>
#include <string>

#include "driver/driver.h"
#include "host.h"
#include "panel/settings.h"

namespace hostsim {

class LoneInstance {
public:
    // Null, with the reason in *error, when the module or its panel cannot be had.
    static std::unique_ptr<LoneInstance> open(const std::string &modulePath, const std::string &server,
                                              std::string *error);
    // Destroys the instance and unloads the module.
    ~LoneInstance();
    LoneInstance(const LoneInstance &) = delete;
    LoneInstance &operator=(const LoneInstance &) = delete;

    Host &host() { return host_; }
    ShaderDriver &driver() { return *driver_; }
    ShaderInstance &instance() { return *instance_; }
    PanelSettings &settings() { return *settings_; }

private:
    LoneInstance() = default;
    Host host_;
    std::unique_ptr<ShaderDriver> driver_;
    ShaderInstance *instance_ = nullptr;
    std::unique_ptr<PanelSettings> settings_;
};

}  // namespace hostsim
