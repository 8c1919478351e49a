// Everything of the emulated host.
#pragma once

#include "animation.h"
#include "driver.h"
#include "host.h"
#include "module.h"
#include "params.h"
#include "scene.h"
#include "settings.h"
#include "render.h"
#include "textures.h"
#include "xpanel.h"
