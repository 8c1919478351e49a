// Rays per second on the same rays, three ways in alternating batches of one run: a
// shading record's rayCast (the checked path a plug-in takes: validation, normalisation,
// the start off the surface), the host's caster called directly (a plain host
// intersection), and Embree called directly on the same triangles.
#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "hostsim.h"

namespace {

constexpr int kRays = 4096;

// A UV sphere of radius 1 at the origin, `rings` by `segments` quads.
hostsim::Mesh sphere(int rings, int segments)
{
    hostsim::Mesh m;
    const double pi = 3.14159265358979323846;
    for (int r = 0; r <= rings; ++r)
        for (int s = 0; s < segments; ++s) {
            double th = pi * r / rings, ph = 2 * pi * s / segments;
            m.points.push_back(
                {{static_cast<float>(std::sin(th) * std::cos(ph)), static_cast<float>(std::cos(th)),
                  static_cast<float>(std::sin(th) * std::sin(ph))}});
        }
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            int a = r * segments + s, b = r * segments + (s + 1) % segments;
            m.polygons.push_back({{a, b, b + segments, a + segments}, "Ball"});
        }
    return m;
}

struct CasterBench {
    hostsim::Host host;
    std::unique_ptr<hostsim::ShadingSampler> sampler;
    hostsim::RayGeometry g;  // the caster reads its indices where they are
    std::unique_ptr<hostsim::RayCaster> caster;
    LWShaderAccess record{};
    RTCDevice device = nullptr;
    RTCScene embree = nullptr;
    std::vector<double> origin, direction, unit;

    CasterBench()
    {
        hostsim::Mesh mesh = sphere(256, 512);
        // The same triangles for the host's caster and for Embree: the object sits at
        // the origin unturned, so world positions are its base positions.
        for (const hostsim::Point &p : mesh.points)
            for (float c : p.base) g.positions.push_back(c);
        for (const hostsim::Polygon &poly : mesh.polygons)
            for (std::size_t i = 1; i + 1 < poly.vertices.size(); ++i) {
                for (std::size_t k : {std::size_t{0}, i, i + 1})
                    g.indices.push_back(static_cast<std::uint32_t>(poly.vertices[k]));
                g.triangles.push_back({});
            }
        caster = hostsim::RayCaster::create(g, 1);

        LWItemID ball = host.scene().addObject("Ball", "Ball.lwo");
        host.scene().addLayer(ball, std::move(mesh));
        hostsim::RenderSurface surf;
        surf.id = host.scene().addSurface("Ball.lwo", "Ball");
        hostsim::RenderOptions o;
        o.threads = 1;
        sampler = std::make_unique<hostsim::ShadingSampler>(
            host.scene(), std::vector<hostsim::RenderSurface>{surf}, o);
        const double from[3] = {0, 0, 5}, down[3] = {0, 0, -1};
        // The record's functions then work on this thread while the sampler lives.
        if (!sampler->shade(from, down, &record)) fail("no record");

        device = rtcNewDevice("threads=1");
        embree = rtcNewScene(device);
        rtcSetSceneFlags(embree, RTC_SCENE_FLAG_ROBUST);
        RTCGeometry geom = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        auto *v = static_cast<float *>(rtcSetNewGeometryBuffer(geom, RTC_BUFFER_TYPE_VERTEX, 0,
                                                               RTC_FORMAT_FLOAT3, 3 * sizeof(float),
                                                               g.positions.size() / 3));
        for (std::size_t i = 0; i < g.positions.size(); ++i)
            v[i] = static_cast<float>(g.positions[i]);
        auto *ix = static_cast<unsigned *>(
            rtcSetNewGeometryBuffer(geom, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                    3 * sizeof(unsigned), g.indices.size() / 3));
        for (std::size_t i = 0; i < g.indices.size(); ++i) ix[i] = g.indices[i];
        rtcCommitGeometry(geom);
        rtcAttachGeometry(embree, geom);
        rtcReleaseGeometry(geom);
        rtcCommitScene(embree);

        // Rays from a shell around the ball toward points near it: most hit, some miss.
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (int i = 0; i < kRays; ++i) {
            double o[3], t[3], d[3], len2 = 0;
            for (int k = 0; k < 3; ++k) {
                o[k] = 3 * u(rng);
                t[k] = 0.8 * u(rng);
            }
            for (int k = 0; k < 3; ++k) {
                d[k] = (t[k] - o[k]) * 2.5;  // not of unit length: the checked path normalises
                len2 += d[k] * d[k];
            }
            for (int k = 0; k < 3; ++k) {
                origin.push_back(o[k]);
                direction.push_back(d[k]);
                unit.push_back(d[k] / std::sqrt(len2));
            }
        }
    }
    ~CasterBench()
    {
        rtcReleaseScene(embree);
        rtcReleaseDevice(device);
    }

