// A host that knows nothing of sdk/: every service table is a raw array of function
// words at the slot numbers of the host's published interface, and every slot records
// that it was called and with what. The module file is loaded and driven through its
// whole life; each phase may reach only the slots of the operations it means, each call
// with its arguments in the host's order. Records are read and written at the host's
// byte offsets.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

using Word = void *;
using U = std::uintptr_t;

// These values index kServiceNames, kSlots and tables alike, so a new service needs its entry at
// the same position in each of them. Mesh has to stay last before ServiceCount: the loops over
// names that can be asked for stop at s < Mesh, because a mesh is handed out by an operation and
// not by name.
enum Service {
    ItemInfo,
    LightInfo,
    ObjectInfo,
    ImageList,
    SurfaceFuncs,
    SceneObjects,
    TextureFuncs,
    VParmFuncs,
    Envelopes,
    ChannelInfo,
    XPanel,
    Mesh,
    ServiceCount
};
// Kept in the order of Service. The last entry is only a label for failure messages; global never
// compares a name with it.
const char *const kServiceNames[ServiceCount] = {"LW Item Info 3",
                                                 "LW Light Info 3",
                                                 "LW Object Info 4",
                                                 "LW Image List 3",
                                                 "Surface Functions 2",
                                                 "Scene Objects 4",
                                                 "Texture Functions 3",
                                                 "LWVParmFuncs 2",
                                                 "Animation Envelopes",
                                                 "Channel Info 2",
                                                 "LWXPanel",
                                                 "(mesh)"};
// Table lengths in words, from the host's interface.
const int kSlots[ServiceCount] = {21, 15, 20, 19, 15, 14, 30, 15, 20, 15, 14, 19};

struct Call {
    Service service;
    int slot;
    U w[4];    // the integer and pointer arguments, in the host's order
    double d;  // the one floating argument, where the operation has one
};
// The log grows through the whole test and is cleared only by buildHost. A phase is marked by the
// size of the log before it starts, and phase() then looks at everything from that mark on.
std::vector<Call> calls;

// Arguments are widened to words before they arrive, so a negative int is sign-extended: -1 is
// logged with all bits set, and a check has to cast it back to int to see -1 again.
void record(Service s, int slot, U a = 0, U b = 0, U c = 0, U e = 0, double d = 0.0)
{
    calls.push_back(Call{s, slot, {a, b, c, e}, d});
}
U u(const void *p) { return reinterpret_cast<U>(p); }
Word handle(U v) { return reinterpret_cast<Word>(v); }

// A slot no phase means to call: it records itself and answers 0.
template <int S, int N>
U unexpectedSlot()
{
    // Service and slot come from the template arguments, so each instance knows which table word
    // it stands for. It takes no parameters, and the logged words therefore stay 0 whatever the
    // caller passed.
    record(static_cast<Service>(S), N);
    return 0;
}

// Every table has room for 32 words, more than the longest length in kSlots, which is 30.
// buildHost sets the words beyond a table's own length to null.
Word tables[ServiceCount][32];

// The fold over the comma operator stores one instance per slot number. The numbers have to be
// compile-time constants because they are template arguments, hence an integer sequence and not a
// loop.
template <int S, int... N>
void fillUnexpected(std::integer_sequence<int, N...>)
{
    ((tables[S][N] = reinterpret_cast<Word>(&unexpectedSlot<S, N>)), ...);
}
template <int... S>
void fillAllUnexpected(std::integer_sequence<int, S...>)
{
    (fillUnexpected<S>(std::make_integer_sequence<int, 32>{}), ...);
}

template <class F>
void put(Service s, int slot, F *f)
{
    tables[s][slot] = reinterpret_cast<Word>(f);
}

// The host's handles: tagged values, so that any mix-up shows in the log.
constexpr U kSurface = 0x50001, kObject = 0x60001, kPolygon = 0x70001, kPoint = 0x71000;
// Each base leaves a range of its own for counted handles. The first parameter is 0x10001 and its
// texture 0x20001, so a texture passed where a parameter belongs is out of range for parameterOf.
constexpr U kVParmBase = 0x10000, kTextureBase = 0x20000, kGroupBase = 0x30000, kPanel = 0x40001;
// The surface's own group is never put into groups, so the test accepts it as the parent of a new
// group but not as the group a parameter is set up in.
constexpr U kSurfaceGroup = 0x3ffff;
constexpr U kContext = 0x80001;

// What the module told the host about one parameter, filled in two steps: vpCreate stores the two
// types, vpSetup the rest. A texType below 0 means that the parameter has no texture, and
// textureOf then answers 0.
struct Parameter {
    int envType = 0, texType = -1;
    double value[3] = {0, 0, 0};
    std::string channel;
    U group = 0, eventFunc = 0, userData = 0;
};
// Handles are derived from positions and so survive a reallocation of the vector, which a
// Parameter pointer does not. vpDestroy removes nothing, so the size remains the number of
// parameters ever created.
std::vector<Parameter> parameters;  // vp n is kVParmBase + 1 + n
std::set<U> groups;
// Address of the sample most recently passed to vpInitMP. The evaluate phase compares the samples
// given to getVal and to the texture against it.
U initialisedSample = 0;

Parameter *parameterOf(U vp)
{
    // With 19 parameters the valid handles run from 0x10001 to 0x10013. The base itself, null and
    // handles of other kinds give null, so callers must test the result.
    if (vp <= kVParmBase || vp > kVParmBase + parameters.size()) return nullptr;
    return &parameters[vp - kVParmBase - 1];
}
U textureOf(U vp)
{
    // A texture keeps its parameter's offset: parameter 0x10003 has texture 0x20003. An unknown
    // handle or a parameter without texture gives 0.
    Parameter *p = parameterOf(vp);
    return p && p->texType >= 0 ? kTextureBase + (vp - kVParmBase) : 0;
}

