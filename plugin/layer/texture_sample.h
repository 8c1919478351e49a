// The texture sample: the host's LWMicropol filled from a shading record, so that the
// layer's parameters can be evaluated with their textures at the shading point.
#pragma once

#include <cstddef>

#include "common/vecops.h"
#include "lwsdk.h"

namespace velmora {

// The axis (0 x, 1 y, 2 z) among X, Y, Z along which n has the largest absolute
// component; ties go to the lower index.
int dominantAxis(const Vec3 &n, const Vec3 &X, const Vec3 &Y, const Vec3 &Z);

// The unnormalised normal of a polygon from its vertices 0, 1 and k-1 (its length is
// the sine of the angle at vertex 0). False, with out untouched, for a null polygon,
// fewer than three vertices or a handle lacking the queries.
bool polygonNormal(LWMeshInfoID mesh, LWPolID polygon, Vec3 &out);

// A host's initMP writes its own texture sample whole: 528, 536 or 544 bytes in the
// generations known. The module's sample lives in a reserve with room for any of them
// and is only ever passed by address, never copied.
constexpr std::size_t kTextureSampleReserve = 1024;
union alignas(16) TextureSample {
    unsigned char reserve[kTextureSampleReserve];
    LWMicropol mp;
};

// What a build of the sample worked out from the record and the mesh, kept through one
// evaluate so that its next build reuses each result whose inputs are bit-identical
// (the host is asked the same questions either way). Starts empty in every evaluate.
struct SampleReuse {
    bool zeroed = false;  // the reserve was zeroed by an earlier build
    bool world = false;  // gNorm, its unit n and the world axis
    double gNorm[3];
    Vec3 n;
    int wAxis;
    bool polygon = false;  // the polygon's three corners and the object axis they give
    float corners[3][3];
    int polygonAxis;
    bool object = false;  // n and wXfrm, and the object axis without a polygon
    Vec3 objectN;
    double wXfrm[9];
    int objectAxis;
};

// Zeroes the whole reserve, has the host initialise it, then fills the fields up to
// `polygon` from the shading record (nothing after it is the module's); surface may be
// null. Asks the host for the shaded object's mesh and releases it before returning.
// With reuse, results of an earlier build of the same evaluate are taken where their
// inputs match bit for bit. Allocates nothing.
void buildTextureSample(const LWShaderAccess *sa, LWSurfaceID surface, TextureSample *sample,
                        SampleReuse *reuse = nullptr);

}  // namespace velmora
