/* Textures: the texture sample, the texture service and texture contexts. */
#ifndef LWSDK_TEXTURE_H
#define LWSDK_TEXTURE_H

#include "lwio.h"
#include "lwshader.h"
#include "lwtypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Texture return kinds. */
#define TRT_NONE (-1)
#define TRT_VECTOR 0
#define TRT_COLOR 1
#define TRT_PERCENT 2
#define TRT_SCALAR 3
#define TRT_DISPLACEMENT 4

/* Texture layer kinds. */
#define TLT_IMAGE 0
#define TLT_PROC 1
#define TLT_GRAD 2

/* Texture events passed to a parameter's texture event function. */
#define TXEV_ALTER 0
#define TXEV_TRASH 1
#define TXEV_AUTOSIZE 2
#define TXEV_ENVUPDATE 7

/* Layer parameter tags for getParam / setParam. */
#define TXTAG_POSI 0
#define TXTAG_ROTA 1
#define TXTAG_SIZE 2
#define TXTAG_FALL 3
#define TXTAG_PROJ 4
#define TXTAG_AXIS 5
#define TXTAG_WWRP 6
#define TXTAG_HWRP 7
#define TXTAG_COORD 8
#define TXTAG_IMAGE 9
#define TXTAG_VMAP 10
#define TXTAG_ROBJ 11
#define TXTAG_OPAC 12
#define TXTAG_AA 13
#define TXTAG_AAVAL 14
#define TXTAG_PIXBLEND 15
#define TXTAG_WREPEAT 16
#define TXTAG_HREPEAT 17

/* The texture sample at which a texture is evaluated. */
typedef struct st_LWMicropol {
    double oPos[3];
    double wPos[3];
    double oScl[3];
    double gNorm[3];
    double wNorm[3];
    double ray[3];
    double bumpHeight;
    double txVal;
    double spotSize;
    double raySource[3];
    double rayLength;
    double cosine;
    double oXfrm[9];
    double wXfrm[9];
    LWItemID objID;
    LWSurfaceID surfID;
    LWPntID verts[4];
    float weights[4];
    float vertsWPos[4][3];
    int polNum;
    int oAxis;
    int wAxis;
    int context;
    LWIlluminateFunc *illuminate;
    LWRayTraceFunc *rayTrace;
    LWRayCastFunc *rayCast;
    LWRayShadeFunc *rayShade;
    void *userData;
    LWPolID polygon;
} LWMicropol;

/* One extra gradient input that a texture context offers. */
typedef struct st_LWTxtrParamDesc {
    const char *name;
    double start;
    double end;
    int type;
    int flags;
    int itemType;
    LWItemID itemID;
    const char *itemName;
} LWTxtrParamDesc;

/* Units of a gradient input. */
#define LWIPT_FLOAT 0
#define LWIPT_INTEGER 1
#define LWIPT_PERCENT 2
#define LWIPT_DISTANCE 3
#define LWIPT_NUMBER 4
#define LWIPT_ANGLE 5

typedef void *gParamData;

typedef struct st_LWTxtrParamFuncs {
    double (*paramEvaluate)(LWTxtrParamDesc *param, int paramNum, LWMicropol *mp,
                            gParamData data);
    gParamData (*paramTime)(void *userData, LWTxtrParamDesc *param, int paramNum,
                            LWTime time, LWFrame frame);
    void (*paramCleanup)(LWTxtrParamDesc *param, int paramNum, gParamData data);
} LWTxtrParamFuncs;

typedef int LWTxtrEventFunc(LWTextureID texture, void *userData, int eventCode,
                            void *eventData);

#define LWTEXTUREFUNCS_GLOBAL "Texture Functions 3"

typedef struct st_LWTextureFuncs {
    LWTextureID (*create)(int returnType, const char *name, LWTxtrContextID gc,
                          void *userData);
    void (*destroy)(LWTextureID tex);
    void (*copy)(LWTextureID to, LWTextureID from);
    void (*newTime)(LWTextureID tex, LWTime time, LWFrame frame);
    void (*cleanup)(LWTextureID tex);
    void (*load)(LWTextureID tex, const LWLoadState *state);
    void (*save)(LWTextureID tex, const LWSaveState *state);
    double (*evaluate)(LWTextureID tex, LWMicropol *mp, double *value);
    void (*setEnvGroup)(LWTextureID tex, LWChanGroupID group);

    LWTLayerID (*firstLayer)(LWTextureID tex);
    LWTLayerID (*lastLayer)(LWTextureID tex);
    LWTLayerID (*nextLayer)(LWTextureID tex, LWTLayerID layer);
    LWTLayerID (*addLayer)(LWTextureID tex, int layerType);
    int (*layerType)(LWTLayerID layer);
    double (*layerEvaluate)(LWTLayerID layer, LWMicropol *mp, double *value);
    LWChanGroupID (*layerEnvGroup)(LWTLayerID layer);
    int (*setParam)(LWTLayerID layer, int tag, void *data);
    int (*getParam)(LWTLayerID layer, int tag, void *data);

    LWTxtrContextID (*contextCreate)(LWTxtrParamFuncs funcs);
    void (*contextDestroy)(LWTxtrContextID gc);
    int (*contextAddParam)(LWTxtrContextID gc, LWTxtrParamDesc desc);

    LWTextureID (*texture)(LWTLayerID layer);
    const char *(*name)(LWTextureID tex);
    int (*type)(LWTextureID tex);
    void *(*userData)(LWTextureID tex);
} LWTextureFuncs;

#ifdef __cplusplus
}
#endif

#endif
