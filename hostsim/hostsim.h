// Everything of the emulated host, room by room.
#pragma once

// driver/: the module loader, the service registry, the driver of a shader's life.
#include "driver.h"
#include "host.h"
#include "lone_instance.h"
#include "module.h"
// services/: the tables the module calls.
#include "services.h"
// model/: what the services work on.
#include "animation.h"
#include "params.h"
#include "scene.h"
#include "textures.h"
// render/: the renderer and its single-sample sampler.
#include "render.h"
// panel/: the panel service and the host's view of a panel by data key.
#include "settings.h"
#include "xpanel.h"
