// One instance of a shader with no scene around it, as the host makes one when an artist
// adds the shader to a surface: the module loaded, an instance created for a surface and
// its options panel opened. For the tools that show or list the panel.
#pragma once

#include <memory>
#include <string>

#include "driver/driver.h"
#include "host.h"
#include "panel/settings.h"

namespace velmora_tools {

class LoneInstance {
public:
    // Null, with the reason in *error, when the module or its panel cannot be had.
    static std::unique_ptr<LoneInstance> open(const std::string &modulePath,
                                              const std::string &server, std::string *error);
    // Destroys the instance and unloads the module.
    ~LoneInstance();
    LoneInstance(const LoneInstance &) = delete;
    LoneInstance &operator=(const LoneInstance &) = delete;

    hostsim::Host &host() { return host_; }
    hostsim::ShaderDriver &driver() { return *driver_; }
    hostsim::ShaderInstance &instance() { return *instance_; }
    hostsim::PanelSettings &settings() { return *settings_; }

private:
    LoneInstance() = default;
    hostsim::Host host_;
    std::unique_ptr<hostsim::ShaderDriver> driver_;
    hostsim::ShaderInstance *instance_ = nullptr;
    std::unique_ptr<hostsim::PanelSettings> settings_;
};

}  // namespace velmora_tools
