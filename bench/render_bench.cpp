// Frames of the demo scenes (each at its own size and samples) at 1, 2, 4, 8 and all
// threads, with the plug-in loaded from its module file, each beside a plain compute
// loop run on the same number of threads in the same run (thread_scaling.h): the
// frame's speed-up over one thread divided by the loop's (`scaling`) says how much of
// the machine's own scaling the renderer keeps, whatever else the machine is doing; a
// frame below 0.9 of it is flagged. Other counters: the share of frame time spent
// placing geometry, and of render-thread time inside the shader.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "session.h"
#include "thread_scaling.h"

namespace {

preview::Session &session(const std::string &scene)
{
    static std::map<std::string, std::unique_ptr<preview::Session>> sessions;
    auto &s = sessions[scene];
    if (!s)
        s = std::make_unique<preview::Session>(
            preview::readSceneFile(std::string(VELMORA_SCENES_DIR) + "/" + scene),
            VELMORA_MODULE_PATH);
    return *s;
}

// Per scene: per-frame and per-loop-item times of the 1-thread run, which the other
// speed-ups are taken against.
struct OneThread {
    double frame = 0, loop = 0;
};
std::map<std::string, OneThread> oneThread;

void Frame(benchmark::State &state, const std::string &scene)
{
    int threads = static_cast<int>(state.range(0));
    preview::Session &s = session(scene);
    hostsim::RenderOptions o = s.options();
    o.threads = threads;
    o.timeShaders = true;
    double seconds = 0, shader = 0, setup = 0, loop = 0;
    long long frames = 0;
    for (auto _ : state) {
        hostsim::RenderStats st;
        hostsim::RenderImage img = s.render(o.frame, o, &st);
        benchmark::DoNotOptimize(img.rgb.data());
        loop += velmora_bench::secondsPerItem(threads, 1024L * threads, velmora_bench::noState,
                                              velmora_bench::computeLoopItem);
        seconds += st.seconds;
        shader += st.shaderSeconds;
        setup += st.setupSeconds;
        ++frames;
        state.SetIterationTime(st.seconds);
    }
    double perFrame = seconds / frames, perLoop = loop / frames;
    OneThread &one = oneThread[scene];
    if (threads == 1) one = {perFrame, perLoop};
    if (one.frame > 0 && one.loop > 0) {
        double speedup = one.frame / perFrame, loopSpeedup = one.loop / perLoop;
        state.counters["speedup"] = speedup;
        state.counters["loop_speedup"] = loopSpeedup;
        state.counters["scaling"] = speedup / loopSpeedup;
        if (speedup < velmora_bench::kFloorScaling * loopSpeedup) {
            char label[80];
            std::snprintf(label, sizeof label, "BELOW THE LOOP: %.2f of its speed-up",
                          speedup / loopSpeedup);
            state.SetLabel(label);
        }
    }
    state.counters["setup_share"] = seconds > 0 ? setup / seconds : 0;
    state.counters["plugin_share"] = seconds > 0 ? shader / (seconds * threads) : 0;
}

// The 1-thread frame runs first: the other speed-ups are measured against it.
void threadCounts(benchmark::internal::Benchmark *b)
{
    for (int t : {1, 2, 4, 8})
        if (t < velmora_bench::allThreads()) b->Arg(t);
    b->Arg(velmora_bench::allThreads());
}
BENCHMARK_CAPTURE(Frame, demo, std::string("demo.json"))
    ->ArgName("threads")
    ->Apply(threadCounts)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);
BENCHMARK_CAPTURE(Frame, gradient_demo, std::string("gradient-demo.json"))
    ->ArgName("threads")
    ->Apply(threadCounts)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);
// Small scenes, where a frame's fixed cost (starting its threads, waiting for the last)
// weighs most.
BENCHMARK_CAPTURE(Frame, basic, std::string("basic.json"))
    ->ArgName("threads")
    ->Apply(threadCounts)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK_CAPTURE(Frame, inputs, std::string("inputs.json"))
    ->ArgName("threads")
    ->Apply(threadCounts)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK_CAPTURE(Frame, modes, std::string("modes.json"))
    ->ArgName("threads")
    ->Apply(threadCounts)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

}  // namespace
