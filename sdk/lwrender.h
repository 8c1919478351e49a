/* Scene, item, light, object, mesh, image and surface information services. */
#ifndef LWSDK_RENDER_H
#define LWSDK_RENDER_H

#include "lwio.h"
#include "lwtypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The trailing number is part of the name that a GlobalFunc lookup receives, and each struct below
   is laid out for the generation named here. Changing a number without its struct would lay the
   old slots over a different table. */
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

/* Handles are plain pointers, so the null item is the null pointer and a handle can be tested
   directly. */
#define LWITEM_NULL ((LWItemID)0)
/* Reserved items standing for indirect (radiosity) light, caustics and every item. */
#define LWITEM_RADIOSITY ((LWItemID)(size_t)0x21000000u)
/* The cast through size_t widens the 32-bit number to pointer width first, giving
   0x0000000022000000 on a 64-bit build. */
#define LWITEM_CAUSTICS ((LWItemID)(size_t)0x22000000u)
/* The complement is taken on size_t, so all 64 bits are set. Complementing a plain unsigned int
   would give 0x00000000FFFFFFFF after widening, which is another handle. */
#define LWITEM_ALL ((LWItemID) ~(size_t)0)

/* Item parameters for LWItemInfo.param. */
#define LWIP_POSITION 1
#define LWIP_RIGHT 2
#define LWIP_UP 3
#define LWIP_FORWARD 4
#define LWIP_ROTATION 5
#define LWIP_SCALING 6
#define LWIP_PIVOT 7
/* The world codes for position, right, up and forward are the local codes plus 7, as in 1 to 8 and
   4 to 11. The pattern ends there: rotation is 5, but 12 is the pivot rotation. */
#define LWIP_W_POSITION 8
#define LWIP_W_RIGHT 9
#define LWIP_W_UP 10
#define LWIP_W_FORWARD 11
#define LWIP_PIVOT_ROT 12

/* "LW Item Info 3": 21 slots. */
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
    /* The answer is written to the caller's array of three doubles. As a parameter LWDVector is
       only a double pointer, so the compiler does not check the length. */
    void (*param)(LWItemID item, LWItemParam param, LWTime time, LWDVector vector);
    unsigned int (*limits)(LWItemID item, LWItemParam param, LWDVector min, LWDVector max);
    const char *(*getTag)(LWItemID item, int tag);
    void (*setTag)(LWItemID item, int tag, const char *text);
    LWChanGroupID (*chanGroup)(LWItemID item);
    const char *(*server)(LWItemID item, const char *cls, int index);
    unsigned int (*serverFlags)(LWItemID item, const char *cls, int index);
    void (*controller)(LWItemID item, LWItemParam param, int type[3]);
    unsigned int (*flags)(LWItemID item);
    LWTime (*lookAhead)(LWItemID item);
    double (*goalStrength)(LWItemID item);
    void (*stiffness)(LWItemID item, LWItemParam param, LWDVector stiff);
} LWItemInfo;

/* "LW Scene Info 3" is a record of 120 bytes, not a table of operations. */
typedef struct st_LWSceneInfo {
    /* Callers read these fields directly, so widths and padding matter here, unlike in the tables,
       where each entry fills one word. */
    const char *name;
    const char *filename;
    int numPoints;
    int numPolygons;
    int renderType;
    int renderOpts;
    LWFrame frameStart;
    LWFrame frameEnd;
    LWFrame frameStep;
    /* The three frame numbers end at byte 44, and the double needs a multiple of 8, so four bytes
       of padding put this field at 48. */
    double framesPerSecond;
    int frameWidth;
    int frameHeight;
    double pixelAspect;
    int minSamplesPerPixel;
    int maxSamplesPerPixel;
    int limitedRegion[4];
    int recursionDepth;
    /* The one function pointer in the record. It takes a time, so the camera is asked for per
       moment instead of being read as a stored field. */
    LWItemID (*renderCamera)(LWTime time);
    int numThreads;
} LWSceneInfo;

