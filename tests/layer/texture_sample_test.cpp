// The texture sample built from a shading record, against a small in-process mesh and
// parameter service set into the module's service table.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "hostapi/services.h"
#include "layer/texture_sample.h"

namespace velmora {
namespace {

const Vec3 X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};

struct AxisCase {
    const char *name;
    Vec3 n, ax, ay, az;
    int expected;
};
void PrintTo(const AxisCase &c, std::ostream *os) { *os << c.name; }

const AxisCase kAxisCases[] = {
    {"AlongZ", {0, 0, 1}, X, Y, Z, 2},
    {"MostlyY", {0.6, 0.8, 0}, X, Y, Z, 1},
    {"TieXZGoesToX", {1, 0, 1}, X, Y, Z, 0},
    {"TieYZGoesToY", {0, 1, 1}, X, Y, Z, 1},
    {"TieXYGoesToX", {1, 1, 0}, X, Y, Z, 0},
    {"NegativeCountsByMagnitude", {0.1, 0.2, -0.9}, X, Y, Z, 2},
    {"NegativeY", {0.5, -0.7, 0.1}, X, Y, Z, 1},
    {"ZeroNormal", {0, 0, 0}, X, Y, Z, 0},
    {"RotatedAxes", {0, 0, 1}, Z, X, Y, 0},
    {"RotatedAxesY", {1, 0, 0}, Z, X, Y, 1},
};

class DominantAxis : public testing::TestWithParam<AxisCase> {};

TEST_P(DominantAxis, PicksTheLargestMagnitude)
{
    const AxisCase &c = GetParam();
    EXPECT_EQ(dominantAxis(c.n, c.ax, c.ay, c.az), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, DominantAxis, testing::ValuesIn(kAxisCases),
                         [](const testing::TestParamInfo<AxisCase> &info) {
                             return std::string(info.param.name);
                         });

// The world axis without products agrees with dominantAxis on every vector the sample
// hands it: normalised normals and corner normals, from inputs with ties, signed zeros,
// tiny, huge, infinite and NaN components.
TEST(WorldAxis, AgreesWithTheDotProductsOnNormalisedAndCornerNormals)
{
    const double inf = HUGE_VAL, nan = std::nan("");
    const double values[] = {0.0,     -0.0,  1.0,    -1.0, 0.5,  1e-160,
                             -3e-308, 1e300, -1e308, inf,  -inf, nan};
    for (double x : values)
        for (double y : values)
            for (double z : values) {
                Vec3 v{x, y, z}, n;
                vecNormalize(v, n);
                ASSERT_EQ(worldAxis(n), dominantAxis(n, X, Y, Z)) << x << " " << y << " " << z;
                // Corner 0 at the origin, the others at (y, z, x) and (x, y, z) as floats.
                const float corners[3][3] = {
                    {0, 0, 0}, {float(y), float(z), float(x)}, {float(x), float(y), float(z)}};
                Vec3 c = cornerNormal(corners);
                ASSERT_EQ(worldAxis(c), dominantAxis(c, X, Y, Z)) << x << " " << y << " " << z;
            }
}

// A mesh handle over plain arrays; polygons are IDs pointing at their vertex lists.
struct FakeMesh {
    LWMeshInfo table{};
    std::vector<std::vector<float>> points;
    std::vector<std::vector<int>> polygons;
    int destroyed = 0;
    int queries = 0;

    static FakeMesh &of(LWMeshInfoID m) { return *reinterpret_cast<FakeMesh *>(m); }

    FakeMesh()
    {
        table.destroy = [](LWMeshInfoID m) { ++of(m).destroyed; };
        table.polSize = [](LWMeshInfoID m, LWPolID p) {
            ++of(m).queries;
            return static_cast<int>(static_cast<std::vector<int> *>(p)->size());
        };
        table.polVertex = [](LWMeshInfoID m, LWPolID p, int i) -> LWPntID {
            ++of(m).queries;
            int index = (*static_cast<std::vector<int> *>(p))[i];
            return &of(m).points[index];
        };
        table.pntBasePos = [](LWMeshInfoID m, LWPntID pt, LWFVector pos) {
            ++of(m).queries;
            auto *p = static_cast<std::vector<float> *>(pt);
            pos[0] = (*p)[0];
            pos[1] = (*p)[1];
            pos[2] = (*p)[2];
        };
    }
    LWMeshInfoID id() { return &table; }
    LWPolID polygon(int i) { return &polygons[i]; }
};

TEST(PolygonNormal, UsesVerticesZeroOneAndLast)
{
    FakeMesh mesh;
    mesh.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}, {0, 0, 2}};
    mesh.polygons = {{0, 1, 2}, {0, 1, 3, 4}, {0, 1}, {0, 4, 1}};

