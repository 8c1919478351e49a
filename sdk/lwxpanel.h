/* The panel service ("LWXPanel"): panels declared by control, data and hint tables. */
#ifndef LWSDK_XPANEL_H
#define LWSDK_XPANEL_H

#include "lwtypes.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LWXPANELFUNCS_GLOBAL "LWXPanel"

/* Panel kinds. */
#define LWXP_FORM 0
#define LWXP_VIEW 1

typedef struct st_LWXPanelControl {
    unsigned long cid;
    const char *label;
    const char *ctrlclass;
} LWXPanelControl;

typedef struct st_LWXPanelDataDesc {
    unsigned long vid;
    const char *name;
    const char *datatype;
} LWXPanelDataDesc;

/* A hint array is a flat sequence of pointer-sized words ended by a 0 word. */
typedef void *LWXPanelHint;

/* Hint tags. */
#define XpLABEL ((LWXPanelHint)(unsigned long long)0x3d000b03u)
#define XpSTRLIST ((LWXPanelHint)(unsigned long long)0x3d014503u)
#define XpGROUP ((LWXPanelHint)(unsigned long long)0x3d01fe81u)
#define XpTABS ((LWXPanelHint)(unsigned long long)0x3d020a81u)
#define XpENABLE_MAP_ ((LWXPanelHint)(unsigned long long)0x3d01f984u)
#define XpH(x) ((LWXPanelHint)(unsigned long long)(x))
#define XpEND ((LWXPanelHint)0)

/* Control classes. */
#define LWXP_CC_BOOLEAN "iBoolean"
#define LWXP_CC_POPCHOICE "iPopChoice"
#define LWXP_CC_PERCENT_ENV "percent-env"
#define LWXP_CC_COLOR_ENV "color-env"
#define LWXP_CC_FLOAT_ENV "float-env"

/* Data types. */
#define LWXP_DT_INTEGER "integer"
#define LWXP_DT_PERCENT_ENV "percent-env"
#define LWXP_DT_COLOR_ENV "color-env"
#define LWXP_DT_FLOAT_ENV "float-env"

typedef void *LWXPanelGetFunc(void *inst, unsigned long vid);
typedef int LWXPanelSetFunc(void *inst, unsigned long vid, void *value);

typedef struct st_LWXPanelFuncs {
    int version;
    void (*destroy)(LWXPanelID panel);
    LWXPanelID (*create)(int type, LWXPanelControl *controls);
    void (*describe)(LWXPanelID panel, LWXPanelDataDesc *data, LWXPanelGetFunc *get,
                     LWXPanelSetFunc *set);
    void (*hint)(LWXPanelID panel, unsigned long id, LWXPanelHint *hints);
    void *(*getData)(LWXPanelID panel, unsigned long id);
    void (*setData)(LWXPanelID panel, unsigned long id, void *data);
    void *(*formGet)(LWXPanelID panel, unsigned long cid);
    void (*formSet)(LWXPanelID panel, unsigned long cid, void *value);
    void (*viewInst)(LWXPanelID panel, void *inst);
    void (*viewRefresh)(LWXPanelID panel);
    int (*post)(LWXPanelID panel);
    int (*open)(LWXPanelID panel);
} LWXPanelFuncs;

#ifdef __cplusplus
}
#endif

#endif
