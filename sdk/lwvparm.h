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

/* Value kinds: LWVPF_VECTOR marks three components. */
#define LWVPF_VECTOR 0x01
/* The kinds step by 0x10, which leaves the lowest bit free for LWVPF_VECTOR: LWVP_COLOR, 0x51, has
   it set and so holds three components. */
#define LWVP_FLOAT 0x10
#define LWVP_PERCENT 0x20
#define LWVP_DIST 0x30
#define LWVP_ANGLE 0x40
#define LWVP_COLOR 0x51

/* Texture kinds of a parameter; LWVPDT_NOTXTR: the parameter takes no texture. */
#define LWVPDT_NOTXTR (-1)
/* The values 0 to 4 match TRT_VECTOR to TRT_DISPLACEMENT in lwtexture.h. */
#define LWVPDT_VECTOR 0
#define LWVPDT_COLOR 1
#define LWVPDT_PERCENT 2
#define LWVPDT_SCALAR 3
#define LWVPDT_DISPLACEMENT 4

/* State bits. */
#define LWVPSF_ENV (1 << 0)
/* The two bits are independent, so a parameter with both an envelope and a texture has state 3. */
#define LWVPSF_TEX (1 << 1)

/* Parameter event codes. */
#define LWVPEC_TXTRACK 0
#define LWVPEC_TXUPDATE 1
#define LWVPEC_TXAUTOSIZE 2
#define LWVPEC_ENVTRACK 3
#define LWVPEC_ENVUPDATE 4
#define LWVPEC_ENVNEW 5
#define LWVPEC_ENVOLD 6
#define LWVPEC_TEXNEW 7
#define LWVPEC_TEXOLD 8

/* The parameter's event function: the first argument is the parameter itself. */
typedef int LWVParmEventFunc(LWVParmID parm, void *userData, int eventCode, void *eventData);

/* "LWVParmFuncs 2": 15 slots. */
typedef struct st_LWVParmFuncs {
    LWVParmID (*create)(int envType, int texType);
    void (*destroy)(LWVParmID parm);
    void (*setup)(LWVParmID parm, const char *channelName, LWChanGroupID group, LWTxtrContextID gc,
                  LWVParmEventFunc *eventFunc, const char *pluginName, void *userData);
    LWError (*copy)(LWVParmID to, LWVParmID from);
    LWError (*load)(LWVParmID parm, const LWLoadState *state);
    LWError (*save)(LWVParmID parm, const LWSaveState *state);
    double (*getVal)(LWVParmID parm, LWTime time, LWMicropol *mp, double *result);
    int (*setVal)(LWVParmID parm, double *value);
    int (*getState)(LWVParmID parm);
    void (*setState)(LWVParmID parm, int state);
    void (*editEnv)(LWVParmID parm);
    void (*editTex)(LWVParmID parm);
    void (*initMP)(LWMicropol *mp);
    void (*getEnv)(LWVParmID parm, LWEnvelopeID env[3]);
    LWTextureID (*getTex)(LWVParmID parm);
} LWVParmFuncs;

#ifdef __cplusplus
}
#endif

#endif
