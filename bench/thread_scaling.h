// Thread scaling read within one run: a piece of work and its floor, each timed on one
// thread and on N, beside a pure compute loop timed the same way in the same iteration,
// so that every speed-up stands beside the machine's own at that moment. A floor that
// keeps less than 0.9 of the loop's speed-up is contended itself, and a ratio taken
// against it would hide the work's own contention: the output says so.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace velmora_bench {

using Clock = std::chrono::steady_clock;

inline int allThreads()
{
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

// Below this share of the compute loop's speed-up, a floor is flagged.
constexpr double kFloorScaling = 0.9;

// Seconds per item of `items` items shared out in chunks over `threads` threads, the
// calling thread one of them. Each thread first makes its own state with make() (for
// the host's ray functions, its own shading context), untimed; then item(state, k).
// A chunk is a 64th of a thread's share: the counter they take chunks from is written
// too seldom to slow items of a microsecond, and a thread the machine slows holds up
// the end by little.
template <class Make, class Item>
double secondsPerItem(int threads, long items, const Make &make, const Item &item)
{
    const long kChunk = std::max(1L, items / (64L * threads));
    std::atomic<long> next{0};
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    auto run = [&] {
        auto state = make();
        ready.fetch_add(1);
        while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
        double sum = 0;
        for (long k; (k = next.fetch_add(kChunk)) < items;)
            for (long i = k; i < std::min(items, k + kChunk); ++i) sum += item(state, i);
        benchmark::DoNotOptimize(sum);
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(run);
    auto state = make();
    while (ready.load() < threads - 1) std::this_thread::yield();
    auto t0 = Clock::now();
    go.store(true, std::memory_order_release);
    double sum = 0;
    for (long k; (k = next.fetch_add(kChunk)) < items;)
        for (long i = k; i < std::min(items, k + kChunk); ++i) sum += item(state, i);
    benchmark::DoNotOptimize(sum);
    for (auto &th : pool) th.join();
    return std::chrono::duration<double>(Clock::now() - t0).count() / static_cast<double>(items);
}

// One item of the compute loop: a fixed chain of arithmetic with no memory traffic.
inline double computeItem(long k)
{
    double x = 1.0 + static_cast<double>(k) * 1e-6;
    for (int i = 0; i < 4000; ++i) x = std::sqrt(x * 1.000001 + 0.5);
    return x;
}

struct NoState {};
inline NoState noState() { return {}; }
inline double computeLoopItem(NoState &, long k) { return computeItem(k); }

// Items that keep one thread busy for about `seconds`.
template <class Make, class Item>
long itemsFor(double seconds, const Make &make, const Item &item)
{
    long n = 8;
    for (;;) {
        double each = secondsPerItem(1, n, make, item);
        if (each * static_cast<double>(n) > 0.01 || n > (1L << 30))
            return std::max(8L, static_cast<long>(seconds / each));
        n *= 4;
    }
}

// A figure measured against a floor, and each one's speed-up, beside the loop's.
// Per iteration: loop, floor and work on one thread, then on `threads`, each run about
// `seconds` long per thread. Counters: per item at N threads (work_us, floor_us),
// work / floor at N threads (per_floor), the speed-ups (speedup, floor_speedup,
// loop_speedup) and the floor's share of the loop's (floor_vs_loop).
// Each thread's state for the work and for the floor comes from its own make function.
template <class MakeWork, class Work, class MakeFloor, class Floor>
void againstFloor(benchmark::State &state, int threads, const MakeWork &makeWork, const Work &work,
                  const MakeFloor &makeFloor, const Floor &floor, double seconds = 0.03)
{
    const long loopItems = itemsFor(seconds, noState, computeLoopItem);
    const long floorItems = itemsFor(seconds, makeFloor, floor);
    const long workItems = itemsFor(seconds, makeWork, work);
    double loop1 = 0, loopN = 0, floor1 = 0, floorN = 0, work1 = 0, workN = 0;
    auto both = [&](long items, const auto &mk, const auto &it, double &one, double &many) {
        double a = secondsPerItem(1, items, mk, it);
        one += a;
        many += threads == 1 ? a : secondsPerItem(threads, items * threads, mk, it);
    };
    for (auto _ : state) {
        both(loopItems, noState, computeLoopItem, loop1, loopN);
        both(floorItems, makeFloor, floor, floor1, floorN);
        both(workItems, makeWork, work, work1, workN);
    }
    const double n = static_cast<double>(state.iterations());
    const double speedup = work1 / workN, floorSpeedup = floor1 / floorN,
                 loopSpeedup = loop1 / loopN;
    state.counters["work_us"] = 1e6 * workN / n;
    state.counters["floor_us"] = 1e6 * floorN / n;
    state.counters["per_floor"] = workN / floorN;
    state.counters["speedup"] = speedup;
    state.counters["floor_speedup"] = floorSpeedup;
    state.counters["loop_speedup"] = loopSpeedup;
    state.counters["floor_vs_loop"] = floorSpeedup / loopSpeedup;
    if (floorSpeedup < kFloorScaling * loopSpeedup) {
        char label[96];
        std::snprintf(label, sizeof label, "FLOOR CONTENDED: %.2f of the loop's speed-up",
                      floorSpeedup / loopSpeedup);
        state.SetLabel(label);
    }
}

// Arguments {a, threads} for a from first to last, each at 1, 2, 4, 8 and all threads.
inline void threadCounts(benchmark::internal::Benchmark *b, int first, int last)
{
    for (int a = first; a <= last; ++a) {
        for (int t : {1, 2, 4, 8})
            if (t < allThreads()) b->Args({a, t});
        b->Args({a, allThreads()});
    }
}

}  // namespace velmora_bench
