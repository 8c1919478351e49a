#include "gradient/geometric.h"

#include <cmath>

#include "gradient/catalogue.h"
#include "hostapi/services.h"

namespace velmora {

namespace {

const Vec3 kWorldAxis[3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};

Vec3 unitNormal(const LWMicropol *mp)
{
    Vec3 n = vecFrom(mp->wNorm), out;
    return vecNormalize(n, out);
}

// Against the shaded object's up axis: 0 along it, 2 facing the other way.
double slope(const LWMicropol *mp, const GradientTimeData *data)
{
    Vec3 up{0.0, 1.0, 0.0};
    if (isSceneObject(mp->objID)) {
        // Preset to zero because cachedItemParam writes nothing for an uncached item; the dot
        // product is then 0 and the slope 1, midway in its range.
        up = Vec3{0.0, 0.0, 0.0};
        cachedItemParam(data, mp->objID, LWIP_UP, up);
    }
    return 1.0 - vecDot(vecNormalized(up), unitNormal(mp));
}

// From the sample to the picked object's world position (the origin when the pick is
// not one of the scene's objects).
Vec3 toPickedObject(const LWTxtrParamDesc *desc, const LWMicropol *mp, const GradientTimeData *data)
{
    Vec3 p{0.0, 0.0, 0.0};
    LWItemID item = pickedItem(desc, mp);
    if (isSceneObject(item)) cachedItemParam(data, item, LWIP_W_POSITION, p);
    return p - vecFrom(mp->wPos);
}

double objectDistance(int number, const LWTxtrParamDesc *desc, const LWMicropol *mp,
                      const GradientTimeData *data)
{
    if (!services.itemInfo) return 0.0;
    Vec3 d = toPickedObject(desc, mp, data);
    switch (number) {
        case InXDistanceToObject:
            return std::fabs(d.x);
        case InYDistanceToObject:
            return std::fabs(d.y);
        case InZDistanceToObject:
            return std::fabs(d.z);
        case InXYDistanceToObject:
            d.z = 0.0;
            break;
        case InYZDistanceToObject:
            d.x = 0.0;
            break;
        case InZXDistanceToObject:
            d.y = 0.0;
            break;
        default:
            break;
    }
    return vecLength(d);
}

double weightMap(const LWTxtrParamDesc *desc, const LWMicropol *mp)
{
    const LWObjectInfo *objects = services.objectInfo;
    LWItemID vmap = desc ? desc->itemID : nullptr;
    if (!objects || !vmap) return 0.0;
    LWMeshInfoID mesh = objects->meshInfo(mp->objID, 1);
    if (!mesh) return 0.0;
    // From here on the mesh is held, so each way out has to call its destroy.
    if (!mesh->pntVSelect || !mesh->pntVGet) {
        if (mesh->destroy) mesh->destroy(mesh);
        return 0.0;
    }
    // Room for any map a host offers in practice; a wider one is not read at all,
    // since pntVGet writes every dimension.
    float values[16];
    double sum = 0.0;
    int dimension = mesh->pntVSelect(mesh, vmap);
    if (dimension <= 16) {
        // A weighted sum over up to four vertices: map values 1, 1, 0, 0 with weights of 0.25 give
        // 0.5. Vertices without a value in the map add nothing, and the other weights are not
        // rescaled to make up for them.
        for (int i = 0; i < 4; ++i) {
            if (mp->verts[i] && mesh->pntVGet(mesh, mp->verts[i], values))
                sum += static_cast<double>(values[0]) * static_cast<double>(mp->weights[i]);
        }
    }
    if (mesh->destroy) mesh->destroy(mesh);
    return sum;
}

// The sample's ray need not be of unit length; a unit direction makes the cast's answer
// a distance whatever the host does with a longer one.
double surfaceThickness(const LWMicropol *mp)
{
    if (!mp->rayCast) return 0.0;
    Vec3 dir = vecNormalized(vecFrom(mp->ray));
    if (dir.x == 0.0 && dir.y == 0.0 && dir.z == 0.0) return 0.0;
    double unit[3];
    vecStore(dir, unit);
    double hit = mp->rayCast(mp->wPos, unit);
    return hit < 0.0 ? 0.0 : hit;
}

// -pi/2 where the normal points along the axis, +pi/2 against it.
double objectAxis(int axis, const LWTxtrParamDesc *desc, const LWMicropol *mp,
                  const GradientTimeData *data)
{
    if (!services.itemInfo) return 0.0;
    Vec3 a = kWorldAxis[axis];
    LWItemID item = pickedItem(desc, mp);
    if (isSceneObject(item)) {
        a = Vec3{0.0, 0.0, 0.0};
        // Relies on the right, up and forward codes being consecutive, so that axis 0, 1 or 2
        // selects X, Y or Z.
        cachedItemParam(data, item, LWIP_RIGHT + axis, a);
    }
    // Linear in the cosine, not an arc cosine: a normal 60 degrees off the axis has cosine 0.5 and
    // gives -pi/4. An object missing from the cache leaves the axis zero and gives 0.
    return vecDot(vecNormalized(a) * -1.0, unitNormal(mp)) * kHalfPi;
}

double worldAxis(int axis, const LWMicropol *mp)
{
    return vecDot(kWorldAxis[axis] * -1.0, unitNormal(mp)) * kHalfPi;
}

}  // namespace

double geometricInput(int number, const LWTxtrParamDesc *desc, const LWMicropol *mp,
                      const GradientTimeData *data)
{
    switch (number) {
        case InBump:
            return mp->bumpHeight;
        case InSlope:
            return slope(mp, data);
        case InIncidenceAngle:
            return mp->cosine * kHalfPi;
        case InDistanceToCamera:
            return mp->rayLength;
        case InDistanceToObject:
        case InXDistanceToObject:
        case InYDistanceToObject:
        case InZDistanceToObject:
        case InXYDistanceToObject:
        case InYZDistanceToObject:
        case InZXDistanceToObject:
            return objectDistance(number, desc, mp, data);
        case InWeightMap:
            return weightMap(desc, mp);
        case InSurfaceThickness:
            return surfaceThickness(mp);
        case InObjectXAxis:
        case InObjectYAxis:
        case InObjectZAxis:
            return objectAxis(number - InObjectXAxis, desc, mp, data);
        case InWorldXAxis:
        case InWorldYAxis:
        case InWorldZAxis:
            return worldAxis(number - InWorldXAxis, mp);
        default:
            return 0.0;
    }
}

}  // namespace velmora
