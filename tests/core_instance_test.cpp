// The instance record itself, through the core library over the emulated host.
#include <gtest/gtest.h>

#include "gradient/context.h"
#include "hostapi/services.h"
#include "hostsim.h"
#include "layer/instance.h"
#include "layer/param_table.h"
#include "params/anim_param.h"

namespace {

// GoogleTest builds a new fixture for each test, so the emulated host starts fresh and its
// services are acquired again before the body runs.
struct Core : ::testing::Test {
    hostsim::Host host;
    void SetUp() override { velmora::acquireHandlerServices(host.global()); }
    // What unloading the module does, while the host is still there.
    void TearDown() override { velmora::destroyGradientContext(); }
};

}  // namespace

TEST_F(Core, CreateThatCannotMakeEveryParameterLeavesNothingAlive)
{
    // Each count stops creation at a different depth: 0 leaves nothing to undo, while 18 leaves
    // many parameters to release before null is returned.
    for (int made : {0, 1, 7, 18}) {
        SCOPED_TRACE(made);
        host.params().failCreateAfter(made);
        EXPECT_EQ(velmora::createInstance(nullptr), nullptr);
        EXPECT_EQ(host.params().liveCount(), 0);
    }
    // Lifts the limit, so the same host must still yield a full instance after the four failed
    // attempts.
    host.params().failCreateAfter(-1);
    velmora::LayerInstance *inst = velmora::createInstance(nullptr);
    ASSERT_NE(inst, nullptr);
    velmora::destroyInstance(inst);
}

TEST_F(Core, CopyKeepsTheDestinationsOwnParametersAndSurface)
{
    host.scene().addObject("Ball", "Ball.lwo");
    LWSurfaceID a = host.scene().addSurface("Ball.lwo", "A");
    LWSurfaceID b = host.scene().addSurface("Ball.lwo", "B");
    velmora::LayerInstance *src = velmora::createInstance(a);
    velmora::LayerInstance *dst = velmora::createInstance(b);
    ASSERT_TRUE(src && dst);
    // Saved before the copy, since a plain whole-record assignment would replace this pointer with
    // the source's.
    velmora::AnimParam *dstMask = dst->mask;
    src->mode = 12;
    src->cap_ch_f = 1;
    src->cap_ch = 9;
    src->mask_out_ch = 7;
    src->use_bump = 1;
    src->use_color = 0;
    src->mbump_f = 1;

    // Null is the success result here, unlike createInstance, where it means failure.
    EXPECT_EQ(velmora::copyInstance(dst, src), nullptr);
    EXPECT_EQ(dst->mask, dstMask);
    // Separate wrappers could still hold one host handle, so the handles are compared too.
    EXPECT_NE(dst->mask->handle, src->mask->handle);
    EXPECT_EQ(dst->surface, b);
    EXPECT_EQ(dst->mode, 12);
    EXPECT_EQ(dst->cap_ch_f, 1);
    EXPECT_EQ(dst->cap_ch, 9);
    EXPECT_EQ(dst->mask_out_ch, 7);
    EXPECT_EQ(dst->use_bump, 1);
    EXPECT_EQ(dst->use_color, 0);
    EXPECT_EQ(dst->mbump_f, 1);
    velmora::destroyInstance(src);
    velmora::destroyInstance(dst);
}

TEST_F(Core, ParametersOfDifferentRecordsAreNeverShared)
{
    velmora::LayerInstance *a = velmora::createInstance(nullptr);
    velmora::LayerInstance *b = velmora::createInstance(nullptr);
    // Each row's field is a pointer to member, so one loop compares the same parameter in both
    // records, and hostName identifies a failing row.
    for (const velmora::ParamDef &row : velmora::kParamOrder) {
        EXPECT_NE(a->*row.field, b->*row.field) << row.hostName;
        EXPECT_NE((a->*row.field)->handle, (b->*row.field)->handle) << row.hostName;
    }
    velmora::destroyInstance(a);
    velmora::destroyInstance(b);
}
