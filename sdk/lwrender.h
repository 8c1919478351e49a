/* Scene, item, light, object, mesh, image and surface information services. */
#ifndef LWSDK_RENDER_H
#define LWSDK_RENDER_H

#include "lwio.h"
#include "lwtypes.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LWITEMINFO_GLOBAL "LW Item Info 3"
#define LWSCENEINFO_GLOBAL "LW Scene Info 3"
#define LWLIGHTINFO_GLOBAL "LW Light Info 3"
#define LWOBJECTINFO_GLOBAL "LW Object Info 4"
#define LWIMAGELIST_GLOBAL "LW Image List 3"
#define LWSURFACEFUNCS_GLOBAL "Surface Functions 2"
#define LWOBJECTFUNCS_GLOBAL "Scene Objects 4"

/* Item types. */
#define LWI_OBJECT 0
#define LWI_LIGHT 1
#define LWI_CAMERA 2
#define LWI_BONE 3

#define LWITEM_NULL ((LWItemID)0)
/* Reserved item standing for indirect (radiosity) light. */
#define LWITEM_RADIOSITY ((LWItemID)(unsigned long long)0x21000000u)

/* Item parameters for LWItemInfo.param. */
#define LWIP_POSITION 1
#define LWIP_RIGHT 2
#define LWIP_UP 3
#define LWIP_FORWARD 4
#define LWIP_ROTATION 5
#define LWIP_SCALING 6
#define LWIP_PIVOT 7
#define LWIP_W_POSITION 8
#define LWIP_W_RIGHT 9
#define LWIP_W_UP 10
#define LWIP_W_FORWARD 11
#define LWIP_PIVOT_ROT 12

typedef struct st_LWItemInfo {
    LWItemID (*first)(LWItemType type, LWItemID parent);
    LWItemID (*next)(LWItemID item);
    LWItemID (*firstChild)(LWItemID parent);
    LWItemID (*nextChild)(LWItemID parent, LWItemID prevChild);
    LWItemID (*parent)(LWItemID item);
    LWItemID (*target)(LWItemID item);
    LWItemID (*goal)(LWItemID item);
    LWItemType (*type)(LWItemID item);
    const char *(*name)(LWItemID item);
    void (*param)(LWItemID item, LWItemParam param, LWTime time, LWDVector vector);
    unsigned int (*limits)(LWItemID item, LWItemParam param, LWDVector min, LWDVector max);
} LWItemInfo;

/* Scene information is a record, not a table of operations. */
typedef struct st_LWSceneInfo {
    const char *name;
    const char *filename;
    int numPoints;
    int numPolygons;
    int renderType;
    int renderOpts;
    LWFrame frameStart;
    LWFrame frameEnd;
    LWFrame frameStep;
    double framesPerSecond;
    int frameWidth;
    int frameHeight;
    double pixelAspect;
    int minSamplesPerPixel;
    int maxSamplesPerPixel;
    int limitedRegion[4];
    int recursionDepth;
    LWItemID (*renderCamera)(LWTime time);
    int numThreads;
} LWSceneInfo;

/* Light types and flags. */
#define LWLIGHT_DISTANT 0
#define LWLIGHT_POINT 1
#define LWLIGHT_SPOT 2
#define LWLIGHT_LINEAR 3
#define LWLIGHT_AREA 4

#define LWLFL_LIMITED_RANGE (1u << 0)
#define LWLFL_NO_DIFFUSE (1u << 1)
#define LWLFL_NO_SPECULAR (1u << 2)
#define LWLFL_NO_CAUSTICS (1u << 3)
#define LWLFL_LENS_FLARE (1u << 4)
#define LWLFL_VOLUMETRIC (1u << 5)
#define LWLFL_NO_OPENGL (1u << 6)
#define LWLFL_FIT_CONE (1u << 7)
#define LWLFL_CACHE_SHAD_MAP (1u << 8)

#define LWLSHAD_OFF 0
#define LWLSHAD_RAYTRACE 1

typedef struct st_LWLightInfo {
    void (*ambient)(LWTime time, LWDVector color);
    int (*type)(LWItemID light);
    void (*color)(LWItemID light, LWTime time, LWDVector color);
    int (*shadowType)(LWItemID light);
    void (*coneAngles)(LWItemID light, LWTime time, double *radius, double *edge);
    unsigned int (*flags)(LWItemID light);
    double (*range)(LWItemID light, LWTime time);
    int (*falloff)(LWItemID light);
    double (*intensity)(LWItemID light, LWTime time);
} LWLightInfo;

