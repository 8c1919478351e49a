// Ambient and half occlusion against rays cast into analytic surroundings, and the
// module's random generator, against the core library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "common/sincos.h"
#include "fake_scene.h"
#include "gradient/catalogue.h"
#include "gradient/context.h"
#include "gradient/occlusion.h"
#include "hostapi/services.h"

using namespace velmora;

namespace {

const std::uintptr_t kFloor = 0x10000001;
const int kRings[5] = {3, 6, 8, 10, 12};

// The surroundings every cast ray meets, and the rays cast.
double (*surroundings)(const double *pos, const double *dir) = nullptr;
std::vector<Vec3> cast;

double rayCast(const LWDVector pos, const LWDVector dir)
{
    cast.push_back(vecFrom(dir));
    return surroundings(pos, dir);
}

double open(const double *, const double *) { return -1.0; }
double closedBox(const double *, const double *) { return 0.5; }

struct Occlusion : testing::Test {
    fake::Scene scene;
    LWMicropol mp{};

    void SetUp() override
    {
        cast.clear();
        surroundings = open;
        scene.add(LWI_OBJECT, kFloor);
        fake::install(scene);
        mp.objID = fake::itemId(kFloor);
        mp.rayCast = rayCast;
        mp.wNorm[1] = 1;
    }
    void TearDown() override { services = Services{}; }
    double eval(int number) { return paramEvaluate(nullptr, number, &mp, nullptr); }
};

TEST_F(Occlusion, TheFirstDrawAfterLoad)
{
    ASSERT_EQ(randomState.load(), 1u);
    EXPECT_EQ(nextRandom(), (0x5D588B65u + 1u) / 4294967296.0);
    // The state advances modulo 2^32 from the value drawn.
    EXPECT_EQ(randomState.load(), 0x5D588B66u);
    EXPECT_EQ(nextRandom(),
              static_cast<std::uint32_t>(0x5D588B66u * 0x5D588B65u + 1u) / 4294967296.0);
}

std::uint32_t steps(std::uint32_t s, std::uint32_t k)
{
    while (k--) s = s * 0x5D588B65u + 1u;
    return s;
}

// Puts the shared word back, so that later tests in this process see it as before.
struct KeepRandomState {
    std::uint32_t saved = randomState.load();
    ~KeepRandomState() { randomState.store(saved); }
};

TEST(RandomJump, EqualsThatManySingleStepsForEveryQuality)
{
    const std::uint32_t seeds[] = {0u, 1u, 0x5D588B66u, 0xFFFFFFFFu};
    std::vector<std::uint32_t> lengths = {0u, 1u, 2u};
    for (int q = 0; q < 5; ++q) lengths.push_back(occlusionDraws(q));
    EXPECT_EQ(lengths.back(), 864u);  // Very High: 12 rings of 36 directions, two draws each
    for (std::uint32_t k : lengths) {
        RandomJump j = randomJump(k);
        for (std::uint32_t s : seeds)
            EXPECT_EQ(j.multiplier * s + j.increment, steps(s, k)) << "k " << k << " seed " << s;
    }
}

// Each evaluation claims its draws as one run, right after the run before it.
TEST_F(Occlusion, SuccessiveEvaluationsDrawContiguousRunsOfTheSequence)
{
    KeepRandomState keep;
    const std::uint32_t s0 = 0x2468ACE1u;
    const std::uint32_t low = occlusionDraws(1), preview = occlusionDraws(0);
    randomState.store(s0);
    eval(InAmbientOcclusionPreview + 1);
    EXPECT_EQ(randomState.load(), steps(s0, low));
    std::vector<Vec3> first = cast;
    cast.clear();
    eval(InHalfOcclusionPreview);
    EXPECT_EQ(randomState.load(), steps(s0, low + preview));
    std::vector<Vec3> second = cast;

    // Started again where each run began, an evaluation casts the same rays.
    cast.clear();
    randomState.store(steps(s0, low));
    eval(InHalfOcclusionPreview);
    EXPECT_EQ(cast.size(), second.size());
    EXPECT_EQ(std::memcmp(cast.data(), second.data(), second.size() * sizeof(Vec3)), 0);
    cast.clear();
    randomState.store(s0);
    eval(InAmbientOcclusionPreview + 1);
    ASSERT_EQ(cast.size(), first.size());
    EXPECT_EQ(std::memcmp(cast.data(), first.data(), first.size() * sizeof(Vec3)), 0);
    // A single draw continues the sequence after them.
    EXPECT_EQ(nextRandom(), steps(s0, low + 1) / 4294967296.0);
}

// Threads claiming at once get runs that tile the sequence: none shared, none lost.
TEST(RandomJump, ConcurrentClaimsNeverShareARun)
{
    KeepRandomState keep;
    const std::uint32_t s0 = 1u;
    randomState.store(s0);
    const RandomJump jump = randomJump(occlusionDraws(1));
    constexpr int kThreads = 4, kClaims = 20000;
    std::vector<std::vector<std::uint32_t>> starts(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kClaims; ++i) starts[t].push_back(claimRandomRun(jump));
        });
    for (std::thread &t : threads) t.join();

    std::vector<std::uint32_t> claimed, expected;
    for (const auto &v : starts) claimed.insert(claimed.end(), v.begin(), v.end());
    std::uint32_t s = s0;
    for (int i = 0; i < kThreads * kClaims; ++i, s = jump.multiplier * s + jump.increment)
        expected.push_back(s);
    EXPECT_EQ(randomState.load(), s);
    std::sort(claimed.begin(), claimed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_TRUE(claimed == expected);
}

