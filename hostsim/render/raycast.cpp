#include "render/raycast.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "model/host_math.h"

#if defined(VELMORA_EMBREE)
#include <embree3/rtcore.h>

#include <map>
#include <mutex>
#include <new>

#if !defined(_WIN32)
#include <sys/resource.h>
#endif
#include <system_error>
#include <thread>
#include <vector>
#endif

namespace hostsim {

bool usablePosition(const double position[3])
{
    // One comparison a component: a NaN fails it as an infinity does.
    return std::fabs(position[0]) <= kPositionLimit && std::fabs(position[1]) <= kPositionLimit &&
           std::fabs(position[2]) <= kPositionLimit;
}

bool rayIsValid(const double origin[3], const double direction[3])
{
    if (!usablePosition(origin) || !usablePosition(direction)) return false;
    // Finite, as components within the limit square to no more than 3e36.
    return dot(direction, direction) > 0;
}

namespace {

bool spanIsValid(double tnear, double tfar)
{
    return tnear >= 0 && tfar >= tnear && !std::isnan(tfar);
}

}  // namespace

bool RayCaster::intersect(const double origin[3], const double unitDir[3], double tnear,
                          double tfar, CastHit &hit) const
{
    if (!rayIsValid(origin, unitDir) || !spanIsValid(tnear, tfar)) return false;
    if (log_) note(origin, unitDir, tnear, tfar, false);
    return nearest(origin, unitDir, tnear, tfar, hit);
}

bool RayCaster::occluded(const double origin[3], const double unitDir[3], double tnear,
                         double tfar) const
{
    if (!rayIsValid(origin, unitDir) || !spanIsValid(tnear, tfar)) return false;
    if (log_) note(origin, unitDir, tnear, tfar, true);
    return any(origin, unitDir, tnear, tfar);
}

void RayCaster::note(const double o[3], const double d[3], double tnear, double tfar,
                     bool any) const
{
    RayLog::Ray r;
    for (int i = 0; i < 3; ++i) {
        r.origin[i] = static_cast<float>(o[i]);
        r.dir[i] = static_cast<float>(d[i]);
    }
    r.tnear = static_cast<float>(tnear);
    r.tfar = tfar < std::numeric_limits<float>::max() ? static_cast<float>(tfar)
                                                      : std::numeric_limits<float>::infinity();
    r.any = any;
    log_->rays.push_back(r);
}

namespace {

// Exact double-precision triangle test (Moller-Trumbore) over every triangle.
class BruteForceCaster final : public RayCaster {
public:
    explicit BruteForceCaster(const RayGeometry &g) : g_(g) {}

    bool nearest(const double o[3], const double d[3], double tnear, double tfar,
                 CastHit &hit) const override
    {
        bool found = false;
        // Starting at tfar makes the far end exclusive, and each hit then narrows the span. Of two
        // triangles at the same t, the one with the lower index is kept.
        double best = tfar;
        for (std::size_t i = 0; i < g_.triangles.size(); ++i) {
            double t, u, v;
            if (test(i, o, d, t, u, v) && t > tnear && t < best) {
                best = t;
                hit.t = t;
                hit.triangle = static_cast<int>(i);
                hit.u = u;
                hit.v = v;
                found = true;
            }
        }
        return found;
    }

    bool any(const double o[3], const double d[3], double tnear, double tfar) const override
    {
        for (std::size_t i = 0; i < g_.triangles.size(); ++i) {
            double t, u, v;
            if (test(i, o, d, t, u, v) && t > tnear && t < tfar) return true;
        }
        return false;
    }

