// Occlusion on the demo scene, per sample, beside its floor: the same rays in the same
// directions cast through the host's rayCast alone; and the input's own work with a
// caster that answers at once. At 1 to 16 threads, so that the cost of the one random
// word all threads share shows. The sample sits on the floor beside the ball.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "occlusion_rays.h"
#include "services.h"
#include "session.h"

namespace {

using velmora_bench::kOcclusion;

struct Demo {
    std::unique_ptr<preview::Session> session;
    std::unique_ptr<hostsim::ShadingSampler> sampler;
    hostsim::Texture *textures[5] = {};
    velmora_bench::Rays rays[5];

    Demo()
    {
        try {
            session = std::make_unique<preview::Session>(
                preview::readSceneFile(std::string(VELMORA_SCENES_DIR) + "/demo.json"), VELMORA_MODULE_PATH);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "cannot start: %s\n", e.what());
            std::exit(1);
        }
        hostsim::Host &host = session->host();
        std::vector<hostsim::RenderSurface> surfaces;
        for (const auto &s : host.scene().surfaces()) {
            hostsim::RenderSurface rs;
            rs.id = s.get();
            surfaces.push_back(rs);
        }
        sampler = std::make_unique<hostsim::ShadingSampler>(host.scene(), surfaces, session->options());
        auto contexts = host.textures().contexts();
        if (contexts.size() != 1) {
            std::fprintf(stderr, "the module made no texture context\n");
            std::exit(1);
        }
        auto *ctx = const_cast<hostsim::TextureContext *>(contexts.front());
        for (int q = 0; q < 5; ++q) {
            textures[q] = host.textures().create(TRT_SCALAR, kOcclusion[q], ctx, nullptr);
            hostsim::TextureLayer *layer = host.textures().addLayer(textures[q], TLT_GRAD);
            layer->keyed.input = hostsim::gradientInputNumber(ctx, kOcclusion[q]);
            layer->keyed.keys = {{0, {0, 0, 0}}, {1, {1, 1, 1}}};
            host.textures().newTime(textures[q], 0.0, 0);
            LWMicropol mp = sample();
            velmora_bench::RayRecorder::attach(mp, rays[q]);
            evaluate(q, mp);
        }
    }

    // On the floor beside the ball, in the crease it makes with the floor.
    LWMicropol sample() const
    {
        LWShaderAccess sa{};
        const double from[3] = {-0.05, 3.0, 0.2}, down[3] = {0, -1, 0};
        if (!sampler->shade(from, down, &sa)) std::exit(1);
        LWMicropol mp{};
        for (int i = 0; i < 3; ++i) {
            mp.wPos[i] = sa.wPos[i];
            mp.wNorm[i] = sa.wNorm[i];
            mp.ray[i] = down[i];
        }
        mp.objID = sa.objID;
        mp.rayCast = sa.rayCast;
        return mp;
    }
    double evaluate(int q, LWMicropol &mp) const
    {
        double out[3] = {0, 0, 0};
        hostsim::services::textureFuncs()->evaluate(textures[q], &mp, out);
        return out[0];
    }
};

Demo &demo()
{
    static Demo d;
    return d;
}

void BM_DemoOcclusion(benchmark::State &state)
{
    Demo &d = demo();
    LWMicropol mp = d.sample();  // this thread's shading context
    int q = static_cast<int>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(d.evaluate(q, mp));
}
void BM_DemoOcclusionFloor(benchmark::State &state)
{
    Demo &d = demo();
    LWMicropol mp = d.sample();
    const auto &rays = d.rays[state.range(0)];
    for (auto _ : state) benchmark::DoNotOptimize(velmora_bench::castAll(mp, rays));
}
void BM_DemoOcclusionWithoutRays(benchmark::State &state)
{
    Demo &d = demo();
    LWMicropol mp = d.sample();
    mp.rayCast = velmora_bench::missAtOnce;
    int q = static_cast<int>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(d.evaluate(q, mp));
}
BENCHMARK(BM_DemoOcclusion)->DenseRange(0, 4)->ThreadRange(1, 16)->UseRealTime();
BENCHMARK(BM_DemoOcclusionFloor)->DenseRange(0, 4)->ThreadRange(1, 16)->UseRealTime();
BENCHMARK(BM_DemoOcclusionWithoutRays)->DenseRange(0, 4)->ThreadRange(1, 16)->UseRealTime();

}  // namespace
