/* Envelopes, channel groups and channels ("Animation Envelopes", "Channel Info 2"). */
#ifndef LWSDK_ENVEL_H
#define LWSDK_ENVEL_H

#include "lwio.h"
#include "lwtypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Names under which a plug-in asks the host for the two function tables below. They are matched as
   text, so they must stay exactly as written. */
#define LWENVELOPEFUNCS_GLOBAL "Animation Envelopes"
#define LWCHANNELINFO_GLOBAL "Channel Info 2"

/* Envelope types. */
#define LWET_FLOAT 2
#define LWET_DISTANCE 3
#define LWET_PERCENT 4
#define LWET_ANGLE 5

/* Key tags for keySet / keyGet. */
#define LWKEY_VALUE 0
/* The tag tells keySet and keyGet what the untyped value pointer refers to, so tag and pointed-to
   type must agree; the compiler cannot check it. */
#define LWKEY_TIME 1
#define LWKEY_SHAPE 2
#define LWKEY_TENSION 3
#define LWKEY_CONTINUITY 4
#define LWKEY_BIAS 5
#define LWKEY_PARAM_0 6
#define LWKEY_PARAM_1 7
#define LWKEY_PARAM_2 8
#define LWKEY_PARAM_3 9

/* Envelope group tags for egSet / egGet. */
#define LWENVTAG_VISIBLE 0
/* Used the same way by egSet and egGet. These numbers overlap the key tags, so a tag passed to the
   wrong pair of functions still compiles. */
#define LWENVTAG_PREBEHAVE 1
#define LWENVTAG_POSTBEHAVE 2
#define LWENVTAG_KEYCOUNT 3

/* The `data` pointer is the one registered with the callback through setEnvEvent; the channel
   version below is registered through setChannelEvent. */
typedef int LWEnvEventFunc(void *data, LWEnvelopeID env, int event, void *eventData);
typedef int LWChanEventFunc(void *data, LWChannelID chan, int event, void *eventData);

/* "Animation Envelopes": 20 slots. */
typedef struct st_LWEnvelopeFuncs {
    /* Host and plug-in find each function by its place in the table, so slots may not be
       reordered, removed or inserted, and each signature must stay as it is. */
    LWEnvelopeID (*create)(LWChanGroupID group, const char *name, int type);
    void (*destroy)(LWEnvelopeID env);
    LWChanGroupID (*createGroup)(LWChanGroupID parent, const char *name);
    void (*destroyGroup)(LWChanGroupID group);
    LWError (*copy)(LWEnvelopeID to, LWEnvelopeID from);
    LWError (*load)(LWEnvelopeID env, const LWLoadState *state);
    LWError (*save)(LWEnvelopeID env, const LWSaveState *state);
    /* Takes a time, not a frame number: at 30 fps, frame 15 is 0.5. */
    double (*evaluate)(LWEnvelopeID env, LWTime time);
    int (*edit)(LWChanGroupID group, LWEnvelopeID env, int flags, void *data);
    int (*envAge)(LWEnvelopeID env);
    LWEnvKeyframeID (*createKey)(LWEnvelopeID env, LWTime time, double value);
    void (*destroyKey)(LWEnvelopeID env, LWEnvKeyframeID key);
    LWEnvKeyframeID (*findKey)(LWEnvelopeID env, LWTime time);
    LWEnvKeyframeID (*nextKey)(LWEnvelopeID env, LWEnvKeyframeID key);
    LWEnvKeyframeID (*prevKey)(LWEnvelopeID env, LWEnvKeyframeID key);
    int (*keySet)(LWEnvelopeID env, LWEnvKeyframeID key, int tag, void *value);
    int (*keyGet)(LWEnvelopeID env, LWEnvKeyframeID key, int tag, void *value);
    int (*setEnvEvent)(LWEnvelopeID env, LWEnvEventFunc *func, void *data);
    int (*egSet)(LWEnvelopeID env, LWChanGroupID group, int tag, void *value);
    int (*egGet)(LWEnvelopeID env, LWChanGroupID group, int tag, void *value);
} LWEnvelopeFuncs;

/* "Channel Info 2": 15 slots. */
typedef struct st_LWChannelInfo {
    /* Groups and channels are walked one step at a time, passing the parent and the entry reached
       so far. */
    LWChanGroupID (*nextGroup)(LWChanGroupID parent, LWChanGroupID group);
    LWChannelID (*nextChannel)(LWChanGroupID parent, LWChannelID chan);
    const char *(*groupName)(LWChanGroupID group);
    const char *(*channelName)(LWChannelID chan);
    LWChanGroupID (*groupParent)(LWChanGroupID group);
    LWChanGroupID (*channelParent)(LWChannelID chan);
    int (*channelType)(LWChannelID chan);
    double (*channelEvaluate)(LWChannelID chan, LWTime time);
    LWEnvelopeID (*channelEnvelope)(LWChannelID chan);
    int (*setChannelEvent)(LWChannelID chan, LWChanEventFunc *func, void *data);
    /* The class name and index together pick one plug-in on the channel, and the next two
       functions take the same pair. */
    const char *(*server)(LWChannelID chan, const char *cls, int index);
    unsigned int (*serverFlags)(LWChannelID chan, const char *cls, int index);
    LWInstance (*serverInstance)(LWChannelID chan, const char *cls, int index);
    int (*serverApply)(LWChannelID chan, const char *cls, const char *name, int flags);
    /* Removal goes by name and instance instead of index. */
    void (*serverRemove)(LWChannelID chan, const char *cls, const char *name, LWInstance inst);
} LWChannelInfo;

#ifdef __cplusplus
}
#endif

#endif
