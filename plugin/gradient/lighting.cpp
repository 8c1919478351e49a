/*
 * Computes the gradient inputs that depend on light. lightingInput chooses by number: the
 * picked-light inputs take the light's place or direction from the item cache, while the ambient
 * input and the sums over all lights ask the host to illuminate the sample. Both the picked-light
 * and the summing code use the directions from sampleFrame and share the specular term. Light from
 * behind counts as zero.
 */
#include "gradient/lighting.h"

#include <cmath>

#include "gradient/catalogue.h"
#include "hostapi/render_time.h"
#include "hostapi/services.h"

namespace velmora {

namespace {

constexpr double kThird = 0.3333333333333333;
constexpr double kSpecularExponent = 4.0;

// The plain mean of the channels, unweighted and not clamped: (1, 0.5, 0) gives 0.5.
double brightness(const double c[3]) { return (c[0] + c[1] + c[2]) * kThird; }

// The sample's directions: unit normal, toward the viewer, and the mirror direction
// of the incoming ray.
struct SampleFrame {
    Vec3 n, view, mirror;
};

SampleFrame sampleFrame(const LWMicropol *mp)
{
    SampleFrame f;
    // Local copies, because vecNormalize also changes its first argument.
    Vec3 n = vecFrom(mp->wNorm), r = vecFrom(mp->ray), rUnit;
    vecNormalize(n, f.n);
    vecNormalize(r, rUnit);
    f.view = rUnit * -1.0;
    // A ray (0, -1, 0) on a normal (0, 1, 0) has dot product -1, so m is (0, -1, 0) + 2 * (0, 1,
    // 0) = (0, 1, 0), straight back to the viewer.
    Vec3 m = vecReflect(rUnit, f.n);
    vecNormalize(m, f.mirror);
    return f;
}

// Raises the cosine between the normal and the half vector to the fourth power: 0.5 gives 0.0625.
// A light exactly opposite the viewer makes the half vector zero, and the result 0.
double specular(const SampleFrame &f, const Vec3 &toLight)
{
    Vec3 h = toLight + f.view, hUnit;
    double s = vecDot(f.n, vecNormalize(h, hUnit));
    return s > 0.0 ? std::pow(s, kSpecularExponent) : 0.0;
}

// Inputs 4, 21, 22: the picked light's direction, from the cache.
double pickedLightIncidence(int number, const LWTxtrParamDesc *desc, const LWMicropol *mp,
                            const GradientTimeData *data)
{
    const LWLightInfo *lights = services.lightInfo;
    LWItemID light = desc ? desc->itemID : nullptr;
    // The item service is not called here, but without it fillItemCache leaves the cache unfilled.
    if (!services.itemInfo || !lights || !light) return 0.0;
    Vec3 l{0.0, 0.0, 0.0};
    // A distant light has a direction but no meaningful position. Either branch leaves l running
    // from the light toward the surface, hence the negation below.
    if (lights->type(light) != LWLIGHT_DISTANT) {
        Vec3 q{0.0, 0.0, 0.0};
        cachedItemParam(data, light, LWIP_W_POSITION, q);
        l = vecFrom(mp->wPos) - q;
    } else {
        cachedItemParam(data, light, LWIP_FORWARD, l);
    }
    Vec3 lUnit;
    Vec3 toLight = vecNormalize(l, lUnit) * -1.0;
    SampleFrame f = sampleFrame(mp);
    if (number == InLightSpecularIncidence) return specular(f, toLight);
    double d = vecDot(number == InLightPhongIncidence ? f.mirror : f.n, toLight);
    if (number == InLightPhongIncidence) return d > 0.0 ? d : 0.0;
    // Linear in the cosine, not the angle itself: a light head on gives pi/2, and a cosine of 0.5
    // gives pi/4.
    return d > 0.0 ? d * kHalfPi : 0.0;
}

double gradientAmbient(const LWMicropol *mp, const GradientTimeData *data)
{
    const LWLightInfo *lights = services.lightInfo;
    const LWObjectInfo *objects = services.objectInfo;
    if (!lights || !isSceneObject(mp->objID)) return 0.0;
    double g[3] = {0.0, 0.0, 0.0};
    bool ambient = true;
    if (objects && mp->illuminate && !objects->excluded(mp->objID, LWITEM_RADIOSITY)) {
        double scratch[3] = {0.0, 0.0, 0.0};
        // A zero return means that no radiosity was delivered, so the scene's ambient color is
        // used instead. The direction goes to scratch and is not read.
        ambient = !mp->illuminate(LWITEM_RADIOSITY, mp->wPos, scratch, g);
    }
    // Without a per-time record the ambient color is taken at the time being rendered.
    if (ambient) lights->ambient(data ? data->time : renderTime, g);
    return brightness(g);
}

// Inputs 24-26: Lambert, half-vector and mirror terms summed over the lights in the
// host's order.
double lightSum(int number, const LWMicropol *mp)
{
    const LWItemInfo *items = services.itemInfo;
    const LWLightInfo *lights = services.lightInfo;
    const LWObjectInfo *objects = services.objectInfo;
    if (!items || !lights || !mp->illuminate) return 0.0;
    // The specular and Phong sums both leave out lights flagged as having no specular effect.
    const unsigned skipFlag = number == InGradientDiffuse ? LWLFL_NO_DIFFUSE : LWLFL_NO_SPECULAR;
    SampleFrame f = sampleFrame(mp);
    // Asked once per sample: the walk over the scene's objects does not depend on the light.
    const bool mayExclude = objects && isSceneObject(mp->objID);
    double sum = 0.0;
    double dir[3] = {0.0, 0.0, 0.0}, color[3] = {0.0, 0.0, 0.0};
    for (LWItemID light = items->first(LWI_LIGHT, LWITEM_NULL); light; light = items->next(light)) {
        if (lights->flags(light) & skipFlag) continue;
        if (mayExclude && objects->excluded(mp->objID, light)) continue;
        // Comes after the flag and exclusion tests, so lights they rule out are not evaluated.
        // Skipping on zero also keeps the previous light's dir and color out of the sum.
        if (!mp->illuminate(light, mp->wPos, dir, color)) continue;
        Vec3 d = vecFrom(dir), dUnit;
        Vec3 toLight = vecNormalize(d, dUnit) * -1.0;
        double term;
        if (number == InGradientDiffuse)
            term = vecDot(f.n, toLight);
        else if (number == InGradientSpecular)
            term = specular(f, toLight);
        else
            term = vecDot(f.mirror, toLight);
        // Clamped for each light, so one behind the surface cannot take away from another: terms
        // 0.5 and -0.5 at brightness 1 sum to 0.5. The total has no upper limit.
        sum += (term > 0.0 ? term : 0.0) * brightness(color);
    }
    return sum;
}

}  // namespace

// Needs a non-null mp, which paramEvaluate has checked; desc and data may be null.
double lightingInput(int number, const LWTxtrParamDesc *desc, const LWMicropol *mp,
                     const GradientTimeData *data)
{
    switch (number) {
        case InLightIncidence:
        case InLightSpecularIncidence:
        case InLightPhongIncidence:
            return pickedLightIncidence(number, desc, mp, data);
        case InGradientAmbient:
            return gradientAmbient(mp, data);
        case InGradientDiffuse:
        case InGradientSpecular:
        case InGradientPhong:
            return lightSum(number, mp);
        default:
            return 0.0;
    }
}

}  // namespace velmora
