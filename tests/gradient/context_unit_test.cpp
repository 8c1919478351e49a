// The texture context, the per-time record with its item cache, and the dispatch by
// input number, against the core library with the host's services as plain tables.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fake_scene.h"
#include "gradient/catalogue.h"
#include "gradient/context.h"
#include "gradient/item_cache.h"
#include "hostapi/services.h"

using namespace velmora;

namespace {

// A texture service that records what the module registers.
struct FakeTextures {
    // The host's table that global() hands out by address. SetUp fills the three entries these
    // tests need; the rest stay null.
    LWTextureFuncs funcs{};
    bool offered = true;
    bool failCreate = false;
    // Counts requests for the texture service alone, since global() returns for other names before
    // reaching the increment. A withheld service still counts as asked.
    int requests = 0;
    int creates = 0;
    std::vector<LWTxtrParamDesc> added;
    std::vector<LWTxtrContextID> destroyed;
    LWTxtrParamFuncs callbacks{};
    // Only its address is used, as a non-null context ID that the tests can recognise.
    int contextToken = 0;
};

// At namespace scope because the table holds plain function pointers: the lambdas behind them
// can't capture the fixture, so they reach their state here.
FakeTextures textures;

void *global(const char *name, int)
{
    if (std::string(name) != LWTEXTUREFUNCS_GLOBAL) return nullptr;
    ++textures.requests;
    return textures.offered ? &textures.funcs : nullptr;
}

struct ContextUnit : testing::Test {
    void SetUp() override
    {
        textures = FakeTextures{};
        textures.funcs.contextCreate = [](LWTxtrParamFuncs f) -> LWTxtrContextID {
            ++textures.creates;
            textures.callbacks = f;
            return textures.failCreate ? nullptr : &textures.contextToken;
        };
        textures.funcs.contextAddParam = [](LWTxtrContextID ctx, LWTxtrParamDesc d) {
            EXPECT_EQ(ctx, &textures.contextToken);
            textures.added.push_back(d);
        };
        textures.funcs.contextDestroy = [](LWTxtrContextID ctx) {
            textures.destroyed.push_back(ctx);
        };
        services = Services{};
        services.global = global;
    }
    void TearDown() override { destroyGradientContext(); }
};

TEST_F(ContextUnit, RequestedTwiceIsOneContextWithItsInputsAddedOnce)
{
    LWTxtrContextID first = gradientContext();
    ASSERT_EQ(first, &textures.contextToken);
    EXPECT_EQ(gradientContext(), first);
    EXPECT_EQ(textures.creates, 1);
    // Counted after both requests: registering again on the second one would give 72.
    ASSERT_EQ(textures.added.size(), 36u);
    EXPECT_STREQ(textures.added.front().name, "Bump");
    EXPECT_STREQ(textures.added.back().name, "Half Occlusion (Very High)");
    // The catalogue entries carry no pick. The item belongs to a layer's own copy of the
    // descriptor, not to the registered input.
    for (const LWTxtrParamDesc &d : textures.added) {
        EXPECT_EQ(d.itemID, nullptr) << d.name;
        EXPECT_EQ(d.itemName, nullptr) << d.name;
    }
    // The callbacks handed over are the module's own.
    EXPECT_EQ(textures.callbacks.paramEvaluate, &paramEvaluate);
    EXPECT_EQ(textures.callbacks.paramTime, &paramTime);
    EXPECT_EQ(textures.callbacks.paramCleanup, &paramCleanup);
}

TEST_F(ContextUnit, IsMadeAtTheFirstRequestThatFindsServiceAndContext)
{
    // The two ways to fail, at different depths: with the service withheld there is no table to
    // call, while in the second case contextCreate is reached and returns null.
    struct Case {
        const char *name;
        bool offered, failCreate;
    };
    // Each failed request leaves the slot empty and registers nothing.
    for (Case c : {Case{"service withheld", false, false}, Case{"context refused", true, true}}) {
        SCOPED_TRACE(c.name);
        textures.offered = c.offered;
        textures.failCreate = c.failCreate;
        EXPECT_EQ(gradientContext(), nullptr);
        EXPECT_TRUE(textures.added.empty());
    }
    textures.offered = true;
    textures.failCreate = false;
    // A failure must not be remembered: the same call now succeeds, in the same process and
    // without any reset in between.
    EXPECT_EQ(gradientContext(), &textures.contextToken);
    EXPECT_EQ(textures.added.size(), 36u);
}

TEST_F(ContextUnit, UnloadDestroysTheContextThroughTheServiceAskedAfresh)
{
    ASSERT_NE(gradientContext(), nullptr);
    // Compared as a difference, so the test doesn't depend on how many requests creation itself
    // took.
    int before = textures.requests;
    destroyGradientContext();
    EXPECT_EQ(textures.requests, before + 1);
    ASSERT_EQ(textures.destroyed.size(), 1u);
    EXPECT_EQ(textures.destroyed[0], &textures.contextToken);
    destroyGradientContext();  // nothing left to destroy
    EXPECT_EQ(textures.destroyed.size(), 1u);
}

TEST_F(ContextUnit, UnloadWithoutTheServiceDoesNothing)
{
    ASSERT_NE(gradientContext(), nullptr);
    // Withdrawn only after the context exists, so there is something to destroy but no table to
    // destroy it through.
    textures.offered = false;
    destroyGradientContext();
    EXPECT_TRUE(textures.destroyed.empty());
}

// The per-time record over a scene of one light, one camera and two objects, the first
// with two bones.
struct CacheUnit : testing::Test {
    // install() stores the addresses of this member's tables in services, so TearDown must clear
    // them before the scene goes away.
    fake::Scene scene;
    // Inputs are numbered from 1 and the table is indexed from 0, hence the subtraction.
    LWTxtrParamDesc desc = gradientInputs[InDistanceToObject - 1];
    LWMicropol mp{};

