// Evaluate per shading sample through the loaded module, each setting beside a floor:
// the same sequence of host calls made directly, with nothing of the layer's own work.
// The ratio evaluate / floor is what the module adds over the host calls it must make.
#include <benchmark/benchmark.h>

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
    LWInstance defaults = nullptr, channels = nullptr, maskBump = nullptr;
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
        for (LWInstance inst : {defaults, channels, maskBump}) scene.newTime(inst, 0, 0.0);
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

void BM_Evaluate(benchmark::State &state, LWInstance Bench::*which)
{
    Bench &b = bench();
    LWInstance inst = b.*which;
    LWShaderAccess sa;
    for (auto _ : state) {
        std::memcpy(&sa, &b.record, sizeof sa);
        b.scene.evaluate(inst, &sa);
        benchmark::DoNotOptimize(sa);
    }
}

void BM_FloorDefault(benchmark::State &state)
{
    Bench &b = bench();
    const Handles h(b, LayerScene::layer(b.defaults));
    LWShaderAccess sa;
    LWMicropol mp;
    double v[3];
    for (auto _ : state) {
        std::memcpy(&sa, &b.record, sizeof sa);
        floorSample(b, sa, mp);
        benchmark::DoNotOptimize(floorValue(b, h.mask, &mp));
        benchmark::DoNotOptimize(floorValue(b, h.low, nullptr));
        benchmark::DoNotOptimize(floorValue(b, h.high, nullptr));
        floorSample(b, sa, mp);
        b.vparm->getVal(h.color, 0.0, &mp, v);
        benchmark::DoNotOptimize(v);
        benchmark::DoNotOptimize(sa);
    }
}

void BM_FloorAllChannels(benchmark::State &state)
{
    Bench &b = bench();
    const Handles h(b, LayerScene::layer(b.channels));
    LWShaderAccess sa;
    LWMicropol mp;
    double v[3];
    for (auto _ : state) {
        std::memcpy(&sa, &b.record, sizeof sa);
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
        benchmark::DoNotOptimize(sa);
    }
}

void BM_FloorMaskBump(benchmark::State &state)
{
    Bench &b = bench();
    const Handles h(b, LayerScene::layer(b.maskBump));
    LWShaderAccess sa;
    LWMicropol mp;
    double v[3];
    for (auto _ : state) {
        std::memcpy(&sa, &b.record, sizeof sa);
        floorSample(b, sa, mp);
        benchmark::DoNotOptimize(floorValue(b, h.mask, &mp));
        benchmark::DoNotOptimize(floorValue(b, h.amp, nullptr));
        benchmark::DoNotOptimize(floorValue(b, h.mlo, nullptr));
        benchmark::DoNotOptimize(floorValue(b, h.mhi, nullptr));
        for (int k = 0; k < 3; ++k) {
            mp.wPos[k] += sa.spotSize;
            mp.oPos[k] += sa.spotSize;
            benchmark::DoNotOptimize(floorValue(b, h.mask, &mp));
        }
        benchmark::DoNotOptimize(floorValue(b, h.low, nullptr));
        benchmark::DoNotOptimize(floorValue(b, h.high, nullptr));
        floorSample(b, sa, mp);
        b.vparm->getVal(h.color, 0.0, &mp, v);
        benchmark::DoNotOptimize(v);
        benchmark::DoNotOptimize(sa);
    }
}

BENCHMARK_CAPTURE(BM_Evaluate, Default, &Bench::defaults);
BENCHMARK(BM_FloorDefault);
BENCHMARK_CAPTURE(BM_Evaluate, AllChannels, &Bench::channels);
BENCHMARK(BM_FloorAllChannels);
BENCHMARK_CAPTURE(BM_Evaluate, MaskBump, &Bench::maskBump);
BENCHMARK(BM_FloorMaskBump);

}  // namespace