    const char *kernel() const override { return "brute force"; }

private:
    bool test(std::size_t tri, const double o[3], const double d[3], double &t, double &u,
              double &v) const
    {
        const double *p0 = &g_.positions[3 * g_.indices[3 * tri]];
        const double *p1 = &g_.positions[3 * g_.indices[3 * tri + 1]];
        const double *p2 = &g_.positions[3 * g_.indices[3 * tri + 2]];
        double e1[3], e2[3], s[3], pv[3], qv[3];
        for (int k = 0; k < 3; ++k) {
            e1[k] = p1[k] - p0[k];
            e2[k] = p2[k] - p0[k];
            s[k] = o[k] - p0[k];
        }
        pv[0] = d[1] * e2[2] - d[2] * e2[1];
        pv[1] = d[2] * e2[0] - d[0] * e2[2];
        pv[2] = d[0] * e2[1] - d[1] * e2[0];
        double det = e1[0] * pv[0] + e1[1] * pv[1] + e1[2] * pv[2];
        if (det == 0) return false;
        if (!g_.sides.empty() && !meetsSide(g_.sides[tri], p0, p1, p2, d)) return false;
        double inv = 1.0 / det;
        u = (s[0] * pv[0] + s[1] * pv[1] + s[2] * pv[2]) * inv;
        if (u < 0 || u > 1) return false;
        qv[0] = s[1] * e1[2] - s[2] * e1[1];
        qv[1] = s[2] * e1[0] - s[0] * e1[2];
        qv[2] = s[0] * e1[1] - s[1] * e1[0];
        v = (d[0] * qv[0] + d[1] * qv[1] + d[2] * qv[2]) * inv;
        if (v < 0 || u + v > 1) return false;
        t = (e2[0] * qv[0] + e2[1] * qv[1] + e2[2] * qv[2]) * inv;
        return true;
    }

    RayGeometry g_;
};

#if defined(VELMORA_EMBREE)

// What the kernel says went wrong, for a device or call that failed.
std::string kernelError(RTCDevice device)
{
    switch (rtcGetDeviceError(device)) {
        case RTC_ERROR_OUT_OF_MEMORY:
            return "out of memory";
        case RTC_ERROR_UNSUPPORTED_CPU:
            return "the processor is not supported";
        case RTC_ERROR_NONE:
            return "no reason given";
        default:
            return "error " + std::to_string(static_cast<int>(rtcGetDeviceError(device)));
    }
}

// A device starts Embree's own thread pool, which is slow; one is kept for each thread
// count asked for, for the life of the process. The table is never destroyed, so its
// devices are still held, not lost, when the process ends. Its threads start with the
// device, so that a system that cannot give them fails here, with a reason, rather
// than inside the kernel's own thread later. Throws std::runtime_error where it cannot
// be made.
RTCDevice deviceFor(int threads)
{
    static std::mutex lock;
    static std::map<int, RTCDevice> &devices = *new std::map<int, RTCDevice>;
    std::lock_guard<std::mutex> guard(lock);
    RTCDevice &d = devices[threads];
    if (!d) {
        // The kernel's threads are started by its task library inside threads of its
        // own, where a thread the system refuses ends the process. So many threads are
        // asked of the system here first, with the render's own beside them, and let go.
        {
            std::vector<std::thread> probe;
            std::mutex hold;
            std::unique_lock<std::mutex> held(hold);
            std::string refused;
            try {
                probe.reserve(static_cast<std::size_t>(2 * threads));
                while (static_cast<int>(probe.size()) < 2 * threads)
                    probe.emplace_back([&hold] { std::lock_guard<std::mutex> wait(hold); });
            } catch (const std::system_error &e) {
                refused = e.code().message();
            } catch (const std::bad_alloc &) {
                refused = "out of memory";
            }
            held.unlock();
            for (std::thread &t : probe) t.join();
            if (!refused.empty())
                throw std::runtime_error("the ray caster cannot start its " +
                                         std::to_string(threads) + " threads: " + refused);
        }
        // Under a limit of address space the kernel builds on the calling thread alone:
        // its task library would start threads where a refusal cannot be answered.
#if defined(_WIN32)
        const bool limited = false;
#else
        struct rlimit space {};
        const bool limited = ::getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY;
#endif
        std::string config =
            "threads=" + std::to_string(limited ? 1 : threads) + ",start_threads=1";
        d = rtcNewDevice(config.c_str());
        if (!d) throw std::runtime_error("the ray caster cannot start: " + kernelError(nullptr));
    }
    return d;
}

class EmbreeCaster final : public RayCaster {
public:
    EmbreeCaster(const RayGeometry &g, int threads)
    {
        device_ = deviceFor(threads > 0 ? threads : 1);
        scene_ = rtcNewScene(device_);
        if (!scene_) fail();
        // Robust traversal for every ray: without it about one in eight rays that meet a
        // mesh exactly on a shared edge or vertex slip through it (pinholes of background
        // along the edges), with it about one in a thousand
        // (RenderKernels.RaysFromInsideAClosedMeshMeetItsEdges).
        rtcSetSceneFlags(scene_, RTC_SCENE_FLAG_ROBUST);
        rtcSetSceneBuildQuality(scene_, RTC_BUILD_QUALITY_MEDIUM);
        std::size_t nv = g.positions.size() / 3, nt = g.indices.size() / 3;
        if (nt > 0) {
            RTCGeometry geom = rtcNewGeometry(device_, RTC_GEOMETRY_TYPE_TRIANGLE);
            if (!geom) fail();
            auto *v = static_cast<float *>(rtcSetNewGeometryBuffer(
                geom, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), nv));
            if (!v) {
                rtcReleaseGeometry(geom);
                fail();
            }
            for (std::size_t i = 0; i < 3 * nv; ++i) v[i] = static_cast<float>(g.positions[i]);
            // The indices as the geometry holds them, not copied: a million triangles'
            // take 12 MB.
            static_assert(sizeof(unsigned) == sizeof(std::uint32_t), "Embree's indices");
            const unsigned *ix = g.indices.data();
            rtcSetSharedGeometryBuffer(geom, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, ix, 0,
                                       3 * sizeof(unsigned), nt);
            // One-sided triangles are passed through from behind by a filter on the hits,
            // set only where the scene has some, so that others pay nothing for it.
            for (signed char side : g.sides)
                if (side != 0) {
                    vertices_ = v;
                    indices_ = ix;
                    sides_ = g.sides;
                    rtcSetGeometryUserData(geom, this);
                    rtcSetGeometryIntersectFilterFunction(geom, &EmbreeCaster::sideFilter);
                    rtcSetGeometryOccludedFilterFunction(geom, &EmbreeCaster::sideFilter);
                    break;
                }
            rtcCommitGeometry(geom);
            rtcAttachGeometry(scene_, geom);
            rtcReleaseGeometry(geom);
        }
        rtcCommitScene(scene_);
        if (rtcGetDeviceError(device_) != RTC_ERROR_NONE) fail();
    }
    ~EmbreeCaster() override { rtcReleaseScene(scene_); }