    Vec3 n{9, 9, 9};
    ASSERT_TRUE(polygonNormal(mesh.id(), mesh.polygon(0), n));
    EXPECT_NEAR(n.x, 0, 1e-12);
    EXPECT_NEAR(n.y, 0, 1e-12);
    EXPECT_NEAR(n.z, 1, 1e-12);

    // The quad's vertex 2 (5, 5, 5) is skipped; vertex 3 lies along z.
    ASSERT_TRUE(polygonNormal(mesh.id(), mesh.polygon(1), n));
    EXPECT_NEAR(n.x, 0, 1e-12);
    EXPECT_NEAR(n.y, -1, 1e-12);
    EXPECT_NEAR(n.z, 0, 1e-12);

    // Not normalised again: edges at 45 degrees give a normal of length sin 45.
    mesh.points.push_back({1, 1, 0});
    mesh.polygons.push_back({0, 1, 5});
    ASSERT_TRUE(polygonNormal(mesh.id(), mesh.polygon(4), n));
    EXPECT_NEAR(n.z, std::sqrt(0.5), 1e-7);

    Vec3 untouched{7, 8, 9};
    EXPECT_FALSE(polygonNormal(mesh.id(), mesh.polygon(2), untouched));
    EXPECT_FALSE(polygonNormal(mesh.id(), nullptr, untouched));
    EXPECT_EQ(untouched.x, 7);
    EXPECT_EQ(untouched.z, 9);
}

// The module's service table with a parameter service whose initMP leaves marks, and
// an object service that hands out the fake mesh.
class TextureSampleTest : public testing::Test {
protected:
    static inline FakeMesh *mesh = nullptr;
    static inline int meshRequests = 0;
    static inline LWItemID lastObject = nullptr;
    static inline int lastFrozen = -1;

    FakeMesh fake;
    LWVParmFuncs vparm{};
    LWObjectInfo objectInfo{};
    LWShaderAccess sa{};

    void SetUp() override
    {
        mesh = &fake;
        meshRequests = 0;
        fake.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        fake.polygons = {{0, 1, 2}, {0, 1}, {0, 1, 2, 3}};
        vparm.initMP = [](LWMicropol *mp) {
            std::memset(mp, 0xab, sizeof *mp);
            mp->txVal = 42.0;
        };
        objectInfo.meshInfo = [](LWItemID obj, int frozen) -> LWMeshInfoID {
            ++meshRequests;
            lastObject = obj;
            lastFrozen = frozen;
            return mesh ? mesh->id() : nullptr;
        };
        services = Services{};
        services.vparm = &vparm;
        services.objectInfo = &objectInfo;

        for (int i = 0; i < 3; ++i) {
            sa.oPos[i] = 1 + i;
            sa.wPos[i] = 10 + i;
            sa.raySource[i] = 10 + i - (i == 2 ? 10 : 0);
            sa.wNorm[i] = 0.1 * i;
        }
        sa.gNorm[0] = 0.6;
        sa.gNorm[1] = 0.8;
        sa.gNorm[2] = 0.0;
        for (int i = 0; i < 9; ++i) {
            sa.oXfrm[i] = 100 + i;
            sa.wXfrm[i] = i % 4 == 0 ? 1.0 : 0.0;
        }
        sa.bumpHeight = 0.25;
        sa.spotSize = 0.05;
        sa.rayLength = 10.0;
        sa.cosine = 0.5;
        sa.objID = reinterpret_cast<LWItemID>(0x10000001);
        for (int i = 0; i < 4; ++i) {
            sa.verts[i] = reinterpret_cast<LWPntID>(static_cast<std::uintptr_t>(i + 1));
            sa.weights[i] = 0.25f * i;
            for (int j = 0; j < 3; ++j) sa.vertsWPos[i][j] = float(i * 3 + j);
        }
        sa.polNum = 17;
        sa.illuminate = [](LWItemID, const LWDVector, LWDVector, LWDVector) { return 0; };
        sa.rayTrace = [](const LWDVector, const LWDVector, LWDVector) { return 1.0; };
        sa.rayCast = [](const LWDVector, const LWDVector) { return 2.0; };
        sa.rayShade = [](const LWDVector, const LWDVector, LWShaderAccess *) { return 3.0; };
        sa.polygon = fake.polygon(0);
    }
    void TearDown() override
    {
        services = Services{};
        mesh = nullptr;
    }
};

