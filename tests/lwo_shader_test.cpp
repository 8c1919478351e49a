// The shader's own block in the host's object files: saved by the module into a SHDR
// block's FUNC, written, read back and loaded into a new instance through the module;
// another shader's block kept byte for byte; disabled and several blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "io/lwo_file.h"
#include "io/lwo_shaders.h"
#include "loaded_shader.h"
#include "one_surface_object.h"

namespace lwo = hostsim::lwo;

namespace {

const char kServer[] = "Orvik_Velmora";

struct ShaderBlocks : ::testing::Test {
    velmora_test::LoadedShader s;
    LWSurfaceID hull = nullptr;

    void SetUp() override
    {
        s.start();
        hull = s.addSurface("Hull", "Boat.lwo");
    }
    // An instance whose parameters hold values other than their defaults.
    hostsim::ShaderInstance *changed(double base)
    {
        std::size_t before = s.params().size();
        hostsim::ShaderInstance *inst = s.create(hull);
        EXPECT_NE(inst, nullptr);
        auto all = s.params();
        for (std::size_t k = before; k < all.size(); ++k) {
            double v[3] = {base + 0.01 * static_cast<double>(k - before), 0.25, 0.5};
            hostsim::services::parameters()->setVal(all[k], v);
        }
        return inst;
    }
    lwo::Block saved(hostsim::ShaderInstance *inst, const std::string &ordinal, bool enabled = true)
    {
        lwo::Block b;
        b.ordinal = ordinal;
        b.enabled = enabled;
        std::string error;
        EXPECT_TRUE(lwo::saveShaderBlock(*s.driver, *inst, kServer, b, &error)) << error;
        return b;
    }
    static lwo::ObjectFile object(std::vector<lwo::Block> blocks)
    {
        lwo::ObjectFile o = velmora_test::oneSurfaceObject();
        o.surfaces[0].blocks = std::move(blocks);
        return o;
    }
    std::vector<lwo::BlockInstance> load(const lwo::ObjectFile &o,
                                         std::vector<std::string> *warnings)
    {
        std::string error;
        auto loaded =
            lwo::loadShaderBlocks(*s.driver, kServer, hull, o.surfaces[0], warnings, &error);
        EXPECT_TRUE(error.empty()) << error;
        return loaded;
    }
};

lwo::Block foreignBlock()
{
    lwo::Block b;
    b.type = lwo::kShaderBlock;
    b.ordinal = "\xA0";
    b.function = "Glimmer";
    b.data = std::string("GLIM\0\3abc\0", 10);  // an odd leaf, as another shader may write
    return b;
}

}  // namespace

TEST_F(ShaderBlocks, OursRoundTripsThroughTheFileAndAnothersIsKeptByteForByte)
{
    hostsim::ShaderInstance *a = changed(0.3);
    lwo::Block ours = saved(a, "\x80");
    ASSERT_FALSE(ours.data.empty());
    lwo::ObjectFile first = object({ours, foreignBlock()});
    std::string bytes = lwo::writeObject(first);
    lwo::ObjectFile read = lwo::readObject(bytes, "Boat.lwo");
    ASSERT_EQ(read.surfaces[0].blocks.size(), 2u);
    const lwo::Block foreign = read.surfaces[0].blocks[1];
    EXPECT_EQ(foreign.function, "Glimmer");
    EXPECT_EQ(foreign.data, foreignBlock().data);

    std::vector<std::string> warnings;
    auto loaded = load(read, &warnings);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].block, 0u);
    EXPECT_TRUE(loaded[0].enabled);
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "surface Hull: shader Glimmer is not available here; kept, not run"}));
    ASSERT_NE(loaded[0].instance, a);
    // The loaded instance saves what the first one saved.
    EXPECT_EQ(saved(loaded[0].instance, "\x80").data, ours.data);

    // Written again with our block saved anew: the other shader's BLOK bytes unchanged.
    lwo::ObjectFile again = read;
    again.surfaces[0].blocks[0] = saved(loaded[0].instance, read.surfaces[0].blocks[0].ordinal);
    std::string rewritten = lwo::writeObject(again);
    std::string foreignBytes =
        "BLOK" + std::string(1, '\0') + static_cast<char>(foreign.raw.size()) + foreign.raw;
    EXPECT_NE(rewritten.find(foreignBytes), std::string::npos);
    EXPECT_EQ(rewritten, bytes);
}

TEST_F(ShaderBlocks, DisabledBlockIsLoadedAndMarkedNotToRun)
{
    lwo::Block off = saved(changed(0.4), "\x80", false);
    lwo::ObjectFile read = lwo::readObject(lwo::writeObject(object({off})), "Boat.lwo");
    EXPECT_FALSE(read.surfaces[0].blocks[0].enabled);
    std::size_t before = s.driver->calls().size();
    auto loaded = load(read, nullptr);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_FALSE(loaded[0].enabled);
    std::vector<std::string> calls(s.driver->calls().begin() + static_cast<std::ptrdiff_t>(before),
                                   s.driver->calls().end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "load Hull"), calls.end())
        << ::testing::PrintToString(calls);
    EXPECT_EQ(saved(loaded[0].instance, "\x80").data, off.data);
}

TEST_F(ShaderBlocks, SeveralBlocksLoadInOrdinalOrder)
{
    lwo::Block late = saved(changed(0.1), "\x90");
    lwo::Block early = saved(changed(0.6), "\x80");
    ASSERT_NE(late.data, early.data);
    lwo::ObjectFile read = lwo::readObject(lwo::writeObject(object({late, early})), "Boat.lwo");
    auto loaded = load(read, nullptr);
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(saved(loaded[0].instance, "\x80").data, early.data);
    EXPECT_EQ(saved(loaded[1].instance, "\x80").data, late.data);
}

TEST_F(ShaderBlocks, DamagedBlockLoadsAsANewInstance)
{
    // The module reads nothing of a block of another version and keeps its defaults:
    // the host still makes the instance, and it saves as a new one does.
    std::string fresh = saved(s.create(hull), "\x80").data;
    lwo::Block bad = saved(changed(0.2), "\x80");
    bad.data = std::string("\0\0\1\0", 4) + "XXXX" + std::string("\xFF\xFF", 2);
    lwo::ObjectFile read = lwo::readObject(lwo::writeObject(object({bad})), "Boat.lwo");
    auto loaded = load(read, nullptr);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(saved(loaded[0].instance, "\x80").data, fresh);
}
