// The texture sample: the host's LWMicropol filled from a shading record, so that the
// layer's parameters can be evaluated with their textures at the shading point.
//
// The build is defined here, inline, because evaluate builds the sample for every
// shading sample: inlined, it goes without a call's register saves.
#pragma once

#include <cstddef>
#include <cstring>

#include "common/vecops.h"
#include "hostapi/services.h"
#include "lwsdk.h"

namespace velmora {

// The axis (0 x, 1 y, 2 z) among X, Y, Z along which n has the largest absolute
// component; ties go to the lower index.
int dominantAxis(const Vec3 &n, const Vec3 &X, const Vec3 &Y, const Vec3 &Z);

// dominantAxis(n, (1, 0, 0), (0, 1, 0), (0, 0, 1)) without the products, for an n that
// vecNormalize or cornerNormal made. Such an n is finite, where a dot product with a
// unit axis is exactly that component (0 times a finite value adds a zero); or it
// holds NaNs beside zeros only, where every dot product is NaN and the components'
// comparisons all fail as well: 0 either way.
inline int worldAxis(const Vec3 &n)
{
    double dx = std::fabs(n.x), dy = std::fabs(n.y), dz = std::fabs(n.z);
    if (dz > dx && dz > dy) return 2;
    if (dy > dx) return 1;
    return 0;
}

// The unnormalised normal of a polygon from its vertices 0, 1 and k-1 (its length is
// the sine of the angle at vertex 0). False, with out untouched, for a null polygon,
// fewer than three vertices or a handle lacking the queries.
bool polygonNormal(LWMeshInfoID mesh, LWPolID polygon, Vec3 &out);

// The normal polygonNormal makes from the three corners it reads (vertices 0, 1, k-1).
Vec3 cornerNormal(const float corners[3][3]);

// A host's initMP writes its own texture sample whole: 528, 536 or 544 bytes in the
// generations known. The module's sample lives in a reserve with room for any of them
// and is only ever passed by address, never copied.
constexpr std::size_t kTextureSampleReserve = 1024;
union alignas(16) TextureSample {
    unsigned char reserve[kTextureSampleReserve];
    LWMicropol mp;
};

namespace sample_detail {

// The reserve zeroed in 16-byte stores, fully unrolled: as one string store (what a
// single memset of this size becomes) it costs several times as long.
inline void zeroReserve(TextureSample *sample)
{
    static_assert(kTextureSampleReserve % 16 == 0, "the reserve is whole 16-byte blocks");
#pragma GCC unroll 64
    for (std::size_t i = 0; i < kTextureSampleReserve; i += 16)
        std::memset(sample->reserve + i, 0, 16);
}

// The corners the polygon's normal is made from (vertices 0, 1 and k-1), asked of the
// host in this order; false for a handle lacking one of the queries or a polygon of
// fewer than three vertices. The handle's operations are read and checked once; every
// build and polygonNormal ask through this routine.
inline bool polygonCorners(LWMeshInfoID mesh, LWPolID polygon, float corners[3][3])
{
    int (*const polSize)(LWMeshInfoID, LWPolID) = mesh->polSize;
    LWPntID (*const polVertex)(LWMeshInfoID, LWPolID, int) = mesh->polVertex;
    void (*const pntBasePos)(LWMeshInfoID, LWPntID, LWFVector) = mesh->pntBasePos;
    if (!polSize || !polVertex || !pntBasePos) return false;
    int k = polSize(mesh, polygon);
    if (k < 3) return false;
    pntBasePos(mesh, polVertex(mesh, polygon, 0), corners[0]);
    pntBasePos(mesh, polVertex(mesh, polygon, 1), corners[1]);
    pntBasePos(mesh, polVertex(mesh, polygon, k - 1), corners[2]);
    return true;
}

// The object-space axis from the shaded polygon's own normal; false when the host
// gives no mesh or the polygon gives no normal. The handle is released before the
// normal is worked out.
inline bool polygonAxis(const LWShaderAccess *sa, int &axis)
{
    LWObjectInfo *objectInfo = services.objectInfo;
    if (!objectInfo || !sa->polygon) return false;
    LWMeshInfoID mesh = objectInfo->meshInfo(sa->objID, 1);
    if (!mesh) return false;
    float corners[3][3];
    bool found = polygonCorners(mesh, sa->polygon, corners);
    // Released whatever the polygon gave; a handle without destroy is just dropped.
    if (mesh->destroy) mesh->destroy(mesh);
    if (!found) return false;
    axis = worldAxis(cornerNormal(corners));
    return true;
}

// Fields that lie in the same order in the shading record and the sample: each run,
// from `first` up to and including `last`, is copied whole (a fixed size, so the copy
// is a row of 16-byte moves).
#define VELMORA_COPY_RUN(mp, sa, first, last)                                                      \
    do {                                                                                           \
        constexpr std::size_t size = offsetof(LWShaderAccess, last) +                              \
                                     sizeof(LWShaderAccess::last) -                                \
                                     offsetof(LWShaderAccess, first);                              \
        static_assert(                                                                             \
            offsetof(LWMicropol, last) + sizeof(LWMicropol::last) - offsetof(LWMicropol, first) == \
                size,                                                                              \
            "the fields from " #first " to " #last " lie alike in both records");                  \
        std::memcpy(&(mp)->first, &(sa)->first, size);                                             \
    } while (0)

// Every field of the sample taken from the record; the axes are filled by the caller.
inline void fillFromRecord(const LWShaderAccess *sa, LWSurfaceID surface, LWMicropol *mp)
{
    VELMORA_COPY_RUN(mp, sa, oPos, wPos);
    mp->oScl[0] = mp->oScl[1] = mp->oScl[2] = 1.0;
    std::memcpy(mp->gNorm, sa->gNorm, sizeof mp->gNorm);
    std::memcpy(mp->wNorm, sa->wNorm, sizeof mp->wNorm);
    vecStore(vecFrom(sa->wPos) - vecFrom(sa->raySource), mp->ray);
    mp->bumpHeight = sa->bumpHeight;
    VELMORA_COPY_RUN(mp, sa, spotSize, objID);
    mp->srfID = surface;
    VELMORA_COPY_RUN(mp, sa, verts, vertsWPos);
    mp->polNum = sa->polNum;
    mp->context = 0;
    VELMORA_COPY_RUN(mp, sa, illuminate, rayShade);
#undef VELMORA_COPY_RUN
    mp->userData = nullptr;
    mp->polygon = sa->polygon;
}

}  // namespace sample_detail

// Zeroes the whole reserve, has the host initialise it, then fills the fields up to
// `polygon` from the shading record (nothing after it is the module's); surface may be
// null. Asks the host for the shaded object's mesh and releases it before returning.
// Allocates nothing.
__attribute__((always_inline)) inline void buildTextureSample(const LWShaderAccess *sa,
                                                              LWSurfaceID surface,
                                                              TextureSample *sample)
{
    using namespace sample_detail;
    acquireLazyServices();
    LWVParmFuncs *const vparm = services.vparm;
    zeroReserve(sample);
    LWMicropol *mp = &sample->mp;
    if (vparm) vparm->initMP(mp);

    Vec3 n;
    Vec3 g = vecFrom(sa->gNorm);
    vecNormalize(g, n);
    const int wAxis = worldAxis(n);
    int oAxis;
    if (!polygonAxis(sa, oAxis)) {
        Vec3 axes[3];
        matUnitColumns(sa->wXfrm, axes);
        oAxis = dominantAxis(n, axes[0], axes[1], axes[2]);
    }

    fillFromRecord(sa, surface, mp);
    mp->oAxis = oAxis;
    mp->wAxis = wAxis;
}

// The sample made again after the bump or the mask bump, which change only the record's
// normal and bump height and move the sample's positions for their probes: those fields
// are taken from the record again, and the rest stands as the build left it, so the
// host is asked nothing twice. Equal, byte for byte, to a new build from the record.
inline void refreshBumpedSample(const LWShaderAccess *sa, LWMicropol *mp)
{
    std::memcpy(mp->oPos, sa->oPos, sizeof mp->oPos);
    std::memcpy(mp->wPos, sa->wPos, sizeof mp->wPos);
    std::memcpy(mp->wNorm, sa->wNorm, sizeof mp->wNorm);
    mp->bumpHeight = sa->bumpHeight;
}

}  // namespace velmora
