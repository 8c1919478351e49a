// Frames of the demo scene (its own size and samples) at 1, 2, 4, 8 and all threads,
// with the plug-in loaded from its module file, each beside a plain compute loop run on
// the same number of threads in the same run: the frame's speed-up over one thread
// divided by the loop's (`scaling`) says how much of the machine's own scaling the
// renderer keeps, whatever else the machine is doing. Other counters: the share of
// frame time spent placing geometry, and of render-thread time inside the shader.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "session.h"

namespace {

using Clock = std::chrono::steady_clock;

preview::Session &session()
{
    static std::unique_ptr<preview::Session> s = [] {
        return std::make_unique<preview::Session>(
            preview::readSceneFile(std::string(VELMORA_SCENES_DIR) + "/demo.json"), VELMORA_MODULE_PATH);
    }();
    return *s;
}

// Work shared out in tiles as the render loop shares its tiles: each tile a fixed run
// of arithmetic with no memory traffic to speak of. Seconds taken on `threads` threads.
double computeLoop(int threads)
{
    constexpr int kTiles = 4096, kSteps = 4000;
    std::atomic<int> next{0};
    std::vector<double> out(static_cast<std::size_t>(threads) * 8, 0.0);
    auto work = [&](int t) {
        double acc = 0;
        for (int k; (k = next.fetch_add(1)) < kTiles;) {
            double x = 1.0 + k * 1e-6;
            for (int i = 0; i < kSteps; ++i) x = std::sqrt(x * 1.000001 + 0.5);
            acc += x;
        }
        out[static_cast<std::size_t>(t) * 8] = acc;
    };
    auto t0 = Clock::now();
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(work, t);
    work(0);
    for (auto &th : pool) th.join();
    benchmark::DoNotOptimize(out.data());
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Per-frame and per-loop times of the 1-thread run; speed-ups are taken against them.
double oneThreadFrame = 0, oneThreadLoop = 0;

void DemoFrame(benchmark::State &state)
{
    int threads = static_cast<int>(state.range(0));
    hostsim::RenderOptions o = session().options();
    o.threads = threads;
    o.timeShaders = true;
    double seconds = 0, shader = 0, setup = 0, loop = 0;
    long long frames = 0;
    for (auto _ : state) {
        hostsim::RenderStats st;
        hostsim::RenderImage img = session().render(o.frame, o, &st);
        benchmark::DoNotOptimize(img.rgb.data());
        loop += computeLoop(threads);
        seconds += st.seconds;
        shader += st.shaderSeconds;
        setup += st.setupSeconds;
        ++frames;
        state.SetIterationTime(st.seconds);
    }
    double perFrame = seconds / frames, perLoop = loop / frames;
    if (threads == 1) {
        oneThreadFrame = perFrame;
        oneThreadLoop = perLoop;
    }
    if (oneThreadFrame > 0 && oneThreadLoop > 0) {
        double speedup = oneThreadFrame / perFrame, loopSpeedup = oneThreadLoop / perLoop;
        state.counters["speedup"] = speedup;
        state.counters["loop_speedup"] = loopSpeedup;
        state.counters["scaling"] = speedup / loopSpeedup;
    }
    state.counters["setup_share"] = seconds > 0 ? setup / seconds : 0;
    state.counters["plugin_share"] = seconds > 0 ? shader / (seconds * threads) : 0;
}

int allThreads() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }

// The 1-thread frame runs first: the other speed-ups are measured against it.
BENCHMARK(DemoFrame)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(allThreads())->UseManualTime()
    ->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