    void SetUp() override
    {
        // The kinds are deliberately interleaved, with a camera between the two bones and a light
        // between the objects. The grouped order expected of the snapshot can't come from
        // insertion order.
        scene.add(LWI_OBJECT, 0x10000001);
        scene.add(LWI_LIGHT, 0x20000001);
        scene.add(LWI_OBJECT, 0x10000002);
        scene.add(LWI_BONE, 0x40010001, fake::itemId(0x10000001));
        scene.add(LWI_CAMERA, 0x30000001);
        scene.add(LWI_BONE, 0x40020001, fake::itemId(0x10000001));
        fake::install(scene);
        mp.objID = fake::itemId(0x10000001);
    }
    void TearDown() override { services = Services{}; }

    GradientTimeData *record(double time)
    {
        return static_cast<GradientTimeData *>(
            paramTime(nullptr, &desc, InDistanceToObject, time, 24));
    }
    double distance(GradientTimeData *r)
    {
        return paramEvaluate(&desc, InDistanceToObject, &mp, r);
    }
};

TEST_F(CacheUnit, SnapshotsLightsCamerasThenObjectsEachWithItsBonesInCodeOrder)
{
    GradientTimeData *r = record(0.5);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->time, 0.5);
    EXPECT_EQ(r->frame, 24);
    ASSERT_NE(r->cache, nullptr);
    EXPECT_EQ(r->cache->time, 0.5);
    EXPECT_EQ(r->cache->frame, 24);

    std::vector<std::string> expected;
    for (unsigned id :
         {0x20000001u, 0x30000001u, 0x10000001u, 0x40010001u, 0x40020001u, 0x10000002u})
        for (int code : {1, 8, 5, 6, 7, 12, 2, 3, 4, 9, 10, 11})
            expected.push_back("param " + std::to_string(id) + " " + std::to_string(code));
    EXPECT_EQ(scene.log, expected);
    EXPECT_EQ(r->cache->items.size(), 6u);
    paramCleanup(&desc, InDistanceToObject, r);
}

TEST_F(CacheUnit, ValuesStayAsTheSceneWasAtTheRecordsTime)
{
    scene.setPosition(scene.items[0], 0, 0, 0);
    scene.items[0].velocity[0] = 2.0;  // the object moves along x at 2 per second
    mp.wPos[0] = 10.0;
    // At time 1 the object stands at 0 + 2 x 1 = 2, and the sample at 10 is 8 away.
    GradientTimeData *atOne = record(1.0);
    EXPECT_DOUBLE_EQ(distance(atOne), 8.0);

    // Moved after the snapshot: the record keeps the old place; a new record sees it.
    scene.setPosition(scene.items[0], 5, 0, 0);
    // Asking the scene again at time 1 would give 5 + 2 = 7 and a distance of 3.
    EXPECT_DOUBLE_EQ(distance(atOne), 8.0);
    GradientTimeData *atTwo = record(2.0);
    // The new record sees 5 + 2 x 2 = 9, which leaves 1.
    EXPECT_DOUBLE_EQ(distance(atTwo), 1.0);

    // An object made after the snapshot is not in it: measured from the origin.
    scene.add(LWI_OBJECT, 0x10000003);
    // Its real distance would be 10 - 7 = 3, so the 10 below can only come from the zero preset.
    scene.setPosition(scene.items.back(), 7, 0, 0);
    mp.objID = fake::itemId(0x10000003);
    EXPECT_DOUBLE_EQ(distance(atTwo), 10.0);
    paramCleanup(&desc, InDistanceToObject, atOne);
    paramCleanup(&desc, InDistanceToObject, atTwo);
}