    double checked(int i) const { return record.rayCast(&origin[3 * i], &direction[3 * i]); }
    double plain(int i) const
    {
        hostsim::CastHit hit;
        return caster->intersect(&origin[3 * i], &unit[3 * i], 0.0, hostsim::kFarDistance, hit)
                   ? hit.t
                   : -1.0;
    }
    double direct(int i) const
    {
        RTCRayHit rh;
        rh.ray.org_x = static_cast<float>(origin[3 * i]);
        rh.ray.org_y = static_cast<float>(origin[3 * i + 1]);
        rh.ray.org_z = static_cast<float>(origin[3 * i + 2]);
        rh.ray.dir_x = static_cast<float>(unit[3 * i]);
        rh.ray.dir_y = static_cast<float>(unit[3 * i + 1]);
        rh.ray.dir_z = static_cast<float>(unit[3 * i + 2]);
        rh.ray.tnear = 0.0f;
        rh.ray.tfar = std::numeric_limits<float>::infinity();
        rh.ray.time = 0;
        rh.ray.mask = 0xffffffffu;
        rh.ray.id = 0;
        rh.ray.flags = 0;
        rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rh.hit.primID = RTC_INVALID_GEOMETRY_ID;
        rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
        RTCIntersectContext ctx;
        rtcInitIntersectContext(&ctx);
        rtcIntersect1(embree, &ctx, &rh);
        return rh.hit.geomID == RTC_INVALID_GEOMETRY_ID ? -1.0 : rh.ray.tfar;
    }

    [[noreturn]] static void fail(const char *what)
    {
        std::fprintf(stderr, "caster bench: %s\n", what);
        std::exit(1);
    }
};

void CastRays(benchmark::State &state)
{
    using Clock = std::chrono::steady_clock;
    static CasterBench b;
    Clock::duration spent[3]{};
    int turn = 0;
    for (auto _ : state) {
        // Each way in turn goes first, so that none sees a warmer cache than the others.
        for (int n = 0; n < 3; ++n) {
            int way = (turn + n) % 3;
            auto t0 = Clock::now();
            double sum = 0;
            for (int i = 0; i < kRays; ++i)
                sum += way == 0 ? b.checked(i) : way == 1 ? b.plain(i) : b.direct(i);
            benchmark::DoNotOptimize(sum);
            spent[way] += Clock::now() - t0;
        }
        turn = (turn + 1) % 3;
    }
    const double rays = static_cast<double>(state.iterations()) * kRays;
    auto perSecond = [&](int way) {
        return rays / std::chrono::duration<double>(spent[way]).count();
    };
    state.counters["checked_rays_per_s"] = perSecond(0);
    state.counters["plain_rays_per_s"] = perSecond(1);
    state.counters["embree_rays_per_s"] = perSecond(2);
    state.counters["checked_over_plain"] = perSecond(1) / perSecond(0);
    state.counters["plain_over_embree"] = perSecond(2) / perSecond(1);
}

BENCHMARK(CastRays)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
