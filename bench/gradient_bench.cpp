// Gradient inputs per sample through the loaded module and the host's gradient layers,
// each beside what it cannot do without: a texture of one constant layer (the host's
// own texture evaluation), the same rays cast through the host's rayCast alone, and
// the bare illuminate calls for the scene's lights. Ratios are read within one run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "gradient_scene.h"
#include "occlusion_rays.h"
#include "thread_scaling.h"

namespace {

using velmora_bench::kOcclusion;
using velmora_test::GradientScene;

// At the foot of the wall, on the floor, with the Ball and the Crate in view: some rays
// hit, some leave. Embree casts, as in a render.
struct Bench {
    GradientScene s;
    LWMicropol mp{};
    hostsim::Texture *constant = nullptr;
    std::vector<hostsim::Texture *> inputs;
    // The directions one evaluation of each quality cast, for the floors.
    velmora_bench::Rays rays[5];

    Bench()
    {
        velmora_test::GradientSceneOptions o;
        o.wall = true;
        o.closedBox = true;
        o.embree = true;
        if (!s.start(o) || !s.floorAt(0.5, 0.5, mp)) {
            std::fprintf(stderr, "cannot start: %s\n", s.error.c_str());
            std::exit(1);
        }
        constant = s.host.textures().create(TRT_SCALAR, "constant", s.context(), nullptr);
        hostsim::TextureLayer *c = s.host.textures().addLayer(constant, TLT_PROC);
        c->kind = hostsim::LayerKind::Constant;
        c->valueA[0] = 0.5;
        s.host.textures().newTime(constant, 0.0, 0);
        for (int q = 0; q < 5; ++q) record(q);
    }

    hostsim::Texture *input(const char *name, LWItemID pick = nullptr)
    {
        hostsim::Texture *t = s.inputTexture(name, pick);
        s.host.textures().newTime(t, 0.0, 0);
        inputs.push_back(t);
        return t;
    }

    void record(int q)
    {
        hostsim::Texture *t = input(kOcclusion[q]);
        LWMicropol m = mp;
        velmora_bench::RayRecorder::attach(m, rays[q]);
        s.evaluate(t, m);
    }
};

Bench &bench()
{
    static Bench b;
    return b;
}

// Each benchmark thread needs its own shading context for the host's ray functions.
LWMicropol threadSample()
{
    LWMicropol mp{};
    bench().s.floorAt(0.5, 0.5, mp);
    return mp;
}

void BM_ConstantLayer(benchmark::State &state)
{
    Bench &b = bench();
    LWMicropol mp = threadSample();
    for (auto _ : state) benchmark::DoNotOptimize(b.s.evaluate(b.constant, mp));
}
BENCHMARK(BM_ConstantLayer);

// One input of each family: plain sample fields, an item from the per-time cache,
// a mesh query, a ray, the lights.
void BM_GradientLayer(benchmark::State &state, const char *name, int pick)
{
    Bench &b = bench();
    static std::mutex made;
    hostsim::Texture *t;
    {
        std::lock_guard<std::mutex> lock(made);
        LWItemID item = pick == 1 ? b.s.ball : pick == 2 ? b.s.key : nullptr;
        if (pick == 3)
            item = static_cast<LWItemID>(b.s.host.scene().vertexMapId(LWVMAP_WGHT, "Ridge"));
        t = b.input(name, item);
    }
    LWMicropol mp = threadSample();
    for (auto _ : state) benchmark::DoNotOptimize(b.s.evaluate(t, mp));
}
BENCHMARK_CAPTURE(BM_GradientLayer, WorldYAxis, "World Y Axis", 0);
BENCHMARK_CAPTURE(BM_GradientLayer, Slope, "Slope", 0);
BENCHMARK_CAPTURE(BM_GradientLayer, DistanceToObject, "Distance to Object", 1);
BENCHMARK_CAPTURE(BM_GradientLayer, WeightMap, "Weight Map", 3);
BENCHMARK_CAPTURE(BM_GradientLayer, SurfaceThickness, "Surface Thickness", 0);
BENCHMARK_CAPTURE(BM_GradientLayer, LightIncidence, "Light Incidence", 2);
BENCHMARK_CAPTURE(BM_GradientLayer, GradientDiffuse, "Gradient Diffuse", 0);
BENCHMARK_CAPTURE(BM_GradientLayer, GradientAmbient, "Gradient Ambient", 0);

// The three light sums, beside the bare illuminate calls for the same lights.
void BM_LightSumFloor(benchmark::State &state)
{
    Bench &b = bench();
    LWMicropol mp = threadSample();
    LWItemID lights[3] = {b.s.key, b.s.spot, b.s.sun};
    double dir[3], color[3];
    for (auto _ : state) {
        double sum = 0;
        for (LWItemID l : lights)
            if (mp.illuminate(l, mp.wPos, dir, color)) sum += color[0];
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_LightSumFloor);
BENCHMARK_CAPTURE(BM_GradientLayer, GradientSpecular, "Gradient Specular", 0);
BENCHMARK_CAPTURE(BM_GradientLayer, GradientPhong, "Gradient Phong", 0);

// Occlusion per quality beside its floor: the same rays, the same directions, cast
// through the host's rayCast with nothing else; and the input's own work (its rays
// answered at once) beside the same floor. At 1, 2, 4, 8 and all threads, each beside
// the floor's and a compute loop's own speed-up. Args: quality, threads.
void Occlusion(benchmark::State &state)
{
    Bench &b = bench();
    hostsim::Texture *t = b.inputs[state.range(0)];  // made in order by the constructor
    const auto &rays = b.rays[state.range(0)];
    auto evaluate = [&](LWMicropol &mp, long) { return b.s.evaluate(t, mp); };
    auto floor = [&](LWMicropol &mp, long) { return double(velmora_bench::castAll(mp, rays)); };
    velmora_bench::againstFloor(state, static_cast<int>(state.range(1)), threadSample, evaluate,
                                threadSample, floor);
}
void OcclusionWithoutRays(benchmark::State &state)
{
    Bench &b = bench();
    hostsim::Texture *t = b.inputs[state.range(0)];
    const auto &rays = b.rays[state.range(0)];
    auto withoutRays = [] {
        LWMicropol mp = threadSample();
        mp.rayCast = velmora_bench::missAtOnce;
        return mp;
    };
    auto evaluate = [&](LWMicropol &mp, long) { return b.s.evaluate(t, mp); };
    auto floor = [&](LWMicropol &mp, long) { return double(velmora_bench::castAll(mp, rays)); };
    velmora_bench::againstFloor(state, static_cast<int>(state.range(1)), withoutRays, evaluate,
                                threadSample, floor);
}
void threadCounts(benchmark::internal::Benchmark *b) { velmora_bench::threadCounts(b, 0, 4); }
BENCHMARK(Occlusion)
    ->ArgNames({"quality", "threads"})
    ->Apply(threadCounts)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(OcclusionWithoutRays)
    ->ArgNames({"quality", "threads"})
    ->Apply(threadCounts)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