TEST_F(Occlusion, OpenSurroundingsAndAClosedBoxAtEveryQuality)
{
    for (int q = 0; q < 5; ++q) {
        const int rays = kRings[q] * kRings[q] * 3;
        SCOPED_TRACE(gradientInputs[InAmbientOcclusionPreview + q - 1].name);
        surroundings = open;
        cast.clear();
        EXPECT_EQ(eval(InAmbientOcclusionPreview + q), 0.0);
        EXPECT_EQ(cast.size(), static_cast<size_t>(rays));
        surroundings = closedBox;
        EXPECT_EQ(eval(InAmbientOcclusionPreview + q), 1.0);
        EXPECT_EQ(eval(InHalfOcclusionPreview + q), 1.0);
        // Facing up in the open, no direction falls below the horizontal plane.
        surroundings = open;
        EXPECT_EQ(eval(InHalfOcclusionPreview + q), 0.0);
    }
}

// Directions lie in bands of equal solid angle: ring e holds 3 x rings rays whose
// cosine with the normal lies between 1 - (e + 1) / rings and 1 - e / rings.
TEST_F(Occlusion, RaysFillRingsOfEqualSolidAngleOverTheNormalsHemisphere)
{
    const double n[3] = {0.3, -0.5, 0.8};
    std::memcpy(mp.wNorm, n, sizeof n);
    Vec3 nUnit = vecNormalized(vecFrom(n));
    for (int q = 0; q < 5; ++q) {
        const int rings = kRings[q], directions = 3 * rings;
        cast.clear();
        eval(InAmbientOcclusionPreview + q);
        ASSERT_EQ(cast.size(), static_cast<size_t>(rings * directions));
        for (int e = 0; e < rings; ++e) {
            for (int j = 0; j < directions; ++j) {
                const Vec3 &d = cast[e * directions + j];
                SCOPED_TRACE(testing::Message()
                             << "rings " << rings << " ring " << e << " ray " << j);
                EXPECT_NEAR(vecLength(d), 1.0, 1e-12);
                double c = vecDot(d, nUnit);
                EXPECT_LE(c, 1.0 - double(e) / rings + 1e-12);
                EXPECT_GE(c, 1.0 - double(e + 1) / rings - 1e-12);
            }
        }
    }
}

// Half occlusion counts the lower half of the world as solid.
TEST_F(Occlusion, HalfOcclusionOfOpenSurfaces)
{
    for (int q = 0; q < 5; ++q) {
        SCOPED_TRACE(gradientInputs[InHalfOcclusionPreview + q - 1].name);
        const int directions = 3 * kRings[q];
        mp.wNorm[0] = 0, mp.wNorm[1] = -1;
        cast.clear();
        EXPECT_EQ(eval(InHalfOcclusionPreview + q), 1.0);
        EXPECT_TRUE(cast.empty());  // every direction is below: none is cast
        // A vertical wall: half of each ring lies below; only the two sectors that
        // straddle the horizontal plane may go either way.
        mp.wNorm[0] = 1, mp.wNorm[1] = 0;
        EXPECT_NEAR(eval(InHalfOcclusionPreview + q), 0.5, 1.5 / directions);
    }
}