TEST_F(TextureSampleTest, FillsEveryFieldFromTheRecord)
{
    TextureSample sample;
    LWMicropol &mp = sample.mp;
    int surface = 0;
    buildTextureSample(&sa, &surface, &sample);

    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(mp.oPos[i], sa.oPos[i]);
        EXPECT_EQ(mp.wPos[i], sa.wPos[i]);
        EXPECT_EQ(mp.oScl[i], 1.0);
        EXPECT_EQ(mp.gNorm[i], sa.gNorm[i]);
        EXPECT_EQ(mp.wNorm[i], sa.wNorm[i]);
        EXPECT_EQ(mp.raySource[i], sa.raySource[i]);
    }
    // ray is wPos - raySource, not normalised: a sample 10 units along z.
    EXPECT_EQ(mp.ray[0], 0.0);
    EXPECT_EQ(mp.ray[1], 0.0);
    EXPECT_EQ(mp.ray[2], 10.0);
    EXPECT_EQ(mp.bumpHeight, 0.25);
    EXPECT_EQ(mp.txVal, 42.0);  // left as initMP made it
    EXPECT_EQ(mp.spotSize, 0.05);
    EXPECT_EQ(mp.rayLength, 10.0);
    EXPECT_EQ(mp.cosine, 0.5);
    EXPECT_EQ(std::memcmp(mp.oXfrm, sa.oXfrm, sizeof mp.oXfrm), 0);
    EXPECT_EQ(std::memcmp(mp.wXfrm, sa.wXfrm, sizeof mp.wXfrm), 0);
    EXPECT_EQ(mp.objID, sa.objID);
    EXPECT_EQ(mp.srfID, &surface);
    EXPECT_EQ(std::memcmp(mp.verts, sa.verts, sizeof mp.verts), 0);
    EXPECT_EQ(std::memcmp(mp.weights, sa.weights, sizeof mp.weights), 0);
    EXPECT_EQ(std::memcmp(mp.vertsWPos, sa.vertsWPos, sizeof mp.vertsWPos), 0);
    EXPECT_EQ(mp.polNum, 17);
    EXPECT_EQ(mp.oAxis, 2);  // the triangle's own normal, not gNorm
    EXPECT_EQ(mp.wAxis, 1);
    EXPECT_EQ(mp.context, 0);
    EXPECT_EQ(mp.illuminate, sa.illuminate);
    EXPECT_EQ(mp.rayTrace, sa.rayTrace);
    EXPECT_EQ(mp.rayCast, sa.rayCast);
    EXPECT_EQ(mp.rayShade, sa.rayShade);
    EXPECT_EQ(mp.userData, nullptr);
    EXPECT_EQ(mp.polygon, sa.polygon);

    EXPECT_EQ(meshRequests, 1);
    EXPECT_EQ(lastObject, sa.objID);
    EXPECT_EQ(lastFrozen, 1);
    EXPECT_EQ(fake.destroyed, 1);
    EXPECT_EQ(fake.queries, 7);  // one size, three vertices, three positions
}

