/* Everything of the host's plug-in interface that this project uses. */
#ifndef LWSDK_H
#define LWSDK_H

#include "lwenvel.h"
#include "lwio.h"
#include "lwmodule.h"
#include "lwrender.h"
#include "lwshader.h"
#include "lwtexture.h"
#include "lwtypes.h"
#include "lwvparm.h"
#include "lwxpanel.h"

#endif
