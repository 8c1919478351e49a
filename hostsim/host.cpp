/*
 * Creates the rooms each after those it refers to, then registers the service tables that reach
 * them. Animation comes first because the scene, textures and parameters all take a reference to
 * it.
 */
#include "host.h"

#include "model/animation.h"
#include "model/params.h"
#include "model/scene.h"
#include "model/textures.h"
#include "panel/xpanel.h"
#include "services/services.h"

namespace hostsim {

Host::Host()
{
    animation_ = std::make_unique<Animation>();
    scene_ = std::make_unique<Scene>(*animation_);
    textures_ = std::make_unique<Textures>(*animation_, *scene_);
    params_ = std::make_unique<Params>(*animation_, *textures_);
    model_ = std::make_unique<Model>(Model{*animation_, *textures_, *params_, *scene_});
    xpanel_ = std::make_unique<XPanelService>(*params_);
    services::provideAll(registry_, *model_);
    registry_.provide(LWXPANELFUNCS_GLOBAL, xpanel_->table());
}

Host::~Host()
{
    // Written out because the members' own order would destroy scene_ before textures_, which was
    // built with a reference to it. This is the construction order reversed, so each room goes
    // before those it refers to.
    xpanel_.reset();
    params_.reset();
    textures_.reset();
    scene_.reset();
    animation_.reset();
    services::stopServing();
}

LiveCounts liveCounts(Host &host)
{
    LiveCounts counts;
    counts.params = host.params().liveCount();
    counts.groups = host.animation().liveGroups();
    counts.envelopes = host.animation().liveEnvelopes();
    counts.textures = host.textures().liveTextures();
    counts.contexts = host.textures().liveContexts();
    counts.meshHandles = host.scene().liveMeshHandles();
    return counts;
}

}  // namespace hostsim
