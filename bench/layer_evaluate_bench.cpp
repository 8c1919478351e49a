// Evaluate per shading sample through the loaded module, each setting beside a floor:
// the host calls that one evaluate of the setting made, recorded by the host and made
// again directly, with nothing of the layer's own work. The ratio evaluate / floor is
// what the module adds over the host calls it must make.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "layer_scene.h"

namespace {

using velmora_test::LayerScene;
using Shader = LayerScene::Shader;

struct Bench {
    LayerScene scene;
    Shader *defaults = nullptr, *channels = nullptr, *maskBump = nullptr, *textured = nullptr;
    LWShaderAccess record{};
    hostsim::ServiceTrace defaultsFloor, channelsFloor, maskBumpFloor, texturedFloor;

    Bench()
    {
        if (!scene.start()) {
            std::fprintf(stderr, "cannot start: %s\n", scene.error.c_str());
            std::exit(1);
        }
        defaults = scene.create();
        channels = scene.create();
        maskBump = scene.create();
        // Settings as the artist makes them in the panel.
        for (const char *key : {"use_color", "use_Kd", "use_Ks", "use_gloss", "use_Kl", "use_Kr", "use_Kt",
                                "use_eta", "use_Ktl", "use_c_spec", "use_c_tran", "use_bump"})
            setting(channels, key);
        setting(maskBump, "mbump_f");
        // Mask bump over a mask the host textures with a procedural pattern, as an
        // artist would use it: the host's texture work then weighs in.
        textured = scene.create();
        setting(textured, "mbump_f");
        hostsim::Texture *tex = scene.host.params().attachTexture(scene.parameter(textured, "mask"));
        hostsim::TextureLayer *rings = scene.host.textures().addLayer(tex, TLT_PROC);
        rings->kind = hostsim::LayerKind::Rings;
        rings->size[0] = 0.3;
        for (Shader *inst : {defaults, channels, maskBump, textured}) scene.newTime(inst, 0, 0.0);
        scene.shadeQuad(0.2, 0.3, &record);
        // Each floor: the host calls that one evaluate of the setting makes.
        defaultsFloor = trace(defaults);
        channelsFloor = trace(channels);
        maskBumpFloor = trace(maskBump);
        texturedFloor = trace(textured);
    }

    hostsim::ServiceTrace trace(Shader *inst)
    {
        std::string error;
        hostsim::ServiceTrace t = hostsim::ServiceTrace::record(*scene.driver, *inst, record, &error);
        if (t.steps().empty()) {
            std::fprintf(stderr, "no host calls recorded: %s\n", error.c_str());
            std::exit(1);
        }
        return t;
    }

    void setting(Shader *inst, const char *key)
    {
        if (!scene.setInteger(inst, key, 1)) {
            std::fprintf(stderr, "the panel refused %s: %s\n", key, scene.error.c_str());
            std::exit(1);
        }
    }
};

Bench &bench()
{
    static Bench b;
    return b;
}

struct Setting {
    Shader *Bench::*instance;
    hostsim::ServiceTrace Bench::*floor;
};

const Setting kDefault{&Bench::defaults, &Bench::defaultsFloor};
const Setting kAllChannels{&Bench::channels, &Bench::channelsFloor};
const Setting kMaskBump{&Bench::maskBump, &Bench::maskBumpFloor};
const Setting kMaskBumpTextured{&Bench::textured, &Bench::texturedFloor};

void BM_Evaluate(benchmark::State &state, Setting setting)
{
    Bench &b = bench();
    Shader *inst = b.*setting.instance;
    LWShaderAccess sa;
    for (auto _ : state) {
        std::memcpy(&sa, &b.record, sizeof sa);
        b.scene.evaluate(inst, &sa);
        benchmark::DoNotOptimize(sa);
    }
}

void BM_Floor(benchmark::State &state, Setting setting)
{
    Bench &b = bench();
    hostsim::ServiceTrace &floor = b.*setting.floor;
    LWShaderAccess sa;
    for (auto _ : state) {
        std::memcpy(&sa, &b.record, sizeof sa);
        floor.replay();
        benchmark::DoNotOptimize(sa);
    }
}

// Evaluate and its floor in alternating batches within each iteration, so that both
// see the same machine: the counters give each one's time per sample and the ratio.
void BM_EvaluateOverFloor(benchmark::State &state, Setting setting)
{
    using Clock = std::chrono::steady_clock;
    constexpr int kBatch = 32;
    Bench &b = bench();
    Shader *inst = b.*setting.instance;
    hostsim::ServiceTrace &floor = b.*setting.floor;
    LWShaderAccess sa;
    Clock::duration evaluateTime{}, floorTime{};
    bool evaluateFirst = true;
    auto evaluateBatch = [&] {
        auto t0 = Clock::now();
        for (int n = 0; n < kBatch; ++n) {
            std::memcpy(&sa, &b.record, sizeof sa);
            b.scene.evaluate(inst, &sa);
            benchmark::DoNotOptimize(sa);
        }
        evaluateTime += Clock::now() - t0;
    };
    auto floorBatch = [&] {
        auto t0 = Clock::now();
        for (int n = 0; n < kBatch; ++n) {
            std::memcpy(&sa, &b.record, sizeof sa);
            floor.replay();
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

BENCHMARK_CAPTURE(BM_Evaluate, Default, kDefault);
BENCHMARK_CAPTURE(BM_Floor, Default, kDefault);
BENCHMARK_CAPTURE(BM_Evaluate, AllChannels, kAllChannels);
BENCHMARK_CAPTURE(BM_Floor, AllChannels, kAllChannels);
BENCHMARK_CAPTURE(BM_Evaluate, MaskBump, kMaskBump);
BENCHMARK_CAPTURE(BM_Floor, MaskBump, kMaskBump);
BENCHMARK_CAPTURE(BM_Evaluate, MaskBumpTextured, kMaskBumpTextured);
BENCHMARK_CAPTURE(BM_Floor, MaskBumpTextured, kMaskBumpTextured);
BENCHMARK_CAPTURE(BM_EvaluateOverFloor, Default, kDefault);
BENCHMARK_CAPTURE(BM_EvaluateOverFloor, AllChannels, kAllChannels);
BENCHMARK_CAPTURE(BM_EvaluateOverFloor, MaskBump, kMaskBump);
BENCHMARK_CAPTURE(BM_EvaluateOverFloor, MaskBumpTextured, kMaskBumpTextured);

}  // namespace
