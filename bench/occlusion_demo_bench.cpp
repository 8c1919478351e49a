// Occlusion on the demo scene, per sample, beside its floor: the same rays in the same
// directions cast through the host's rayCast alone; and the input's own work with a
// caster that answers at once, beside the same floor. At 1, 2, 4, 8 and all threads,
// each beside the floor's and a compute loop's own speed-up (thread_scaling.h), so that
// contention in the input or in the floor shows. The sample sits on the floor beside
// the ball.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "occlusion_rays.h"
#include "services/services.h"
#include "session.h"
#include "thread_scaling.h"

namespace {

using velmora_bench::kOcclusion;

struct Demo {
    std::unique_ptr<preview::Session> session;
    std::unique_ptr<hostsim::ShadingSampler> sampler;
    hostsim::Texture *textures[5] = {};
    velmora_bench::Rays rays[5];
    // Fresh directions: the rays of kFresh evaluations after the first, each its own, as
    // every real evaluation's are (the fixed floor casts the first's again and again).
    static constexpr int kFresh = 64;
    std::vector<velmora_bench::Rays> fresh[5];

    Demo()
    {
        try {
            session = std::make_unique<preview::Session>(
                preview::readSceneFile(std::string(VELMORA_SCENES_DIR) + "/demo.json"),
                VELMORA_MODULE_PATH);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "cannot start: %s\n", e.what());
            std::exit(1);
        }
        hostsim::Host &host = session->host();
        std::vector<hostsim::RenderSurface> surfaces;
        for (const auto &s : host.scene().surfaces()) {
            hostsim::RenderSurface rs;
            rs.id = s.get();
            surfaces.push_back(rs);
        }
        sampler =
            std::make_unique<hostsim::ShadingSampler>(host.scene(), surfaces, session->options());
        auto contexts = host.textures().contexts();
        if (contexts.size() != 1) {
            std::fprintf(stderr, "the module made no texture context\n");
            std::exit(1);
        }
        auto *ctx = const_cast<hostsim::TextureContext *>(contexts.front());
        for (int q = 0; q < 5; ++q) {
            textures[q] = host.textures().create(TRT_SCALAR, kOcclusion[q], ctx, nullptr);
            hostsim::TextureLayer *layer = host.textures().addLayer(textures[q], TLT_GRAD);
            layer->keyed.input = hostsim::gradientInputNumber(ctx, kOcclusion[q]);
            layer->keyed.keys = {{0, {0, 0, 0}}, {1, {1, 1, 1}}};
            host.textures().newTime(textures[q], 0.0, 0);
            LWMicropol mp = sample();
            velmora_bench::RayRecorder::attach(mp, rays[q]);
            evaluate(q, mp);
            fresh[q].resize(kFresh);
            for (velmora_bench::Rays &r : fresh[q]) {
                LWMicropol again = sample();
                velmora_bench::RayRecorder::attach(again, r);
                evaluate(q, again);
            }
        }
    }

    // On the floor beside the ball, in the crease it makes with the floor.
    LWMicropol sample() const
    {
        LWShaderAccess sa{};
        const double from[3] = {-0.05, 3.0, 0.2}, down[3] = {0, -1, 0};
        if (!sampler->shade(from, down, &sa)) std::exit(1);
        LWMicropol mp{};
        for (int i = 0; i < 3; ++i) {
            mp.wPos[i] = sa.wPos[i];
            mp.wNorm[i] = sa.wNorm[i];
            mp.ray[i] = down[i];
        }
        mp.objID = sa.objID;
        mp.rayCast = sa.rayCast;
        return mp;
    }
    double evaluate(int q, LWMicropol &mp) const
    {
        double out[3] = {0, 0, 0};
        hostsim::services::textureFuncs()->evaluate(textures[q], &mp, out);
        return out[0];
    }
};

Demo &demo()
{
    static Demo d;
    return d;
}

// Args: quality, threads.
void DemoOcclusion(benchmark::State &state)
{
    Demo &d = demo();
    const int q = static_cast<int>(state.range(0));
    auto sample = [&] { return d.sample(); };  // each thread's own shading context
    auto evaluate = [&](LWMicropol &mp, long) { return d.evaluate(q, mp); };
    auto floor = [&](LWMicropol &mp, long) {
        return double(velmora_bench::castAll(mp, d.rays[q]));
    };
    velmora_bench::againstFloor(state, static_cast<int>(state.range(1)), sample, evaluate, sample,
                                floor);
}
// The same beside a floor of fresh directions: item k casts the rays recorded from
// evaluation k (of kFresh), so the floor meets new directions as the input does.
void DemoOcclusionFresh(benchmark::State &state)
{
    Demo &d = demo();
    const int q = static_cast<int>(state.range(0));
    auto sample = [&] { return d.sample(); };
    auto evaluate = [&](LWMicropol &mp, long) { return d.evaluate(q, mp); };
    auto floor = [&](LWMicropol &mp, long k) {
        return double(
            velmora_bench::castAll(mp, d.fresh[q][static_cast<std::size_t>(k) % Demo::kFresh]));
    };
    velmora_bench::againstFloor(state, static_cast<int>(state.range(1)), sample, evaluate, sample,
                                floor);
}
// The input's own work: its rays answered at once.
void DemoOcclusionWithoutRays(benchmark::State &state)
{
    Demo &d = demo();
    const int q = static_cast<int>(state.range(0));
    auto sample = [&] { return d.sample(); };
    auto withoutRays = [&] {
        LWMicropol mp = d.sample();
        mp.rayCast = velmora_bench::missAtOnce;
        return mp;
    };
    auto evaluate = [&](LWMicropol &mp, long) { return d.evaluate(q, mp); };
    auto floor = [&](LWMicropol &mp, long) {
        return double(velmora_bench::castAll(mp, d.rays[q]));
    };
    velmora_bench::againstFloor(state, static_cast<int>(state.range(1)), withoutRays, evaluate,
                                sample, floor);
}
// The floor's own floor: the same rays through the record's rayCast, beside the host's
// caster answering them directly (no record, no shading context). Their speed-ups side
// by side show whether the record's functions add any contention of their own.
void DemoRecordRays(benchmark::State &state)
{
    Demo &d = demo();
    const auto &rays = d.rays[state.range(0)];
    auto sample = [&] { return d.sample(); };
    auto record = [&](LWMicropol &mp, long) { return double(velmora_bench::castAll(mp, rays)); };
    auto direct = [&](LWMicropol &mp, long) {
        int hits = 0;
        hostsim::SurfaceHit hit;
        for (const auto &dir : rays)
            if (d.sampler->cast(mp.wPos, dir.data(), &hit)) ++hits;
        return double(hits);
    };
    velmora_bench::againstFloor(state, static_cast<int>(state.range(1)), sample, record, sample,
                                direct);
}
void threadCounts(benchmark::internal::Benchmark *b) { velmora_bench::threadCounts(b, 0, 4); }
BENCHMARK(DemoOcclusion)
    ->ArgNames({"quality", "threads"})
    ->Apply(threadCounts)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(DemoOcclusionFresh)
    ->ArgNames({"quality", "threads"})
    ->Apply(threadCounts)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(DemoRecordRays)
    ->ArgNames({"quality", "threads"})
    ->Apply(threadCounts)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(DemoOcclusionWithoutRays)
    ->ArgNames({"quality", "threads"})
    ->Apply(threadCounts)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
