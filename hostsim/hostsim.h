// Everything of the emulated host, room by room.
#pragma once

// The host, which builds the rooms below and owns them.
#include "host.h"
// driver/: the module loader, the service registry, the driver of a shader's life.
#include "driver/driver.h"
#include "driver/module.h"
// services/: the tables the module calls.
#include "services/services.h"
// model/: what the services work on.
#include "model/animation.h"
#include "model/params.h"
#include "model/scene.h"
#include "model/textures.h"
// render/: the renderer and its single-sample sampler.
#include "render/render.h"
// panel/: the panel service and the host's view of a panel by data key.
#include "panel/settings.h"
#include "panel/xpanel.h"
