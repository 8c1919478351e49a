// The host's layout, stated as numbers from its published interface and compared with
// what sdk/ declares: the slot of every operation, the offset of every record field and
// every size. A drift in sdk/ shows here on each platform the module is built for (on
// Windows `long` is 4 bytes; sdk/ declares no `long`, so both give the same numbers).
#include <cstddef>
#include <initializer_list>
#include <type_traits>

#include <gtest/gtest.h>

#include "lwsdk.h"

namespace {

// One comparison: a label for the failure message, the number the compiler derives from sdk/, and
// the number expected by the host.
struct Layout {
    const char *what;
    // Comes from offsetof or sizeof, so it follows every edit of the headers and every platform's
    // alignment rules.
    std::size_t declared;
    // Written by hand as a literal. Deriving it from sdk/ as well would make the check compare the
    // headers with themselves.
    std::size_t host;
};

// For tables whose entries each fill one 8-byte word. Slot 9 of LWItemInfo, param, must sit at 9 *
// 8 = 72. The factor 8 ties the test to 64-bit builds. The stringized names join into a label such
// as LWItemInfo.param.
#define SLOT(T, f, n) \
    Layout { #T "." #f, offsetof(T, f), 8u * (n) }
// Takes a byte offset instead of a slot number, for records that mix 4-byte fields, doubles,
// arrays and pointers.
#define AT(T, f, off) \
    Layout { #T "." #f, offsetof(T, f), (off) }
// Offsets alone would not notice a member appended after the last one checked. The total size
// does, and it also covers padding at the end.
#define SIZE(T, n) \
    Layout { "sizeof " #T, sizeof(T), (n) }
// Padding can hide a wrong width: a 4-byte id and an 8-byte id both leave a following pointer at
// offset 8. This checks the field itself. The operand of sizeof is not evaluated, so the null
// pointer is never dereferenced.
#define WIDTH(T, f, n) \
    Layout { "width of " #T "." #f, sizeof(static_cast<T *>(nullptr)->f), (n) }

// Every layout test passes its rows through here. The initializer_list lets the macros expand to
// plain comma-separated rows of any number.
void expectHostLayout(std::initializer_list<Layout> layouts)
{
    // EXPECT_EQ continues after a mismatch, so one run lists every displaced member. That helps
    // because one inserted slot shifts all members after it.
    for (const Layout &l : layouts) EXPECT_EQ(l.declared, l.host) << l.what;
}

// Tables slot by slot in the host's order with their lengths; records field by field at
// their byte offsets with their sizes.
TEST(HostLayout, InstanceFuncs)
{
    // The private pointer fills slot 0, so the first function starts at byte 8. Seven words make
    // 56 bytes.
    expectHostLayout({
        SLOT(LWInstanceFuncs, priv, 0),
        SLOT(LWInstanceFuncs, create, 1),
        SLOT(LWInstanceFuncs, destroy, 2),
        SLOT(LWInstanceFuncs, copy, 3),
        SLOT(LWInstanceFuncs, load, 4),
        SLOT(LWInstanceFuncs, save, 5),
        SLOT(LWInstanceFuncs, descln, 6),
        SIZE(LWInstanceFuncs, 56),
    });
}

// The size is the important row here. A third member would raise it from 16 to 24 and fail, which
// keeps sdk/ from declaring a slot that the module must not write.
TEST(HostLayout, ItemFuncs)
{
    expectHostLayout({
        SLOT(LWItemFuncs, useItems, 0),
        SLOT(LWItemFuncs, changeID, 1),
        SIZE(LWItemFuncs, 16),
    });
}

// Exchanging two functions would leave the size at 24, so each slot is checked as well. The
// argument order of newTime is checked separately among the signatures.
TEST(HostLayout, RenderFuncs)
{
    expectHostLayout({
        SLOT(LWRenderFuncs, init, 0),
        SLOT(LWRenderFuncs, cleanup, 1),
        SLOT(LWRenderFuncs, newTime, 2),
        SIZE(LWRenderFuncs, 24),
    });
}

// The first three members are pointers to other tables, not embedded tables. Embedding
// LWInstanceFuncs by value would move item from byte 8 to byte 56.
TEST(HostLayout, ShaderHandler)
{
    expectHostLayout({
        SLOT(LWShaderHandler, inst, 0),
        SLOT(LWShaderHandler, item, 1),
        SLOT(LWShaderHandler, rend, 2),
        SLOT(LWShaderHandler, evaluate, 3),
        SLOT(LWShaderHandler, flags, 4),
        SIZE(LWShaderHandler, 40),
    });
}

// Two handles come first and two functions after them, each one word, for 32 bytes in all.
TEST(HostLayout, Interface)
{
    expectHostLayout({
        SLOT(LWInterface, inst, 0),
        SLOT(LWInterface, panel, 1),
        SLOT(LWInterface, options, 2),
        SLOT(LWInterface, command, 3),
        SIZE(LWInterface, 32),
    });
}

// The 21 slots give 21 * 8 = 168 bytes, with stiffness last at byte 160.
TEST(HostLayout, ItemInfo)
{
    expectHostLayout({
        SLOT(LWItemInfo, first, 0),       SLOT(LWItemInfo, next, 1),
        SLOT(LWItemInfo, firstChild, 2),  SLOT(LWItemInfo, nextChild, 3),
        SLOT(LWItemInfo, parent, 4),      SLOT(LWItemInfo, target, 5),
        SLOT(LWItemInfo, goal, 6),        SLOT(LWItemInfo, type, 7),
        SLOT(LWItemInfo, name, 8),        SLOT(LWItemInfo, param, 9),
        SLOT(LWItemInfo, limits, 10),     SLOT(LWItemInfo, getTag, 11),
        SLOT(LWItemInfo, setTag, 12),     SLOT(LWItemInfo, chanGroup, 13),
        SLOT(LWItemInfo, server, 14),     SLOT(LWItemInfo, serverFlags, 15),
        SLOT(LWItemInfo, controller, 16), SLOT(LWItemInfo, flags, 17),
        SLOT(LWItemInfo, lookAhead, 18),  SLOT(LWItemInfo, goalStrength, 19),
        SLOT(LWItemInfo, stiffness, 20),  SIZE(LWItemInfo, 168),
    });
}

// Several operations share a signature, such as color and rawColor, so calling code would still
// compile if they traded places. Only their offsets, 16 and 104, tell them apart.
TEST(HostLayout, LightInfo)
{
    expectHostLayout({
        SLOT(LWLightInfo, ambient, 0),
        SLOT(LWLightInfo, type, 1),
        SLOT(LWLightInfo, color, 2),
        SLOT(LWLightInfo, shadowType, 3),
        SLOT(LWLightInfo, coneAngles, 4),
        SLOT(LWLightInfo, flags, 5),
        SLOT(LWLightInfo, range, 6),
        SLOT(LWLightInfo, falloff, 7),
        SLOT(LWLightInfo, projImage, 8),
        SLOT(LWLightInfo, shadMapSize, 9),
        SLOT(LWLightInfo, shadMapAngle, 10),
        SLOT(LWLightInfo, shadMapFuzz, 11),
        SLOT(LWLightInfo, quality, 12),
        SLOT(LWLightInfo, rawColor, 13),
        SLOT(LWLightInfo, intensity, 14),
        SIZE(LWLightInfo, 120),
    });
}

// Pairs such as numPoints and numPolygons, or dispMap and clipMap, have identical types, so their
// order is held only by these rows. Twenty slots make 160 bytes.
TEST(HostLayout, ObjectInfo)
{
    expectHostLayout({
        SLOT(LWObjectInfo, filename, 0),
        SLOT(LWObjectInfo, numPoints, 1),
        SLOT(LWObjectInfo, numPolygons, 2),
        SLOT(LWObjectInfo, shadowOpts, 3),
        SLOT(LWObjectInfo, dissolve, 4),
        SLOT(LWObjectInfo, meshInfo, 5),
        SLOT(LWObjectInfo, flags, 6),
        SLOT(LWObjectInfo, fog, 7),
        SLOT(LWObjectInfo, dispMap, 8),
        SLOT(LWObjectInfo, clipMap, 9),
        SLOT(LWObjectInfo, patchLevel, 10),
        SLOT(LWObjectInfo, metaballRes, 11),
        SLOT(LWObjectInfo, boneSource, 12),
        SLOT(LWObjectInfo, morphTarget, 13),
        SLOT(LWObjectInfo, morphAmount, 14),
        SLOT(LWObjectInfo, edgeOpts, 15),
        SLOT(LWObjectInfo, edgeColor, 16),
        SLOT(LWObjectInfo, subdivOrder, 17),
        SLOT(LWObjectInfo, polygonSize, 18),
        SLOT(LWObjectInfo, excluded, 19),
        SIZE(LWObjectInfo, 160),
    });
}

// The 19 slots end with evaluate at byte 144, for a total of 152.
TEST(HostLayout, ImageList)
{
    expectHostLayout({
        SLOT(LWImageList, first, 0),      SLOT(LWImageList, next, 1),
        SLOT(LWImageList, load, 2),       SLOT(LWImageList, name, 3),
        SLOT(LWImageList, filename, 4),   SLOT(LWImageList, isColor, 5),
        SLOT(LWImageList, needAA, 6),     SLOT(LWImageList, size, 7),
        SLOT(LWImageList, luma, 8),       SLOT(LWImageList, RGB, 9),
        SLOT(LWImageList, lumaSpot, 10),  SLOT(LWImageList, RGBSpot, 11),
        SLOT(LWImageList, clear, 12),     SLOT(LWImageList, sceneLoad, 13),
        SLOT(LWImageList, sceneSave, 14), SLOT(LWImageList, hasAlpha, 15),
        SLOT(LWImageList, alpha, 16),     SLOT(LWImageList, alphaSpot, 17),
        SLOT(LWImageList, evaluate, 18),  SIZE(LWImageList, 152),
    });
}

// The texture and image getters both return a void * under different typedef names, so the
// compiler cannot notice if getTex and getImg change places. Their slots, 10 and 11, do show it.
TEST(HostLayout, SurfaceFuncs)
{
    expectHostLayout({
        SLOT(LWSurfaceFuncs, create, 0),
        SLOT(LWSurfaceFuncs, first, 1),
        SLOT(LWSurfaceFuncs, next, 2),
        SLOT(LWSurfaceFuncs, byName, 3),
        SLOT(LWSurfaceFuncs, byObject, 4),
        SLOT(LWSurfaceFuncs, name, 5),
        SLOT(LWSurfaceFuncs, sceneObject, 6),
        SLOT(LWSurfaceFuncs, getInt, 7),
        SLOT(LWSurfaceFuncs, getFlt, 8),
        SLOT(LWSurfaceFuncs, getEnv, 9),
        SLOT(LWSurfaceFuncs, getTex, 10),
        SLOT(LWSurfaceFuncs, getImg, 11),
        SLOT(LWSurfaceFuncs, chanGrp, 12),
        SLOT(LWSurfaceFuncs, getColorVMap, 13),
        SLOT(LWSurfaceFuncs, setColorVMap, 14),
        SIZE(LWSurfaceFuncs, 120),
    });
}

// Fourteen slots make 112 bytes. The string getters layerName at slot 10 and userName at slot 12
// stand either side of layerVis, which returns an int.
TEST(HostLayout, ObjectFuncs)
{
    expectHostLayout({
        SLOT(LWObjectFuncs, numObjects, 0),
        SLOT(LWObjectFuncs, filename, 1),
        SLOT(LWObjectFuncs, maxLayers, 2),
        SLOT(LWObjectFuncs, layerExists, 3),
        SLOT(LWObjectFuncs, pivotPoint, 4),
        SLOT(LWObjectFuncs, layerMesh, 5),
        SLOT(LWObjectFuncs, numVMaps, 6),
        SLOT(LWObjectFuncs, vmapName, 7),
        SLOT(LWObjectFuncs, vmapDim, 8),
        SLOT(LWObjectFuncs, vmapType, 9),
        SLOT(LWObjectFuncs, layerName, 10),
        SLOT(LWObjectFuncs, layerVis, 11),
        SLOT(LWObjectFuncs, userName, 12),
        SLOT(LWObjectFuncs, refName, 13),
        SIZE(LWObjectFuncs, 112),
    });
}

// The longest table here: 30 slots, with context last at 29 * 8 = 232 and a size of 240. A slot
// lost near the top would shift nearly every later call to its neighbour.
TEST(HostLayout, TextureFuncs)
{
    expectHostLayout({
        SLOT(LWTextureFuncs, contextCreate, 0),
        SLOT(LWTextureFuncs, contextDestroy, 1),
        SLOT(LWTextureFuncs, contextAddParam, 2),
        SLOT(LWTextureFuncs, create, 3),
        SLOT(LWTextureFuncs, destroy, 4),
        SLOT(LWTextureFuncs, copy, 5),
        SLOT(LWTextureFuncs, newtime, 6),
        SLOT(LWTextureFuncs, cleanup, 7),
        SLOT(LWTextureFuncs, load, 8),
        SLOT(LWTextureFuncs, save, 9),
        SLOT(LWTextureFuncs, evaluate, 10),
        SLOT(LWTextureFuncs, setEnvGroup, 11),
        SLOT(LWTextureFuncs, firstLayer, 12),
        SLOT(LWTextureFuncs, lastLayer, 13),
        SLOT(LWTextureFuncs, nextLayer, 14),
        SLOT(LWTextureFuncs, layerAdd, 15),
        SLOT(LWTextureFuncs, layerSetType, 16),
        SLOT(LWTextureFuncs, layerType, 17),
        SLOT(LWTextureFuncs, layerEvaluate, 18),
        SLOT(LWTextureFuncs, layerEnvGroup, 19),
        SLOT(LWTextureFuncs, setParam, 20),
        SLOT(LWTextureFuncs, getParam, 21),
        SLOT(LWTextureFuncs, evaluateUV, 22),
        SLOT(LWTextureFuncs, noise, 23),
        SLOT(LWTextureFuncs, userData, 24),
        SLOT(LWTextureFuncs, envGroup, 25),
        SLOT(LWTextureFuncs, texture, 26),
        SLOT(LWTextureFuncs, name, 27),
        SLOT(LWTextureFuncs, type, 28),
        SLOT(LWTextureFuncs, context, 29),
        SIZE(LWTextureFuncs, 240),
    });
}

// The editing calls editEnv and editTex have the same type and adjacent slots, 10 and 11, so only
// their offsets keep them apart. Fifteen slots make 120 bytes.
TEST(HostLayout, VParmFuncs)
{
    expectHostLayout({
        SLOT(LWVParmFuncs, create, 0),
        SLOT(LWVParmFuncs, destroy, 1),
        SLOT(LWVParmFuncs, setup, 2),
        SLOT(LWVParmFuncs, copy, 3),
        SLOT(LWVParmFuncs, load, 4),
        SLOT(LWVParmFuncs, save, 5),
        SLOT(LWVParmFuncs, getVal, 6),
        SLOT(LWVParmFuncs, setVal, 7),
        SLOT(LWVParmFuncs, getState, 8),
        SLOT(LWVParmFuncs, setState, 9),
        SLOT(LWVParmFuncs, editEnv, 10),
        SLOT(LWVParmFuncs, editTex, 11),
        SLOT(LWVParmFuncs, initMP, 12),
        SLOT(LWVParmFuncs, getEnv, 13),
        SLOT(LWVParmFuncs, getTex, 14),
        SIZE(LWVParmFuncs, 120),
    });
}

// Channel groups and keys share this table with the envelopes themselves. Its 20 slots end with
// egGet at byte 152, for 160 in all.
TEST(HostLayout, EnvelopeFuncs)
{
    expectHostLayout({
        SLOT(LWEnvelopeFuncs, create, 0),
        SLOT(LWEnvelopeFuncs, destroy, 1),
        SLOT(LWEnvelopeFuncs, createGroup, 2),
        SLOT(LWEnvelopeFuncs, destroyGroup, 3),
        SLOT(LWEnvelopeFuncs, copy, 4),
        SLOT(LWEnvelopeFuncs, load, 5),
        SLOT(LWEnvelopeFuncs, save, 6),
        SLOT(LWEnvelopeFuncs, evaluate, 7),
        SLOT(LWEnvelopeFuncs, edit, 8),
        SLOT(LWEnvelopeFuncs, envAge, 9),
        SLOT(LWEnvelopeFuncs, createKey, 10),
        SLOT(LWEnvelopeFuncs, destroyKey, 11),
        SLOT(LWEnvelopeFuncs, findKey, 12),
        SLOT(LWEnvelopeFuncs, nextKey, 13),
        SLOT(LWEnvelopeFuncs, prevKey, 14),
        SLOT(LWEnvelopeFuncs, keySet, 15),
        SLOT(LWEnvelopeFuncs, keyGet, 16),
        SLOT(LWEnvelopeFuncs, setEnvEvent, 17),
        SLOT(LWEnvelopeFuncs, egSet, 18),
        SLOT(LWEnvelopeFuncs, egGet, 19),
        SIZE(LWEnvelopeFuncs, 160),
    });
}

// Fifteen slots give 120 bytes. The server operations close the table, from slot 10 at byte 80 to
// slot 14 at byte 112.
TEST(HostLayout, ChannelInfo)
{
    expectHostLayout({
        SLOT(LWChannelInfo, nextGroup, 0),
        SLOT(LWChannelInfo, nextChannel, 1),
        SLOT(LWChannelInfo, groupName, 2),
        SLOT(LWChannelInfo, channelName, 3),
        SLOT(LWChannelInfo, groupParent, 4),
        SLOT(LWChannelInfo, channelParent, 5),
        SLOT(LWChannelInfo, channelType, 6),
        SLOT(LWChannelInfo, channelEvaluate, 7),
        SLOT(LWChannelInfo, channelEnvelope, 8),
        SLOT(LWChannelInfo, setChannelEvent, 9),
        SLOT(LWChannelInfo, server, 10),
        SLOT(LWChannelInfo, serverFlags, 11),
        SLOT(LWChannelInfo, serverInstance, 12),
        SLOT(LWChannelInfo, serverApply, 13),
        SLOT(LWChannelInfo, serverRemove, 14),
        SIZE(LWChannelInfo, 120),
    });
}

// The version is a 4-byte int in an 8-byte word: the pointer after it is aligned to byte 8, so the
// slot arithmetic still holds. Fourteen words make 112 bytes.
TEST(HostLayout, XPanelFuncs)
{
    expectHostLayout({
        SLOT(LWXPanelFuncs, version, 0),
        SLOT(LWXPanelFuncs, drawf, 1),
        SLOT(LWXPanelFuncs, create, 2),
        SLOT(LWXPanelFuncs, destroy, 3),
        SLOT(LWXPanelFuncs, describe, 4),
        SLOT(LWXPanelFuncs, hint, 5),
        SLOT(LWXPanelFuncs, getData, 6),
        SLOT(LWXPanelFuncs, setData, 7),
        SLOT(LWXPanelFuncs, formGet, 8),
        SLOT(LWXPanelFuncs, formSet, 9),
        SLOT(LWXPanelFuncs, viewInst, 10),
        SLOT(LWXPanelFuncs, viewRefresh, 11),
        SLOT(LWXPanelFuncs, post, 12),
        SLOT(LWXPanelFuncs, open, 13),
        SIZE(LWXPanelFuncs, 112),
    });
}

// The two operations that name their map come last, at slots 17 and 18, so the record is 19 * 8 =
// 152 bytes. A shorter declaration would fail on the size.
TEST(HostLayout, MeshInfo)
{
    expectHostLayout({
        SLOT(LWMeshInfo, priv, 0),        SLOT(LWMeshInfo, destroy, 1),
        SLOT(LWMeshInfo, numPoints, 2),   SLOT(LWMeshInfo, numPolygons, 3),
        SLOT(LWMeshInfo, scanPoints, 4),  SLOT(LWMeshInfo, scanPolys, 5),
        SLOT(LWMeshInfo, pntBasePos, 6),  SLOT(LWMeshInfo, pntOtherPos, 7),
        SLOT(LWMeshInfo, pntVLookup, 8),  SLOT(LWMeshInfo, pntVSelect, 9),
        SLOT(LWMeshInfo, pntVGet, 10),    SLOT(LWMeshInfo, polType, 11),
        SLOT(LWMeshInfo, polSize, 12),    SLOT(LWMeshInfo, polVertex, 13),
        SLOT(LWMeshInfo, polTag, 14),     SLOT(LWMeshInfo, pntVPGet, 15),
        SLOT(LWMeshInfo, polFlags, 16),   SLOT(LWMeshInfo, pntVIDGet, 17),
        SLOT(LWMeshInfo, pntVPIDGet, 18), SIZE(LWMeshInfo, 152),
    });
}

// The mode occupies the first word and the reading functions start at slot 2. The block operations
// findBlk and endBlk sit at 12 and 13, with depth last.
TEST(HostLayout, LoadState)
{
    expectHostLayout({
        SLOT(LWLoadState, ioMode, 0),
        SLOT(LWLoadState, readData, 1),
        SLOT(LWLoadState, read, 2),
        SLOT(LWLoadState, readI1, 3),
        SLOT(LWLoadState, readI2, 4),
        SLOT(LWLoadState, readI4, 5),
        SLOT(LWLoadState, readU1, 6),
        SLOT(LWLoadState, readU2, 7),
        SLOT(LWLoadState, readU4, 8),
        SLOT(LWLoadState, readFP, 9),
        SLOT(LWLoadState, readStr, 10),
        SLOT(LWLoadState, readID, 11),
        SLOT(LWLoadState, findBlk, 12),
        SLOT(LWLoadState, endBlk, 13),
        SLOT(LWLoadState, depth, 14),
        SIZE(LWLoadState, 120),
    });
}

// Has the same length as the load state but is a separate declaration, so it gets its own rows.
// The two differ in slot 12, where saving has beginBlk and loading has findBlk.
TEST(HostLayout, SaveState)
{
    expectHostLayout({
        SLOT(LWSaveState, ioMode, 0),
        SLOT(LWSaveState, writeData, 1),
        SLOT(LWSaveState, write, 2),
        SLOT(LWSaveState, writeI1, 3),
        SLOT(LWSaveState, writeI2, 4),
        SLOT(LWSaveState, writeI4, 5),
        SLOT(LWSaveState, writeU1, 6),
        SLOT(LWSaveState, writeU2, 7),
        SLOT(LWSaveState, writeU4, 8),
        SLOT(LWSaveState, writeFP, 9),
        SLOT(LWSaveState, writeStr, 10),
        SLOT(LWSaveState, writeID, 11),
        SLOT(LWSaveState, beginBlk, 12),
        SLOT(LWSaveState, endBlk, 13),
        SLOT(LWSaveState, depth, 14),
        SIZE(LWSaveState, 120),
    });
}

// This record travels by value into contextCreate, so its size is part of the call. At 24 bytes it
// is too large for registers: System V copies it to the stack, while Windows passes the address of
// a copy.
TEST(HostLayout, TxtrParamFuncs)
{
    expectHostLayout({
        SLOT(LWTxtrParamFuncs, paramEvaluate, 0),
        SLOT(LWTxtrParamFuncs, paramTime, 1),
        SLOT(LWTxtrParamFuncs, paramCleanup, 2),
        SIZE(LWTxtrParamFuncs, 24),
    });
}

// Three 4-byte words end at byte 12, and the startup pointer is aligned up to 16. With an 8-byte
// sysSync, sysVersion would move to byte 8 and both rows would fail.
TEST(HostLayout, ModuleDescriptor)
{
    expectHostLayout({
        AT(ModuleDescriptor, sysSync, 0),
        AT(ModuleDescriptor, sysVersion, 4),
        AT(ModuleDescriptor, sysMachine, 8),
        AT(ModuleDescriptor, startup, 16),
        AT(ModuleDescriptor, shutdown, 24),
        AT(ModuleDescriptor, serverDefs, 32),
        SIZE(ModuleDescriptor, 40),
        WIDTH(ModuleDescriptor, sysSync, 4),
    });
}

// The descriptor's serverDefs points at these records, and in an array of them the second starts
// at byte 32. A wrong size would therefore spoil every record after the first.
TEST(HostLayout, ServerRecord)
{
    expectHostLayout({
        AT(ServerRecord, className, 0),
        AT(ServerRecord, name, 8),
        AT(ServerRecord, activate, 16),
        AT(ServerRecord, tagInfo, 24),
        SIZE(ServerRecord, 32),
    });
}

// The fields take 8 + 4 = 12 bytes, rounded up to 16 for alignment. An 8-byte tag would give the
// same offset and size, so only the width row can notice it.
TEST(HostLayout, ServerTagInfo)
{
    expectHostLayout({
        AT(ServerTagInfo, string, 0),
        AT(ServerTagInfo, tag, 8),
        SIZE(ServerTagInfo, 16),
        WIDTH(ServerTagInfo, tag, 4),
    });
}

// The shading record is read and written field by field, so each offset counts. The matrices take
// 9 * 8 = 72 bytes each, which carries 128 to 200 and then to 272. The 4-byte polNum at 280 is
// followed by padding up to wNorm at 288.
TEST(HostLayout, ShaderAccess)
{
    // The tail can be followed by hand: four pointers from 512 end at 544, four floats at 560,
    // twelve floats at 608, and the polygon handle brings the total to 616.
    expectHostLayout({
        AT(LWShaderAccess, sx, 0),
        AT(LWShaderAccess, sy, 4),
        AT(LWShaderAccess, oPos, 8),
        AT(LWShaderAccess, wPos, 32),
        AT(LWShaderAccess, gNorm, 56),
        AT(LWShaderAccess, spotSize, 80),
        AT(LWShaderAccess, raySource, 88),
        AT(LWShaderAccess, rayLength, 112),
        AT(LWShaderAccess, cosine, 120),
        AT(LWShaderAccess, oXfrm, 128),
        AT(LWShaderAccess, wXfrm, 200),
        AT(LWShaderAccess, objID, 272),
        AT(LWShaderAccess, polNum, 280),
        AT(LWShaderAccess, wNorm, 288),
        AT(LWShaderAccess, color, 312),
        AT(LWShaderAccess, luminous, 336),
        AT(LWShaderAccess, diffuse, 344),
        AT(LWShaderAccess, specular, 352),
        AT(LWShaderAccess, mirror, 360),
        AT(LWShaderAccess, transparency, 368),
        AT(LWShaderAccess, eta, 376),
        AT(LWShaderAccess, roughness, 384),
        AT(LWShaderAccess, illuminate, 392),
        AT(LWShaderAccess, rayTrace, 400),
        AT(LWShaderAccess, rayCast, 408),
        AT(LWShaderAccess, rayShade, 416),
        AT(LWShaderAccess, flags, 424),
        AT(LWShaderAccess, bounces, 428),
        AT(LWShaderAccess, sourceID, 432),
        AT(LWShaderAccess, wNorm0, 440),
        AT(LWShaderAccess, bumpHeight, 464),
        AT(LWShaderAccess, translucency, 472),
        AT(LWShaderAccess, colorHL, 480),
        AT(LWShaderAccess, colorFL, 488),
        AT(LWShaderAccess, addTransparency, 496),
        AT(LWShaderAccess, difSharpness, 504),
        AT(LWShaderAccess, verts, 512),
        AT(LWShaderAccess, weights, 544),
        AT(LWShaderAccess, vertsWPos, 560),
        AT(LWShaderAccess, polygon, 608),
        SIZE(LWShaderAccess, 616),
    });
}

// The four ints from polNum to context fill bytes 464 to 479 exactly, so the function pointers
// begin at 480 without padding. Dropping one int would leave a gap that hides the loss from later
// offsets, but the missing member would no longer compile here.
TEST(HostLayout, Micropol)
{
    // The size of 536 describes the declared record only. It is not a bound on what a host's
    // initMP may write.
    expectHostLayout({
        AT(LWMicropol, oPos, 0),         AT(LWMicropol, wPos, 24),
        AT(LWMicropol, oScl, 48),        AT(LWMicropol, gNorm, 72),
        AT(LWMicropol, wNorm, 96),       AT(LWMicropol, ray, 120),
        AT(LWMicropol, bumpHeight, 144), AT(LWMicropol, txVal, 152),
        AT(LWMicropol, spotSize, 160),   AT(LWMicropol, raySource, 168),
        AT(LWMicropol, rayLength, 192),  AT(LWMicropol, cosine, 200),
        AT(LWMicropol, oXfrm, 208),      AT(LWMicropol, wXfrm, 280),
        AT(LWMicropol, objID, 352),      AT(LWMicropol, srfID, 360),
        AT(LWMicropol, verts, 368),      AT(LWMicropol, weights, 400),
        AT(LWMicropol, vertsWPos, 416),  AT(LWMicropol, polNum, 464),
        AT(LWMicropol, oAxis, 468),      AT(LWMicropol, wAxis, 472),
        AT(LWMicropol, context, 476),    AT(LWMicropol, illuminate, 480),
        AT(LWMicropol, rayTrace, 488),   AT(LWMicropol, rayCast, 496),
        AT(LWMicropol, rayShade, 504),   AT(LWMicropol, userData, 512),
        AT(LWMicropol, polygon, 520),    AT(LWMicropol, VertexIndexes, 528),
        SIZE(LWMicropol, 536),
    });
}

// Padding appears in three places: after frameStep (44 to 48), after recursionDepth (100 to 104)
// and after numThreads (116 to 120). The last one is visible only in the size.
TEST(HostLayout, SceneInfo)
{
    expectHostLayout({
        AT(LWSceneInfo, name, 0),
        AT(LWSceneInfo, filename, 8),
        AT(LWSceneInfo, numPoints, 16),
        AT(LWSceneInfo, numPolygons, 20),
        AT(LWSceneInfo, renderType, 24),
        AT(LWSceneInfo, renderOpts, 28),
        AT(LWSceneInfo, frameStart, 32),
        AT(LWSceneInfo, frameEnd, 36),
        AT(LWSceneInfo, frameStep, 40),
        AT(LWSceneInfo, framesPerSecond, 48),
        AT(LWSceneInfo, frameWidth, 56),
        AT(LWSceneInfo, frameHeight, 60),
        AT(LWSceneInfo, pixelAspect, 64),
        AT(LWSceneInfo, minSamplesPerPixel, 72),
        AT(LWSceneInfo, maxSamplesPerPixel, 76),
        AT(LWSceneInfo, limitedRegion, 80),
        AT(LWSceneInfo, recursionDepth, 96),
        AT(LWSceneInfo, renderCamera, 104),
        AT(LWSceneInfo, numThreads, 112),
        SIZE(LWSceneInfo, 120),
    });
}

// Four bytes of padding follow the id, so the token's offset would be 8 for an 8-byte id too. The
// width row settles which one is declared.
TEST(HostLayout, BlockIdent)
{
    expectHostLayout({
        AT(LWBlockIdent, id, 0),
        AT(LWBlockIdent, token, 8),
        SIZE(LWBlockIdent, 16),
        WIDTH(LWBlockIdent, id, 4),
    });
}

// Controls are declared as an array ended by an id-0 row, so the 24-byte size is the step from row
// to row. A wrong step would make a reader miss both the next row and the end.
TEST(HostLayout, XPanelControl)
{
    expectHostLayout({
        AT(LWXPanelControl, cid, 0),
        AT(LWXPanelControl, label, 8),
        AT(LWXPanelControl, ctrlclass, 16),
        SIZE(LWXPanelControl, 24),
        WIDTH(LWXPanelControl, cid, 4),
    });
}

// Has the same shape as a control row but is a distinct type, so a change to one does not carry
// over to the other. The width row again guards the id that padding would hide.
TEST(HostLayout, XPanelDataDesc)
{
    expectHostLayout({
        AT(LWXPanelDataDesc, vid, 0),
        AT(LWXPanelDataDesc, name, 8),
        AT(LWXPanelDataDesc, datatype, 16),
        SIZE(LWXPanelDataDesc, 24),
        WIDTH(LWXPanelDataDesc, vid, 4),
    });
}

// Also passed by value, to contextAddParam, so the total of 56 bytes matters as much as the
// offsets. The three ints end at byte 36 and the item handle is aligned up to 40.
TEST(HostLayout, TxtrParamDesc)
{
    expectHostLayout({
        AT(LWTxtrParamDesc, name, 0),
        AT(LWTxtrParamDesc, start, 8),
        AT(LWTxtrParamDesc, end, 16),
        AT(LWTxtrParamDesc, type, 24),
        AT(LWTxtrParamDesc, flags, 28),
        AT(LWTxtrParamDesc, itemType, 32),
        AT(LWTxtrParamDesc, itemID, 40),
        AT(LWTxtrParamDesc, itemName, 48),
        SIZE(LWTxtrParamDesc, 56),
    });
}

// The other numbers rest on these widths. An LWID declared as unsigned long would be 4 bytes on
// Windows but 8 on Linux, and the slot arithmetic needs 8-byte pointers.
TEST(HostLayout, BasicTypes)
{
    expectHostLayout({
        Layout{"sizeof LWID", sizeof(LWID), 4},
        Layout{"sizeof LWFrame", sizeof(LWFrame), 4},
        Layout{"sizeof LWItemID", sizeof(LWItemID), 8},
    });
}

// Where x86-64 calling conventions turn a wrong parameter type into a wrong value: the
// order of a time and a frame (Windows assigns registers by position), 32-bit ids and
// results where an old declaration said `long`, size_t results of scan callbacks, and
// the records passed by value. Written with plain types, not sdk/'s names.
template <class Declared, class Host>
constexpr bool same = std::is_same<Declared, Host>::value;

// Offsets say nothing about arguments, so whole function types are compared here. The extra
// parentheses around same<...> are needed because the preprocessor would otherwise split the macro
// argument at the template's comma.
TEST(HostLayout, SignaturesWhereTheConventionsDiffer)
{
    // On Windows the frame as second argument travels in edx and the time as third in xmm2. With
    // the order reversed, the callee would look in xmm1 and r8d. System V counts integer and
    // floating registers separately, so there both orders happen to use the same registers.
    EXPECT_TRUE((same<decltype(LWRenderFuncs::newTime), const char *(*)(void *, int, double)>))
        << "handler newTime takes (frame, time)";
    // The texture service has the opposite order to the handler above, so the two declarations
    // must not be made alike.
    EXPECT_TRUE((same<decltype(LWTextureFuncs::newtime), void (*)(void *, double, int)>))
        << "texture newtime takes (time, frame)";
    // Time precedes frame here too. On Windows the time is the fourth argument, in xmm3, and the
    // frame is the fifth, on the stack.
    EXPECT_TRUE((same<decltype(LWTxtrParamFuncs::paramTime),
                      void *(*)(void *, LWTxtrParamDesc *, int, double, int)>));
    // The value id is 32-bit. With a 64-bit parameter on Linux, the callee would also read the
    // upper half of the register, which the caller need not have cleared.
    EXPECT_TRUE((same<LWXPanelGetFunc *, void *(*)(void *, unsigned int)>));
    // The refresh code comes back as an int, while the new value arrives as an untyped pointer.
    EXPECT_TRUE((same<LWXPanelSetFunc *, int (*)(void *, unsigned int, void *)>));
    // A hint is itself a void *, so the hint array appears as void ** once the typedefs are
    // resolved.
    EXPECT_TRUE((same<decltype(LWXPanelFuncs::hint), void (*)(void *, unsigned int, void **)>));
    // The four data calls that follow use the same 32-bit id as the callbacks, and each is checked
    // because each is declared on its own.
    EXPECT_TRUE((same<decltype(LWXPanelFuncs::getData), void *(*)(void *, unsigned int)>));
    EXPECT_TRUE((same<decltype(LWXPanelFuncs::setData), void (*)(void *, unsigned int, void *)>));
    EXPECT_TRUE((same<decltype(LWXPanelFuncs::formGet), void *(*)(void *, unsigned int)>));
    EXPECT_TRUE((same<decltype(LWXPanelFuncs::formSet), void (*)(void *, unsigned int, void *)>));
    // The result must fill the whole register. A callback returning int may leave the upper 32
    // bits undefined, and a caller testing 64 bits could take them for nonzero and stop the scan.
    EXPECT_TRUE((same<LWPntScanFunc *, std::size_t (*)(void *, void *)>));
    EXPECT_TRUE((same<LWPolScanFunc *, std::size_t (*)(void *, void *)>));
    // A mesh handle is a pointer to its own struct rather than a void *, so the host side names
    // LWMeshInfo * here.
    EXPECT_TRUE((same<decltype(LWMeshInfo::scanPolys),
                      std::size_t (*)(LWMeshInfo *, std::size_t(*)(void *, void *), void *)>));
    // The service lookup is spelled out as a function pointer in the second position, so a change
    // to GlobalFunc fails here as well.
    EXPECT_TRUE((same<ActivateFunc *, int (*)(int, void *(*)(const char *, int), void *, void *)>));
    // The nested function type is compared too: its event code is a 32-bit int in third place,
    // between pointers.
    EXPECT_TRUE((same<decltype(LWVParmFuncs::setup),
                      void (*)(void *, const char *, void *, void *,
                               int (*)(void *, void *, int, void *), const char *, void *)>))
        << "the event function takes the parameter first";
    // The argument is the record itself, not a pointer to it. A pointer in its place would be a
    // different type and fail here.
    EXPECT_TRUE((same<decltype(LWTextureFuncs::contextCreate), void *(*)(LWTxtrParamFuncs)>));
    EXPECT_TRUE(
        (same<decltype(LWTextureFuncs::contextAddParam), void (*)(void *, LWTxtrParamDesc)>));
    // Both arguments are item handles, so the types cannot show their order: the object comes
    // first and the light second.
    EXPECT_TRUE((same<decltype(LWObjectInfo::excluded), int (*)(void *, void *)>));
    // The result is a full pointer. Declared as a 32-bit integer, it would lose the upper half of
    // the address.
    EXPECT_TRUE((same<decltype(LWSurfaceFuncs::chanGrp), void *(*)(void *)>));
    // The buffer holds int elements, so consecutive values lie 4 bytes apart on both platforms.
    // With long elements they would lie 8 bytes apart on Linux.
    EXPECT_TRUE((same<decltype(LWLoadState::readI4), int (*)(void *, int *, int)>));
    // An array parameter decays to a pointer, so float rgb[3] compares as float *. The element
    // type is checked, but the length of 3 is not part of the type.
    EXPECT_TRUE((same<decltype(LWImageList::RGB), void (*)(void *, int, int, float *)>));
}

// The host's values of the constants the module passes or compares.
TEST(HostLayout, Constants)
{
    // The expected values are literals, so an edit to a macro cannot change both sides. Some can
    // be worked out: LWPTAG_SURF is the bytes 0x53, 0x55, 0x52, 0x46 in that order, and the low
    // byte 0x03 of XPTAG_LABEL matches the three words XpLABEL puts after the tag.
    const struct {
        // The macro's name as text, because after expansion a failure would show only numbers.
        const char *what;
        // The macros mix signed and unsigned ints, and long long holds both without changing a
        // value. A -1 such as LWGI_NONE stays -1, where a 32-bit unsigned field would turn it into
        // 0xFFFFFFFF and let that value match it.
        long long declared, host;
    } constants[] = {
        {"MOD_SYSSYNC", MOD_SYSSYNC, 0x04121994},
        {"MOD_SYSVER", MOD_SYSVER, 3},
        {"MOD_MACHINE", MOD_MACHINE, 0x300},
        {"LWSHADER_VERSION", LWSHADER_VERSION, 4},
        {"LWINTERFACE_VERSION", LWINTERFACE_VERSION, 4},
        {"AFUNC_OK", AFUNC_OK, 0},
        {"AFUNC_BADVERSION", AFUNC_BADVERSION, 1},
        {"AFUNC_BADGLOBAL", AFUNC_BADGLOBAL, 2},
        {"AFUNC_BADLOCAL", AFUNC_BADLOCAL, 3},
        {"AFUNC_BADAPP", AFUNC_BADAPP, 4},
        {"GFUSE_TRANSIENT", GFUSE_TRANSIENT, 0},
        {"LWINIT_PREVIEW", LWINIT_PREVIEW, 0},
        {"LWINIT_RENDER", LWINIT_RENDER, 1},
        {"LWI_OBJECT", LWI_OBJECT, 0},
        {"LWSAF_SHADOW", LWSAF_SHADOW, 1},
        {"LWSHF_NORMAL", LWSHF_NORMAL, 1 << 0},
        {"LWSHF_COLOR", LWSHF_COLOR, 1 << 1},
        {"LWSHF_LUMINOUS", LWSHF_LUMINOUS, 1 << 2},
        {"LWSHF_DIFFUSE", LWSHF_DIFFUSE, 1 << 3},
        {"LWSHF_SPECULAR", LWSHF_SPECULAR, 1 << 4},
        {"LWSHF_MIRROR", LWSHF_MIRROR, 1 << 5},
        {"LWSHF_TRANSP", LWSHF_TRANSP, 1 << 6},
        {"LWSHF_ETA", LWSHF_ETA, 1 << 7},
        {"LWSHF_ROUGH", LWSHF_ROUGH, 1 << 8},
        {"LWSHF_TRANSLUCENT", LWSHF_TRANSLUCENT, 1 << 9},
        {"LWSHF_RAYTRACE", LWSHF_RAYTRACE, 1 << 10},
        {"LWVP_FLOAT", LWVP_FLOAT, 0x10},
        {"LWVP_PERCENT", LWVP_PERCENT, 0x20},
        {"LWVP_COLOR", LWVP_COLOR, 0x51},
        {"LWVPDT_NOTXTR", LWVPDT_NOTXTR, -1},
        {"LWVPDT_VECTOR", LWVPDT_VECTOR, 0},
        {"LWVPDT_COLOR", LWVPDT_COLOR, 1},
        {"LWVPDT_PERCENT", LWVPDT_PERCENT, 2},
        {"LWVPSF_ENV", LWVPSF_ENV, 1},
        {"LWVPSF_TEX", LWVPSF_TEX, 2},
        {"LWVPEC_TXAUTOSIZE", LWVPEC_TXAUTOSIZE, 2},
        {"LWVPEC_TEXNEW", LWVPEC_TEXNEW, 7},
        {"TLT_PROC", TLT_PROC, 1},
        {"TLT_GRAD", TLT_GRAD, 2},
        {"TRT_SCALAR", TRT_SCALAR, 3},
        {"LWIPT_FLOAT", LWIPT_FLOAT, 2},
        {"LWIPT_DISTANCE", LWIPT_DISTANCE, 3},
        {"LWIPT_PERCENT", LWIPT_PERCENT, 4},
        {"LWIPT_ANGLE", LWIPT_ANGLE, 5},
        {"LWGI_NONE", LWGI_NONE, -1},
        {"LWXP_VIEW", LWXP_VIEW, 1},
        {"LWXP_FORM", LWXP_FORM, 2},
        {"XPTAG_LABEL", XPTAG_LABEL, 0x3D000B03},
        {"XPTAG_STRLIST", XPTAG_STRLIST, 0x3D014503},
        {"XPTAG_GROUP", XPTAG_GROUP, 0x3D01FE81},
        {"XPTAG_TABS", XPTAG_TABS, 0x3D020A81},
        {"XPTAG_ENABLE", XPTAG_ENABLE, 0x3D01F984},
        {"XPTAG_END", XPTAG_END, 0},
        {"LWPTAG_SURF", LWPTAG_SURF, 0x53555246},
        {"LWKEY_VALUE", LWKEY_VALUE, 0},
        {"LWKEY_TIME", LWKEY_TIME, 1},
        {"LWKEY_SHAPE", LWKEY_SHAPE, 2},
        {"LWIO_BINARY", LWIO_BINARY, 0},
        {"LWIO_ASCII", LWIO_ASCII, 1},
    };
    // Both fields have one type, so the comparison raises no signedness question, and the loop
    // goes on after a failure to report every wrong constant in one run.
    for (const auto &c : constants) EXPECT_EQ(c.declared, c.host) << c.what;
}

}  // namespace
