#include "layer/texture_sample.h"

#include <cstring>

#include "host/services.h"

namespace velmora {

namespace {
constexpr Vec3 kAxisX{1.0, 0.0, 0.0};
constexpr Vec3 kAxisY{0.0, 1.0, 0.0};
constexpr Vec3 kAxisZ{0.0, 0.0, 1.0};

void copy3(double *dst, const double *src) { std::memcpy(dst, src, 3 * sizeof(double)); }

// The only operations the texture sample calls on a mesh handle, read and checked once
// per handle, so that the queries go through them without reloading the table.
struct MeshQueries {
    int (*polSize)(LWMeshInfoID, LWPolID);
    LWPntID (*polVertex)(LWMeshInfoID, LWPolID, int);
    void (*pntBasePos)(LWMeshInfoID, LWPntID, LWFVector);
};

// The corners the polygon's normal is made from (vertices 0, 1 and k-1), asked of the
// host in this order; false for a handle lacking one of the queries or a polygon of
// fewer than three vertices. Every build and polygonNormal ask through this routine.
inline bool polygonCorners(LWMeshInfoID mesh, LWPolID polygon, float corners[3][3])
{
    const MeshQueries q{mesh->polSize, mesh->polVertex, mesh->pntBasePos};
    if (!q.polSize || !q.polVertex || !q.pntBasePos) return false;
    int k = q.polSize(mesh, polygon);
    if (k < 3) return false;
    q.pntBasePos(mesh, q.polVertex(mesh, polygon, 0), corners[0]);
    q.pntBasePos(mesh, q.polVertex(mesh, polygon, 1), corners[1]);
    q.pntBasePos(mesh, q.polVertex(mesh, polygon, k - 1), corners[2]);
    return true;
}

Vec3 cornerNormal(const float corners[3][3])
{
    const float *f0 = corners[0], *f1 = corners[1], *fl = corners[2];
    Vec3 p0{f0[0], f0[1], f0[2]};
    Vec3 p1{f1[0], f1[1], f1[2]};
    Vec3 pl{fl[0], fl[1], fl[2]};
    Vec3 e1 = p1 - p0, e2 = pl - p0, unit;
    vecNormalize(e1, unit);
    vecNormalize(e2, unit);
    return vecCross(e1, e2);
}

// Three floats compared as bits, nine at a time: the corners of two builds.
bool sameCorners(const float a[3][3], const float b[3][3]) { return std::memcmp(a, b, 9 * sizeof(float)) == 0; }

// The object-space axis from the shaded polygon's own normal; false when the host
// gives no mesh or the polygon gives no normal.
bool polygonAxis(const LWShaderAccess *sa, int &axis, SampleReuse *reuse)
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
    if (reuse && reuse->polygon && sameCorners(reuse->corners, corners)) {
        axis = reuse->polygonAxis;
        return true;
    }
    axis = dominantAxis(cornerNormal(corners), kAxisX, kAxisY, kAxisZ);
    if (reuse) {
        std::memcpy(reuse->corners, corners, sizeof corners);
        reuse->polygonAxis = axis;
        reuse->polygon = true;
    }
    return true;
}

bool sameBits(const Vec3 &a, const Vec3 &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The reserve zeroed in 16-byte stores, fully unrolled: as one string store (what a
// single memset of this size becomes) it costs several times as long.
void zeroReserve(TextureSample *sample)
{
    static_assert(kTextureSampleReserve % 16 == 0, "the reserve is whole 16-byte blocks");
#pragma GCC unroll 64
    for (std::size_t i = 0; i < kTextureSampleReserve; i += 16) std::memset(sample->reserve + i, 0, 16);
}
}  // namespace

int dominantAxis(const Vec3 &n, const Vec3 &X, const Vec3 &Y, const Vec3 &Z)
{
    double dx = std::fabs(vecDot(X, n));
    double dy = std::fabs(vecDot(Y, n));
    double dz = std::fabs(vecDot(Z, n));
    if (dz > dx && dz > dy) return 2;
    if (dy > dx) return 1;
    return 0;
}

bool polygonNormal(LWMeshInfoID mesh, LWPolID polygon, Vec3 &out)
{
    if (!polygon || !mesh) return false;
    float corners[3][3];
    if (!polygonCorners(mesh, polygon, corners)) return false;
    out = cornerNormal(corners);
    return true;
}

void buildTextureSample(const LWShaderAccess *sa, LWSurfaceID surface, TextureSample *sample,
                        SampleReuse *reuse)
{
    acquireLazyServices();
    // Zeroed once per evaluate where the host initialises the sample: its initMP writes
    // its own sample whole, and nothing writes the reserve beyond it, so the zeros an
    // earlier build left there still stand. Without the host's initialisation the
    // sample starts from zeros every time.
    if (!(reuse && reuse->zeroed && services.vparm)) zeroReserve(sample);
    if (reuse) reuse->zeroed = true;
    LWMicropol *mp = &sample->mp;
    if (services.vparm) services.vparm->initMP(mp);

    copy3(mp->oPos, sa->oPos);
    copy3(mp->wPos, sa->wPos);
    mp->oScl[0] = mp->oScl[1] = mp->oScl[2] = 1.0;
    copy3(mp->gNorm, sa->gNorm);
    copy3(mp->wNorm, sa->wNorm);
    for (int i = 0; i < 3; ++i) mp->ray[i] = sa->wPos[i] - sa->raySource[i];
    mp->bumpHeight = sa->bumpHeight;
    mp->spotSize = sa->spotSize;
    copy3(mp->raySource, sa->raySource);
    mp->rayLength = sa->rayLength;
    mp->cosine = sa->cosine;
    std::memcpy(mp->oXfrm, sa->oXfrm, sizeof mp->oXfrm);
    std::memcpy(mp->wXfrm, sa->wXfrm, sizeof mp->wXfrm);
    mp->objID = sa->objID;
    mp->srfID = surface;
    std::memcpy(mp->verts, sa->verts, sizeof mp->verts);
    std::memcpy(mp->weights, sa->weights, sizeof mp->weights);
    std::memcpy(mp->vertsWPos, sa->vertsWPos, sizeof mp->vertsWPos);
    mp->polNum = sa->polNum;

    Vec3 n;
    if (reuse && reuse->world && std::memcmp(reuse->gNorm, sa->gNorm, sizeof reuse->gNorm) == 0) {
        n = reuse->n;
        mp->wAxis = reuse->wAxis;
    } else {
        Vec3 g = vecFrom(sa->gNorm);
        vecNormalize(g, n);
        mp->wAxis = dominantAxis(n, kAxisX, kAxisY, kAxisZ);
        if (reuse) {
            copy3(reuse->gNorm, sa->gNorm);
            reuse->n = n;
            reuse->wAxis = mp->wAxis;
            reuse->world = true;
        }
    }

    int oAxis;
    if (!polygonAxis(sa, oAxis, reuse)) {
        if (reuse && reuse->object && sameBits(reuse->objectN, n) &&
            std::memcmp(reuse->wXfrm, sa->wXfrm, sizeof reuse->wXfrm) == 0) {
            oAxis = reuse->objectAxis;
        } else {
            Vec3 axes[3];
            matUnitColumns(sa->wXfrm, axes);
            oAxis = dominantAxis(n, axes[0], axes[1], axes[2]);
            if (reuse) {
                reuse->objectN = n;
                std::memcpy(reuse->wXfrm, sa->wXfrm, sizeof reuse->wXfrm);
                reuse->objectAxis = oAxis;
                reuse->object = true;
            }
        }
    }
    mp->oAxis = oAxis;

    mp->context = 0;
    mp->illuminate = sa->illuminate;
    mp->rayTrace = sa->rayTrace;
    mp->rayCast = sa->rayCast;
    mp->rayShade = sa->rayShade;
    mp->userData = nullptr;
    mp->polygon = sa->polygon;
}

}  // namespace velmora