    // The kernel refused (most often for memory): said once, as an exception.
    [[noreturn]] void fail()
    {
        std::string why = kernelError(device_);
        if (scene_) rtcReleaseScene(scene_);
        scene_ = nullptr;
        throw std::runtime_error("the ray caster cannot hold the scene: " + why);
    }

    bool nearest(const double o[3], const double d[3], double tnear, double tfar,
                 CastHit &hit) const override
    {
        RTCRayHit rh;
        setRay(rh.ray, o, d, tnear, tfar);
        // Must be set before the query: Embree writes it only on a hit, and the test below takes
        // an unchanged value as a miss.
        rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rh.hit.primID = RTC_INVALID_GEOMETRY_ID;
        rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
        RTCIntersectContext ctx;
        rtcInitIntersectContext(&ctx);
        rtcIntersect1(scene_, &ctx, &rh);
        if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID) return false;
        // Embree shortens the ray's tfar to the hit; this is a distance only because the direction
        // has unit length.
        hit.t = rh.ray.tfar;
        hit.triangle = static_cast<int>(rh.hit.primID);
        hit.u = rh.hit.u;
        hit.v = rh.hit.v;
        return true;
    }

    bool any(const double o[3], const double d[3], double tnear, double tfar) const override
    {
        RTCRay ray;
        setRay(ray, o, d, tnear, tfar);
        RTCIntersectContext ctx;
        rtcInitIntersectContext(&ctx);
        rtcOccluded1(scene_, &ctx, &ray);
        return ray.tfar < 0;  // set to -inf on a hit
    }

