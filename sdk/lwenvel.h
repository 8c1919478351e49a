/* Envelopes, channel groups and channels ("Animation Envelopes", "Channel Info 2"). */
#ifndef LWSDK_ENVEL_H
#define LWSDK_ENVEL_H

#include "lwio.h"
#include "lwtypes.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LWENVELOPEFUNCS_GLOBAL "Animation Envelopes"
#define LWCHANNELINFO_GLOBAL "Channel Info 2"

/* Key shapes. */
#define SHAPE_TCB 0
#define SHAPE_HERM 1
#define SHAPE_BEZI 2
#define SHAPE_LINE 3
#define SHAPE_STEP 4

/* Key tags for keySet / keyGet. */
#define LWKEY_VALUE 0
#define LWKEY_TIME 1
#define LWKEY_SHAPE 2

typedef struct st_LWEnvelopeFuncs {
    LWEnvelopeID (*create)(LWChanGroupID group, const char *name, int type);
    void (*destroy)(LWEnvelopeID env);
    LWChanGroupID (*createGroup)(LWChanGroupID parent, const char *name);
    void (*destroyGroup)(LWChanGroupID group);
    LWError (*copy)(LWEnvelopeID to, LWEnvelopeID from);
    LWError (*load)(LWEnvelopeID env, const LWLoadState *state);
    LWError (*save)(LWEnvelopeID env, const LWSaveState *state);
    double (*evaluate)(LWEnvelopeID env, LWTime time);
    LWEnvKeyframeID (*createKey)(LWEnvelopeID env, LWTime time, double value);
    void (*destroyKey)(LWEnvelopeID env, LWEnvKeyframeID key);
    LWEnvKeyframeID (*findKey)(LWEnvelopeID env, LWTime time);
    LWEnvKeyframeID (*nextKey)(LWEnvelopeID env, LWEnvKeyframeID key);
    int (*keySet)(LWEnvelopeID env, LWEnvKeyframeID key, int tag, void *value);
    int (*keyGet)(LWEnvelopeID env, LWEnvKeyframeID key, int tag, void *value);
} LWEnvelopeFuncs;

typedef struct st_LWChannelInfo {
    LWChanGroupID (*nextGroup)(LWChanGroupID parent, LWChanGroupID group);
    LWChannelID (*nextChannel)(LWChanGroupID parent, LWChannelID chan);
    const char *(*groupName)(LWChanGroupID group);
    const char *(*channelName)(LWChannelID chan);
    LWChanGroupID (*groupParent)(LWChanGroupID group);
    LWChanGroupID (*channelParent)(LWChannelID chan);
    int (*channelType)(LWChannelID chan);
    double (*channelEvaluate)(LWChannelID chan, LWTime time);
    LWEnvelopeID (*channelEnvelope)(LWChannelID chan);
} LWChannelInfo;

#ifdef __cplusplus
}
#endif

#endif