// --- the operations the module is meant to call, with the host's signatures ---------

Word itemFirst(int type, Word parent)
{
    // Null ends a walk over the items at once, so the scene holds no item of any type.
    record(ItemInfo, 0, static_cast<U>(type), u(parent));
    return nullptr;
}
Word itemNext(Word item)
{
    record(ItemInfo, 1, u(item));
    return nullptr;
}

// The shaded triangle: points 0, 1, 2 at the corners of the xy plane's unit triangle.
Word meshRecord[19];
void meshDestroy(Word mesh) { record(Mesh, 1, u(mesh)); }
void meshPntBasePos(Word mesh, Word pnt, float pos[3])
{
    record(Mesh, 6, u(mesh), u(pnt), u(pos));
    // The point's number is recovered from its handle: 0x71001 gives 1 and the position (1, 0, 0),
    // 0x71002 gives (0, 1, 0), and 0x71000 the origin.
    U i = u(pnt) - kPoint;
    pos[0] = i == 1 ? 1.0f : 0.0f;
    pos[1] = i == 2 ? 1.0f : 0.0f;
    pos[2] = 0.0f;
}
int meshPolSize(Word mesh, Word pol)
{
    record(Mesh, 12, u(mesh), u(pol));
    return 3;
}
Word meshPolVertex(Word mesh, Word pol, int i)
{
    record(Mesh, 13, u(mesh), u(pol), static_cast<U>(i));
    // Corner i of the polygon is point i, so meshPntBasePos can turn this handle back into a
    // corner.
    return handle(kPoint + static_cast<U>(i));
}
Word objMeshInfo(Word obj, int frozen)
{
    // The same static record is returned for every object, and meshDestroy frees nothing. Whether
    // each mesh was released is judged only by comparing the number of calls here with those on
    // slot 1 of the mesh.
    record(ObjectInfo, 5, u(obj), static_cast<U>(frozen));
    return meshRecord;
}

Word surfChanGrp(Word surf)
{
    record(SurfaceFuncs, 12, u(surf));
    return handle(kSurfaceGroup);
}

int objNumObjects()
{
    record(SceneObjects, 0);
    return 0;
}

Word envCreateGroup(Word parent, const char *name)
{
    record(Envelopes, 2, u(parent), u(name));
    // Groups are never erased, so the count plus one is always a new number: 0x30001, then 0x30002
    // and so on.
    U g = kGroupBase + groups.size() + 1;
    groups.insert(g);
    return handle(g);
}

Word vpCreate(int envType, int texType)
{
    record(VParmFuncs, 0, static_cast<U>(envType), static_cast<U>(texType));
    Parameter p;
    p.envType = envType;
    p.texType = texType;
    parameters.push_back(p);
    // The handle is taken after push_back, when the size already includes the new entry. The first
    // parameter thus becomes 0x10001, which parameterOf maps back to index 0.
    return handle(kVParmBase + parameters.size());
}
void vpDestroy(Word vp) { record(VParmFuncs, 1, u(vp)); }
void vpSetup(Word vp, const char *channel, Word group, Word context, Word eventFunc,
             const char *plugin, Word userData)
{
    // Only four of the seven arguments go into the log. The channel, group, event function and
    // user data are kept in the Parameter for later phases, and the plugin name is checked on the
    // spot.
    record(VParmFuncs, 2, u(vp), u(group), u(context), u(eventFunc));
    if (Parameter *p = parameterOf(u(vp))) {
        p->channel = channel ? channel : "";
        p->group = u(group);
        p->eventFunc = u(eventFunc);
        p->userData = u(userData);
    }
    EXPECT_STREQ(plugin, "Orvik_Velmora");
}
double vpGetVal(Word vp, double time, Word mp, double *result)
{
    record(VParmFuncs, 6, u(vp), u(mp), u(result), 0, time);
    Parameter *p = parameterOf(u(vp));
    // The low four bits of envType decide between one value and three: 0x10 and 0x20 give one,
    // 0x51 gives three. The caller's result must have room for that many; an unknown handle writes
    // a single 0.
    int n = p && (p->envType & 0x0f) ? 3 : 1;
    for (int c = 0; c < n; ++c) result[c] = p ? p->value[c] : 0.0;
    return result[0];
}
int vpSetVal(Word vp, double *value)
{
    record(VParmFuncs, 7, u(vp), u(value));
    Parameter *p = parameterOf(u(vp));
    if (!p) return 0;
    int n = (p->envType & 0x0f) ? 3 : 1;
    for (int c = 0; c < n; ++c) p->value[c] = value[c];
    // The answer is the number of components taken, 3 or 1, and 0 for a handle that names no
    // parameter.
    return n;
}
// The newest host writes its whole 544-byte sample.
void vpInitMP(Word mp)
{
    record(VParmFuncs, 12, u(mp));
    initialisedSample = u(mp);
    // The caller's buffer must hold all 544 bytes, since a shorter one would be overrun here. The
    // loop after this sets the three doubles at offsets 48, 56 and 64 to 1.
    std::memset(mp, 0, 544);
    double one = 1.0;
    for (int i = 0; i < 3; ++i) std::memcpy(static_cast<char *>(mp) + 48 + 8 * i, &one, 8);
}
Word vpGetTex(Word vp)
{
    record(VParmFuncs, 14, u(vp));
    return handle(textureOf(u(vp)));
}

