// Frames of the demo scenes (each at its own size and samples) at 1, 2, 4, 8 and all
// threads, with the plug-in loaded from its module file, each beside a plain compute
// loop run on the same number of threads in the same run (thread_scaling.h): the
// frame's speed-up over one thread divided by the loop's (`scaling`) says how much of
// the machine's own scaling the renderer keeps, whatever else the machine is doing; a
// frame below 0.9 of it is flagged. Other counters: the share of frame time spent
// placing geometry, and of render-thread time inside the shader.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#if VELMORA_EMBREE_FLOOR
#include <embree3/rtcore.h>
#include <pmmintrin.h>
#include <xmmintrin.h>
#endif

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

#if VELMORA_EMBREE_FLOOR
// The floor of a whole frame: Embree alone, on the frame's own triangles, casting the
// very rays the renderer cast (recorded from a one-thread frame), with nothing else:
// one at a time (rtcIntersect1, rtcOccluded1) and in packets of 16 of consecutive rays.
// The scene is built as the host's caster builds it (robust, medium quality).
struct EmbreeFloor {
    hostsim::RayLog log;
    RTCDevice device = nullptr;
    RTCScene scene = nullptr;

    explicit EmbreeFloor(const std::string &name)
    {
        preview::Session &s = session(name);
        hostsim::RenderOptions o = s.options();
        o.threads = 1;
        o.rayLog = &log;
        s.render(o.frame, o);
        o.rayLog = nullptr;
        device = rtcNewDevice(("threads=" + std::to_string(velmora_bench::allThreads())).c_str());
        scene = rtcNewScene(device);
        rtcSetSceneFlags(scene, RTC_SCENE_FLAG_ROBUST);
        rtcSetSceneBuildQuality(scene, RTC_BUILD_QUALITY_MEDIUM);
        RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        auto *v = static_cast<float *>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0,
                                                               RTC_FORMAT_FLOAT3, 3 * sizeof(float),
                                                               log.vertices.size() / 3));
        std::copy(log.vertices.begin(), log.vertices.end(), v);
        auto *ix = static_cast<unsigned *>(
            rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                    3 * sizeof(unsigned), log.indices.size() / 3));
        std::copy(log.indices.begin(), log.indices.end(), ix);
        rtcCommitGeometry(g);
        rtcAttachGeometry(scene, g);
        rtcReleaseGeometry(g);
        rtcCommitScene(scene);
    }
    static velmora_bench::NoState flushDenormals()
    {
        _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
        _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON);
        return {};
    }
    double single(long k) const
    {
        const hostsim::RayLog::Ray &r = log.rays[static_cast<std::size_t>(k)];
        RTCIntersectContext ctx;
        rtcInitIntersectContext(&ctx);
        RTCRayHit rh;
        rh.ray = {r.origin[0], r.origin[1], r.origin[2], r.tnear,     r.dir[0], r.dir[1],
                  r.dir[2],    0.0f,        r.tfar,      0xffffffffu, 0,        0};
        if (r.any) {
            rtcOccluded1(scene, &ctx, &rh.ray);
            return rh.ray.tfar < 0 ? 1.0 : 0.0;
        }
        rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(scene, &ctx, &rh);
        return rh.hit.geomID == RTC_INVALID_GEOMETRY_ID ? 0.0 : 1.0;
    }
    // Packet k: rays 16k to 16k + 15, the nearest-hit ones in one packet and the
    // occlusion ones in another.
    double packet(long k) const
    {
        const std::size_t first = static_cast<std::size_t>(k) * 16;
        alignas(64) int nearValid[16], anyValid[16];
        alignas(64) RTCRayHit16 near;
        alignas(64) RTCRay16 any;
        bool someNear = false, someAny = false;
        for (int i = 0; i < 16; ++i) {
            nearValid[i] = anyValid[i] = 0;
            if (first + i >= log.rays.size()) continue;
            const hostsim::RayLog::Ray &r = log.rays[first + i];
            RTCRay16 &ray = r.any ? any : near.ray;
            ray.org_x[i] = r.origin[0];
            ray.org_y[i] = r.origin[1];
            ray.org_z[i] = r.origin[2];
            ray.dir_x[i] = r.dir[0];
            ray.dir_y[i] = r.dir[1];
            ray.dir_z[i] = r.dir[2];
            ray.tnear[i] = r.tnear;
            ray.tfar[i] = r.tfar;
            ray.time[i] = 0.0f;
            ray.mask[i] = 0xffffffffu;
            ray.id[i] = 0;
            ray.flags[i] = 0;
            if (r.any) {
                anyValid[i] = -1;
                someAny = true;
            } else {
                nearValid[i] = -1;
                near.hit.geomID[i] = RTC_INVALID_GEOMETRY_ID;
                near.hit.instID[0][i] = RTC_INVALID_GEOMETRY_ID;
                someNear = true;
            }
        }
        RTCIntersectContext ctx;
        rtcInitIntersectContext(&ctx);
        double hits = 0;
        if (someNear) {
            rtcIntersect16(nearValid, scene, &ctx, &near);
            for (int i = 0; i < 16; ++i)
                hits += nearValid[i] && near.hit.geomID[i] != RTC_INVALID_GEOMETRY_ID;
        }
        if (someAny) {
            rtcOccluded16(anyValid, scene, &ctx, &any);
            for (int i = 0; i < 16; ++i) hits += anyValid[i] && any.tfar[i] < 0;
        }
        return hits;
    }
};