/* Light types, shadow types, flags and falloffs. */
#define LWLIGHT_DISTANT 0
#define LWLIGHT_POINT 1
#define LWLIGHT_SPOT 2
#define LWLIGHT_LINEAR 3
#define LWLIGHT_AREA 4

/* Shadow types are exclusive values to compare with the result of shadowType, not bits to mask. */
#define LWLSHAD_OFF 0
#define LWLSHAD_RAYTRACE 1
#define LWLSHAD_MAP 2

/* These are independent bits of the word that LWLightInfo.flags returns, so they are tested with a
   mask. A result of 0x6 means both LWLFL_NO_DIFFUSE and LWLFL_NO_SPECULAR. */
#define LWLFL_LIMITED_RANGE (1u << 0)
#define LWLFL_NO_DIFFUSE (1u << 1)
#define LWLFL_NO_SPECULAR (1u << 2)
#define LWLFL_NO_CAUSTICS (1u << 3)
#define LWLFL_LENS_FLARE (1u << 4)
#define LWLFL_VOLUMETRIC (1u << 5)
#define LWLFL_NO_OPENGL (1u << 6)
#define LWLFL_FIT_CONE (1u << 7)
#define LWLFL_CACHE_SHAD_MAP (1u << 8)

#define LWLFALL_OFF 0
#define LWLFALL_LINEAR 1
#define LWLFALL_INV_DIST 2
#define LWLFALL_INV_DIST_2 3

/* "LW Light Info 3": 15 slots. */
typedef struct st_LWLightInfo {
    /* Ambient light belongs to the scene, so this operation takes no light handle and the time
       comes first. */
    void (*ambient)(LWTime time, LWDVector color);
    int (*type)(LWItemID light);
    void (*color)(LWItemID light, LWTime time, LWDVector color);
    int (*shadowType)(LWItemID light);
    void (*coneAngles)(LWItemID light, LWTime time, double *radius, double *edge);
    unsigned int (*flags)(LWItemID light);
    double (*range)(LWItemID light, LWTime time);
    int (*falloff)(LWItemID light);
    LWImageID (*projImage)(LWItemID light);
    int (*shadMapSize)(LWItemID light);
    double (*shadMapAngle)(LWItemID light, LWTime time);
    double (*shadMapFuzz)(LWItemID light, LWTime time);
    int (*quality)(LWItemID light);
    void (*rawColor)(LWItemID light, LWTime time, LWDVector color);
    double (*intensity)(LWItemID light, LWTime time);
} LWLightInfo;

/* Meshes. */
typedef struct st_LWMeshInfo *LWMeshInfoID;
/* Scan callbacks return size_t in every header built for 64-bit hosts; nonzero stops
   the scan and is returned by it. */
typedef size_t LWPntScanFunc(void *data, LWPntID point);
/* This names a function type, not a pointer, which is why scanPolys takes LWPolScanFunc *. The
   data argument of the scan reaches the callback as its first argument. */
typedef size_t LWPolScanFunc(void *data, LWPolID polygon);

/* Tags pack four characters into 32 bits, so SURF is 0x53555246. The LWPTAG_ values select what
   polTag returns. */
#define LWPTAG_SURF LWID_('S', 'U', 'R', 'F')
#define LWPTAG_PART LWID_('P', 'A', 'R', 'T')
#define LWPTAG_TXUV LWID_('T', 'X', 'U', 'V')
#define LWPOLTYPE_FACE LWID_('F', 'A', 'C', 'E')
#define LWVMAP_WGHT LWID_('W', 'G', 'H', 'T')

