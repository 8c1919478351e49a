// Evaluate per shading sample through the loaded module, each setting beside a floor:
// the same sequence of host calls made directly, with nothing of the layer's own work.
// The ratio evaluate / floor is what the module adds over the host calls it must make.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "layer_scene.h"

namespace {

using velmora::AnimParam;
using velmora::LayerInstance;
using velmora_test::LayerScene;

struct Bench {
    LayerScene scene;
    LWVParmFuncs *vparm = nullptr;
    LWObjectInfo *objects = nullptr;
    LWItemInfo *items = nullptr;
    LWTextureFuncs *textures = nullptr;
    LWInstance defaults = nullptr, channels = nullptr, maskBump = nullptr, textured = nullptr;
    LWShaderAccess record{};

    Bench()
    {
        if (!scene.start()) {
            std::fprintf(stderr, "cannot start: %s\n", scene.error.c_str());
            std::exit(1);
        }
        vparm = static_cast<LWVParmFuncs *>(scene.host.lookup(LWVPARMFUNCS_GLOBAL, 0));
        objects = static_cast<LWObjectInfo *>(scene.host.lookup(LWOBJECTINFO_GLOBAL, 0));
        items = static_cast<LWItemInfo *>(scene.host.lookup(LWITEMINFO_GLOBAL, 0));
        textures = static_cast<LWTextureFuncs *>(scene.host.lookup(LWTEXTUREFUNCS_GLOBAL, 0));
        defaults = scene.create();
        channels = scene.create();
        maskBump = scene.create();
        LayerInstance *c = LayerScene::layer(channels);
        c->use_color = c->use_Kd = c->use_Ks = c->use_gloss = c->use_Kl = c->use_Kr = 1;
        c->use_Kt = c->use_eta = c->use_Ktl = c->use_c_spec = c->use_c_tran = c->use_bump = 1;
        LayerScene::layer(maskBump)->mbump_f = 1;
        // Mask bump over a mask the host textures with a procedural pattern, as an
        // artist would use it: the host's texture work then weighs in.
        textured = scene.create();
        LayerScene::layer(textured)->mbump_f = 1;
        hostsim::Texture *tex =
            scene.host.params().attachTexture(scene.handle(LayerScene::layer(textured)->mask));
        hostsim::TextureLayer *rings = scene.host.textures().addLayer(tex, TLT_PROC);
        rings->kind = hostsim::LayerKind::Rings;
        rings->size[0] = 0.3;
        for (LWInstance inst : {defaults, channels, maskBump, textured}) scene.newTime(inst, 0, 0.0);
        scene.shadeQuad(0.2, 0.3, &record);
    }
};

Bench &bench()
{
    static Bench b;
    return b;
}

// The host calls of one texture-sample build.
void floorSample(Bench &b, const LWShaderAccess &sa, LWMicropol &mp)
{
    b.vparm->initMP(&mp);
    std::memcpy(mp.oPos, sa.oPos, sizeof mp.oPos);
    std::memcpy(mp.wPos, sa.wPos, sizeof mp.wPos);
    LWMeshInfoID mesh = b.objects->meshInfo(sa.objID, 1);
    int k = mesh->polSize(mesh, sa.polygon);
    float pos[3];
    mesh->pntBasePos(mesh, mesh->polVertex(mesh, sa.polygon, 0), pos);
    mesh->pntBasePos(mesh, mesh->polVertex(mesh, sa.polygon, 1), pos);
    mesh->pntBasePos(mesh, mesh->polVertex(mesh, sa.polygon, k - 1), pos);
    mesh->destroy(mesh);
}

double floorValue(Bench &b, LWVParmID p, LWMicropol *mp)
{
    double v[3] = {0, 0, 0};
    b.vparm->getVal(p, 0.0, mp, v);
    return v[0];
}

// The host parameters of an instance, looked up once.
struct Handles {
    LWVParmID mask, low, high, color, bump, amp, mlo, mhi;
    LWVParmID scalars[10];
    Handles(Bench &b, const LayerInstance *i)
    {
        LayerScene &s = b.scene;
        mask = s.handle(i->mask);
        low = s.handle(i->low_clip);
        high = s.handle(i->high_clip);
        color = s.handle(i->color);
        bump = s.handle(i->bump);
        amp = s.handle(i->mbump_amp);
        mlo = s.handle(i->mb_low_clip);
        mhi = s.handle(i->mb_high_clip);
        const AnimParam *order[10] = {i->Kd, i->Ks, i->gloss, i->Kl, i->Kr, i->Kt, i->eta, i->Ktl,
                                      i->c_spec, i->c_tran};
        for (int k = 0; k < 10; ++k) scalars[k] = s.handle(order[k]);
    }
};

// One sample's host calls, made directly, for each setting.
void floorDefault(Bench &b, const Handles &h, LWShaderAccess &sa, LWMicropol &mp)
{
    double v[3];
    floorSample(b, sa, mp);
    benchmark::DoNotOptimize(floorValue(b, h.mask, &mp));
    benchmark::DoNotOptimize(floorValue(b, h.low, nullptr));
    benchmark::DoNotOptimize(floorValue(b, h.high, nullptr));
    floorSample(b, sa, mp);
    b.vparm->getVal(h.color, 0.0, &mp, v);
    benchmark::DoNotOptimize(v);
}

void floorAllChannels(Bench &b, const Handles &h, LWShaderAccess &sa, LWMicropol &mp)
{
    double v[3];
    floorSample(b, sa, mp);
    benchmark::DoNotOptimize(floorValue(b, h.mask, &mp));
    benchmark::DoNotOptimize(floorValue(b, h.low, nullptr));
    benchmark::DoNotOptimize(floorValue(b, h.high, nullptr));
    benchmark::DoNotOptimize(floorValue(b, h.bump, nullptr));
    if (LWTextureID tex = b.vparm->getTex(h.bump)) b.textures->evaluate(tex, &mp, v);
    for (LWItemID id = b.items->first(LWI_OBJECT, nullptr); id; id = b.items->next(id))
        if (id == sa.objID) break;
    floorSample(b, sa, mp);
    b.vparm->getVal(h.color, 0.0, &mp, v);
    benchmark::DoNotOptimize(v);
    for (LWVParmID p : h.scalars) benchmark::DoNotOptimize(floorValue(b, p, &mp));
}

void floorMaskBump(Bench &b, const Handles &h, LWShaderAccess &sa, LWMicropol &mp)
{
    double v[3];
    floorSample(b, sa, mp);
    benchmark::DoNotOptimize(floorValue(b, h.mask, &mp));
    benchmark::DoNotOptimize(floorValue(b, h.amp, nullptr));
    benchmark::DoNotOptimize(floorValue(b, h.mlo, nullptr));
    benchmark::DoNotOptimize(floorValue(b, h.mhi, nullptr));
    for (int k = 0; k < 3; ++k) {
        std::memcpy(mp.wPos, sa.wPos, sizeof mp.wPos);
        std::memcpy(mp.oPos, sa.oPos, sizeof mp.oPos);
        mp.wPos[k] += sa.spotSize;  // one sample per pixel: the step is the spot size
        mp.oPos[k] += sa.spotSize;
        benchmark::DoNotOptimize(floorValue(b, h.mask, &mp));
    }
    benchmark::DoNotOptimize(floorValue(b, h.low, nullptr));
    benchmark::DoNotOptimize(floorValue(b, h.high, nullptr));
    floorSample(b, sa, mp);
    b.vparm->getVal(h.color, 0.0, &mp, v);
    benchmark::DoNotOptimize(v);
}

using FloorStep = void (*)(Bench &, const Handles &, LWShaderAccess &, LWMicropol &);

struct Setting {
    LWInstance Bench::*instance;
    FloorStep floor;
};

const Setting kDefault{&Bench::defaults, floorDefault};
const Setting kAllChannels{&Bench::channels, floorAllChannels};
const Setting kMaskBump{&Bench::maskBump, floorMaskBump};
const Setting kMaskBumpTextured{&Bench::textured, floorMaskBump};

void BM_Evaluate(benchmark::State &state, Setting setting)
{
    Bench &b = bench();
    LWInstance inst = b.*setting.instance;
    LWShaderAccess sa;
    for (auto _ : state) {
        std::memcpy(&sa, &b.record, sizeof sa);
        b.scene.evaluate(inst, &sa);
        benchmark::DoNotOptimize(sa);
    }
}

void BM_Floor(benchmark::State &state, Setting setting)
{
    Bench &b = bench();
    const Handles h(b, LayerScene::layer(b.*setting.instance));
    LWShaderAccess sa;
    hostsim::MicropolRecord sample{};
    LWMicropol &mp = sample.mp;
    for (auto _ : state) {
        std::memcpy(&sa, &b.record, sizeof sa);
        setting.floor(b, h, sa, mp);
        benchmark::DoNotOptimize(sa);
    }
}

// Evaluate and its floor in alternating batches within each iteration, so that both
// see the same machine: the counters give each one's time per sample and the ratio.
void BM_EvaluateOverFloor(benchmark::State &state, Setting setting)
{
    using Clock = std::chrono::steady_clock;
    constexpr int kBatch = 32;
    Bench &b = bench();
    LWInstance inst = b.*setting.instance;
    const Handles h(b, LayerScene::layer(inst));
    LWShaderAccess sa;
    hostsim::MicropolRecord sample{};
    LWMicropol &mp = sample.mp;
    Clock::duration evaluateTime{}, floorTime{};
    bool evaluateFirst = true;
    auto evaluateBatch = [&] {
        auto t0 = Clock::now();
        for (int n = 0; n < kBatch; ++n) {
            std::memcpy(&sa, &b.record, sizeof sa);
            b.scene.evaluate(inst, &sa);
            benchmark::DoNotOptimize(sa);
        }
        evaluateTime += Clock::now() - t0;
    };
    auto floorBatch = [&] {
        auto t0 = Clock::now();
        for (int n = 0; n < kBatch; ++n) {
            std::memcpy(&sa, &b.record, sizeof sa);
            setting.floor(b, h, sa, mp);
            benchmark::DoNotOptimize(sa);
        }
        floorTime += Clock::now() - t0;
    };
    for (auto _ : state) {
        if (evaluateFirst) {
            evaluateBatch();
            floorBatch();
        } else {
            floorBatch();
            evaluateBatch();
        }
        evaluateFirst = !evaluateFirst;
    }
    const double samples = static_cast<double>(state.iterations()) * kBatch;
    const double e = std::chrono::duration<double, std::nano>(evaluateTime).count();
    const double f = std::chrono::duration<double, std::nano>(floorTime).count();
    state.counters["evaluate_ns"] = e / samples;
    state.counters["floor_ns"] = f / samples;
    state.counters["ratio"] = f > 0 ? e / f : 0.0;
}

BENCHMARK_CAPTURE(BM_Evaluate, Default, kDefault);
BENCHMARK_CAPTURE(BM_Floor, Default, kDefault);
BENCHMARK_CAPTURE(BM_Evaluate, AllChannels, kAllChannels);
BENCHMARK_CAPTURE(BM_Floor, AllChannels, kAllChannels);
BENCHMARK_CAPTURE(BM_Evaluate, MaskBump, kMaskBump);
BENCHMARK_CAPTURE(BM_Floor, MaskBump, kMaskBump);
BENCHMARK_CAPTURE(BM_Evaluate, MaskBumpTextured, kMaskBumpTextured);
BENCHMARK_CAPTURE(BM_Floor, MaskBumpTextured, kMaskBumpTextured);
BENCHMARK_CAPTURE(BM_EvaluateOverFloor, Default, kDefault);
BENCHMARK_CAPTURE(BM_EvaluateOverFloor, AllChannels, kAllChannels);
BENCHMARK_CAPTURE(BM_EvaluateOverFloor, MaskBump, kMaskBump);
BENCHMARK_CAPTURE(BM_EvaluateOverFloor, MaskBumpTextured, kMaskBumpTextured);

}  // namespace