void txNewtime(Word tex, double time, int frame)
{
    record(TextureFuncs, 6, u(tex), static_cast<U>(frame), 0, 0, time);
}
void txCleanup(Word tex) { record(TextureFuncs, 7, u(tex)); }
double txEvaluate(Word tex, Word mp, double out[3])
{
    record(TextureFuncs, 10, u(tex), u(mp), u(out));
    out[0] = 0.1;
    out[1] = 0.2;
    out[2] = 0.3;
    return 1.0;
}
void txSetEnvGroup(Word tex, Word group) { record(TextureFuncs, 11, u(tex), u(group)); }

// The texture context's records, passed by value: the callbacks (24 bytes) and one
// input's descriptor (56 bytes), at the host's offsets.
struct ContextCallbacks {
    Word evaluate, time, cleanup;
};
// In memory the name is at 0, start at 8, end at 16, the three ints at 24, 28 and 32, then four
// bytes of padding, itemID at 40 and itemName at 48, which makes 56 bytes. A reordered or resized
// member would shift what the module passes.
struct InputDescriptor {
    const char *name;
    double start, end;
    int type, flags, itemType;
    Word itemID;
    const char *itemName;
};
static_assert(sizeof(ContextCallbacks) == 24 && sizeof(InputDescriptor) == 56, "the host's sizes");
ContextCallbacks contextCallbacks{};
// The descriptors are copied, but the strings they point to are not. Names may be read only while
// the module that passed them is loaded.
std::vector<InputDescriptor> inputs;
Word txContextCreate(ContextCallbacks funcs)
{
    record(TextureFuncs, 0, u(funcs.evaluate), u(funcs.time), u(funcs.cleanup));
    contextCallbacks = funcs;
    return handle(kContext);
}
void txContextDestroy(Word ctx) { record(TextureFuncs, 1, u(ctx)); }
void txContextAddParam(Word ctx, InputDescriptor desc)
{
    record(TextureFuncs, 2, u(ctx), u(desc.itemID), u(desc.itemName));
    inputs.push_back(desc);
}
void itemParam(Word item, int code, double time, double out[3])
{
    // No phase lists this slot as meant, since the host hands out no items to ask about. A call
    // would fail its phase, yet still leave a defined zero vector for the module to go on with.
    record(ItemInfo, 9, u(item), static_cast<U>(code), 0, 0, time);
    out[0] = out[1] = out[2] = 0.0;
}

// Module callbacks given to describe, and the control table given to create.
using GetFunc = Word (*)(Word inst, unsigned int vid);
using SetFunc = int (*)(Word inst, unsigned int vid, Word value);
GetFunc panelGet = nullptr;
SetFunc panelSet = nullptr;
const unsigned char *controlTable = nullptr;

Word xpCreate(int kind, Word controls)
{
    record(XPanel, 2, static_cast<U>(kind), u(controls));
    // Only the pointer is kept. The test walks the rows later, so the table has to outlive this
    // call.
    controlTable = static_cast<const unsigned char *>(controls);
    return handle(kPanel);
}
void xpDescribe(Word panel, Word data, GetFunc get, SetFunc set)
{
    record(XPanel, 4, u(panel), u(data), reinterpret_cast<U>(get), reinterpret_cast<U>(set));
    panelGet = get;
    panelSet = set;
}
void xpHint(Word panel, unsigned int id, Word *hints)
{
    // The first word of the hints is logged along with their address, so that the test can check
    // how the list opens without reading it itself.
    record(XPanel, 5, u(panel), id, u(hints), hints ? u(hints[0]) : 0);
}
void xpSetData(Word panel, unsigned int id, Word data) { record(XPanel, 7, u(panel), id, u(data)); }
void xpViewInst(Word panel, Word inst) { record(XPanel, 10, u(panel), u(inst)); }

// The scene record "LW Scene Info 3" (120 bytes): 4 samples per pixel at offset 76.
alignas(8) unsigned char sceneInfo[120];

std::vector<std::string> requested;
Word global(const char *name, int useMode)
{
    // The name is copied into a string, so the list can still be checked after the module has been
    // unloaded. Unknown names are recorded too and answered with null; the end of the test reports
    // them.
    requested.emplace_back(name ? name : "");
    EXPECT_EQ(useMode, 0) << name;
    if (!name) return nullptr;
    if (std::strcmp(name, "LW Scene Info 3") == 0) return sceneInfo;
    for (int s = 0; s < Mesh; ++s)
        if (std::strcmp(name, kServiceNames[s]) == 0) return tables[s];
    return nullptr;
}

