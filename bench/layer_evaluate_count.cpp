// The layer's own instructions per sample, counted rather than timed: runs N evaluates
// of one setting inside `countedLoop`, which the counting script has the instruction
// counter collect alone and splits between the module and its calls into the host; or N
// replays of its floor, to look at what the replay itself costs. Usage:
// layer_evaluate_count SETTING evaluate|floor N.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "layer_bench_scene.h"

namespace {

// Kept out of line under its own name: the counter collects this function alone.
__attribute__((noinline)) void countedLoop(velmora_bench::LayerBench &b, int setting, bool evaluate,
                                           long n)
{
    LWShaderAccess sa;
    for (long i = 0; i < n; ++i) {
        if (evaluate)
            b.evaluate(setting, &sa);
        else
            b.replay(setting, &sa);
        asm volatile("" : : "r"(&sa) : "memory");
    }
}

}  // namespace

int main(int argc, char **argv)
{
    using namespace velmora_bench;
    int setting = -1;
    for (int s = 0; argc == 4 && s < kSettings; ++s)
        if (std::strcmp(argv[1], kSettingNames[s]) == 0) setting = s;
    long n = argc == 4 ? std::strtol(argv[3], nullptr, 10) : 0;
    bool evaluate = argc == 4 && std::strcmp(argv[2], "evaluate") == 0;
    if (setting < 0 || n <= 0 || (!evaluate && std::strcmp(argv[2], "floor") != 0)) {
        std::fprintf(stderr, "usage: layer_evaluate_count SETTING evaluate|floor N\nsettings:");
        for (const char *name : kSettingNames) std::fprintf(stderr, " %s", name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    LayerBench b;
    // One of each first, so that lazy first-call work is outside the count.
    countedLoop(b, setting, evaluate, 1);
    countedLoop(b, setting, evaluate, n);
    return 0;
}