TEST_F(CacheUnit, LookupsOutsideTheCacheLeaveThePreset)
{
    scene.setPosition(scene.items[0], 1, 2, 3);
    GradientTimeData *r = record(0.0);
    struct Case {
        const char *name;
        const GradientTimeData *record;
        LWItemID item;
        int code;
        Vec3 expected;
    };
    // A value the scene holds nowhere, so an output left alone can be told from one overwritten
    // with zeros. The last case depends on this, as its cached vector is zero.
    const Vec3 preset{-9, -9, -9};
    // Valid codes run from 1 to 12. The cases take the neighbours on both sides, 0 and 13, and
    // also 12 itself, to show that the last slot is filled.
    const Case cases[] = {
        {"code 0", r, fake::itemId(0x10000001), 0, preset},
        {"code 13", r, fake::itemId(0x10000001), 13, preset},
        {"item not cached", r, fake::itemId(0x10000009), LWIP_W_POSITION, preset},
        {"no record", nullptr, fake::itemId(0x10000001), LWIP_W_POSITION, preset},
        {"cached", r, fake::itemId(0x10000001), LWIP_W_POSITION, Vec3{1, 2, 3}},
        {"code 12", r, fake::itemId(0x10000001), LWIP_PIVOT_ROT, Vec3{0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for each case, because a successful lookup overwrites it.
        Vec3 out = preset;
        cachedItemParam(c.record, c.item, c.code, out);
        EXPECT_EQ(out.x, c.expected.x);
        EXPECT_EQ(out.y, c.expected.y);
        EXPECT_EQ(out.z, c.expected.z);
    }
    paramCleanup(&desc, InDistanceToObject, r);
}

TEST_F(CacheUnit, WithoutItemServiceTheRecordCarriesAnEmptyCache)
{
    // Removed after install() but before the record is made, so the snapshot has nobody to ask.
    services.itemInfo = nullptr;
    GradientTimeData *r = record(0.0);
    ASSERT_NE(r, nullptr);
    // The cache pointer is set even when there is nothing to hold; an empty cache and a missing
    // record are different states.
    ASSERT_NE(r->cache, nullptr);
    EXPECT_TRUE(r->cache->items.empty());
    EXPECT_TRUE(scene.log.empty());
    paramCleanup(&desc, InDistanceToObject, r);
}

TEST_F(CacheUnit, NoDescriptorNoRecord)
{
    EXPECT_EQ(paramTime(nullptr, nullptr, InDistanceToObject, 0.0, 0), nullptr);
    // The null descriptor is turned away before any item is read.
    EXPECT_TRUE(scene.log.empty());
    paramCleanup(nullptr, 0, nullptr);  // and releasing none is harmless
}

TEST_F(CacheUnit, NumbersOutsideTheCatalogueGiveOne)
{
    GradientTimeData *r = record(0.0);
    // The catalogue covers 1 to 36, so 0 and 37 are the nearest numbers outside it. The fallback
    // is exactly 1, not 0.
    for (int n : {-1, 0, 37, 1000}) EXPECT_EQ(paramEvaluate(&desc, n, &mp, r), 1.0) << n;
    paramCleanup(&desc, InDistanceToObject, r);
}

// A host that hands no per-time record is served as one with an empty cache: item
// vectors keep their presets, so the distance is measured from the origin.
TEST_F(CacheUnit, WithoutRecordItemVectorsKeepTheirPresets)
{
    // Placed off the origin so that using it would show: the distance would be the root of 1 + 9 +
    // 16 instead of the root of 9 + 16, which is 5.
    scene.setPosition(scene.items[0], 1, 0, 0);
    mp.wPos[1] = 3.0;
    mp.wPos[2] = 4.0;
    EXPECT_DOUBLE_EQ(paramEvaluate(&desc, InDistanceToObject, &mp, nullptr), 5.0);
    // Facing down against a real up axis would give 2. With the up vector left at zero the dot
    // product vanishes and 1 remains.
    mp.wNorm[1] = -1.0;
    EXPECT_DOUBLE_EQ(paramEvaluate(&desc, InSlope, &mp, nullptr), 1.0);
}

}  // namespace
