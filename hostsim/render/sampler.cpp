// Shading samples one ray at a time, outside a frame, on the renderer's own geometry,
// caster, record fill and ray and light functions.
#include "model/scene.h"
#include "render/renderer_impl.h"

namespace hostsim {

ShadingSampler::ShadingSampler(Scene &scene, std::vector<RenderSurface> surfaces,
                               RenderOptions options)
    : impl_(std::make_shared<Renderer::Impl>(scene, std::move(surfaces), options))
{
    impl_->pixelAngle = 0.002;
    impl_->raysAlways = true;
    update();
}

// Records filled by it stop answering once impl_ is gone: their threads hold it weakly,
// and only look whether it is gone.
ShadingSampler::~ShadingSampler() = default;

void ShadingSampler::update()
{
    impl_->readFlags();
    impl_->place();
}

void ShadingSampler::setSpotPerDistance(double spot) { impl_->pixelAngle = spot; }

const char *ShadingSampler::kernel() const { return impl_->caster->kernel(); }

bool ShadingSampler::cast(const double origin[3], const double direction[3], SurfaceHit *hit) const
{
    double unit[3], len;
    if (!hit || !checkedRay(nullptr, origin, direction, unit, len)) return false;
    CastHit h;
    if (!impl_->caster->intersectScreened(origin, unit, kFarDistance, h)) return false;
    const RayTriangle &tri = impl_->geometry.triangles[h.triangle];
    const PlacedLayer &pl = impl_->layers[tri.placed];
    hit->object = itemId(kObjectTag, pl.object);
    hit->layer = pl.layer;
    hit->polygon = tri.polygon;
    hit->distance = h.t;
    for (int i = 0; i < 3; ++i) hit->wPos[i] = origin[i] + h.t * unit[i];
    return true;
}

bool ShadingSampler::shade(const double origin[3], const double direction[3], LWShaderAccess *sa)
{
    Renderer::Impl &im = *impl_;
    double unit[3], len;
    if (!sa || !checkedRay(nullptr, origin, direction, unit, len)) return false;
    CastHit hit;
    if (!im.caster->intersectScreened(origin, unit, kFarDistance, hit)) return false;
    SamplerThread &st = samplerThread();
    // Set only when the thread's sampler changes: each assignment writes the count that
    // all of this sampler's threads share.
    if (st.owner.owner_before(impl_) || impl_.owner_before(st.owner)) st.owner = impl_;
    st.ts.sx = st.ts.sy = 0;
    int surface;
    double raw[3];
    im.fill(st.ts, st.record, hit, origin, unit, 0.0, 0, nullptr, surface, raw);
    st.ctx = Context{
        &im, &st.ts, &st.record, {st.record.gNorm[0], st.record.gNorm[1], st.record.gNorm[2]}, 0};
    *sa = st.record;
    return true;
}

bool ShadingSampler::illuminate(LWItemID light, const double position[3], double direction[3],
                                double color[3]) const
{
    for (int i = 0; i < 3; ++i) direction[i] = color[i] = 0.0;
    if (!usablePosition(position)) return false;
    double toLight[3] = {0, 0, 0};
    if (!impl_->illuminate(nullptr, light, position, toLight, color)) return false;
    for (int i = 0; i < 3; ++i) direction[i] = -toLight[i];
    return true;
}

}  // namespace hostsim
