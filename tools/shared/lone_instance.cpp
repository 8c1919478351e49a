/*
 * Builds a host with one ball object and surface, loads the module, creates the instance and reads
 * its panel, each step needing the one before. A failed step returns null, and the destructor
 * undoes what was done.
 */
#include "lone_instance.h"

#include "model/scene.h"

namespace velmora_tools {

std::unique_ptr<LoneInstance> LoneInstance::open(const std::string &modulePath,
                                                 const std::string &server, std::string *error)
{
    std::unique_ptr<LoneInstance> lone(new LoneInstance());
    lone->driver_ = hostsim::ShaderDriver::load(modulePath, server, error);
    if (!lone->driver_) return nullptr;
    lone->host_.scene().addObject("Ball", "Ball.lwo");
    LWSurfaceID surface = lone->host_.scene().addSurface("Ball.lwo", "Skin");
    lone->instance_ = lone->driver_->create(surface, "Skin", error);
    if (!lone->instance_) return nullptr;
    if (!lone->driver_->hasPanelServer()) {
        if (error) *error = "the module has no options panel for \"" + server + "\"";
        return nullptr;
    }
    LWXPanelID panel = lone->driver_->openPanel(*lone->instance_, error);
    lone->settings_ = hostsim::PanelSettings::open(lone->host_.xpanel(), panel);
    if (!lone->settings_) {
        // With no panel id, the text openPanel left in *error stays; this message is only for an
        // id that yields no settings.
        if (error && panel) *error = "the interface server built no panel";
        return nullptr;
    }
    return lone;
}

LoneInstance::~LoneInstance()
{
    // Null when loading failed. This runs before the members go, so settings_ still exists during
    // the unload, and host_ goes last.
    if (driver_) driver_->unload();
}

}  // namespace velmora_tools
