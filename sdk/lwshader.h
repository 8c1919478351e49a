/* Shader handlers: the shading record and the handler's tables. */
#ifndef LWSDK_SHADER_H
#define LWSDK_SHADER_H

#include "lwio.h"
#include "lwtypes.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LWSHADER_HCLASS "ShaderHandler"
#define LWSHADER_ICLASS "ShaderInterface"
#define LWSHADER_VERSION 4
#define LWINTERFACE_VERSION 4

struct st_LWShaderAccess;

/* Ray and light functions of a shading record (and of a texture sample). They carry
   no context argument: the host knows the calling thread's shading context. */
typedef int LWIlluminateFunc(LWItemID light, const LWDVector position, LWDVector direction,
                             LWDVector color);
typedef double LWRayTraceFunc(const LWDVector position, const LWDVector direction, LWDVector color);
typedef double LWRayCastFunc(const LWDVector position, const LWDVector direction);
typedef double LWRayShadeFunc(const LWDVector position, const LWDVector direction,
                              struct st_LWShaderAccess *shaderAccess);

/* Shading record flags: at class version 4 the only one is the shadow-ray flag. */
#define LWSAF_SHADOW (1 << 0)

typedef struct st_LWShaderAccess {
    int sx, sy;
    double oPos[3], wPos[3];
    double gNorm[3];
    double spotSize;
    double raySource[3];
    double rayLength;
    double cosine;
    double oXfrm[9], wXfrm[9];
    LWItemID objID;
    int polNum;

    double wNorm[3];
    double color[3];
    double luminous;
    double diffuse;
    double specular;
    double mirror;
    double transparency;
    double eta;
    double roughness;

    LWIlluminateFunc *illuminate;
    LWRayTraceFunc *rayTrace;
    LWRayCastFunc *rayCast;
    LWRayShadeFunc *rayShade;

    int flags;
    int bounces;
    LWItemID sourceID;
    double wNorm0[3];
    double bumpHeight;
    double translucency;
    double colorHL;
    double colorFL;
    double addTransparency;
    double difSharpness;

    LWPntID verts[4];
    float weights[4];
    float vertsWPos[4][3];
    LWPolID polygon;
    /* Later class versions append fields here; a version-4 shader reads none of them. */
} LWShaderAccess;

/* Bits of the handler's flags: the channels a shader may change. */
#define LWSHF_NORMAL (1u << 0)
#define LWSHF_COLOR (1u << 1)
#define LWSHF_LUMINOUS (1u << 2)
#define LWSHF_DIFFUSE (1u << 3)
#define LWSHF_SPECULAR (1u << 4)
#define LWSHF_MIRROR (1u << 5)
#define LWSHF_TRANSP (1u << 6)
#define LWSHF_ETA (1u << 7)
#define LWSHF_ROUGH (1u << 8)
#define LWSHF_TRANSLUCENT (1u << 9)
#define LWSHF_RAYTRACE (1u << 10)

typedef struct st_LWInstanceFuncs {
    void *priv;
    LWInstance (*create)(void *priv, void *context, LWError *error);
    void (*destroy)(LWInstance inst);
    LWError (*copy)(LWInstance to, LWInstance from);
    LWError (*load)(LWInstance inst, const LWLoadState *state);
    LWError (*save)(LWInstance inst, const LWSaveState *state);
    const char *(*descln)(LWInstance inst);
} LWInstanceFuncs;

/* Two slots at class version 4; newer hosts append a third that this module must not
   write. */
typedef struct st_LWItemFuncs {
    const LWItemID *(*useItems)(LWInstance inst);
    void (*changeID)(LWInstance inst, const LWItemID *ids);
} LWItemFuncs;

typedef struct st_LWRenderFuncs {
    LWError (*init)(LWInstance inst, int mode);
    void (*cleanup)(LWInstance inst);
    LWError (*newTime)(LWInstance inst, LWFrame frame, LWTime time);
} LWRenderFuncs;

typedef struct st_LWShaderHandler {
    LWInstanceFuncs *inst;
    LWItemFuncs *item;
    LWRenderFuncs *rend;
    void (*evaluate)(LWInstance inst, LWShaderAccess *access);
    unsigned int (*flags)(LWInstance inst);
} LWShaderHandler;

/* Filled by an options-panel (interface) server activation. */
typedef struct st_LWInterface {
    LWInstance inst;
    LWXPanelID panel;
    LWError (*options)(LWInstance inst);
    LWError (*command)(LWInstance inst, const char *command);
} LWInterface;

/* Render modes passed to init. */
#define LWINIT_PREVIEW 0
#define LWINIT_RENDER 1

#ifdef __cplusplus
}
#endif

#endif
