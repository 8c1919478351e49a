/*
 * Captures the calls one shader evaluate makes to a chosen set of host services, in order and with
 * their arguments, then plays them back without running evaluate. While record runs, the shared
 * service tables point at static functions that note a step and forward to saved originals; mesh
 * handles are patched likewise as they are handed out. replay walks the steps through the tables
 * as they then stand and drops the results. Steps keep raw handles and samples keep raw pointers,
 * so what those refer to must still exist at replay.
 */
#include "service_trace.h"

#include <cstring>
#include <map>

#include "driver/driver.h"
#include "services/services.h"

namespace hostsim {

// The recording in progress: the real operations, and the trace they are noted in.
// Recording is single-threaded (the caller's evaluate), so one at a time.
struct TraceRecorder {
    ServiceTrace *trace = nullptr;
    // Whole copies of the host's tables, taken before any entry is replaced. The recording
    // functions forward through these, because the live tables lead back to the recorders.
    LWVParmFuncs vparm;
    LWObjectInfo objects;
    LWItemInfo items;
    LWTextureFuncs textures;
    std::map<LWMeshInfoID, int> meshIndex;
    std::map<LWMeshInfoID, LWMeshInfo> meshTables;  // each handle's own operations

    // The service signatures carry no user pointer, so the static recording functions reach their
    // state through this. It is null when nothing is being recorded.
    static TraceRecorder *active;

    // Stores the sample's bytes and returns their index, or -1 for a null pointer, which replay
    // turns back into null. Only the latest stored sample is compared, so the sequence A, A, B, A
    // gives 0, 0, 1, 2.
    int sample(const LWMicropol *mp)
    {
        if (!mp) return -1;
        auto *bytes = reinterpret_cast<const unsigned char *>(mp);
        std::vector<unsigned char> copy(bytes, bytes + sizeof(LWMicropol));
        if (!trace->samples_.empty() && trace->samples_.back() == copy)
            return static_cast<int>(trace->samples_.size()) - 1;
        trace->samples_.push_back(std::move(copy));
        return static_cast<int>(trace->samples_.size()) - 1;
    }
    void note(ServiceTrace::Step s) { trace->steps_.push_back(s); }
    // Gives -1 for a handle that is not open in this recording; replay then skips the step.
    int meshOf(LWMeshInfoID m) const
    {
        auto found = meshIndex.find(m);
        return found == meshIndex.end() ? -1 : found->second;
    }