// The order matters: each table is first filled with recording stubs, then cut to its length, and
// only then do the meant operations replace their slots. Filling later would wipe them out. Logs
// and handles start empty too, so numbering begins at 1 again.
void buildHost()
{
    calls.clear();
    inputs.clear();
    parameters.clear();
    groups.clear();
    requested.clear();
    std::memset(tables, 0, sizeof tables);
    fillAllUnexpected(std::make_integer_sequence<int, ServiceCount>{});
    // The words past each table's end are never the module's to read.
    for (int s = 0; s < ServiceCount; ++s)
        for (int i = kSlots[s]; i < 32; ++i) tables[s][i] = nullptr;
    tables[XPanel][0] = nullptr;  // version (an int) and the drawing table: data, not calls
    tables[XPanel][1] = nullptr;
    int version = 1;
    // The version is an int inside a pointer-sized word, so it is copied as bytes into the start
    // of that word; the rest stays 0 from the null stored just before.
    std::memcpy(&tables[XPanel][0], &version, sizeof version);

    put(ItemInfo, 0, itemFirst);
    put(ItemInfo, 1, itemNext);
    put(ItemInfo, 9, itemParam);
    put(TextureFuncs, 0, txContextCreate);
    put(TextureFuncs, 1, txContextDestroy);
    put(TextureFuncs, 2, txContextAddParam);
    put(ObjectInfo, 5, objMeshInfo);
    put(SurfaceFuncs, 12, surfChanGrp);
    put(SceneObjects, 0, objNumObjects);
    put(Envelopes, 2, envCreateGroup);
    put(VParmFuncs, 0, vpCreate);
    put(VParmFuncs, 1, vpDestroy);
    put(VParmFuncs, 2, vpSetup);
    put(VParmFuncs, 6, vpGetVal);
    put(VParmFuncs, 7, vpSetVal);
    put(VParmFuncs, 12, vpInitMP);
    put(VParmFuncs, 14, vpGetTex);
    put(TextureFuncs, 6, txNewtime);
    put(TextureFuncs, 7, txCleanup);
    put(TextureFuncs, 10, txEvaluate);
    put(TextureFuncs, 11, txSetEnvGroup);
    put(XPanel, 2, xpCreate);
    put(XPanel, 4, xpDescribe);
    put(XPanel, 5, xpHint);
    put(XPanel, 7, xpSetData);
    put(XPanel, 10, xpViewInst);

    std::memcpy(meshRecord, tables[Mesh], sizeof meshRecord);
    meshRecord[0] = nullptr;  // priv
    meshRecord[1] = reinterpret_cast<Word>(&meshDestroy);
    meshRecord[6] = reinterpret_cast<Word>(&meshPntBasePos);
    meshRecord[12] = reinterpret_cast<Word>(&meshPolSize);
    meshRecord[13] = reinterpret_cast<Word>(&meshPolVertex);

    std::memset(sceneInfo, 0, sizeof sceneInfo);
    int samples = 4;
    std::memcpy(sceneInfo + 76, &samples, sizeof samples);
}

// --- reading the module file as the host does ----------------------------------------

template <class T>
T at(const void *record, std::size_t offset)
{
    // Copying the bytes avoids any demand on the alignment of the address and any access through a
    // wrong type. T has to be trivially copyable; here it is a number, a pointer or a function
    // pointer.
    T v;
    std::memcpy(&v, static_cast<const unsigned char *>(record) + offset, sizeof v);
    return v;
}
template <class T>
void setAt(void *record, std::size_t offset, T v)
{
    std::memcpy(static_cast<unsigned char *>(record) + offset, &v, sizeof v);
}

using ActivateFunc = int (*)(int version, Word (*global)(const char *, int), Word local,
                             Word serverData);

// Owns the loaded library, and the destructor closes it, so a failed ASSERT that leaves the test
// early still runs the module's shutdown. An instance must not be copied, because both copies
// would close the same library.
struct Module {
    void *lib = nullptr;
    const unsigned char *descriptor = nullptr;
    Word serverData = nullptr;

    bool open()
    {
#if defined(_WIN32)
        lib = reinterpret_cast<void *>(LoadLibraryA(VELMORA_MODULE_PATH));
        if (lib)
            descriptor = reinterpret_cast<const unsigned char *>(
                GetProcAddress(static_cast<HMODULE>(lib), "_mod_descrip"));
#else
        // RTLD_NOW resolves every symbol during loading, so a missing one makes open() fail
        // instead of surfacing in the middle of a phase.
        lib = dlopen(VELMORA_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (lib) descriptor = static_cast<const unsigned char *>(dlsym(lib, "_mod_descrip"));
#endif
        // False covers both a library that did not load and one without the exported descriptor.
        // In the second case lib stays set, and close() unloads it without a shutdown call.
        return descriptor != nullptr;
    }
    ~Module() { close(); }
    void close()
    {
        // Makes a second call harmless: the test closes the module itself and the destructor then
        // finds lib null. The descriptor pointer keeps its old value and must not be read after
        // closing.
        if (!lib) return;
        if (descriptor) {
            // Shutdown has to come before the library is released, since its code lives there. It
            // receives what startup returned, or null if the test ended before startup was called.
            auto shutdown = at<void (*)(Word)>(descriptor, 24);
            if (shutdown) shutdown(serverData);
        }
#if defined(_WIN32)
        FreeLibrary(static_cast<HMODULE>(lib));
#else
        dlclose(lib);
#endif
        lib = nullptr;
    }
    // The activation of the server of this class; records of 32 bytes, a null row ends.
    ActivateFunc activation(const char *className) const
    {
        // The word at offset 32 of the descriptor points to the first row. In a row the class name
        // is at 0 and the activation function at 16; a class that is not listed gives null.
        const unsigned char *row = at<const unsigned char *>(descriptor, 32);
        for (; at<const char *>(row, 0); row += 32)
            if (std::strcmp(at<const char *>(row, 0), className) == 0)
                return at<ActivateFunc>(row, 16);
        return nullptr;
    }
};

// The calls of one phase: every one on a slot that phase means.
using Slots = std::set<std::pair<int, int>>;
// The set is an upper bound: calls outside it fail, but a listed slot that was never called
// passes, so required calls need a check with count(). Failures do not stop the test, and the
// returned copy stays valid while the log grows.
std::vector<Call> phase(std::size_t from, const Slots &meant, const char *name)
{
    std::vector<Call> got(calls.begin() + static_cast<std::ptrdiff_t>(from), calls.end());
    for (const Call &c : got)
        EXPECT_TRUE(meant.count({c.service, c.slot}))
            << name << ": the module called slot " << c.slot << " of " << kServiceNames[c.service];
    return got;
}
int count(const std::vector<Call> &got, Service s, int slot)
{
    int n = 0;
    // The whole comparison is evaluated first and adds 1 or 0.
    for (const Call &c : got) n += c.service == s && c.slot == slot;
    return n;
}

// The phases build on each other: the instance, the parameters and the control table made early
// are used until the end. ASSERT is used mostly where later code would follow a null pointer or
// index a list of the wrong size, EXPECT where the test can go on.
TEST(SlotHost, EveryCallLandsOnTheSlotOfItsOperationInTheHostsOrder)
{
    buildHost();
    Module module;
    ASSERT_TRUE(module.open()) << VELMORA_MODULE_PATH;
    EXPECT_EQ(at<std::uint32_t>(module.descriptor, 0), 0x04121994u);
    EXPECT_EQ(at<std::uint32_t>(module.descriptor, 4), 3u);
    auto startup = at<Word (*)()>(module.descriptor, 16);
    ASSERT_NE(startup, nullptr);
    // Stored before anything else is called, because the activations receive it and close() hands
    // it to shutdown.
    module.serverData = startup();

    // Activation: the handler record the host allocates, its tables filled by the module.
    // The item table has a third word, as a newer host's has; a version-4 module leaves it.
    Word instFuncs[7] = {handle(0x99)};
    Word itemFuncs[3] = {nullptr, nullptr, handle(0x5e17)};
    Word rendFuncs[3] = {};
    // The first three words point to the tables for the module to fill. The last two start null
    // and receive functions of the module: evaluate in word 3 and flags in word 4.
    Word handler[5] = {instFuncs, itemFuncs, rendFuncs, nullptr, nullptr};
    ActivateFunc shader = module.activation("ShaderHandler");
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader(4, global, handler, module.serverData), 0);
    // Activation may ask global for services, which is noted in requested and not in calls, but it
    // may not call any slot yet.
    phase(0, {}, "activation");
    for (int i = 1; i < 7; ++i) {
        EXPECT_NE(instFuncs[i], nullptr) << i;
    }
    // Word 0 is the host's private value. It must come through unchanged, and it is passed as the
    // first argument of create.
    EXPECT_EQ(instFuncs[0], handle(0x99));
    EXPECT_NE(itemFuncs[0], nullptr);
    EXPECT_NE(itemFuncs[1], nullptr);
    EXPECT_EQ(itemFuncs[2], handle(0x5e17));
    for (Word w : rendFuncs) {
        EXPECT_NE(w, nullptr);
    }
    ASSERT_NE(handler[3], nullptr);
    ASSERT_NE(handler[4], nullptr);

