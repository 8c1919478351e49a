/* Block-structured load and save states of the host's scene files. */
#ifndef LWSDK_IO_H
#define LWSDK_IO_H

#include "lwtypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Both pairs use 0 and 1, so an ioMode of 1 matches LWIO_SCENE and LWIO_ASCII alike. */
#define LWIO_OBJECT 0
#define LWIO_SCENE 1
#define LWIO_BINARY 0
#define LWIO_ASCII 1

/* A block identifier with the token written in the text form. Lists passed to
   findBlk end with an entry whose id is 0. */
typedef struct st_LWBlockIdent {
    LWID id;
    const char *token;
} LWBlockIdent;

typedef struct st_LWLoadState {
    int ioMode;
    /* Must be passed unchanged as the first argument of each function in this table; it is how
       they find their stream. */
    void *readData;
    int (*read)(void *readData, char *buf, int len);
    int (*readI1)(void *readData, char *vals, int n);
    /* n counts values, not bytes: with two-byte shorts, n = 3 fills 6 bytes of vals. */
    int (*readI2)(void *readData, short *vals, int n);
    int (*readI4)(void *readData, int *vals, int n);
    int (*readU1)(void *readData, unsigned char *vals, int n);
    int (*readU2)(void *readData, unsigned short *vals, int n);
    int (*readU4)(void *readData, unsigned int *vals, int n);
    int (*readFP)(void *readData, float *vals, int n);
    int (*readStr)(void *readData, char *buf, int max);
    LWID (*readID)(void *readData, const LWBlockIdent *list);
    /* A block found here has to be closed with endBlk before the search goes on to the next one at
       the same level. */
    LWID (*findBlk)(void *readData, const LWBlockIdent *list);
    void (*endBlk)(void *readData);
    int (*depth)(void *readData);
} LWLoadState;

typedef struct st_LWSaveState {
    int ioMode;
    void *writeData;
    void (*write)(void *writeData, const char *buf, int len);
    void (*writeI1)(void *writeData, const char *vals, int n);
    void (*writeI2)(void *writeData, const short *vals, int n);
    void (*writeI4)(void *writeData, const int *vals, int n);
    void (*writeU1)(void *writeData, const unsigned char *vals, int n);
    void (*writeU2)(void *writeData, const unsigned short *vals, int n);
    void (*writeU4)(void *writeData, const unsigned int *vals, int n);
    void (*writeFP)(void *writeData, const float *vals, int n);
    void (*writeStr)(void *writeData, const char *str);
    void (*writeID)(void *writeData, const LWBlockIdent *id);
    /* A nonzero leaf promises that no block is nested inside this one. Calls to beginBlk and
       endBlk must balance, or the blocks that follow land at the wrong depth. */
    void (*beginBlk)(void *writeData, const LWBlockIdent *id, int leaf);
    void (*endBlk)(void *writeData);
    int (*depth)(void *writeData);
} LWSaveState;

#ifdef __cplusplus
}
#endif

#endif