    static double getVal(LWVParmID p, LWTime t, LWMicropol *mp, double *out)
    {
        ServiceTrace::Step s{ServiceTrace::Op::GetVal, p};
        s.time = t;
        // The sample is copied before forwarding, so the trace holds what the host was given, not
        // what the call may leave in it.
        s.sample = active->sample(mp);
        active->note(s);
        return active->vparm.getVal(p, t, mp, out);
    }
    static void initMP(LWMicropol *mp)
    {
        active->note({ServiceTrace::Op::InitMP});
        active->vparm.initMP(mp);
    }
    static LWTextureID getTex(LWVParmID p)
    {
        active->note({ServiceTrace::Op::GetTex, p});
        return active->vparm.getTex(p);
    }
    static double textureEvaluate(LWTextureID t, LWMicropol *mp, double *value)
    {
        ServiceTrace::Step s{ServiceTrace::Op::TextureEvaluate, t};
        s.sample = active->sample(mp);
        active->note(s);
        return active->textures.evaluate(t, mp, value);
    }
    static LWItemID itemFirst(LWItemType type, LWItemID parent)
    {
        ServiceTrace::Step s{ServiceTrace::Op::ItemFirst, parent};
        // The step's index field serves several calls: the item type here, the frozen flag for
        // meshInfo and the vertex number for polVertex.
        s.index = type;
        active->note(s);
        return active->items.first(type, parent);
    }
    static LWItemID itemNext(LWItemID item)
    {
        active->note({ServiceTrace::Op::ItemNext, item});
        return active->items.next(item);
    }
    static LWMeshInfoID meshInfo(LWItemID obj, int frozen)
    {
        ServiceTrace::Step s{ServiceTrace::Op::MeshInfo, obj};
        s.index = frozen;
        // The real call comes before the note here, since the step must say whether a mesh came
        // back: -1 marks a null result.
        LWMeshInfoID m = active->objects.meshInfo(obj, frozen);
        s.mesh = m ? static_cast<int>(active->meshIndex.size()) : -1;
        active->note(s);
        if (!m) return m;
        // The table must be copied before the four pointers below are replaced; otherwise the
        // recorders would forward to themselves.
        active->meshIndex[m] = s.mesh;
        // The handle's own operations, noted as they are used.
        active->meshTables[m] = *m;
        m->destroy = meshDestroy;
        m->polSize = polSize;
        m->polVertex = polVertex;
        m->pntBasePos = pntBasePos;
        return m;
    }
    static void meshDestroy(LWMeshInfoID m)
    {
        ServiceTrace::Step s{ServiceTrace::Op::MeshDestroy};
        s.mesh = active->meshOf(m);
        active->note(s);
        // The real operations are copied out because the map entry goes before the handle does.
        // Erasing both entries first leaves no key behind for a handle that no longer exists.
        LWMeshInfo real = active->meshTables[m];
        active->meshTables.erase(m);
        active->meshIndex.erase(m);
        real.destroy(m);
    }
    static int polSize(LWMeshInfoID m, LWPolID pol)
    {
        ServiceTrace::Step s{ServiceTrace::Op::PolSize};
        s.mesh = active->meshOf(m);
        s.element = pol;
        active->note(s);
        return active->meshTables[m].polSize(m, pol);
    }
    static LWPntID polVertex(LWMeshInfoID m, LWPolID pol, int vertex)
    {
        ServiceTrace::Step s{ServiceTrace::Op::PolVertex};
        s.mesh = active->meshOf(m);
        s.element = pol;
        s.index = vertex;
        active->note(s);
        return active->meshTables[m].polVertex(m, pol, vertex);
    }
    static void pntBasePos(LWMeshInfoID m, LWPntID pnt, LWFVector pos)
    {
        ServiceTrace::Step s{ServiceTrace::Op::PntBasePos};
        s.mesh = active->meshOf(m);
        s.element = pnt;
        active->note(s);
        active->meshTables[m].pntBasePos(m, pnt, pos);
    }
};

TraceRecorder *TraceRecorder::active = nullptr;

ServiceTrace ServiceTrace::record(ShaderDriver &driver, ShaderInstance &inst,
                                  const LWShaderAccess &sa, std::string *error)
{
    ServiceTrace trace;
    // A nested recording would save the recording functions as if they were the host's own, and
    // forwarding would then never end. The empty trace returned here comes with a message if error
    // is non-null.
    if (TraceRecorder::active) {
        if (error) *error = "a trace is being recorded already";
        return trace;
    }
    // The host's own tables, which the module holds, take the recording functions for
    // the one evaluate and get their own back after it.
    LWVParmFuncs *vparm = services::parameters();
    LWObjectInfo *objects = services::objectInfo();
    LWItemInfo *items = services::itemInfo();
    LWTextureFuncs *textures = services::textureFuncs();
    TraceRecorder rec;
    rec.trace = &trace;
    // All four tables are saved before the first entry is swapped, and active is set before a
    // recorder can be called.
    rec.vparm = *vparm;
    rec.objects = *objects;
    rec.items = *items;
    rec.textures = *textures;
    TraceRecorder::active = &rec;
    vparm->getVal = TraceRecorder::getVal;
    vparm->initMP = TraceRecorder::initMP;
    vparm->getTex = TraceRecorder::getTex;
    objects->meshInfo = TraceRecorder::meshInfo;
    items->first = TraceRecorder::itemFirst;
    items->next = TraceRecorder::itemNext;
    textures->evaluate = TraceRecorder::textureEvaluate;

    // evaluate takes a pointer it can write through, so it gets a copy and the caller's access
    // stays as it was.
    LWShaderAccess copy = sa;
    bool ran = driver.evaluate(inst, &copy);

    *vparm = rec.vparm;
    *objects = rec.objects;
    *items = rec.items;
    *textures = rec.textures;
    TraceRecorder::active = nullptr;
    // Checked only after the tables are restored, so a refused evaluate leaves the host's
    // functions in place too. Its partial trace is dropped.
    if (!ran) {
        if (error) *error = "evaluate was refused: " + driver.refusals().back();
        return ServiceTrace();
    }
    // One slot for each meshInfo step that returned a mesh: three successes and one null give
    // three slots. A recorded index is the number of handles open at the time, so it is always
    // below this count.
    std::size_t meshes = 0;
    for (const Step &s : trace.steps_)
        if (s.op == Op::MeshInfo && s.mesh >= 0) ++meshes;
    trace.meshes_.assign(meshes, nullptr);
    return trace;
}

// Needs the handles from the recording to be valid still. Mesh handles are the exception: they are
// obtained afresh, and later steps reach them through their slot in meshes_.
void ServiceTrace::replay()
{
    const LWVParmFuncs &vparm = *services::parameters();
    const LWObjectInfo &objects = *services::objectInfo();
    const LWItemInfo &items = *services::itemInfo();
    const LWTextureFuncs &textures = *services::textureFuncs();
    // A texture sample with room for any host's.
    LWMicropol *mp = &buffer_.mp;
    auto sampleFor = [&](int k) -> LWMicropol * {
        if (k < 0) return nullptr;
        // Consecutive steps with the same sample index share one copy into the buffer, which keeps
        // memcpy out of most of a run of calls on one sample.
        if (k != applied_)
            std::memcpy(static_cast<void *>(mp), samples_[k].data(), samples_[k].size());
        applied_ = k;
        return mp;
    };
    double value[3];
    float pos[3];
    for (const Step &s : steps_) {
        // Read before the switch, so a MeshInfo step replaces it with the new handle. It stays
        // null when the step has no mesh, and the mesh cases then do nothing.
        LWMeshInfoID m = s.mesh >= 0 ? meshes_[s.mesh] : nullptr;
        switch (s.op) {
            case Op::GetVal:
                vparm.getVal(static_cast<LWVParmID>(s.handle), s.time, sampleFor(s.sample), value);
                break;
            case Op::InitMP:
                vparm.initMP(mp);
                // initMP writes into the shared buffer, so the next step with a sample must copy
                // its bytes in again.
                applied_ = -1;
                break;
            case Op::GetTex:
                vparm.getTex(static_cast<LWVParmID>(s.handle));
                break;
            case Op::TextureEvaluate:
                textures.evaluate(static_cast<LWTextureID>(s.handle), sampleFor(s.sample), value);
                break;
            case Op::MeshInfo:
                m = objects.meshInfo(static_cast<LWItemID>(s.handle), s.index);
                if (s.mesh >= 0) meshes_[s.mesh] = m;
                break;
            case Op::MeshDestroy:
                if (m) m->destroy(m);
                break;
            case Op::PolSize:
                if (m) m->polSize(m, static_cast<LWPolID>(s.element));
                break;
            case Op::PolVertex:
                if (m) m->polVertex(m, static_cast<LWPolID>(s.element), s.index);
                break;
            case Op::PntBasePos:
                if (m) m->pntBasePos(m, static_cast<LWPntID>(s.element), pos);
                break;
            case Op::ItemFirst:
                items.first(s.index, static_cast<LWItemID>(s.handle));
                break;
            case Op::ItemNext:
                items.next(static_cast<LWItemID>(s.handle));
                break;
        }
    }
}

std::vector<std::string> ServiceTrace::names() const
{
    // Indexed by the numeric value of Op, so the order here must follow the enum's and a new
    // operation needs its name at the matching place.
    static const char *const kNames[] = {
        "getVal",  "initMP",    "getTex",     "texture evaluate", "meshInfo", "mesh destroy",
        "polSize", "polVertex", "pntBasePos", "item first",       "item next"};
    std::vector<std::string> out;
    for (const Step &s : steps_) out.push_back(kNames[static_cast<int>(s.op)]);
    return out;
}

}  // namespace hostsim