    // create(priv, context = the surface, error out)
    std::size_t mark = calls.size();
    const char *error = nullptr;
    auto create = reinterpret_cast<Word (*)(Word, Word, const char **)>(instFuncs[1]);
    Word inst = create(instFuncs[0], handle(kSurface), &error);
    ASSERT_NE(inst, nullptr);
    std::vector<Call> got = phase(mark,
                                  {{SurfaceFuncs, 12},
                                   {Envelopes, 2},
                                   {VParmFuncs, 0},
                                   {VParmFuncs, 2},
                                   {VParmFuncs, 7},
                                   {SceneObjects, 0},
                                   {TextureFuncs, 0},
                                   {TextureFuncs, 2}},
                                  "create");
    // The gradient inputs' context: made once, with its thirty-six inputs by value.
    EXPECT_EQ(count(got, TextureFuncs, 0), 1);
    EXPECT_NE(contextCallbacks.evaluate, nullptr);
    EXPECT_NE(contextCallbacks.time, nullptr);
    EXPECT_NE(contextCallbacks.cleanup, nullptr);
    ASSERT_EQ(inputs.size(), 36u);
    EXPECT_STREQ(inputs[1].name, "Slope");
    EXPECT_EQ(inputs[1].end, 1.0);
    EXPECT_EQ(inputs[1].type, 2);
    EXPECT_EQ(inputs[1].flags, 12);
    EXPECT_EQ(inputs[1].itemType, -1);
    EXPECT_STREQ(inputs[35].name, "Half Occlusion (Very High)");
    EXPECT_EQ(inputs[3].itemType, 1);
    for (const Call &c : got)
        if (c.service == TextureFuncs && c.slot == 2) {
            EXPECT_EQ(c.w[0], kContext) << "contextAddParam(ctx, desc)";
            EXPECT_EQ(c.w[1], 0u) << "no item in the table";
            EXPECT_EQ(c.w[2], 0u) << "no item name in the table";
        }
    EXPECT_EQ(count(got, SurfaceFuncs, 12), 1);
    ASSERT_EQ(parameters.size(), 19u);
    EXPECT_EQ(count(got, VParmFuncs, 2), 19);
    for (const Call &c : got) {
        if (c.service == SurfaceFuncs) {
            EXPECT_EQ(c.w[0], kSurface);
        }
        if (c.service == Envelopes) {
            EXPECT_TRUE(c.w[0] == kSurfaceGroup || groups.count(c.w[0]))
                << "createGroup(parent, name)";
            EXPECT_NE(c.w[1], 0u);
        }
        if (c.service == VParmFuncs && c.slot == 0) {
            // An absent texture type of -1 was widened to a word with all bits set, so the range
            // check casts it back to int.
            const U env = c.w[0], tex = c.w[1];
            EXPECT_TRUE(env == 0x10 || env == 0x20 || env == 0x51) << "create(envType, texType)";
            EXPECT_TRUE(static_cast<int>(tex) >= -1 && static_cast<int>(tex) <= 4);
        }
        if (c.service == VParmFuncs && c.slot == 2) {
            EXPECT_NE(parameterOf(c.w[0]), nullptr) << "setup(vp, ...)";
            EXPECT_TRUE(groups.count(c.w[1])) << "setup(vp, name, group, ...)";
            const Parameter *p = parameterOf(c.w[0]);
            EXPECT_EQ(c.w[2], p && p->texType >= 0 ? kContext : 0u)
                << "the context for a textured parameter";
            EXPECT_NE(c.w[3], 0u) << "an event function";
        }
        if (c.service == VParmFuncs && c.slot == 7) {
            EXPECT_NE(parameterOf(c.w[0]), nullptr);
        }
    }
    // Found by the channel name that vpSetup stored. The pointer stays valid for the rest of the
    // test only because later phases do not allow the slot that creates parameters, so the vector
    // does not grow.
    Parameter *mask = nullptr;
    U maskVp = 0;
    for (std::size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i].channel == "Mask") {
            mask = &parameters[i];
            maskVp = kVParmBase + 1 + i;
        }
    ASSERT_NE(mask, nullptr);

    // The parameter's event function gets the parameter first: a new texture on the mask
    // is put in the mask's group; an automatic size without geometry is the unit box.
    mark = calls.size();
    using EventFunc = int (*)(Word vp, Word userData, int code, Word data);
    auto event = reinterpret_cast<EventFunc>(mask->eventFunc);
    EXPECT_EQ(event(handle(maskVp), handle(mask->userData), 7, nullptr), 1);
    // Filled with 9 so that an entry the module fails to write cannot pass for a bound of the unit
    // box.
    double box[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(event(handle(maskVp), handle(mask->userData), 2, box), 1);
    got = phase(mark,
                {{VParmFuncs, 14},
                 {TextureFuncs, 11},
                 {SceneObjects, 0},
                 {SceneObjects, 2},
                 {SceneObjects, 3},
                 {SceneObjects, 5}},
                "parameter events");
    ASSERT_EQ(count(got, TextureFuncs, 11), 1);
    for (const Call &c : got) {
        if (c.service == VParmFuncs) {
            EXPECT_EQ(c.w[0], maskVp) << "getTex(vp)";
        }
        if (c.service == TextureFuncs) {
            EXPECT_EQ(c.w[0], textureOf(maskVp)) << "setEnvGroup(tex, group)";
            EXPECT_EQ(c.w[1], mask->group) << "setEnvGroup(tex, group)";
        }
    }
    for (int axis = 0; axis < 3; ++axis) {
        // The box holds a low and a high bound for each axis in turn: entries 0 and 1 for x, 2 and
        // 3 for y, 4 and 5 for z.
        EXPECT_EQ(box[2 * axis], -0.5);
        EXPECT_EQ(box[2 * axis + 1], 0.5);
    }

    // The options panel: the interface record (inst given, the rest the module's).
    mark = calls.size();
    // The last two words start non-null, so finding null there afterwards proves that the module
    // wrote them.
    Word ui[4] = {inst, nullptr, handle(1), handle(1)};
    ActivateFunc iface = module.activation("ShaderInterface");
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface(4, global, ui, module.serverData), 0);
    got = phase(mark, {{XPanel, 2}, {XPanel, 4}, {XPanel, 5}, {XPanel, 7}, {XPanel, 10}}, "panel");
    EXPECT_EQ(ui[1], handle(kPanel));
    EXPECT_EQ(ui[2], nullptr);
    EXPECT_EQ(ui[3], nullptr);
    for (int slot : {2, 4, 5, 7, 10}) {
        EXPECT_EQ(count(got, XPanel, slot), 1) << slot;
    }
    for (const Call &c : got) {
        if (c.slot == 2) {
            EXPECT_EQ(c.w[0], 1u) << "create(LWXP_VIEW, controls)";
        }
        if (c.slot == 4) {
            EXPECT_EQ(c.w[0], kPanel) << "describe(panel, ...)";
        }
        if (c.slot == 5) {
            EXPECT_EQ(c.w[0], kPanel);
            EXPECT_EQ(c.w[1], 0u) << "hint(panel, 0, hints)";
            EXPECT_EQ(c.w[3], 0x3D000B03u) << "the hints open with a label";
        }
        if (c.slot == 7) {
            EXPECT_EQ(c.w[1], 0u) << "setData(panel, 0, inst)";
            EXPECT_EQ(c.w[2], u(inst));
        }
        if (c.slot == 10) {
            EXPECT_EQ(c.w[1], u(inst)) << "viewInst(panel, inst)";
        }
    }
    ASSERT_NE(controlTable, nullptr);
    ASSERT_NE(panelSet, nullptr);

    // Every channel toggle on, with ids passed as the host passes them: 32 bits in a
    // register whose upper half holds anything.
    auto set64 = reinterpret_cast<int (*)(Word, std::uint64_t, Word)>(
        reinterpret_cast<void (*)()>(panelSet));
    int on = 1;
    int toggles = 0;
    // A row of the control table takes 24 bytes: the id at 0, the label pointer at 8 and the class
    // name pointer at 16. An id of 0 ends the table.
    for (const unsigned char *row = controlTable; at<std::uint32_t>(row, 0); row += 24) {
        std::string label = at<const char *>(row, 8), cls = at<const char *>(row, 16);
        if (cls != "iBoolean" || label == "Capture channel" || label == "Invert mask") continue;
        std::uint64_t id = 0xdeadbeef00000000ull | at<std::uint32_t>(row, 0);
        EXPECT_EQ(set64(inst, id, &on), 1) << label;
        ++toggles;
    }
    EXPECT_EQ(toggles, 13);  // every channel and the mask bump
    auto flags = reinterpret_cast<unsigned int (*)(Word)>(handler[4]);
    EXPECT_EQ(flags(inst), 0x7ffu);  // bits 0 to 10 of the sheet: every channel, transparency too

    // init(inst, LWINIT_RENDER), then newTime(inst, frame, time).
    mark = calls.size();
    auto init = reinterpret_cast<const char *(*)(Word, int)>(rendFuncs[0]);
    // A null string means that there is no error to report; newTime is checked in the same way.
    EXPECT_EQ(init(inst, 1), nullptr);
    phase(mark, {}, "init");
    mark = calls.size();
    auto newTime = reinterpret_cast<const char *(*)(Word, int, double)>(rendFuncs[2]);
    EXPECT_EQ(newTime(inst, 12, 0.4), nullptr);
    // getTex and the textures' newtime, and getVal of the values without a sample.
    got = phase(mark, {{VParmFuncs, 14}, {TextureFuncs, 6}, {VParmFuncs, 6}}, "newTime");
    int textured = 0;
    for (const Parameter &p : parameters) textured += p.texType >= 0;
    EXPECT_EQ(count(got, TextureFuncs, 6), textured);
    // Filled in two phases. A parameter may be read once per time step or once per sample, and
    // only the union of both is compared with the full list.
    std::set<U> seen;  // the parameters read, here and in evaluate
    for (const Call &c : got) {
        if (c.service == VParmFuncs && c.slot == 6) {
            EXPECT_NE(parameterOf(c.w[0]), nullptr) << "getVal(vp, time, mp, result)";
            // Exact comparison is right here, since the time should be passed through and not
            // computed.
            EXPECT_EQ(c.d, 0.4) << "getVal(vp, time, mp, result)";
            EXPECT_EQ(c.w[1], 0u) << "getVal(vp, time, no sample, result)";
            EXPECT_NE(c.w[2], 0u);
            seen.insert(c.w[0]);
        }
        if (c.service == TextureFuncs) {
            EXPECT_GT(c.w[0], kTextureBase) << "newtime(tex, time, frame)";
            EXPECT_EQ(c.d, 0.4) << "newtime(tex, time, frame)";
            EXPECT_EQ(c.w[1], 12u) << "newtime(tex, time, frame)";
        }
    }

    // evaluate(inst, shading record): the newest host's record, with sentinels after
    // `polygon` that the module must neither read into nor write.
    alignas(16) unsigned char sa[664];
    std::memset(sa, 0, sizeof sa);
    // The polygon handle occupies bytes 608 to 615, so the sentinels cover the last 48 bytes of
    // the record.
    std::memset(sa + 616, 0x77, sizeof sa - 616);
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // The point lies inside the mesh's triangle, as 0.25 + 0.25 is below 1. The ray starts
    // straight above it at height 5, which agrees with the 5.0 stored at offset 112 and the 1.0 at
    // offset 120.
    const double pos[3] = {0.25, 0.25, 0.0}, normal[3] = {0.0, 0.0, 1.0},
                 source[3] = {0.25, 0.25, 5.0};
    std::memcpy(sa + 8, pos, sizeof pos);
    std::memcpy(sa + 32, pos, sizeof pos);
    std::memcpy(sa + 56, normal, sizeof normal);
    setAt(sa, 80, 0.01);
    std::memcpy(sa + 88, source, sizeof source);
    setAt(sa, 112, 5.0);
    setAt(sa, 120, 1.0);
    std::memcpy(sa + 128, identity, sizeof identity);
    std::memcpy(sa + 200, identity, sizeof identity);
    setAt(sa, 272, handle(kObject));
    std::memcpy(sa + 288, normal, sizeof normal);
    const double color[3] = {0.2, 0.4, 0.6};
    std::memcpy(sa + 312, color, sizeof color);
    setAt(sa, 344, 0.5);   // diffuse
    setAt(sa, 384, 0.25);  // roughness
    std::memcpy(sa + 440, normal, sizeof normal);
    setAt(sa, 608, handle(kPolygon));
    mark = calls.size();
    auto evaluate = reinterpret_cast<void (*)(Word, Word)>(handler[3]);
    evaluate(inst, sa);
    got = phase(mark,
                {{VParmFuncs, 6},
                 {VParmFuncs, 12},
                 {VParmFuncs, 14},
                 {TextureFuncs, 10},
                 {ObjectInfo, 5},
                 {Mesh, 1},
                 {Mesh, 6},
                 {Mesh, 12},
                 {Mesh, 13},
                 {ItemInfo, 0},
                 {ItemInfo, 1}},
                "evaluate");
    EXPECT_GE(count(got, VParmFuncs, 12), 1);
    EXPECT_EQ(initialisedSample % 16, 0u) << "an aligned sample";
    EXPECT_EQ(count(got, TextureFuncs, 10), 1) << "the bump texture";
    EXPECT_EQ(count(got, ObjectInfo, 5), count(got, Mesh, 1)) << "every mesh released";
    for (const Call &c : got) {
        if (c.service == VParmFuncs && c.slot == 6) {
            EXPECT_NE(parameterOf(c.w[0]), nullptr) << "getVal(vp, time, mp, result)";
            EXPECT_EQ(c.d, 0.4) << "getVal(vp, time, mp, result)";
            // Two forms are valid: no sample at all, or the very sample that vpInitMP filled. Any
            // other address means swapped arguments or a sample the host never initialised.
            EXPECT_TRUE(c.w[1] == 0 || c.w[1] == initialisedSample)
                << "getVal(vp, time, mp, result)";
            EXPECT_NE(c.w[2], 0u);
            seen.insert(c.w[0]);
        }
        if (c.service == TextureFuncs) {
            EXPECT_GT(c.w[0], kTextureBase) << "evaluate(tex, mp, out)";
            EXPECT_EQ(c.w[1], initialisedSample) << "evaluate(tex, mp, out)";
        }
        if (c.service == ObjectInfo) {
            EXPECT_EQ(c.w[0], kObject) << "meshInfo(object, frozen)";
            EXPECT_EQ(c.w[1], 1u);
        }
        if (c.service == Mesh) {
            EXPECT_EQ(c.w[0], u(meshRecord)) << "mesh operations take the mesh first";
        }
        if (c.service == Mesh && (c.slot == 12 || c.slot == 13)) {
            EXPECT_EQ(c.w[1], kPolygon);
        }
        if (c.service == Mesh && c.slot == 13) {
            EXPECT_LT(c.w[2], 3u);
        }
        if (c.service == ItemInfo && c.slot == 0) {
            EXPECT_EQ(c.w[0], 0u) << "first(LWI_OBJECT, null)";
        }
    }
    // With 19 parameters this asks for 18 different handles. A set is used because the same
    // parameter may be read more than once.
    EXPECT_EQ(seen.size(), parameters.size() - 1)
        << "every parameter read, in newTime or evaluate, but the replacement value";
    for (std::size_t i = 616; i < sizeof sa; ++i) {
        ASSERT_EQ(sa[i], 0x77) << i;
    }
    // Ten doubles from offset 312 to 384, the colour and the values after it, must hold neither
    // infinity nor NaN after shading.
    for (std::size_t off = 312; off < 392; off += 8) {
        EXPECT_TRUE(std::isfinite(at<double>(sa, off))) << off;
    }

    // The host's gradient layer on "Slope" calls back: paramTime(userData, desc, number,
    // time, frame) snapshots the items (none here) at the time; paramEvaluate(desc,
    // number, mp, data) on a sample facing up gives 0; paramCleanup(desc, number, data).
    mark = calls.size();
    using TimeFunc =
        Word (*)(Word userData, InputDescriptor * desc, int number, double time, int frame);
    using EvaluateFunc = double (*)(InputDescriptor * desc, int number, Word mp, Word data);
    using CleanupFunc = void (*)(InputDescriptor * desc, int number, Word data);
    InputDescriptor slope = inputs[1];
    // The number passed is one more than the index in inputs: 2 for inputs[1] here, and 1 for
    // inputs[0] further down.
    Word data =
        reinterpret_cast<TimeFunc>(contextCallbacks.time)(handle(0x1234), &slope, 2, 0.75, 18);
    EXPECT_NE(data, nullptr);
    alignas(16) unsigned char mp[544];
    std::memset(mp, 0, sizeof mp);
    setAt(mp, 96 + 8, 1.0);  // wNorm = (0, 1, 0)
    EXPECT_EQ(reinterpret_cast<EvaluateFunc>(contextCallbacks.evaluate)(&slope, 2, mp, data), 0.0);
    setAt(mp, 96 + 8, -1.0);
    // Both results fit 1 minus the y of the normal: 1 - 1 = 0 facing up, and 1 - (-1) = 2 facing
    // down. The second exceeds the input's end of 1.0, so the value is expected unclamped.
    EXPECT_EQ(reinterpret_cast<EvaluateFunc>(contextCallbacks.evaluate)(&slope, 2, mp, data), 2.0);
    setAt(mp, 144, 0.375);  // bumpHeight
    EXPECT_EQ(reinterpret_cast<EvaluateFunc>(contextCallbacks.evaluate)(&inputs[0], 1, mp, data),
              0.375);
    reinterpret_cast<CleanupFunc>(contextCallbacks.cleanup)(&slope, 2, data);
    got = phase(mark, {{ItemInfo, 0}, {ItemInfo, 1}}, "gradient callbacks");
    // Lights, cameras, objects; a sample of no object asks for nothing more.
    EXPECT_EQ(count(got, ItemInfo, 0), 3);
    for (const Call &c : got)
        if (c.slot == 0) {
            EXPECT_EQ(c.w[1], 0u) << "first(type, no parent)";
        }

    // cleanup(inst): each textured parameter's texture, once.
    mark = calls.size();
    auto cleanup = reinterpret_cast<void (*)(Word)>(rendFuncs[1]);
    cleanup(inst);
    got = phase(mark, {{VParmFuncs, 14}, {TextureFuncs, 7}}, "cleanup");
    EXPECT_EQ(count(got, TextureFuncs, 7), textured);
    for (const Call &c : got)
        if (c.service == TextureFuncs) {
            EXPECT_GT(c.w[0], kTextureBase) << "cleanup(tex)";
        }

    // destroy(inst): every parameter destroyed once.
    mark = calls.size();
    auto destroy = reinterpret_cast<void (*)(Word)>(instFuncs[2]);
    destroy(inst);
    got = phase(mark, {{VParmFuncs, 1}}, "destroy");
    std::set<U> destroyed;
    for (const Call &c : got) destroyed.insert(c.w[0]);
    // The two checks work together: 19 calls in all with 19 different handles means that none was
    // destroyed twice and none was left out.
    EXPECT_EQ(got.size(), parameters.size());
    EXPECT_EQ(destroyed.size(), parameters.size());

    // Unloading the module destroys its context through the service asked afresh.
    mark = calls.size();
    // Closed explicitly so that unloading is a phase with its own calls. The host's tables must
    // still be in place, since the module's shutdown goes back to global and then through the
    // texture table.
    module.close();
    got = phase(mark, {{TextureFuncs, 1}}, "unload");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].w[0], kContext) << "contextDestroy(ctx)";

    // Only the host's own service names were asked for.
    for (const std::string &name : requested) {
        bool known = name == "LW Scene Info 3";
        for (int s = 0; s < Mesh; ++s) known = known || name == kServiceNames[s];
        EXPECT_TRUE(known) << name;
    }
}

}  // namespace
