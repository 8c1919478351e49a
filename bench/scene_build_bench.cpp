// A scene of many small objects built and placed (each object added with its box and
// its surface, and one frame of a single pixel rendered, which places every object), and
// the parameters of many shader instances made, found and dropped, each at n and at 4n,
// timed alternately within each iteration so that both see the same machine. The
// counters give the time per item at each size and the ratio of the whole times, 4n
// over n: about 4 where the work grows as the items do, 16 or more where it grows as
// their square or faster.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "hostsim.h"
#include "model/params.h"
#include "model/scene.h"
#include "render/render.h"

namespace {

using Clock = std::chrono::steady_clock;

hostsim::Mesh box(float x, float y)
{
    hostsim::Mesh m;
    for (int i = 0; i < 8; ++i)
        m.points.push_back(
            {{x + 0.1f * (i & 1), y + 0.1f * ((i >> 1) & 1), 0.1f * ((i >> 2) & 1)}});
    for (const std::vector<int> &f : std::vector<std::vector<int>>{
             {2, 6, 7, 3}, {0, 1, 5, 4}, {1, 3, 7, 5}, {0, 4, 6, 2}, {4, 5, 7, 6}, {0, 2, 3, 1}})
        m.polygons.push_back({f, "Box"});
    return m;
}

void buildAndPlace(int n)
{
    hostsim::Host host;
    hostsim::Scene &scene = host.scene();
    std::vector<hostsim::RenderSurface> surfaces;
    for (int i = 0; i < n; ++i) {
        const std::string file = "box" + std::to_string(i) + ".lwo";
        LWItemID o = scene.addObject("Box" + std::to_string(i), file);
        scene.addLayer(o, box(0.2f * (i % 100), 0.2f * (i / 100)));
        hostsim::RenderSurface rs;
        rs.id = scene.addSurface(file, "Box");
        surfaces.push_back(rs);
    }
    hostsim::Camera camera;
    camera.transform.position.value[2] = -20;
    scene.addCamera(camera);
    hostsim::RenderOptions options;
    options.width = options.height = 1;
    options.threads = 1;
    hostsim::Renderer renderer(scene, surfaces, options);
    benchmark::DoNotOptimize(renderer.render());
}

void BM_BuildAndPlaceManyObjects(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    double seconds[2] = {0, 0};
    for (auto _ : state)
        for (int s = 0; s < 2; ++s) {
            auto t0 = Clock::now();
            buildAndPlace(s == 0 ? n : 4 * n);
            seconds[s] += std::chrono::duration<double>(Clock::now() - t0).count();
        }
    const double runs = static_cast<double>(state.iterations());
    state.counters["us_per_object_n"] = 1e6 * seconds[0] / (runs * n);
    state.counters["us_per_object_4n"] = 1e6 * seconds[1] / (runs * 4.0 * n);
    state.counters["ratio_4n_over_n"] = seconds[0] > 0 ? seconds[1] / seconds[0] : 0;
}

// The parameters of many shader instances (as an object file of many shader blocks
// brings them) made, each looked up as the host's parameter functions do, and destroyed
// in the order made, as instances are.
void BM_ManyParameters(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    double seconds[2] = {0, 0};
    for (auto _ : state)
        for (int s = 0; s < 2; ++s) {
            const int count = s == 0 ? n : 4 * n;
            hostsim::Host host;
            hostsim::Params &params = host.params();
            auto t0 = Clock::now();
            std::vector<hostsim::Param *> made;
            for (int i = 0; i < count; ++i)
                made.push_back(params.create(LWVP_FLOAT, LWVPDT_NOTXTR));
            int found = 0;
            for (hostsim::Param *p : made) found += params.isParam(p) ? 1 : 0;
            benchmark::DoNotOptimize(found);
            for (hostsim::Param *p : made) params.destroy(p);
            seconds[s] += std::chrono::duration<double>(Clock::now() - t0).count();
        }
    const double runs = static_cast<double>(state.iterations());
    state.counters["us_per_param_n"] = 1e6 * seconds[0] / (runs * n);
    state.counters["us_per_param_4n"] = 1e6 * seconds[1] / (runs * 4.0 * n);
    state.counters["ratio_4n_over_n"] = seconds[0] > 0 ? seconds[1] / seconds[0] : 0;
}

}  // namespace

BENCHMARK(BM_ManyParameters)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildAndPlaceManyObjects)->Arg(500)->Arg(1250)->Unit(benchmark::kMillisecond);
