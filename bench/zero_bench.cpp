// The host's per-sample zeroing (the texture sample initMP writes, the shading record a
// hit fills) with 16-byte stores, beside the memset it replaces, which the compiler
// emits as a string store for these sizes.
#include <benchmark/benchmark.h>

#include <cstring>

#include "lwshader.h"
#include "model/params.h"
#include "model/zero_bytes.h"

namespace {

template <std::size_t N>
void Memset(benchmark::State &state)
{
    alignas(16) unsigned char record[N];
    for (auto _ : state) {
        benchmark::DoNotOptimize(record);
        std::memset(record, 0, N);
        benchmark::ClobberMemory();
    }
}
template <std::size_t N>
void VectorStores(benchmark::State &state)
{
    alignas(16) unsigned char record[N];
    for (auto _ : state) {
        benchmark::DoNotOptimize(record);
        hostsim::zeroBytes<N>(record);
        benchmark::ClobberMemory();
    }
}
BENCHMARK_TEMPLATE(Memset, hostsim::kNewestMicropolSize);
BENCHMARK_TEMPLATE(VectorStores, hostsim::kNewestMicropolSize);
BENCHMARK_TEMPLATE(Memset, sizeof(LWShaderAccess));
BENCHMARK_TEMPLATE(VectorStores, sizeof(LWShaderAccess));

}  // namespace
