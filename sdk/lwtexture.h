/* Textures: the texture sample, the texture service and texture contexts. */
#ifndef LWSDK_TEXTURE_H
#define LWSDK_TEXTURE_H

#include "lwio.h"
#include "lwshader.h"
#include "lwtypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Texture return types. */
#define TRT_VECTOR 0
#define TRT_COLOR 1
#define TRT_PERCENT 2
#define TRT_SCALAR 3
#define TRT_DISPLACEMENT 4

/* Texture layer types. */
#define TLT_IMAGE 0
#define TLT_PROC 1
#define TLT_GRAD 2

/* Coordinate context of a texture sample. */
#define TCC_ANY 0
#define TCC_OBJECT 1
#define TCC_WORLD 2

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

/* The texture sample at which a texture is evaluated, in the layout of the hosts that
   serve "Texture Functions 3" (536 bytes). Older hosts end it at `polygon`, newer ones
   append more: a host's initMP writes its own length, so a sample handed to it needs
   room for the longest, and only the fields up to `polygon` may be relied on. */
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
    LWSurfaceID srfID;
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
    void *VertexIndexes;
} LWMicropol;

/* One extra gradient input that a texture context offers (56 bytes, passed by value). */
typedef struct st_LWTxtrParamDesc {
    char *name;
    double start;
    double end;
    int type;
    int flags;
    int itemType;
    LWItemID itemID;
    char *itemName;
} LWTxtrParamDesc;

/* Units of a gradient input. */
#define LWIPT_FLOAT 2
#define LWIPT_DISTANCE 3
#define LWIPT_PERCENT 4
#define LWIPT_ANGLE 5

/* Gradient input flags. */
#define LWGF_FIXED_MIN (1 << 0)
#define LWGF_FIXED_MAX (1 << 1)
#define LWGF_FIXED_START (1 << 2)
#define LWGF_FIXED_END (1 << 3)
#define LWGF_AUTOSIZE (1 << 4)

/* Item kinds a gradient input may refer to. */
#define LWGI_NONE (-1)
#define LWGI_OBJECT 0
#define LWGI_LIGHT 1
#define LWGI_CAMERA 2
#define LWGI_BONE 3
#define LWGI_VMAP 4

typedef void *gParamData;

/* The context's callbacks (24 bytes, passed to contextCreate by value). */
typedef struct st_LWTxtrParamFuncs {
    double (*paramEvaluate)(LWTxtrParamDesc *param, int paramNum, LWMicropol *mp, gParamData data);
    gParamData (*paramTime)(void *userData, LWTxtrParamDesc *param, int paramNum, LWTime time,
                            LWFrame frame);
    void (*paramCleanup)(LWTxtrParamDesc *param, int paramNum, gParamData data);
} LWTxtrParamFuncs;

#define LWTEXTUREFUNCS_GLOBAL "Texture Functions 3"

/* "Texture Functions 3": 30 slots. newtime takes (time, frame), unlike a handler's. */
typedef struct st_LWTextureFuncs {
    LWTxtrContextID (*contextCreate)(LWTxtrParamFuncs funcs);
    void (*contextDestroy)(LWTxtrContextID gc);
    void (*contextAddParam)(LWTxtrContextID gc, LWTxtrParamDesc desc);
    LWTextureID (*create)(int returnType, const char *name, LWTxtrContextID gc, void *userData);
    void (*destroy)(LWTextureID tex);
    void (*copy)(LWTextureID to, LWTextureID from);
    void (*newtime)(LWTextureID tex, LWTime time, LWFrame frame);
    void (*cleanup)(LWTextureID tex);
    void (*load)(LWTextureID tex, const LWLoadState *state);
    void (*save)(LWTextureID tex, const LWSaveState *state);
    double (*evaluate)(LWTextureID tex, LWMicropol *mp, double *value);
    void (*setEnvGroup)(LWTextureID tex, LWChanGroupID group);
    LWTLayerID (*firstLayer)(LWTextureID tex);
    LWTLayerID (*lastLayer)(LWTextureID tex);
    LWTLayerID (*nextLayer)(LWTextureID tex, LWTLayerID layer);
    LWTLayerID (*layerAdd)(LWTextureID tex, int layerType);
    void (*layerSetType)(LWTLayerID layer, int layerType);
    int (*layerType)(LWTLayerID layer);
    double (*layerEvaluate)(LWTLayerID layer, LWMicropol *mp, double *value);
    LWChanGroupID (*layerEnvGroup)(LWTLayerID layer);
    int (*setParam)(LWTLayerID layer, int tag, void *data);
    int (*getParam)(LWTLayerID layer, int tag, void *data);
    void (*evaluateUV)(LWTLayerID layer, int wAxis, int oAxis, double oPos[3], double wPos[3],
                       double uv[2]);
    double (*noise)(double p[3]);
    void *(*userData)(LWTextureID tex);
    LWChanGroupID (*envGroup)(LWTextureID tex);
    LWTextureID (*texture)(LWTLayerID layer);
    const char *(*name)(LWTextureID tex);
    int (*type)(LWTextureID tex);
    LWTxtrContextID (*context)(LWTextureID tex);
} LWTextureFuncs;

#ifdef __cplusplus
}
#endif

#endif
