// Lighting: what each light gives at a point (shadowed by the ray caster), the host's
// shading model over a record its shaders have run on, and the trace of one ray.
#include <cstring>

#include "model/scene.h"
#include "render/renderer_impl.h"

namespace hostsim {

// Returns 1 with the unit direction from the point towards the light and the light's colour there,
// or 0 when nothing arrives. The direction is written before the shadow test and the colour after
// it, so a caller may use the two only when the result is 1.
int Renderer::Impl::illuminate(const Context *c, LWItemID id, const double pos[3], double dirOut[3],
                               double colorOut[3], const double *shadowFrom)
{
    Light *l = scene.light(id);
    if (!l) return 0;
    if (c && c->sa) {
        if (Object *o = scene.object(c->sa->objID))
            for (LWItemID ex : o->excluded)
                if (ex == id) return 0;
    }
    // Outside a frame the light is asked about as it is now.
    LightFrame now;
    // During a frame the values beginFrame worked out once per light are reused; an index past
    // that array falls back to evaluating the light on the spot.
    const std::size_t index = static_cast<std::size_t>(itemIndex(id));
    const LightFrame *frame = inFrame && index < lightFrames.size() ? &lightFrames[index] : &now;
    if (frame == &now) frameLight(id, now);
    const double *lpos = frame->position, *fwd = frame->forward;
    double L[3], dist;
    double factor = 1.0;
    // A distant light shines the same way at every point, against its forward axis; kFarDistance
    // stands for having no end, which the shadow test below relies on.
    if (l->type == LWLIGHT_DISTANT) {
        for (int i = 0; i < 3; ++i) L[i] = -fwd[i];
        dist = kFarDistance;
    } else {
        for (int i = 0; i < 3; ++i) L[i] = lpos[i] - pos[i];
        dist = length(L);
        // Fails when the point lies on the light itself, where no direction exists. The distance
        // has to be taken before this, since L has unit length afterwards.
        if (!normalize(L)) return 0;
        if ((l->flags & LWLFL_LIMITED_RANGE) && dist > l->range) return 0;
        if (l->type == LWLIGHT_SPOT) {
            double cosA = -dot(L, fwd);
            // The clamp keeps rounding just past 1 or -1 from making acos return NaN, which would
            // slip through the cone comparison.
            double angle = std::acos(std::max(-1.0, std::min(1.0, cosA)));
            if (angle >= frame->cone) return 0;
            // The light fades smoothly over the outer edge of the cone. With cone 0.5 and edge
            // 0.2, full strength lasts to 0.3; an angle of 0.4 gives t = 0.5 and factor 0.5, and
            // 0.45 gives t = 0.25 and factor 0.15625.
            double inner = frame->cone - frame->edge;
            if (angle > inner && frame->edge > 0) {
                double t = (frame->cone - angle) / frame->edge;
                factor = t * t * (3 - 2 * t);
            }
        }
    }
    std::memcpy(dirOut, L, sizeof L);
    if (l->shadowType != LWLSHAD_OFF) {
        // Only the shadow ray starts from shadowFrom; direction, distance and cone were measured
        // from pos.
        const double *at = shadowFrom ? shadowFrom : pos;
        double start[3];
        if (c)
            offsetStart(*c, at, L, start);
        else
            std::memcpy(start, at, sizeof start);
        double e = offset(at);
        if (c) ++c->ts->shadowRays;
        if (caster->occluded(start, L, 0.0, dist < kFarDistance ? dist - e : kFarDistance))
            return 0;
    }
    // Distance does not dim the colour: a limited range only cuts it off.
    for (int i = 0; i < 3; ++i) colorOut[i] = l->color[i] * frame->intensity * factor;
    return 1;
}

// Averages what a fixed set of rays over the hemisphere sees. It answers only at depth 0, so the
// points those rays reach, at depth 1, cannot gather again and multiply the ray count at each
// bounce.
int Renderer::Impl::indirect(const Context *c, const double pos[3], const double around[3],
                             double colorOut[3])
{
    colorOut[0] = colorOut[1] = colorOut[2] = 0.0;
    if (!scene.radiosity || !c || !c->sa || c->depth > 0 || c->depth >= opt.maxDepth) return 0;
    if (Object *o = scene.object(c->sa->objID))
        for (LWItemID ex : o->excluded)
            if (ex == LWITEM_RADIOSITY) return 0;
    double n[3] = {around[0], around[1], around[2]};
    if (!normalize(n)) {
        std::memcpy(n, c->sa->wNorm, sizeof n);
        if (!normalize(n)) std::memcpy(n, c->gNorm, sizeof n);
    }
    // A tangent frame, then rays of equal weight for a cosine-weighted hemisphere: ring
    // r at the middle of its band of sin^2, sector s at the middle of its angle.
    double a[3] = {std::fabs(n[0]) < 0.9 ? 1.0 : 0.0, std::fabs(n[0]) < 0.9 ? 0.0 : 1.0, 0.0};
    // The helper axis a is chosen well away from n, so this cross product cannot vanish. For n =
    // (0, 0, 1), a is (1, 0, 0), u becomes (0, 1, 0) and v becomes (-1, 0, 0).
    double u[3] = {n[1] * a[2] - n[2] * a[1], n[2] * a[0] - n[0] * a[2], n[0] * a[1] - n[1] * a[0]};
    normalize(u);
    double v[3] = {n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2], n[0] * u[1] - n[1] * u[0]};
    ThreadState &ts = *c->ts;
    for (int r = 0; r < kRadiosityRings; ++r) {
        double sin2 = (r + 0.5) / kRadiosityRings;
        double st = std::sqrt(sin2), ct = std::sqrt(1.0 - sin2);
        for (int s = 0; s < kRadiositySectors; ++s) {
            double phi = (s + 0.5) * 6.283185307179586 / kRadiositySectors;
            double d[3];
            for (int i = 0; i < 3; ++i)
                d[i] = ct * n[i] + st * (std::cos(phi) * u[i] + std::sin(phi) * v[i]);
            double start[3], seen[3];
            offsetStart(*c, pos, d, start);
            trace(ts, start, d, c->depth + 1, ts.path[c->depth], c->sa->objID, seen);
            for (int i = 0; i < 3; ++i) colorOut[i] += seen[i];
        }
    }
    // The directions already carry the cosine weighting, so a plain mean is enough; rays that hit
    // nothing count with the background colour.
    for (int i = 0; i < 3; ++i) colorOut[i] /= kRadiosityRings * kRadiositySectors;
    return 1;
}

