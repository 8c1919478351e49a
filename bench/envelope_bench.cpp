// Envelope keys at n and at 4n keys, timed alternately within each iteration so that
// both see the same machine: keys made one by one through the key API in time order,
// a scene's keys set at once, a stored envelope loaded in each form, and the curve
// evaluated. The counters give the time per key at each size and the ratio of the
// whole times, 4n over n: about 4 where the work grows as the keys do, 16 where it
// grows as their square.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include "hostsim.h"
#include "io/block_io.h"
#include "model/animation.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kEvaluations = 1000;

std::vector<hostsim::Key> keysOf(std::size_t n)
{
    std::vector<hostsim::Key> keys(n);
    for (std::size_t i = 0; i < n; ++i)
        keys[i] = {i / 30.0, double(i % 17), hostsim::SHAPE_TCB, 0.1, -0.2, 0.3};
    return keys;
}

LWEnvelopeFuncs &envelopes(hostsim::Host &host)
{
    return *static_cast<LWEnvelopeFuncs *>(host.lookup(LWENVELOPEFUNCS_GLOBAL, 0));
}

// Runs `work(size)` at n and at 4n in each iteration, with `prepare(size)` untimed
// before it, and reports each size's time per item (a key; an evaluation where
// `perKey` is false) and the ratio of the whole times.
void scaling(benchmark::State &state, const std::function<void(std::size_t)> &prepare,
             const std::function<void(std::size_t)> &work, bool perKey = true)
{
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    double seconds[2] = {0, 0};
    for (auto _ : state) {
        for (int s = 0; s < 2; ++s) {
            std::size_t size = s == 0 ? n : 4 * n;
            prepare(size);
            auto t0 = Clock::now();
            work(size);
            seconds[s] += std::chrono::duration<double>(Clock::now() - t0).count();
        }
    }
    const double runs = static_cast<double>(state.iterations());
    const double items[2] = {perKey ? double(n) : kEvaluations, perKey ? 4.0 * n : kEvaluations};
    state.counters["ns_per_item_n"] = 1e9 * seconds[0] / (runs * items[0]);
    state.counters["ns_per_item_4n"] = 1e9 * seconds[1] / (runs * items[1]);
    state.counters["ratio_4n_over_n"] = seconds[0] > 0 ? seconds[1] / seconds[0] : 0;
}

void BM_CreateKeysInTimeOrder(benchmark::State &state)
{
    hostsim::Host host;
    LWEnvelopeFuncs &ef = envelopes(host);
    LWEnvelopeID env = nullptr;
    scaling(
        state,
        [&](std::size_t) {
            if (env) ef.destroy(env);
            env = ef.create(nullptr, "E", LWET_FLOAT);
        },
        [&](std::size_t size) {
            for (std::size_t i = 0; i < size; ++i)
                benchmark::DoNotOptimize(ef.createKey(env, i / 30.0, 1.0));
        });
}

// A scene's keys, given out of time order (last first).
void BM_SceneKeys(benchmark::State &state)
{
    hostsim::Host host;
    LWVParmID param = hostsim::services::parameters()->create(LWVP_PERCENT, TRT_PERCENT);
    std::vector<hostsim::Key> keys;
    scaling(
        state,
        [&](std::size_t size) {
            keys = keysOf(size);
            std::reverse(keys.begin(), keys.end());
        },
        [&](std::size_t) { benchmark::DoNotOptimize(host.params().setKeys(param, 0, keys)); });
}

void BM_LoadStoredEnvelope(benchmark::State &state, hostsim::IoForm form)
{
    hostsim::Host host;
    LWEnvelopeFuncs &ef = envelopes(host);
    LWEnvelopeID from = ef.create(nullptr, "From", LWET_FLOAT),
                 to = ef.create(nullptr, "To", LWET_FLOAT);
    std::string data;
    scaling(
        state,
        [&](std::size_t size) {
            static_cast<hostsim::Envelope *>(from)->setKeys(keysOf(size));
            hostsim::SaveState out(form);
            ef.save(from, out.table());
            data = out.data();
        },
        [&](std::size_t) {
            hostsim::LoadState in(form, data);
            benchmark::DoNotOptimize(ef.load(to, in.table()));
        });
    if (static_cast<hostsim::Envelope *>(to)->keys.size() !=
        4 * static_cast<std::size_t>(state.range(0)))
        state.SkipWithError("the stored envelope did not load whole");
}

// Evaluations spread over the keys' times: a span is found by halving, so the ratio
// stays near 1 (what rises is the keys' share of the caches).
void BM_Evaluate(benchmark::State &state)
{
    hostsim::Envelope env;
    scaling(
        state, [&](std::size_t size) { env.setKeys(keysOf(size)); },
        [&](std::size_t size) {
            double last = (size - 1) / 30.0;
            for (int i = 0; i < kEvaluations; ++i)
                benchmark::DoNotOptimize(env.evaluate(last * i / kEvaluations));
        },
        false);
}

}  // namespace

BENCHMARK(BM_CreateKeysInTimeOrder)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneKeys)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);
// A binary block's two-byte length holds at most some 1,300 keys of an envelope.
BENCHMARK_CAPTURE(BM_LoadStoredEnvelope, binary, hostsim::IoForm::Binary)
    ->Arg(80)
    ->Arg(320)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LoadStoredEnvelope, text, hostsim::IoForm::Text)
    ->Arg(10000)
    ->Arg(40000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Evaluate)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);
