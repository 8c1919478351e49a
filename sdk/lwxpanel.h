/* The panel service ("LWXPanel"): panels declared by control, data and hint tables. */
#ifndef LWSDK_XPANEL_H
#define LWSDK_XPANEL_H

#include "lwtypes.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LWXPANELFUNCS_GLOBAL "LWXPanel"

/* Panel kinds. */
#define LWXP_VIEW 1
#define LWXP_FORM 2

/* Control classes (a control's ctrlclass) and data types (a data row's datatype), by
   the host's names. */
#define LWXP_CLASS_BOOLEAN "iBoolean"
#define LWXP_CLASS_POPCHOICE "iPopChoice"
#define LWXP_CLASS_PERCENTENV "percent-env"
#define LWXP_CLASS_COLORENV "color-env"
#define LWXP_CLASS_FLOATENV "float-env"
#define LWXP_TYPE_INTEGER "integer"
#define LWXP_TYPE_PERCENTENV "percent-env"
#define LWXP_TYPE_COLORENV "color-env"
#define LWXP_TYPE_FLOATENV "float-env"

/* Control and data ids are 32-bit. Both tables end with an id-0 row. */
typedef struct st_LWXPanelControl {
    unsigned int cid;
    const char *label;
    const char *ctrlclass;
} LWXPanelControl;

typedef struct st_LWXPanelDataDesc {
    unsigned int vid;
    const char *name;
    const char *datatype;
} LWXPanelDataDesc;

/* A hint array is a flat sequence of pointer-sized words ended by a 0 word. The low
   byte of a tag counts its fixed argument words (bits 0-6); bit 7 says a 0-ended id
   list follows them. */
typedef void *LWXPanelHint;

#define XPTAG_NULL 0u
#define XPTAG_END 0u
#define XPTAG_LABEL 0x3D000B03u
#define XPTAG_CLASS 0x3D000C02u
#define XPTAG_DESTROYNOTIFY 0x3D001302u
#define XPTAG_STRLIST 0x3D014503u
#define XPTAG_ENABLE 0x3D01F984u
#define XPTAG_GROUP 0x3D01FE81u
#define XPTAG_ORDER 0x3D01FF81u
#define XPTAG_STACK 0x3D020983u
#define XPTAG_TABS 0x3D020A81u
#define XPTAG_LEFT 0x3D021280u

#define XpEND ((LWXPanelHint)(size_t)XPTAG_END)
#define XpLABEL(id, s) \
    ((LWXPanelHint)(size_t)XPTAG_LABEL), ((LWXPanelHint)(size_t)(id)), ((LWXPanelHint)(s)), XpEND
#define XpSTRLIST(c, l) \
    ((LWXPanelHint)(size_t)XPTAG_STRLIST), ((LWXPanelHint)(size_t)(c)), ((LWXPanelHint)(l)), XpEND
/* The `_` forms leave the id list open: the caller lists ids and closes with XpEND. */
#define XpGROUP_(g) ((LWXPanelHint)(size_t)XPTAG_GROUP), ((LWXPanelHint)(size_t)(g))
#define XpTABS_(g) ((LWXPanelHint)(size_t)XPTAG_TABS), ((LWXPanelHint)(size_t)(g))
#define XpENABLE_(v) \
    ((LWXPanelHint)(size_t)XPTAG_ENABLE), ((LWXPanelHint)(size_t)(v)), XpEND, XpEND, XpEND
#define XpENABLE_MAP_(v, m)                                                          \
    ((LWXPanelHint)(size_t)XPTAG_ENABLE), ((LWXPanelHint)(size_t)(v)), XpEND, XpEND, \
        ((LWXPanelHint)(m))

/* The module's callbacks: read and change one value of the instance. set returns a
   refresh code. */
typedef void *LWXPanelGetFunc(void *inst, unsigned int vid);
typedef int LWXPanelSetFunc(void *inst, unsigned int vid, void *value);

#define LWXPRC_NONE 0
#define LWXPRC_DFLT 1
#define LWXPRC_DRAW 2
#define LWXPRC_FULL 3

/* "LWXPanel": 14 words. */
typedef struct st_LWXPanelFuncs {
    int version;
    void *drawf;
    LWXPanelID (*create)(int type, LWXPanelControl *controls);
    void (*destroy)(LWXPanelID panel);
    void (*describe)(LWXPanelID panel, LWXPanelDataDesc *data, LWXPanelGetFunc *get,
                     LWXPanelSetFunc *set);
    void (*hint)(LWXPanelID panel, unsigned int id, LWXPanelHint *hints);
    void *(*getData)(LWXPanelID panel, unsigned int id);
    void (*setData)(LWXPanelID panel, unsigned int id, void *data);
    void *(*formGet)(LWXPanelID panel, unsigned int vid);
    void (*formSet)(LWXPanelID panel, unsigned int vid, void *value);
    void (*viewInst)(LWXPanelID panel, void *inst);
    void (*viewRefresh)(LWXPanelID panel);
    int (*post)(LWXPanelID panel);
    int (*open)(LWXPanelID panel);
} LWXPanelFuncs;

#ifdef __cplusplus
}
#endif

#endif