TEST_F(TextureSampleTest, QuadUsesItsLastVertex)
{
    // Vertices 0, 1, 3 of the quad span the xz plane: the normal is along -y.
    sa.polygon = fake.polygon(2);
    TextureSample sample;
    LWMicropol &mp = sample.mp;
    buildTextureSample(&sa, nullptr, &sample);
    EXPECT_EQ(mp.oAxis, 1);
    EXPECT_EQ(mp.srfID, nullptr);
}

struct FallbackCase {
    const char *name;
    bool twoVertexPolygon, nullPolygon, noMesh, noObjectInfo;
};
void PrintTo(const FallbackCase &c, std::ostream *os) { *os << c.name; }

class TextureSampleFallback : public TextureSampleTest,
                              public testing::WithParamInterface<FallbackCase> {};

TEST_P(TextureSampleFallback, ObjectAxisComesFromNormalisedTransformColumns)
{
    const FallbackCase &c = GetParam();
    if (c.twoVertexPolygon) sa.polygon = fake.polygon(1);
    if (c.nullPolygon) sa.polygon = nullptr;
    if (c.noMesh) mesh = nullptr;
    if (c.noObjectInfo) services.objectInfo = nullptr;

    // Identity transform: the object axis equals the world axis.
    TextureSample sample;
    LWMicropol &mp = sample.mp;
    buildTextureSample(&sa, nullptr, &sample);
    EXPECT_EQ(mp.wAxis, 1);
    EXPECT_EQ(mp.oAxis, 1);

    // Columns of very different lengths: only their directions count. Column 0 is
    // (0, 50, 0), column 1 (0.01, 0, 0), column 2 (0, 0, 1); gNorm (0.6, 0.8, 0) lies
    // mostly along column 0.
    const double w[9] = {0, 0.01, 0, 50, 0, 0, 0, 0, 1};
    std::memcpy(sa.wXfrm, w, sizeof w);
    sa.gNorm[0] = 0.8;
    sa.gNorm[1] = 0.6;
    buildTextureSample(&sa, nullptr, &sample);
    EXPECT_EQ(mp.wAxis, 0);
    EXPECT_EQ(mp.oAxis, 1);

    // A handle whose polygon gives no normal is still released.
    int handed = c.twoVertexPolygon ? 2 : 0;
    EXPECT_EQ(fake.destroyed, handed);
}

