// Evaluation allocates nothing. The process's allocation functions are replaced by
// counting ones (operator new in every form, and malloc and its kin outside the
// sanitizer builds, whose runtimes own malloc). A proxy in front of the mesh service
// counts its calls and marks allocations inside them as the host's: neither the module
// nor the host's handles (taken from the calling thread's pool) allocate.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include <gtest/gtest.h>

#include "layer_scene.h"
#include "model/image_projection.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Under these sanitizers only the operator new forms are counted; a direct call to malloc goes
// unnoticed.
#define VELMORA_REPLACE_MALLOC 0
#else
#define VELMORA_REPLACE_MALLOC 1
#endif

namespace {

// Gates the counters, so allocations by the test framework and the setup are ignored. It is
// constant-initialised and therefore already false for allocations made before main.
std::atomic<bool> counting{false};
std::atomic<long> moduleAllocations{0};
std::atomic<long> hostAllocations{0};
std::atomic<long> meshOpens{0};
// A depth rather than a flag, so nested host calls unwind correctly. Being per thread, it keeps a
// host call on one thread from relabelling another thread's allocations.
thread_local int insideHost = 0;

// Runs inside malloc and operator new, so it must not allocate itself or it would recurse. It
// counts requests before they are served, including those that then fail.
void note()
{
    if (!counting.load(std::memory_order_relaxed)) return;
    if (insideHost)
        hostAllocations.fetch_add(1, std::memory_order_relaxed);
    else
        moduleAllocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

#if VELMORA_REPLACE_MALLOC
extern "C" {
// The C library's own entry points. The replacements below forward to them, because calling malloc
// from here would come straight back to the replacement.
void *__libc_malloc(std::size_t);
void *__libc_calloc(std::size_t, std::size_t);
void *__libc_realloc(void *, std::size_t);
void *__libc_memalign(std::size_t, std::size_t);
void __libc_free(void *);

void *malloc(std::size_t n)
{
    note();
    return __libc_malloc(n);
}
void *calloc(std::size_t n, std::size_t size)
{
    note();
    return __libc_calloc(n, size);
}
// Each call counts as one allocation, even if the block shrinks or stays where it is.
void *realloc(void *p, std::size_t n)
{
    note();
    return __libc_realloc(p, n);
}
void *aligned_alloc(std::size_t align, std::size_t n)
{
    note();
    return __libc_memalign(align, n);
}
void *memalign(std::size_t align, std::size_t n)
{
    note();
    return __libc_memalign(align, n);
}
// Reports failure through its return value and leaves the caller's pointer untouched in that case.
int posix_memalign(void **out, std::size_t align, std::size_t n)
{
    note();
    void *p = __libc_memalign(align, n);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
// Not counted, since the tests measure allocations. It has to be replaced along with malloc so
// that blocks go back to the allocator they came from.
void free(void *p) { __libc_free(p); }
}
// Goes around the counting malloc, otherwise one operator new would be counted twice. A request
// for 0 bytes becomes 1, because a null result would be taken for a failure and make operator new
// throw.
static void *rawAlloc(std::size_t n) { return __libc_malloc(n ? n : 1); }
static void *rawAlignedAlloc(std::size_t align, std::size_t n)
{
    return __libc_memalign(align, n ? n : 1);
}
static void rawFree(void *p) { __libc_free(p); }
#else
static void *rawAlloc(std::size_t n) { return std::malloc(n ? n : 1); }
// The standard aligned_alloc wants a size that is a multiple of the alignment, so the size is
// rounded up: 20 bytes at alignment 16 become (20 + 15) / 16 * 16 = 32.
static void *rawAlignedAlloc(std::size_t align, std::size_t n)
{
    return std::aligned_alloc(align, (n + align - 1) / align * align);
}
static void rawFree(void *p) { std::free(p); }
#endif

// The replacements below pair every operator new with rawFree on purpose.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void *operator new(std::size_t n)
{
    note();
    if (void *p = rawAlloc(n)) return p;
    throw std::bad_alloc();
}
// Forwards to the scalar form, which does the counting, so an array is counted once. The aligned
// array form works likewise.
void *operator new[](std::size_t n) { return operator new(n); }
// Hands a null back to the caller where the throwing form raises bad_alloc.
void *operator new(std::size_t n, const std::nothrow_t &) noexcept
{
    note();
    return rawAlloc(n);
}
void *operator new[](std::size_t n, const std::nothrow_t &) noexcept
{
    note();
    return rawAlloc(n);
}
void *operator new(std::size_t n, std::align_val_t a)
{
    note();
    if (void *p = rawAlignedAlloc(static_cast<std::size_t>(a), n)) return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t n, std::align_val_t a) { return operator new(n, a); }
void *operator new(std::size_t n, std::align_val_t a, const std::nothrow_t &) noexcept
{
    note();
    return rawAlignedAlloc(static_cast<std::size_t>(a), n);
}
void *operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t &) noexcept
{
    note();
    return rawAlignedAlloc(static_cast<std::size_t>(a), n);
}
// All the delete forms end in rawFree and ignore size and alignment, which works because plain and
// aligned blocks alike can be released with free.
void operator delete(void *p) noexcept { rawFree(p); }
void operator delete[](void *p) noexcept { rawFree(p); }
void operator delete(void *p, std::size_t) noexcept { rawFree(p); }
void operator delete[](void *p, std::size_t) noexcept { rawFree(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { rawFree(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { rawFree(p); }
void operator delete(void *p, std::align_val_t) noexcept { rawFree(p); }
void operator delete[](void *p, std::align_val_t) noexcept { rawFree(p); }
void operator delete(void *p, std::size_t, std::align_val_t) noexcept { rawFree(p); }
void operator delete[](void *p, std::size_t, std::align_val_t) noexcept { rawFree(p); }

namespace {

using velmora_test::LayerScene;

struct Counts {
    long module;
    long host;
    long meshOpens;
};

// Clears the counters, then opens the gate just around the call. The callable is a template
// parameter because wrapping it in a std::function could itself allocate. Runs must not nest, as
// an inner one would reset the outer one's counters.
template <class F>
Counts count(F &&f)
{
    moduleAllocations = 0;
    hostAllocations = 0;
    meshOpens = 0;
    counting = true;
    f();
    counting = false;
    return {moduleAllocations.load(), hostAllocations.load(), meshOpens.load()};
}

// The object service behind a proxy that marks its calls as the host's own.
LWObjectInfo *realObjects = nullptr;
// Has static storage because the host is given its address, and the function put into it can reach
// the real service only through a global.
LWObjectInfo objectsProxy;
// Only this call is marked as the host's. The mesh is returned unwrapped, so an allocation made
// later through its operations is charged to the module's counter and would fail the test as well.
LWMeshInfoID countedMeshInfo(LWItemID obj, int frozen)
{
    if (counting.load(std::memory_order_relaxed)) meshOpens.fetch_add(1, std::memory_order_relaxed);
    ++insideHost;
    LWMeshInfoID mesh = realObjects->meshInfo(obj, frozen);
    --insideHost;
    return mesh;
}

using Shader = LayerScene::Shader;

// The function is a plain pointer, so the lambdas in the table must not capture anything.
struct Setting {
    const char *name;
    void (*apply)(LayerScene &, Shader *);
};
// Makes the test framework print the setting's name instead of the bytes of the struct.
void PrintTo(const Setting &s, std::ostream *os) { *os << s.name; }

// Settings as the artist makes them in the panel; a refusal fails the test.
void toggle(LayerScene &scene, Shader *inst, const char *key)
{
    EXPECT_TRUE(scene.setInteger(inst, key, 1)) << key << ": " << scene.error;
}
void capture(LayerScene &scene, Shader *inst, int channel)
{
    toggle(scene, inst, "cap_ch_f");
    EXPECT_TRUE(scene.setInteger(inst, "cap_ch", channel)) << scene.error;
}

// A ramp half a unit long on the given axis, so the parameter varies with position. A failed
// assertion leaves this helper but not the test that called it.
void texture(LayerScene &scene, Shader *inst, const char *key, int axis)
{
    hostsim::Texture *tex = scene.host.params().attachTexture(scene.parameter(inst, key));
    ASSERT_NE(tex, nullptr) << key;
    hostsim::TextureLayer *ramp = scene.host.textures().addLayer(tex, TLT_PROC);
    ramp->kind = hostsim::LayerKind::Ramp;
    ramp->axis = axis;
    ramp->size[axis] = 0.5;
}

// An image layer through the mesh's UV map (given here, u and v with x and y) over the
// parameter's texture: its bump steps across the polygon.
void uvImage(LayerScene &scene, Shader *inst, const char *key)
{
    hostsim::Mesh &mesh = *scene.host.scene().object(scene.object)->layers[0];
    // The map is added once per mesh: a setting that calls this for both bump and mask finds it
    // there the second time.
    if (std::none_of(mesh.vmaps.begin(), mesh.vmaps.end(),
                     [](const hostsim::VertexMap &m) { return m.type == hostsim::kUvMapType; })) {
        hostsim::VertexMap uv{"UV", hostsim::kUvMapType, {}, 2};
        for (const hostsim::Point &p : mesh.points) {
            // Two values per point, in point order, so point i owns entries 2i and 2i + 1.
            uv.values.push_back(p.base[0]);
            uv.values.push_back(p.base[1]);
        }
        mesh.vmaps.push_back(uv);
    }
    hostsim::Image img;
    img.name = "Stripes";
    img.width = 2;
    img.height = 1;
    // One black and one white pixel, three bytes each.
    img.pixels = hostsim::rgb8Pixels(2, 1, {0, 0, 0, 255, 255, 255});
    hostsim::Texture *tex = scene.host.params().attachTexture(scene.parameter(inst, key));
    ASSERT_NE(tex, nullptr) << key;
    hostsim::TextureLayer *layer = scene.host.textures().addLayer(tex, TLT_IMAGE);
    layer->image = scene.host.scene().addImage(img);
    layer->projection = hostsim::kProjectUV;
}

// A gradient layer on one of the module's inputs over the parameter's texture.
void gradient(LayerScene &scene, Shader *inst, const char *key, const char *input)
{
    hostsim::Texture *tex = scene.host.params().attachTexture(scene.parameter(inst, key));
    ASSERT_NE(tex, nullptr) << key;
    hostsim::TextureLayer *layer = scene.host.textures().addLayer(tex, TLT_GRAD);
    // Inputs are looked up by name in the context the module attached to this texture; a number of
    // 0 or less fails the test here.
    layer->keyed.input = hostsim::gradientInputNumber(tex->context, input);
    ASSERT_GT(layer->keyed.input, 0) << input;
    if (std::strcmp(input, "Distance to Object") == 0) layer->keyed.item = scene.object;
    if (std::strcmp(input, "Weight Map") == 0)
        layer->keyed.item =
            static_cast<LWItemID>(scene.host.scene().vertexMapId(LWVMAP_WGHT, "Ridge"));
    // Both kinds of light input get a light in the scene, a new one on each call, so the setting
    // with two light sums ends up with two. Just the inputs starting with "Light" also name it as
    // their item.
    if (std::strncmp(input, "Light", 5) == 0 || std::strncmp(input, "Gradient", 8) == 0) {
        hostsim::Light light;
        light.name = "Key";
        light.type = LWLIGHT_POINT;
        light.transform.position.value[2] = 5;
        LWItemID id = scene.host.scene().addLight(light);
        if (input[0] == 'L') layer->keyed.item = id;
    }
    // Keys from black at 0 to white at 1, so the layer's value follows the input between them.
    layer->keyed.keys = {{0, {0, 0, 0}}, {1, {1, 1, 1}}};
}

// Turns on twelve channels and textures three of them: a color, a scalar and the bump, which is a
// vector texture. The others keep their plain values.
void allChannels(LayerScene &scene, Shader *i)
{
    for (const char *key : {"use_color", "use_Kd", "use_Ks", "use_gloss", "use_Kl", "use_Kr",
                            "use_Kt", "use_eta", "use_Ktl", "use_c_spec", "use_c_tran", "use_bump"})
        toggle(scene, i, key);
    texture(scene, i, "color", 0);
    texture(scene, i, "Kd", 1);
    texture(scene, i, "bump", 0);
}

// Each name becomes part of a test name, so it must be unique and made of letters, digits and
// underscores.
const Setting kSettings[] = {
    {"Default", [](LayerScene &, Shader *) {}},
    {"AllTwelveChannels", allChannels},
    {"CaptureLuminosity", [](LayerScene &s, Shader *i) { capture(s, i, 0); }},
    {"CaptureDiffuse", [](LayerScene &s, Shader *i) { capture(s, i, 1); }},
    {"CaptureSpecularity", [](LayerScene &s, Shader *i) { capture(s, i, 2); }},
    {"CaptureReflection", [](LayerScene &s, Shader *i) { capture(s, i, 3); }},
    {"CaptureTransparency", [](LayerScene &s, Shader *i) { capture(s, i, 4); }},
    {"CaptureTranslucency", [](LayerScene &s, Shader *i) { capture(s, i, 5); }},
    {"CaptureBumpInput", [](LayerScene &s, Shader *i) { capture(s, i, 6); }},
    {"LayerBumpTextured",
     [](LayerScene &s, Shader *i) {
         toggle(s, i, "use_bump");
         texture(s, i, "bump", 0);
     }},
    {"MaskBumpTextured",
     [](LayerScene &s, Shader *i) {
         toggle(s, i, "mbump_f");
         texture(s, i, "mask", 0);
     }},
    {"UvImageBumpAndMaskBump",
     [](LayerScene &s, Shader *i) {
         toggle(s, i, "use_bump");
         uvImage(s, i, "bump");
         toggle(s, i, "mbump_f");
         uvImage(s, i, "mask");
     }},
    // One gradient input of each family on the mask, then on the mask and a channel.
    {"GradientSlope", [](LayerScene &s, Shader *i) { gradient(s, i, "mask", "Slope"); }},
    {"GradientDistanceToObject",
     [](LayerScene &s, Shader *i) { gradient(s, i, "mask", "Distance to Object"); }},
    {"GradientWeightMap", [](LayerScene &s, Shader *i) { gradient(s, i, "mask", "Weight Map"); }},
    {"GradientLightIncidence",
     [](LayerScene &s, Shader *i) { gradient(s, i, "mask", "Light Incidence"); }},
    {"GradientLightSums",
     [](LayerScene &s, Shader *i) {
         // Two different light sums on two parameters, so one evaluation needs both.
         gradient(s, i, "mask", "Gradient Diffuse");
         toggle(s, i, "use_Kd");
         gradient(s, i, "Kd", "Gradient Ambient");
     }},
    {"GradientOcclusion",
     [](LayerScene &s, Shader *i) {
         gradient(s, i, "mask", "Ambient Occlusion (Low)");
         toggle(s, i, "mbump_f");  // the mask bump evaluates the mask three times more
     }},
    {"EverythingWithMaskBumpAndOutput",
     [](LayerScene &s, Shader *i) {
         allChannels(s, i);
         toggle(s, i, "mbump_f");
         toggle(s, i, "inv_f");
         EXPECT_TRUE(s.choose(i, "mask_out_ch", "Gradient bump input")) << s.error;
         texture(s, i, "mask", 0);
     }},
};

class NoAllocation : public testing::TestWithParam<Setting> {
protected:
    LayerScene scene;
    void SetUp() override
    {
        ASSERT_TRUE(scene.start()) << scene.error;
        realObjects = static_cast<LWObjectInfo *>(scene.host.lookup(LWOBJECTINFO_GLOBAL, 0));
        // The whole table is copied and one entry replaced, so the other operations reach the host
        // directly. The proxy has to be in place before an instance is created.
        objectsProxy = *realObjects;
        objectsProxy.meshInfo = countedMeshInfo;
        scene.host.provide(LWOBJECTINFO_GLOBAL, &objectsProxy);
    }
};

TEST_P(NoAllocation, ManyEvaluationsAllocateNothing)
{
    Shader *inst = scene.create();  // the module acquires the proxy here
    ASSERT_NE(inst, nullptr);
    GetParam().apply(scene, inst);
    scene.newTime(inst, 0, 0.0);

    // Two points on the quad and two on the triangle, visited in turn, so consecutive evaluations
    // never see the same point.
    LWShaderAccess records[4];
    ASSERT_TRUE(scene.shadeQuad(0.2, 0.3, &records[0]));
    ASSERT_TRUE(scene.shadeQuad(-0.7, 0.1, &records[1]));
    ASSERT_TRUE(scene.shadeTriangle(-0.5, -0.5, &records[2]));
    ASSERT_TRUE(scene.shadeTriangle(0.2, -0.9, &records[3]));
    LWShaderAccess sa;
    // The thread's first mesh handle makes its pool of handles, once.
    std::memcpy(&sa, &records[0], sizeof sa);
    // Done outside the counted run so that the one-time allocation is not charged to the
    // evaluations.
    scene.evaluate(inst, &sa);

    const int kEvaluations = 4000;
    Counts c = count([&] {
        for (int n = 0; n < kEvaluations; ++n) {
            // Evaluate writes into the record, so each round starts from a fresh copy; otherwise
            // one result would be the next input. Copying into an existing record allocates
            // nothing itself.
            std::memcpy(&sa, &records[n % 4], sizeof sa);
            scene.evaluate(inst, &sa);
        }
    });
    EXPECT_EQ(c.module, 0);
    EXPECT_EQ(c.host, 0);
    // The mesh service was asked through the proxy: a build of the sample per evaluation.
    EXPECT_GE(c.meshOpens, 1L * kEvaluations);
    scene.destroy(inst);
}

INSTANTIATE_TEST_SUITE_P(Settings, NoAllocation, testing::ValuesIn(kSettings),
                         [](const testing::TestParamInfo<Setting> &info) {
                             return std::string(info.param.name);
                         });

// The counterpart of the zero counts above: it shows that the replaced functions really see what
// the loaded module allocates.
TEST(AllocationCounter, SeesTheModulesOwnAllocations)
{
    // create makes the instance record and its parameters with the module's new.
    LayerScene scene;
    ASSERT_TRUE(scene.start()) << scene.error;
    LayerScene::Shader *inst = nullptr;
    Counts c = count([&] { inst = scene.create(); });
    ASSERT_NE(inst, nullptr);
    // One record and nineteen parameters make 20. It is a minimum because whatever else allocates
    // during create, outside meshInfo, lands in the same counter.
    EXPECT_GE(c.module, 20);
    scene.destroy(inst);
}

}  // namespace