// Sums the direct light, then adds the mirror ray and blends in the refracted one. Both go through
// trace at depth + 1, which fills another record, so sa stays intact while they run.
void Renderer::Impl::light(ThreadState &ts, const LWShaderAccess &sa, const double dir[3],
                           const double rawNormal[3], int depth, double out[3])
{
    Context ctx{this, &ts, &sa, {sa.gNorm[0], sa.gNorm[1], sa.gNorm[2]}, depth};
    ContextScope scope(&ctx);
    double N[3] = {sa.wNorm[0], sa.wNorm[1], sa.wNorm[2]};
    if (!normalize(N)) std::memcpy(N, sa.gNorm, sizeof N);
    double V[3] = {-dir[0], -dir[1], -dir[2]};
    double diff[3] = {0, 0, 0}, highlight[3] = {0, 0, 0}, transl[3] = {0, 0, 0};
    double exponent = 1.0 / sa.roughness;
    bool reached = false;
    const auto &lights = scene.lights();
    for (std::size_t li = 0; li < lights.size(); ++li) {
        LWItemID id = itemId(kLightTag, static_cast<int>(li));
        double L[3], C[3];
        if (!illuminate(&ctx, id, sa.wPos, L, C, ts.shadowFrom[depth])) continue;
        if (C[0] > 0 || C[1] > 0 || C[2] > 0) reached = true;
        unsigned lf = lights[li]->flags;
        double ndl = dot(N, L);
        if (ndl > 0 && !(lf & LWLFL_NO_DIFFUSE))
            for (int i = 0; i < 3; ++i) diff[i] += C[i] * ndl;
        // Light from behind the surface counts as translucency; ndl is negative here, so
        // subtracting adds a positive amount.
        if (ndl < 0 && sa.translucency > 0 && !(lf & LWLFL_NO_DIFFUSE))
            for (int i = 0; i < 3; ++i) transl[i] -= C[i] * ndl;
        if (ndl > 0 && sa.specular > 0 && !(lf & LWLFL_NO_SPECULAR)) {
            double H[3] = {L[0] + V[0], L[1] + V[1], L[2] + V[2]};
            // Fails when light and viewer are exactly opposite, as no half vector exists then.
            if (normalize(H)) {
                double s = std::pow(std::max(0.0, dot(N, H)), exponent);
                for (int i = 0; i < 3; ++i) highlight[i] += C[i] * s;
            }
        }
    }
    if (reached) ++ts.litPoints;
    double amb[3];
    for (int i = 0; i < 3; ++i) amb[i] = scene.ambient[i] * scene.ambientIntensity;
    double local[3];
    for (int i = 0; i < 3; ++i) {
        // Tints the highlight: colorHL 0 leaves it white, 1 gives it the surface colour, and 0.5
        // with a colour of 0.2 gives 0.6.
        double hl = (1 - sa.colorHL) + sa.colorHL * sa.color[i];
        local[i] = sa.luminous * sa.color[i] + (amb[i] + diff[i]) * sa.diffuse * sa.color[i] +
                   transl[i] * sa.translucency * sa.color[i] + highlight[i] * sa.specular * hl;
    }
    if (sa.mirror > 0 && depth < opt.maxDepth) {
        double d = dot(dir, N);
        double R[3] = {dir[0] - 2 * d * N[0], dir[1] - 2 * d * N[1], dir[2] - 2 * d * N[2]};
        // About a smoothed or bumped normal the reflection can point into the facet it
        // leaves, where it would find the object's own inside (dark notches facet by
        // facet): such a ray is bent up to just above the facet's plane.
        double below = dot(R, sa.gNorm);
        // With a unit gNorm this lifts the component along it to exactly 1e-3: a value of -0.2 has
        // 0.201 added.
        if (below < 1e-3)
            for (int i = 0; i < 3; ++i) R[i] += (1e-3 - below) * sa.gNorm[i];
        if (normalize(R)) {
            double start[3], rc[3];
            offsetStart(ctx, sa.wPos, R, start);
            trace(ts, start, R, depth + 1, ts.path[depth], sa.objID, rc);
            for (int i = 0; i < 3; ++i) local[i] += sa.mirror * rc[i];
        }
    }
    if (sa.transparency > 0) {
        // Stays black when the depth limit forbids another ray, so the transparent share then
        // darkens the result.
        double tc[3] = {0, 0, 0};
        if (depth < opt.maxDepth) {
            // Entering where the ray meets the polygon's front side.
            bool entering = dot(dir, rawNormal) < 0;
            double eta = sa.eta > 0 ? sa.eta : 1.0;
            double r = entering ? 1.0 / eta : eta;
            double cosi = -dot(dir, N);
            // The squared cosine of the refracted angle; negative means total internal reflection.
            // Leaving with eta 1.5 at cosi 0.6 gives 1 - 2.25 * 0.64 = -0.44, so the ray is
            // mirrored about N instead.
            double k = 1 - r * r * (1 - cosi * cosi);
            double T[3];
            if (k < 0) {
                for (int i = 0; i < 3; ++i) T[i] = dir[i] + 2 * cosi * N[i];
            } else {
                for (int i = 0; i < 3; ++i) T[i] = r * dir[i] + (r * cosi - std::sqrt(k)) * N[i];
            }
            if (normalize(T)) {
                double start[3];
                offsetStart(ctx, sa.wPos, T, start);
                trace(ts, start, T, depth + 1, ts.path[depth], sa.objID, tc);
            }
        }
        for (int i = 0; i < 3; ++i) {
            double filter = (1 - sa.colorFL) + sa.colorFL * sa.color[i];
            // Transparency takes its share from everything gathered so far, reflection included:
            // 0.75 with local 0.4, filter 1 and tc 0.8 gives 0.1 + 0.6 = 0.7.
            local[i] = (1 - sa.transparency) * local[i] + sa.transparency * filter * tc[i];
        }
    }
    std::memcpy(out, local, sizeof local);
}