    // The rays as one stream of coherent rays (a pixel's camera samples): Embree's
    // answers are those of the same rays one at a time.
    void nearestMany(int n, const double (*o)[3], const double (*d)[3], double tfar, CastHit *hits,
                     bool *found) const override
    {
        constexpr int kStream = 64;
        RTCRayHit rh[kStream];
        for (int first = 0; first < n; first += kStream) {
            const int count = std::min(kStream, n - first);
            for (int i = 0; i < count; ++i) {
                setRay(rh[i].ray, o[first + i], d[first + i], 0.0, tfar);
                rh[i].hit.geomID = RTC_INVALID_GEOMETRY_ID;
                rh[i].hit.primID = RTC_INVALID_GEOMETRY_ID;
                rh[i].hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
            }
            RTCIntersectContext ctx;
            rtcInitIntersectContext(&ctx);
            ctx.flags = RTC_INTERSECT_CONTEXT_FLAG_COHERENT;
            rtcIntersect1M(scene_, &ctx, rh, static_cast<unsigned>(count), sizeof(RTCRayHit));
            for (int i = 0; i < count; ++i) {
                CastHit &hit = hits[first + i];
                found[first + i] = rh[i].hit.geomID != RTC_INVALID_GEOMETRY_ID;
                if (!found[first + i]) continue;
                hit.t = rh[i].ray.tfar;
                hit.triangle = static_cast<int>(rh[i].hit.primID);
                hit.u = rh[i].hit.u;
                hit.v = rh[i].hit.v;
            }
        }
    }

    const char *kernel() const override { return "Embree"; }

private:
    static void setRay(RTCRay &r, const double o[3], const double d[3], double tnear, double tfar)
    {
        r.org_x = static_cast<float>(o[0]);
        r.org_y = static_cast<float>(o[1]);
        r.org_z = static_cast<float>(o[2]);
        r.dir_x = static_cast<float>(d[0]);
        r.dir_y = static_cast<float>(d[1]);
        r.dir_z = static_cast<float>(d[2]);
        r.tnear = tnear > 0 ? static_cast<float>(tnear) : 0.0f;
        // A far end beyond the float range becomes infinity explicitly, as converting such a
        // double to float is undefined.
        r.tfar = tfar < std::numeric_limits<float>::max() ? static_cast<float>(tfar)
                                                          : std::numeric_limits<float>::infinity();
        r.time = 0;
        r.mask = 0xffffffffu;
        r.id = 0;
        r.flags = 0;
    }

    // Refuses each hit on the back of a one-sided triangle; Embree then looks further.
    // Called by Embree on the querying thread; reads only what construction wrote.
    static void sideFilter(const RTCFilterFunctionNArguments *args)
    {
        const auto *self = static_cast<const EmbreeCaster *>(args->geometryUserPtr);
        for (unsigned i = 0; i < args->N; ++i) {
            if (args->valid[i] == 0) continue;
            const unsigned tri = RTCHitN_primID(args->hit, args->N, i);
            const float dir[3] = {RTCRayN_dir_x(args->ray, args->N, i),
                                  RTCRayN_dir_y(args->ray, args->N, i),
                                  RTCRayN_dir_z(args->ray, args->N, i)};
            const unsigned *ix = &self->indices_[3 * static_cast<std::size_t>(tri)];
            if (!meetsSide(self->sides_[tri], &self->vertices_[3 * ix[0]],
                           &self->vertices_[3 * ix[1]], &self->vertices_[3 * ix[2]], dir))
                args->valid[i] = 0;
        }
    }

    RTCDevice device_ = nullptr;
    RTCScene scene_ = nullptr;
    // The triangles' corners as Embree holds them, and their sides, for the filter.
    const float *vertices_ = nullptr;
    const unsigned *indices_ = nullptr;
    std::vector<signed char> sides_;
};

#endif

}  // namespace

std::unique_ptr<RayCaster> RayCaster::createFallback(const RayGeometry &geometry)
{
    return std::make_unique<BruteForceCaster>(geometry);
}

std::unique_ptr<RayCaster> RayCaster::create(const RayGeometry &geometry, int threads)
{
#if defined(VELMORA_EMBREE)
    return std::make_unique<EmbreeCaster>(geometry, threads);
#else
    (void)threads;
    // Without Embree the thread count has no effect: the brute-force caster runs in the calling
    // thread.
    return createFallback(geometry);
#endif
}

}  // namespace hostsim
