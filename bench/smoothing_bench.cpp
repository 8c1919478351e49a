// Smoothing where many faces share one point, at n and at 4n faces, timed alternately
// within each iteration so that both see the same machine. The counters give the time
// per face at each size and the ratio of the whole times, 4n over n: about 4 where the
// work grows as the faces do, 16 where it grows as their square.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "model/scene.h"
#include "model/smoothing.h"

namespace {

using Clock = std::chrono::steady_clock;

// A fan of `n` triangles round point 0, rising gently to the rim.
hostsim::Mesh fan(int n)
{
    hostsim::Mesh m;
    const double pi = 3.14159265358979323846;
    m.points.push_back({{0, 0, 0}});
    for (int i = 0; i < n; ++i)
        m.points.push_back({{static_cast<float>(std::cos(2 * pi * i / n)), -0.1f,
                             static_cast<float>(std::sin(2 * pi * i / n))}});
    for (int i = 0; i < n; ++i) m.polygons.push_back({{0, 1 + (i + 1) % n, 1 + i}, "Fan"});
    return m;
}

void BM_SmoothOnePointOfManyFaces(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    const hostsim::Mesh meshes[2] = {fan(n), fan(4 * n)};
    double seconds[2] = {0, 0};
    for (auto _ : state)
        for (int s = 0; s < 2; ++s) {
            auto t0 = Clock::now();
            benchmark::DoNotOptimize(hostsim::smoothNormals(meshes[s], 45.0));
            seconds[s] += std::chrono::duration<double>(Clock::now() - t0).count();
        }
    const double runs = static_cast<double>(state.iterations());
    state.counters["ns_per_face_n"] = 1e9 * seconds[0] / (runs * n);
    state.counters["ns_per_face_4n"] = 1e9 * seconds[1] / (runs * 4.0 * n);
    state.counters["ratio_4n_over_n"] = seconds[0] > 0 ? seconds[1] / seconds[0] : 0;
}

}  // namespace

BENCHMARK(BM_SmoothOnePointOfManyFaces)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);