EmbreeFloor &embreeFloor(const std::string &scene)
{
    static std::map<std::string, std::unique_ptr<EmbreeFloor>> floors;
    auto &f = floors[scene];
    if (!f) f = std::make_unique<EmbreeFloor>(scene);
    return *f;
}

// The frame beside Embree alone casting its rays, at 1 and at all threads: frame / floor
// for single rays and for packets, and each one's own speed-up over one thread.
void EmbreeAlone(benchmark::State &state, const std::string &scene)
{
    const int threads = static_cast<int>(state.range(0));
    preview::Session &s = session(scene);
    EmbreeFloor &f = embreeFloor(scene);
    hostsim::RenderOptions o = s.options();
    o.threads = threads;
    const long rays = static_cast<long>(f.log.rays.size()), packets = (rays + 15) / 16;
    auto single = [&](velmora_bench::NoState &, long k) { return f.single(k); };
    auto packet = [&](velmora_bench::NoState &, long k) { return f.packet(k); };
    double frame = 0, one = 0, sixteen = 0;
    for (auto _ : state) {
        hostsim::RenderStats st;
        hostsim::RenderImage img = s.render(o.frame, o, &st);
        benchmark::DoNotOptimize(img.rgb.data());
        frame += st.seconds - st.setupSeconds;
        one += velmora_bench::secondsPerItem(threads, rays, EmbreeFloor::flushDenormals, single) *
               rays;
        sixteen +=
            velmora_bench::secondsPerItem(threads, packets, EmbreeFloor::flushDenormals, packet) *
            packets;
        state.SetIterationTime(st.seconds);
    }
    const double n = static_cast<double>(state.iterations());
    frame /= n;
    one /= n;
    sixteen /= n;
    static std::map<std::string, std::array<double, 3>> oneThread;
    auto &first = oneThread[scene];
    if (threads == 1) first = {frame, one, sixteen};
    state.counters["rays"] = static_cast<double>(rays);
    state.counters["frame_ms"] = 1e3 * frame;
    state.counters["single_ms"] = 1e3 * one;
    state.counters["packets_ms"] = 1e3 * sixteen;
    state.counters["per_single"] = frame / one;
    state.counters["per_packets"] = frame / sixteen;
    if (first[0] > 0) {
        state.counters["frame_speedup"] = first[0] / frame;
        state.counters["single_speedup"] = first[1] / one;
        state.counters["packets_speedup"] = first[2] / sixteen;
    }
}
void oneAndAll(benchmark::internal::Benchmark *b)
{
    b->Arg(1);
    if (velmora_bench::allThreads() > 1) b->Arg(velmora_bench::allThreads());
}
BENCHMARK_CAPTURE(EmbreeAlone, demo, std::string("demo.json"))
    ->ArgName("threads")
    ->Apply(oneAndAll)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
#endif
}  // namespace