const FallbackCase kFallbackCases[] = {
    {"TwoVertexPolygon", true, false, false, false},
    {"NullPolygon", false, true, false, false},
    {"NoMeshHandle", false, false, true, false},
    {"NoObjectService", false, false, false, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, TextureSampleFallback, testing::ValuesIn(kFallbackCases),
                         [](const testing::TestParamInfo<FallbackCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(TextureSampleTest, ZeroNormalGivesAxisZeroUnlessThePolygonHasOne)
{
    sa.gNorm[0] = sa.gNorm[1] = sa.gNorm[2] = 0.0;
    TextureSample sample;
    LWMicropol &mp = sample.mp;
    buildTextureSample(&sa, nullptr, &sample);
    EXPECT_EQ(mp.wAxis, 0);
    EXPECT_EQ(mp.oAxis, 2);
    sa.polygon = nullptr;
    buildTextureSample(&sa, nullptr, &sample);
    EXPECT_EQ(mp.oAxis, 0);
}

TEST_F(TextureSampleTest, HandleWithoutDestroyIsDropped)
{
    fake.table.destroy = nullptr;
    TextureSample sample;
    LWMicropol &mp = sample.mp;
    buildTextureSample(&sa, nullptr, &sample);
    EXPECT_EQ(mp.oAxis, 2);
}

// The newest host writes 544 bytes, 16 beyond `polygon`: the module must hand it a
// zeroed, aligned reserve with room for them, and leave what the host put there.
TEST_F(TextureSampleTest, NewestHostsSampleFitsAndItsTailIsLeftAlone)
{
    static bool zeroedAndAligned;
    zeroedAndAligned = false;
    vparm.initMP = [](LWMicropol *mp) {
        auto *bytes = reinterpret_cast<unsigned char *>(mp);
        bool zero = true;
        for (std::size_t i = 0; i < kTextureSampleReserve; ++i) zero = zero && bytes[i] == 0;
        zeroedAndAligned = zero && reinterpret_cast<std::uintptr_t>(mp) % 16 == 0;
        std::memset(bytes, 0x5a, 544);  // every field, then the newest host's tail
    };
    TextureSample sample;
    std::memset(sample.reserve, 0xee, sizeof sample.reserve);  // stale bytes of an earlier use
    buildTextureSample(&sa, nullptr, &sample);
    EXPECT_TRUE(zeroedAndAligned);
    for (std::size_t i = 528; i < 544; ++i) EXPECT_EQ(sample.reserve[i], 0x5a) << i;
    for (std::size_t i = 544; i < kTextureSampleReserve; ++i) ASSERT_EQ(sample.reserve[i], 0) << i;
    EXPECT_EQ(sample.mp.polygon, sa.polygon);
}

// What the bump and the mask bump change between the build and the refresh of one
// evaluate.
struct RefreshCase {
    const char *name;
    void (*change)(LWShaderAccess &sa, LWMicropol &mp);
};
void PrintTo(const RefreshCase &c, std::ostream *os) { *os << c.name; }

const RefreshCase kRefreshCases[] = {
    {"NothingChanged", [](LWShaderAccess &, LWMicropol &) {}},
    // The mask bump's probes leave the sample's positions at the last one.
    {"ProbePositionsLeft",
     [](LWShaderAccess &, LWMicropol &mp) {
         mp.wPos[0] += 0.5;
         mp.oPos[2] = 9.0;
     }},
    {"NormalBumped",
     [](LWShaderAccess &sa, LWMicropol &) {
         sa.wNorm[0] = 0.6;
         sa.wNorm[2] = -0.8;
     }},
    {"BumpHeightWritten", [](LWShaderAccess &sa, LWMicropol &) { sa.bumpHeight = -0.0; }},
    {"AllOfThem",
     [](LWShaderAccess &sa, LWMicropol &mp) {
         mp.wPos[1] = -7.0;
         mp.oPos[0] = 1e300;
         sa.wNorm[1] = 1.0;
         sa.bumpHeight = 0.25;
     }},
};

class TextureSampleRefresh : public TextureSampleTest,
                             public testing::WithParamInterface<RefreshCase> {};

// The sample refreshed after a bump equals, byte for byte, a sample built anew from the
// bumped record, and the refresh asks the host nothing.
TEST_P(TextureSampleRefresh, EqualsAFreshBuildWithoutAskingTheHost)
{
    for (bool polygon : {true, false}) {
        SCOPED_TRACE(polygon ? "with a polygon" : "without a polygon");
        LWShaderAccess record = sa;
        record.polygon = polygon ? fake.polygon(0) : nullptr;
        TextureSample refreshed;
        buildTextureSample(&record, nullptr, &refreshed);
        GetParam().change(record, refreshed.mp);
        fake.queries = 0;
        meshRequests = 0;
        refreshBumpedSample(&record, &refreshed.mp);
        EXPECT_EQ(fake.queries, 0);
        EXPECT_EQ(meshRequests, 0);

        TextureSample fresh;
        buildTextureSample(&record, nullptr, &fresh);
        EXPECT_EQ(std::memcmp(refreshed.reserve, fresh.reserve, sizeof fresh.reserve), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TextureSampleRefresh, testing::ValuesIn(kRefreshCases),
                         [](const testing::TestParamInfo<RefreshCase> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace velmora
