/* Animated, texturable parameters ("LWVParmFuncs 2"). */
#ifndef LWSDK_VPARM_H
#define LWSDK_VPARM_H

#include "lwio.h"
#include "lwtexture.h"
#include "lwtypes.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LWVPARMFUNCS_GLOBAL "LWVParmFuncs 2"

/* Value kinds: the low nibble counts the components beyond one (color has three). */
#define LWVP_FLOAT 0x10
#define LWVP_PERCENT 0x20
#define LWVP_DIST 0x30
#define LWVP_ANGLE 0x40
#define LWVP_COLOR 0x51

/* State bits. */
#define LWVPSF_ENV (1 << 0)
#define LWVPSF_TEX (1 << 1)

typedef struct st_LWVParmFuncs {
    LWVParmID (*create)(int envType, int texType);
    void (*destroy)(LWVParmID parm);
    void (*setup)(LWVParmID parm, const char *channelName, LWChanGroupID group,
                  LWTxtrContextID gc, LWTxtrEventFunc *eventFunc, const char *pluginName,
                  void *userData);
    LWError (*copy)(LWVParmID to, LWVParmID from);
    LWError (*load)(LWVParmID parm, const LWLoadState *state);
    LWError (*save)(LWVParmID parm, const LWSaveState *state);
    double (*getVal)(LWVParmID parm, LWTime time, LWMicropol *mp, double *result);
    int (*setVal)(LWVParmID parm, double *value);
    int (*getState)(LWVParmID parm);
    void (*setState)(LWVParmID parm, int state);
    void (*editEnv)(LWVParmID parm);
    void (*setEnv)(LWVParmID parm, LWEnvelopeID env[3]);
    int (*getEnv)(LWVParmID parm, LWEnvelopeID env[3]);
    void (*editTex)(LWVParmID parm);
    LWTextureID (*getTex)(LWVParmID parm);
    void (*initMP)(LWMicropol *mp);
    int (*getEnvChannel)(LWVParmID parm, int component);
} LWVParmFuncs;

#ifdef __cplusplus
}
#endif

#endif
