/* Basic types shared by every part of the host's plug-in interface. */
#ifndef LWSDK_TYPES_H
#define LWSDK_TYPES_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque host handles, each pointer-sized. */
typedef void *LWItemID;
typedef void *LWSurfaceID;
typedef void *LWTextureID;
typedef void *LWTLayerID;
typedef void *LWImageID;
typedef void *LWPixmapID;
typedef void *LWChanGroupID;
typedef void *LWChannelID;
typedef void *LWEnvelopeID;
typedef void *LWEnvKeyframeID;
typedef void *LWVParmID;
typedef void *LWTxtrContextID;
typedef void *LWPntID;
typedef void *LWPolID;
typedef void *LWXPanelID;
typedef void *LWInstance;

typedef double LWTime;
typedef int LWFrame;
typedef double LWDVector[3];
typedef float LWFVector[3];
typedef const char *LWError;
typedef unsigned int LWID;
typedef int LWItemType;
typedef int LWItemParam;

/* Four-character identifiers, first character in the most significant byte. */
#define LWID_(a, b, c, d) \
    ((((LWID)(a)) << 24) | (((LWID)(b)) << 16) | (((LWID)(c)) << 8) | ((LWID)(d)))

/* The host's service lookup, handed to every activation; null when not offered. */
typedef void *GlobalFunc(const char *serviceName, int useMode);
#define GFUSE_TRANSIENT 0
#define GFUSE_ACQUIRE 1
#define GFUSE_RELEASE 2

#ifdef __cplusplus
}
#endif

#endif