/* Meshes. */
typedef struct st_LWMeshInfo *LWMeshInfoID;
typedef int LWPntScanFunc(void *data, LWPntID point);
typedef int LWPolScanFunc(void *data, LWPolID polygon);

#define LWPTYP_SURF LWID_('S', 'U', 'R', 'F')
#define LWPTYP_PART LWID_('P', 'A', 'R', 'T')

typedef struct st_LWMeshInfo {
    void *priv;
    void (*destroy)(LWMeshInfoID mesh);
    int (*numPoints)(LWMeshInfoID mesh);
    int (*numPolygons)(LWMeshInfoID mesh);
    int (*scanPoints)(LWMeshInfoID mesh, LWPntScanFunc *func, void *data);
    int (*scanPolys)(LWMeshInfoID mesh, LWPolScanFunc *func, void *data);
    void (*pntBasePos)(LWMeshInfoID mesh, LWPntID point, LWFVector pos);
    void (*pntOtherPos)(LWMeshInfoID mesh, LWPntID point, LWFVector pos);
    void *(*pntVLookup)(LWMeshInfoID mesh, LWID type, const char *name);
    int (*pntVSelect)(LWMeshInfoID mesh, void *vmap);
    int (*pntVGet)(LWMeshInfoID mesh, LWPntID point, float *vector);
    LWID (*polType)(LWMeshInfoID mesh, LWPolID polygon);
    int (*polSize)(LWMeshInfoID mesh, LWPolID polygon);
    LWPntID (*polVertex)(LWMeshInfoID mesh, LWPolID polygon, int vertex);
    const char *(*polTag)(LWMeshInfoID mesh, LWPolID polygon, LWID tagType);
} LWMeshInfo;

typedef struct st_LWObjectInfo {
    const char *(*filename)(LWItemID obj);
    int (*numPoints)(LWItemID obj);
    int (*numPolygons)(LWItemID obj);
    unsigned int (*shadowOpts)(LWItemID obj);
    double (*dissolve)(LWItemID obj, LWTime time);
    LWMeshInfoID (*meshInfo)(LWItemID obj, int frozen);
    unsigned int (*flags)(LWItemID obj);
    int (*excluded)(LWItemID obj, LWItemID light);
} LWObjectInfo;

/* Images. */
typedef struct st_LWImageList {
    LWImageID (*first)(void);
    LWImageID (*next)(LWImageID img);
    LWImageID (*load)(const char *filename);
    const char *(*name)(LWImageID img);
    const char *(*filename)(LWImageID img, LWFrame frame);
    int (*isColor)(LWImageID img);
    void (*size)(LWImageID img, int *width, int *height);
    void (*RGB)(LWImageID img, int x, int y, unsigned char rgb[3]);
    LWImageID (*sceneLoad)(const LWLoadState *state);
    void (*sceneSave)(const LWSaveState *state, LWImageID img);
} LWImageList;

/* Surfaces. */
typedef struct st_LWSurfaceFuncs {
    LWSurfaceID (*create)(const char *objName, const char *surfName);
    LWSurfaceID (*first)(void);
    LWSurfaceID (*next)(LWSurfaceID surf);
    LWSurfaceID *(*byName)(const char *name, const char *objName);
    LWSurfaceID *(*byObject)(const char *objName);
    const char *(*name)(LWSurfaceID surf);
    const char *(*sceneObject)(LWSurfaceID surf);
    LWChanGroupID (*chanGrp)(LWSurfaceID surf);
} LWSurfaceFuncs;

/* Objects of the scene by index. */
typedef struct st_LWObjectFuncs {
    int (*numObjects)(void);
    const char *(*filename)(int obj);
    const char *(*userName)(int obj);
    int (*numPoints)(int obj);
    int (*numPolygons)(int obj);
    int (*numSurfaces)(int obj);
    const char *(*surfaceName)(int obj, int surf);
    int (*numLayers)(int obj);
    int (*layerExists)(int obj, int lnum);
    LWMeshInfoID (*layerMesh)(int obj, int lnum);
} LWObjectFuncs;

#ifdef __cplusplus
}
#endif

#endif
