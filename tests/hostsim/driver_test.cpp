// The host's driver of a shader's life: the host's order, each call refused out of it
// before it reaches the shader, and the call log.
#include <gtest/gtest.h>

#include "hostsim.h"
#include "server_name.h"
#include "test_shader.h"

namespace {

// Drives a fake shader through its life with ShaderDriver and checks both what reached the shader
// and what the driver recorded. An instance goes from made to initialised to in a frame, then back
// to made after cleanup, until it is destroyed. The fixture creates one instance named Skin; the
// tests run frames on it, call out of order, or unload with instances still alive. Evaluations are
// counted in a global of their own, because the fake shader's call list does not hold them.
int evaluations = 0;
void countEvaluate(LWInstance, LWShaderAccess *) { ++evaluations; }
unsigned someFlags(LWInstance) { return LWSHF_COLOR; }

// Gives each test a loaded driver and one instance on "Skin" that is made but not yet initialised.
class Driver : public testing::Test {
protected:
    // Declared before the driver, so that it is destroyed after it.
    hostsim::Host host;
    std::unique_ptr<hostsim::ShaderDriver> driver;
    hostsim::ShaderInstance *inst = nullptr;
    LWShaderAccess sa{};

    void SetUp() override
    {
        // The fake shader is a global shared by the tests; assigning it afresh also empties its
        // call list, which the tests compare from the first create onward.
        testShader = TestShader{countEvaluate, someFlags, nullptr, {}};
        evaluations = 0;
        std::string error;
        driver = testDriver(&error);
        ASSERT_TRUE(driver) << error;
        inst = driver->create(nullptr, "Skin", &error);
        ASSERT_NE(inst, nullptr) << error;
    }
};

TEST_F(Driver, AFrameRunsInTheHostsOrderAndIsLogged)
{
    std::string error;
    // Opening a frame runs init and then newTime on the instance, so the test calls neither
    // itself.
    ASSERT_TRUE(driver->beginFrame(3, 0.1, &error)) << error;
    EXPECT_EQ(inst->state(), hostsim::ShaderInstance::State::Timed);
    EXPECT_TRUE(driver->evaluate(*inst, &sa));
    EXPECT_TRUE(driver->evaluate(*inst, &sa));
    EXPECT_EQ(driver->flags(*inst), static_cast<unsigned>(LWSHF_COLOR));
    driver->endFrame();
    // Cleanup takes the instance back to made, not to initialised, so the next frame has to start
    // with init again.
    EXPECT_EQ(inst->state(), hostsim::ShaderInstance::State::Created);
    driver->unload();
    EXPECT_EQ(evaluations, 2);
    EXPECT_EQ(testShader.calls,
              (std::vector<std::string>{"create", "init", "newTime", "cleanup", "destroy"}));
    // The two evaluations leave a single "evaluate" entry, and the flags query leaves none.
    EXPECT_EQ(driver->calls(),
              (std::vector<std::string>{"load", "activate ShaderHandler", "create Skin",
                                        "init Skin", "newTime Skin", "evaluate", "cleanup Skin",
                                        "destroy Skin", "unload"}));
    EXPECT_TRUE(driver->refusals().empty());
}

// Each call made where the host's order does not allow it: refused with a sentence
// naming the call, the instance and its state, and never passed to the shader.
struct OutOfOrder {
    const char *name;
    // Brings the instance to the state under test; these calls are allowed and may reach the
    // shader.
    void (*before)(hostsim::ShaderDriver &, hostsim::ShaderInstance &);
    // Makes the one call that must be refused, and returns whether the driver accepted it.
    bool (*call)(hostsim::ShaderDriver &, hostsim::ShaderInstance &, LWShaderAccess &);
    const char *refusal;
};
void PrintTo(const OutOfOrder &c, std::ostream *os) { *os << c.name; }

void nothing(hostsim::ShaderDriver &, hostsim::ShaderInstance &) {}
// Calls init by itself to stop between init and newTime, a state that beginFrame passes straight
// through.
void initOnly(hostsim::ShaderDriver &d, hostsim::ShaderInstance &i)
{
    d.init(i, LWINIT_RENDER, nullptr);
}
void inFrame(hostsim::ShaderDriver &d, hostsim::ShaderInstance &) { d.beginFrame(1, 0.0, nullptr); }
void afterFrame(hostsim::ShaderDriver &d, hostsim::ShaderInstance &)
{
    d.beginFrame(1, 0.0, nullptr);
    d.endFrame();
}
// The instance is still used after this, so the driver has to keep the object readable once it is
// destroyed.
void destroyed(hostsim::ShaderDriver &d, hostsim::ShaderInstance &i) { d.destroy(i); }

bool evaluate(hostsim::ShaderDriver &d, hostsim::ShaderInstance &i, LWShaderAccess &sa)
{
    return d.evaluate(i, &sa);
}
bool newTime(hostsim::ShaderDriver &d, hostsim::ShaderInstance &i, LWShaderAccess &)
{
    return d.newTime(i, 2, 0.5, nullptr);
}
bool init(hostsim::ShaderDriver &d, hostsim::ShaderInstance &i, LWShaderAccess &)
{
    return d.init(i, LWINIT_RENDER, nullptr);
}
bool panel(hostsim::ShaderDriver &d, hostsim::ShaderInstance &i, LWShaderAccess &)
{
    // A refused panel is a null pointer, turned here into the false that the other calls return.
    return d.openPanel(i, nullptr) != nullptr;
}
bool copySelf(hostsim::ShaderDriver &d, hostsim::ShaderInstance &i, LWShaderAccess &)
{
    // Source and target are the same instance, so the state named in the refusal can only be its
    // own.
    return d.copy(i, i, nullptr);
}

const OutOfOrder kOutOfOrder[] = {
    {"EvaluateBeforeInit", nothing, evaluate,
     "evaluate of the shader on \"Skin\" refused: the instance is made, not in a frame"},
    {"EvaluateBeforeNewTime", initOnly, evaluate,
     "evaluate of the shader on \"Skin\" refused: the instance is initialised, not in a frame"},
    {"EvaluateAfterCleanup", afterFrame, evaluate,
     "evaluate of the shader on \"Skin\" refused: the instance is made, not in a frame"},
    {"EvaluateAfterDestroy", destroyed, evaluate,
     "evaluate of the shader on \"Skin\" refused: the instance is destroyed, not in a frame"},
    {"NewTimeBeforeInit", nothing, newTime,
     "newTime of the shader on \"Skin\" refused: the instance is made, not initialised"},
    {"InitTwice", initOnly, init,
     "init of the shader on \"Skin\" refused: the instance is initialised, not made"},
    {"InitAfterDestroy", destroyed, init,
     "init of the shader on \"Skin\" refused: the instance is destroyed, not made"},
    {"PanelInAFrame", inFrame, panel,
     "panel of the shader on \"Skin\" refused: the instance is in a frame, not made"},
    {"CopyInAFrame", inFrame, copySelf,
     "copy of the shader on \"Skin\" refused: the instance is in a frame, not made"},
};

// Takes the fixture's driver and instance and adds one row of the table as the parameter.
class DriverRefuses : public Driver, public testing::WithParamInterface<OutOfOrder> {};

TEST_P(DriverRefuses, TheCallAndTellsWhy)
{
    const OutOfOrder &c = GetParam();
    c.before(*driver, *inst);
    // Taken after the preparation, whose own init, newTime or destroy calls are already in the
    // list.
    const std::vector<std::string> reached = testShader.calls;
    const int evaluated = evaluations;
    EXPECT_FALSE(c.call(*driver, *inst, sa));
    EXPECT_EQ(testShader.calls, reached) << "nothing more reached the shader";
    EXPECT_EQ(evaluations, evaluated);
    ASSERT_FALSE(driver->refusals().empty());
    // The newest refusal is compared whole, so the call, the instance name, the present state and
    // the state needed must all match.
    EXPECT_EQ(driver->refusals().back(), c.refusal);
}

INSTANTIATE_TEST_SUITE_P(Cases, DriverRefuses, testing::ValuesIn(kOutOfOrder),
                         [](const testing::TestParamInfo<OutOfOrder> &info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, which limits how the rows can be named.
                             return std::string(info.param.name);
                         });

TEST_F(Driver, NewTimeMovesAnOpenFrameToAnotherTime)
{
    ASSERT_TRUE(driver->beginFrame(1, 0.0, nullptr));
    // Unlike init, newTime is accepted again while the frame is open, and the instance stays ready
    // to evaluate.
    EXPECT_TRUE(driver->newTime(*inst, 2, 0.5, nullptr));
    EXPECT_TRUE(driver->evaluate(*inst, &sa));
}

TEST_F(Driver, DestroyInAFrameCleansUpFirstAndUnloadEndsEveryInstance)
{
    hostsim::ShaderInstance *other = driver->create(nullptr, "Floor", nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(driver->beginFrame(1, 0.0, nullptr));
    // The frame is still open for both instances, so destroying this one must first send it
    // cleanup; the other gets its cleanup and destroy from unload.
    driver->destroy(*inst);
    EXPECT_EQ(inst->state(), hostsim::ShaderInstance::State::Destroyed);
    EXPECT_EQ(driver->find("Skin"), nullptr);
    // A destroyed instance reports no flags, although the fake shader's own function would give
    // LWSHF_COLOR.
    EXPECT_EQ(driver->flags(*inst), 0u);
    driver->unload();
    EXPECT_EQ(other->state(), hostsim::ShaderInstance::State::Destroyed);
    EXPECT_EQ(testShader.calls,
              (std::vector<std::string>{"create", "create", "init", "init", "newTime", "newTime",
                                        "cleanup", "destroy", "cleanup", "destroy"}));
    EXPECT_EQ(driver->create(nullptr, "Late", nullptr), nullptr)
        << "nothing is made once the module is unloaded";
    EXPECT_EQ(driver->activate(), AFUNC_BADAPP);
}

// A failed load returns null and explains itself in the error string. The second half uses the
// built-in test module, so that only the server name is wrong.
TEST(DriverLoad, RefusesAFileThatIsNotAModuleAndAModuleWithoutTheServer)
{
    hostsim::Host host;
    std::string error;
    EXPECT_EQ(hostsim::ShaderDriver::load("/nonexistent/Orvik_Velmora.p",
                                          velmora_tools::kServerName, &error),
              nullptr);
    EXPECT_NE(error.find("/nonexistent/Orvik_Velmora.p"), std::string::npos) << error;
    EXPECT_EQ(
        hostsim::ShaderDriver::fromModule(hostsim::Module::builtIn(testModule), "Other", &error),
        nullptr);
    EXPECT_EQ(error, "the module has no ShaderHandler server \"Other\"");
}

}  // namespace