/* 19 words in the generation that defines "Scene Objects 4"; destroy may be null. */
typedef struct st_LWMeshInfo {
    /* A data word, not an operation, yet it takes slot 0. The operations after it take the mesh
       itself as first argument, so a call reads mesh->numPoints(mesh). */
    void *priv;
    void (*destroy)(LWMeshInfoID mesh);
    int (*numPoints)(LWMeshInfoID mesh);
    int (*numPolygons)(LWMeshInfoID mesh);
    size_t (*scanPoints)(LWMeshInfoID mesh, LWPntScanFunc *func, void *data);
    size_t (*scanPolys)(LWMeshInfoID mesh, LWPolScanFunc *func, void *data);
    /* Mesh positions are three floats, while item parameters are three doubles. The two kinds of
       array cannot share a buffer. */
    void (*pntBasePos)(LWMeshInfoID mesh, LWPntID point, LWFVector pos);
    void (*pntOtherPos)(LWMeshInfoID mesh, LWPntID point, LWFVector pos);
    /* The returned pointer is an opaque map handle. It goes either to pntVSelect or straight to
       the operations that take a vmap argument. */
    void *(*pntVLookup)(LWMeshInfoID mesh, LWID type, const char *name);
    /* Sets the mesh's current map, which pntVGet and pntVPGet then read because they have no map
       argument. Select before those calls, and again after other code has selected a different
       map. */
    int (*pntVSelect)(LWMeshInfoID mesh, void *vmap);
    int (*pntVGet)(LWMeshInfoID mesh, LWPntID point, float *vector);
    LWID (*polType)(LWMeshInfoID mesh, LWPolID polygon);
    int (*polSize)(LWMeshInfoID mesh, LWPolID polygon);
    LWPntID (*polVertex)(LWMeshInfoID mesh, LWPolID polygon, int vertex);
    const char *(*polTag)(LWMeshInfoID mesh, LWPolID polygon, LWID tagType);
    int (*pntVPGet)(LWMeshInfoID mesh, LWPntID point, LWPolID polygon, float *vector);
    unsigned int (*polFlags)(LWMeshInfoID mesh, LWPolID polygon);
    /* This and pntVPIDGet name the map in the call, so they do not depend on an earlier
       pntVSelect. */
    int (*pntVIDGet)(LWMeshInfoID mesh, LWPntID point, float *vector, void *vmap);
    int (*pntVPIDGet)(LWMeshInfoID mesh, LWPntID point, LWPolID polygon, float *vector, void *vmap);
} LWMeshInfo;

/* "LW Object Info 4": 20 slots. */
typedef struct st_LWObjectInfo {
    const char *(*filename)(LWItemID obj);
    int (*numPoints)(LWItemID obj);
    int (*numPolygons)(LWItemID obj);
    unsigned int (*shadowOpts)(LWItemID obj);
    double (*dissolve)(LWItemID obj, LWTime time);
    /* The result is a table of its own. When finished with it, call its destroy if that pointer is
       not null. */
    LWMeshInfoID (*meshInfo)(LWItemID obj, int frozen);
    unsigned int (*flags)(LWItemID obj);
    double (*fog)(LWItemID obj, LWTime time);
    LWTextureID (*dispMap)(LWItemID obj);
    LWTextureID (*clipMap)(LWItemID obj);
    void (*patchLevel)(LWItemID obj, int *display, int *render);
    void (*metaballRes)(LWItemID obj, double *display, double *render);
    LWItemID (*boneSource)(LWItemID obj);
    LWItemID (*morphTarget)(LWItemID obj);
    double (*morphAmount)(LWItemID obj, LWTime time);
    unsigned int (*edgeOpts)(LWItemID obj);
    void (*edgeColor)(LWItemID obj, LWTime time, LWDVector color);
    int (*subdivOrder)(LWItemID obj);
    double (*polygonSize)(LWItemID obj, LWTime time);
    int (*excluded)(LWItemID obj, LWItemID light);
} LWObjectInfo;

