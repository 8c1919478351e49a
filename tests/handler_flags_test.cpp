// The channels the handler reports it may change, for each setting that moves them.
#include <gtest/gtest.h>

#include "layer/instance.h"
#include "module/handler.h"
#include "shader_flags.h"

using velmora::LayerInstance;
using velmora_test::kFlagsOpaque;
using velmora_test::kFlagsTransparent;

namespace {

// Each row of a table sets a few fields of a fresh LayerInstance, which goes to shaderFlags, and
// the whole flag word must equal the row's expected value. Rows pair a setting that adds
// transparency with a near miss that must not.
struct FlagsCase {
    const char *name;
    int use_Kt, cap_ch_f, cap_ch, mask_out_ch, use_eta;
    unsigned int expected;
};

// A captured channel counts only when cap_ch_f is set and cap_ch is 4, while mask_out_ch counts on
// its own when it is 5.
const FlagsCase kCases[] = {
    {"defaults", 0, 0, 0, 0, 0, kFlagsOpaque},
    {"transparency_composed", 1, 0, 0, 0, 0, kFlagsTransparent},
    {"transparency_captured", 0, 1, 4, 0, 0, kFlagsTransparent},
    {"transparency_channel_not_captured", 0, 0, 4, 0, 0, kFlagsOpaque},
    {"other_channel_captured", 0, 1, 3, 0, 0, kFlagsOpaque},
    {"mask_written_to_transparency", 0, 0, 0, 5, 0, kFlagsTransparent},
    {"mask_written_elsewhere", 0, 0, 0, 7, 0, kFlagsOpaque},
    {"refraction_alone", 0, 0, 0, 0, 1, kFlagsOpaque},
    {"all_transparency_sources", 1, 1, 4, 5, 1, kFlagsTransparent},
};

}  // namespace

TEST(HandlerFlags, TableOfSettings)
{
    for (const FlagsCase &c : kCases) {
        SCOPED_TRACE(c.name);
        LayerInstance inst;
        inst.use_Kt = c.use_Kt;
        inst.cap_ch_f = c.cap_ch_f;
        inst.cap_ch = c.cap_ch;
        inst.mask_out_ch = c.mask_out_ch;
        inst.use_eta = c.use_eta;
        unsigned int flags = velmora::shaderFlags(&inst);
        EXPECT_EQ(flags, c.expected);
        // Bits 11 and up stay clear, and bits 6 and 7 are set or clear together.
        EXPECT_EQ(flags >> 11, 0u);
        EXPECT_EQ((flags >> 6) & 1u, (flags >> 7) & 1u);
    }
}