namespace {

double recordChannel(const LWShaderAccess &sa, RecordChannel c)
{
    switch (c) {
        case RecordChannel::Luminous:
            return sa.luminous;
        case RecordChannel::Diffuse:
            return sa.diffuse;
        case RecordChannel::Specular:
            return sa.specular;
        case RecordChannel::Mirror:
            return sa.mirror;
        case RecordChannel::Transparency:
            return sa.transparency;
        case RecordChannel::Translucency:
            return sa.translucency;
        case RecordChannel::BumpHeight:
            return sa.bumpHeight;
        case RecordChannel::None:
            break;
    }
    return 0.0;
}

}  // namespace

// Returns the distance to the hit, or -1 when nothing is met. An invalid ray is counted, never
// cast, and coloured as a miss.
double Renderer::Impl::trace(ThreadState &ts, const double origin[3], const double dir[3],
                             int depth, double pathLength, LWItemID source, double out[3])
{
    CastHit hit;
    // The host's own rays (a camera far out, say) are screened as a plug-in's are, once.
    const bool valid = rayIsValid(origin, dir);
    if (!valid) ++ts.invalidRays;
    const bool met = valid && caster->intersectScreened(origin, dir, kFarDistance, hit);
    return shade(ts, met ? &hit : nullptr, origin, dir, depth, pathLength, source, out);
}

// Calls light, which may call trace and so come back here one level deeper; the depth checks in
// light end the recursion.
double Renderer::Impl::shade(ThreadState &ts, const CastHit *found, const double origin[3],
                             const double dir[3], int depth, double pathLength, LWItemID source,
                             double out[3])
{
    if (!found) {
        std::memcpy(out, opt.background, 3 * sizeof(double));
        return -1.0;
    }
    const CastHit &hit = *found;
    // Each depth has its own record, so deeper rays do not overwrite the one still being shaded.
    LWShaderAccess &sa = ts.records[depth];
    int surface;
    double raw[3];
    fill(ts, sa, hit, origin, dir, pathLength, depth, source, surface, raw);
    // Must follow fill, which sets up the record and surface, and precede light, which reads what
    // the shaders left.
    runShaders(ts, sa, surface);
    // Only the first ray sets the buffer value, so reflected and refracted hits cannot replace it;
    // a hit without a surface gives 0.
    if (depth == 0) ts.buffer = surface >= 0 ? recordChannel(sa, surfaces[surface].buffer) : 0.0;
    light(ts, sa, dir, raw, depth, out);
    return hit.t;
}

}  // namespace hostsim
