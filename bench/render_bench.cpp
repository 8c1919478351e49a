// Frames of the demo scene (its own size and samples) at 1, 2, 4, 8 and all threads, with the plug-in loaded from
// its module file. Counters: speed-up over the 1-thread frame of the same run, that
// speed-up per thread, and the share of render-thread time spent inside the shader's
// evaluate.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "session.h"

namespace {

preview::Session &session()
{
    static std::unique_ptr<preview::Session> s = [] {
        return std::make_unique<preview::Session>(
            preview::readSceneFile(std::string(VELMORA_SCENES_DIR) + "/demo.json"), VELMORA_MODULE_PATH);
    }();
    return *s;
}

// Per-frame times of the 1-thread runs so far; speed-ups are taken against their median.
std::vector<double> oneThread;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void DemoFrame(benchmark::State &state)
{
    int threads = static_cast<int>(state.range(0));
    hostsim::RenderOptions o = session().options();
    o.threads = threads;
    o.timeShaders = true;
    double seconds = 0, shader = 0, setup = 0;
    long long frames = 0;
    for (auto _ : state) {
        hostsim::RenderStats st;
        hostsim::RenderImage img = session().render(o.frame, o, &st);
        benchmark::DoNotOptimize(img.rgb.data());
        seconds += st.seconds;
        shader += st.shaderSeconds;
        setup += st.setupSeconds;
        ++frames;
        state.SetIterationTime(st.seconds);
    }
    double perFrame = seconds / frames;
    if (threads == 1) oneThread.push_back(perFrame);
    double base = median(oneThread);
    if (base > 0) {
        state.counters["speedup"] = base / perFrame;
        state.counters["per_thread"] = base / perFrame / threads;
    }
    state.counters["setup_share"] = seconds > 0 ? setup / seconds : 0;
    state.counters["plugin_share"] = seconds > 0 ? shader / (seconds * threads) : 0;
}

int allThreads() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }

// The 1-thread frame runs first: the other speed-ups are measured against it.
BENCHMARK(DemoFrame)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(allThreads())->UseManualTime()
    ->Unit(benchmark::kMillisecond)->MinTime(3.0)->Repetitions(3);

}  // namespace