// The floor at the origin facing up, a wall x = -1 as high as it is far (h = a = 1),
// endless along z. Over the hemisphere, with uniform solid angle, the wall hides the
// directions with cos(phi) < 0 and tan(theta) |cos(phi)| > a / h; integrating over
// cos(theta) then phi gives (1 / pi) asin(1 / sqrt(1 + (a/h)^2)) = 1/4.
double wall(const double *p, const double *d)
{
    if (d[0] >= 0) return -1.0;
    double t = (p[0] + 1.0) / -d[0];
    return p[1] + t * d[1] < 1.0 ? t : -1.0;
}

TEST_F(Occlusion, AtTheFootOfAWallAsHighAsItIsFar)
{
    surroundings = wall;
    // Per quality: mean over draws within three standard errors of 1/4. The standard
    // error of one estimate over n rays is at most sqrt(1/4 * 3/4 / n) (stratified
    // sampling only lowers it); 40 draws are averaged.
    for (int q = 0; q < 5; ++q) {
        const int rays = 3 * kRings[q] * kRings[q];
        SCOPED_TRACE(gradientInputs[InAmbientOcclusionPreview + q - 1].name);
        double sum = 0.0;
        const int draws = 40;
        for (int i = 0; i < draws; ++i) {
            double f = eval(InAmbientOcclusionPreview + q);
            EXPECT_DOUBLE_EQ(f * rays, std::round(f * rays));  // a multiple of 1 / rays
            sum += f;
        }
        double tolerance = 3.0 * std::sqrt(0.25 * 0.75 / rays / draws);
        EXPECT_NEAR(sum / draws, 0.25, tolerance) << "rays " << rays;
    }
}

TEST_F(Occlusion, NothingToCastWithOrNoSceneObjectGivesZero)
{
    surroundings = closedBox;
    mp.objID = fake::itemId(0x20000001);
    EXPECT_EQ(eval(InAmbientOcclusionPreview), 0.0);
    mp.objID = fake::itemId(kFloor);
    mp.rayCast = nullptr;
    EXPECT_EQ(eval(InHalfOcclusionVeryHigh), 0.0);
    mp.rayCast = rayCast;
    services.itemInfo = nullptr;
    EXPECT_EQ(eval(InAmbientOcclusionPreview), 0.0);
    EXPECT_TRUE(cast.empty());
}

TEST_F(Occlusion, AZeroNormalCastsZeroDirections)
{
    mp.wNorm[1] = 0;
    EXPECT_EQ(eval(InAmbientOcclusionPreview), 0.0);
    ASSERT_EQ(cast.size(), 27u);
    for (const Vec3 &d : cast) EXPECT_EQ(vecLength(d), 0.0);
}

}  // namespace

// The directions' sine and cosine: within one step of the library's own values (each
// within an ulp of the exact ones) over every range of angles occlusion draws, at the
// quarter turns where the reduction cancels most, and beyond.
TEST(OcclusionSinCos, WithinOneStepOfTheLibrary)
{
#if !defined(__GLIBC__)
    // Other C libraries (MinGW's among them) do not keep their sin and cos within an ulp.
    GTEST_SKIP() << "the reference values are glibc's";
#endif
    const double kQuarter = 1.5707963267948966;
    struct Range {
        const char *name;
        double from, to;
        int steps;
    } ranges[] = {
        {"ring angles", 0.0, kQuarter, 100000},
        {"sector angles", 0.0, 4 * kQuarter, 400000},
        {"negative", -4 * kQuarter, 0.0, 100000},
        {"a thousand turns", 0.0, 4000 * kQuarter, 100000},
        {"tiny", 0.0, 1e-9, 1000},
    };
    auto steps = [](double a, double b) {
        if (a == b) return 0.0;
        double n = 0;
        for (double x = std::min(a, b); x < std::max(a, b) && n < 3; x = std::nextafter(x, 1e300))
            ++n;
        return n;
    };
    auto check = [&](double x) {
        double s, c;
        sinCos(x, s, c);
        EXPECT_LE(steps(s, std::sin(x)), 1) << "sin " << x;
        EXPECT_LE(steps(c, std::cos(x)), 1) << "cos " << x;
    };
    for (const Range &r : ranges) {
        SCOPED_TRACE(r.name);
        for (int i = 0; i <= r.steps; ++i) check(r.from + (r.to - r.from) * i / r.steps);
    }
    // The doubles nearest each quarter turn.
    for (int k = 0; k <= 4; ++k) {
        double x = k * kQuarter;
        for (int j = 0; j < 64; ++j, x = std::nextafter(x, 10.0)) check(x);
    }
    double s, c;
    sinCos(0.0, s, c);
    EXPECT_EQ(s, 0.0);
    EXPECT_EQ(c, 1.0);
}
