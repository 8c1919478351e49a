// composeScalar for each mode over a spread of host values, layer values and masks.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "layer/compose.h"

namespace {

// Input tables are filled once and shared by one benchmark per mode, registered during static
// initialisation, before main runs.
struct Inputs {
    std::vector<double> a, b, m;
    Inputs()
    {
        // Values across [0, 1] so that every branch of the branching modes is taken.
        for (int i = 0; i < 1024; ++i) {
            // Each divisor is one less than its prime modulus, so both 0 and 1 occur, and the
            // unequal periods 101, 97 and 89 keep triples from repeating within 1024 entries. At i
            // = 3, a is 10/100 and b is 62/96.
            a.push_back(((i * 37) % 101) / 100.0);
            b.push_back(((i * 53) % 97) / 96.0);
            m.push_back(((i * 29) % 89) / 88.0);
        }
    }
};

void BM_ComposeScalar(benchmark::State &state, int mode)
{
    static const Inputs in;
    const std::size_t n = in.a.size();
    for (auto _ : state) {
        double sum = 0.0;
        for (std::size_t i = 0; i < n; ++i)
            sum += velmora::composeScalar(in.a[i], in.b[i], in.m[i], mode);
        // Without a use of the sum, the compiler could drop the calls being timed.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}

int registerComposeBenchmarks()
{
    for (const velmora::ComposeModeRow &row : velmora::kComposeModes) {
        std::string name = "BM_ComposeScalar/";
        for (const char *c = row.label; *c; ++c)
            if (*c != ' ') name += *c;
        benchmark::RegisterBenchmark(name.c_str(), BM_ComposeScalar, row.mode);
    }
    return 0;
}
const int registered = registerComposeBenchmarks();

}  // namespace
