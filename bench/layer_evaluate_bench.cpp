// Evaluate per shading sample through the loaded module, each setting beside its floor:
// the host calls that one evaluate of the setting made, recorded by the host and made
// again directly, with nothing of the layer's own work. The ratio evaluate / floor is
// what the module adds over the host calls it must make; the floor's own time is given
// beside it, since the ratio rises as the host gets faster.
#include <benchmark/benchmark.h>

#include <chrono>

#include "layer_bench_scene.h"

namespace {

using velmora_bench::LayerBench;

LayerBench &bench()
{
    static LayerBench b;
    return b;
}

void BM_Evaluate(benchmark::State &state, int setting)
{
    LayerBench &b = bench();
    LWShaderAccess sa;
    for (auto _ : state) {
        b.evaluate(setting, &sa);
        benchmark::DoNotOptimize(sa);
    }
}

void BM_Floor(benchmark::State &state, int setting)
{
    LayerBench &b = bench();
    LWShaderAccess sa;
    for (auto _ : state) {
        b.replay(setting, &sa);
        benchmark::DoNotOptimize(sa);
    }
}

// Evaluate and its floor in alternating batches within each iteration, so that both
// see the same machine: the counters give each one's time per sample and the ratio.
void BM_EvaluateOverFloor(benchmark::State &state, int setting)
{
    using Clock = std::chrono::steady_clock;
    constexpr int kBatch = 32;
    LayerBench &b = bench();
    LWShaderAccess sa;
    Clock::duration evaluateTime{}, floorTime{};
    bool evaluateFirst = true;
    auto evaluateBatch = [&] {
        auto t0 = Clock::now();
        for (int n = 0; n < kBatch; ++n) {
            b.evaluate(setting, &sa);
            benchmark::DoNotOptimize(sa);
        }
        evaluateTime += Clock::now() - t0;
    };
    auto floorBatch = [&] {
        auto t0 = Clock::now();
        for (int n = 0; n < kBatch; ++n) {
            b.replay(setting, &sa);
            benchmark::DoNotOptimize(sa);
        }
        floorTime += Clock::now() - t0;
    };
    for (auto _ : state) {
        if (evaluateFirst) {
            evaluateBatch();
            floorBatch();
        } else {
            floorBatch();
            evaluateBatch();
        }
        evaluateFirst = !evaluateFirst;
    }
    const double samples = static_cast<double>(state.iterations()) * kBatch;
    const double e = std::chrono::duration<double, std::nano>(evaluateTime).count();
    const double f = std::chrono::duration<double, std::nano>(floorTime).count();
    state.counters["evaluate_ns"] = e / samples;
    state.counters["floor_ns"] = f / samples;
    state.counters["ratio"] = f > 0 ? e / f : 0.0;
}

int registerAll()
{
    using velmora_bench::kSettingNames;
    using velmora_bench::kSettings;
    for (int s = 0; s < kSettings; ++s) {
        benchmark::RegisterBenchmark((std::string("BM_Evaluate/") + kSettingNames[s]).c_str(),
                                     BM_Evaluate, s);
        benchmark::RegisterBenchmark((std::string("BM_Floor/") + kSettingNames[s]).c_str(),
                                     BM_Floor, s);
    }
    for (int s = 0; s < kSettings; ++s)
        benchmark::RegisterBenchmark(
            (std::string("BM_EvaluateOverFloor/") + kSettingNames[s]).c_str(), BM_EvaluateOverFloor,
            s);
    return 0;
}
const int registered = registerAll();

}  // namespace