/* "LW Image List 3": 19 slots. */
typedef struct st_LWImageList {
    LWImageID (*first)(void);
    LWImageID (*next)(LWImageID img);
    LWImageID (*load)(const char *filename);
    const char *(*name)(LWImageID img);
    const char *(*filename)(LWImageID img, LWFrame frame);
    int (*isColor)(LWImageID img);
    void (*needAA)(LWImageID img);
    void (*size)(LWImageID img, int *width, int *height);
    float (*luma)(LWImageID img, int x, int y);
    /* Writes three floats, while RGBSpot below writes three doubles. A float[3] is 12 bytes and a
       double[3] is 24, so their buffers are not interchangeable. */
    void (*RGB)(LWImageID img, int x, int y, float rgb[3]);
    double (*lumaSpot)(LWImageID img, double x, double y, double spotSize, int blend);
    void (*RGBSpot)(LWImageID img, double x, double y, double spotSize, int blend, double rgb[3]);
    void (*clear)(LWImageID img);
    LWImageID (*sceneLoad)(const LWLoadState *state);
    void (*sceneSave)(const LWSaveState *state, LWImageID img);
    int (*hasAlpha)(LWImageID img);
    float (*alpha)(LWImageID img, int x, int y);
    double (*alphaSpot)(LWImageID img, double x, double y, double spotSize, int blend);
    LWPixmapID (*evaluate)(LWImageID img, LWTime time);
} LWImageList;

/* "Surface Functions 2": 15 slots. */
typedef struct st_LWSurfaceFuncs {
    LWSurfaceID (*create)(const char *objName, const char *surfName);
    LWSurfaceID (*first)(void);
    LWSurfaceID (*next)(LWSurfaceID surf);
    /* The surface name comes first here, but create takes the object name first. Both are const
       char *, so swapped arguments still compile. The result points to handles and is not a handle
       itself. */
    LWSurfaceID *(*byName)(const char *name, const char *objName);
    LWSurfaceID *(*byObject)(const char *objName);
    const char *(*name)(LWSurfaceID surf);
    const char *(*sceneObject)(LWSurfaceID surf);
    int (*getInt)(LWSurfaceID surf, const char *channel);
    double *(*getFlt)(LWSurfaceID surf, const char *channel);
    LWEnvelopeID (*getEnv)(LWSurfaceID surf, const char *channel);
    LWTextureID (*getTex)(LWSurfaceID surf, const char *channel);
    LWImageID (*getImg)(LWSurfaceID surf, const char *channel);
    LWChanGroupID (*chanGrp)(LWSurfaceID surf);
    const char *(*getColorVMap)(LWSurfaceID surf);
    void (*setColorVMap)(LWSurfaceID surf, const char *vmapName, int type);
} LWSurfaceFuncs;

/* "Scene Objects 4": 14 slots, objects and layers by index. maxLayers is one past the
   highest layer index; a layer below it may still not exist. */
typedef struct st_LWObjectFuncs {
    /* Objects are addressed by integer index in this table, not by LWItemID as in LWObjectInfo. */
    int (*numObjects)(void);
    const char *(*filename)(int obj);
    int (*maxLayers)(int obj);
    /* Gaps are possible, so a loop over lnum from 0 to maxLayers - 1 has to ask this before it
       uses a layer. */
    int (*layerExists)(int obj, int lnum);
    void (*pivotPoint)(int obj, int lnum, LWFVector pos);
    LWMeshInfoID (*layerMesh)(int obj, int lnum);
    /* The count is per map type, and vmapName and vmapDim take the same type with an index below
       that count. */
    int (*numVMaps)(LWID type);
    const char *(*vmapName)(LWID type, int index);
    int (*vmapDim)(LWID type, int index);
    LWID (*vmapType)(int index);
    const char *(*layerName)(int obj, int lnum);
    int (*layerVis)(int obj, int lnum);
    const char *(*userName)(int obj);
    const char *(*refName)(int obj);
} LWObjectFuncs;

#ifdef __cplusplus
}
#endif

#endif
