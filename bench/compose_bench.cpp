// composeScalar for each mode over a spread of host values, layer values and masks.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "layer/compose.h"

namespace {

struct Inputs {
    std::vector<double> a, b, m;
    Inputs()
    {
        // Values across [0, 1] so that every branch of the branching modes is taken.
        for (int i = 0; i < 1024; ++i) {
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
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}

const char *const kModeNames[] = {"Mix",     "Add",       "Subtract",   "Multiply",   "Screen",
                                  "Overlay", "Softlight", "Hardlight",  "ColorDodge", "ColorBurn",
                                  "Lighten", "Darken",    "Difference", "Exclusion"};

int registerComposeBenchmarks()
{
    for (int mode = 0; mode < 14; ++mode)
        benchmark::RegisterBenchmark((std::string("BM_ComposeScalar/") + kModeNames[mode]).c_str(),
                                     BM_ComposeScalar, mode);
    return 0;
}
const int registered = registerComposeBenchmarks();

}  // namespace
