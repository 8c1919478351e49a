// The module's face toward the host: the exported descriptor, the two servers and the
// shading handler's own operations.
#include <cstdint>
#include <cstring>

#include "hostapi/render_time.h"
#include "hostapi/services.h"
#include "layer/evaluate.h"
#include "layer/instance.h"
#include "layer/param_table.h"
#include "module/handler.h"
#include "module/panel.h"
#include "params/anim_param.h"
#include "store/persistence.h"

#if defined(_WIN32)
#define VELMORA_EXPORT __declspec(dllexport)
#else
#define VELMORA_EXPORT __attribute__((visibility("default")))
#endif

namespace velmora {

namespace {

const char kDescription[] =
    "Orvik's Velmora Shader version " VELMORA_VERSION;  // the project's, from CMake

LayerInstance *asInstance(LWInstance inst) { return static_cast<LayerInstance *>(inst); }

// Called by the host when a surface takes the shader; interface thread.
LWInstance handlerCreate(void *, void *context, LWError *)
{
    return createInstance(static_cast<LWSurfaceID>(context));
}

// Called by the host when the surface drops the shader or the scene is cleared.
void handlerDestroy(LWInstance inst) { destroyInstance(asInstance(inst)); }

// Called by the host to duplicate an instance; interface thread.
LWError handlerCopy(LWInstance to, LWInstance from)
{
    return copyInstance(asInstance(to), asInstance(from));
}

// Called by the host when it reads a scene; interface thread.
LWError handlerLoad(LWInstance inst, const LWLoadState *state)
{
    return loadInstance(asInstance(inst), state);
}

// Called by the host when it writes a scene; interface thread.
LWError handlerSave(LWInstance inst, const LWSaveState *state)
{
    return saveInstance(asInstance(inst), state);
}

// Called by the host for the line it shows in the surface's shader list.
const char *handlerDescln(LWInstance inst)
{
    LayerInstance *layer = asInstance(inst);
    std::memcpy(layer->description, kDescription, sizeof kDescription);
    return layer->description;
}

// Called by the host to learn which items the instance depends on.
const LWItemID *handlerUseItems(LWInstance) { return nullptr; }

// Called by the host when item IDs are renumbered.
void handlerChangeID(LWInstance, const LWItemID *) {}

// Called by the host before rendering starts; interface thread.
LWError handlerInit(LWInstance, int) { return nullptr; }

// Called by the host after a frame is rendered; interface thread.
void handlerCleanup(LWInstance inst)
{
    LayerInstance *layer = asInstance(inst);
    for (const ParamDef &row : kParamOrder) (layer->*row.field)->cleanup();
}

// Called by the host before each frame, before any evaluate; interface thread.
LWError handlerNewTime(LWInstance inst, LWFrame frame, LWTime time)
{
    renderTime = time;
    LayerInstance *layer = asInstance(inst);
    for (const ParamDef &row : kParamOrder) (layer->*row.field)->newTime(time, frame);
    fetchTimeValues(layer);
    return nullptr;
}

// Called by the host for every shading sample, from any of its render threads.
void handlerEvaluate(LWInstance inst, LWShaderAccess *sa) { evaluateLayer(asInstance(inst), sa); }

}  // namespace

unsigned int shaderFlags(const LayerInstance *inst)
{
    // Every channel but transparency and the refraction index, which the layer changes
    // only when its transparency is on, it captures transparency or writes its mask there.
    // And the ray functions: the host hands them only to a shader that asks, and the
    // layer's textures pass them on to the occlusion and thickness inputs.
    constexpr unsigned int kAlways = LWSHF_NORMAL | LWSHF_COLOR | LWSHF_LUMINOUS | LWSHF_DIFFUSE |
                                     LWSHF_SPECULAR | LWSHF_MIRROR | LWSHF_ROUGH |
                                     LWSHF_TRANSLUCENT | LWSHF_RAYTRACE;
    constexpr unsigned int kTransparency = LWSHF_TRANSP | LWSHF_ETA;
    unsigned int bits = kAlways;
    if (inst->use_Kt) bits |= kTransparency;
    if (inst->cap_ch_f && inst->cap_ch == CapTransparency) bits |= kTransparency;
    if (inst->mask_out_ch == OutTransparency) bits |= kTransparency;
    return bits;
}

namespace {

// Called by the host whenever it asks which channels the shader changes; any thread.
unsigned int handlerFlags(LWInstance inst) { return shaderFlags(asInstance(inst)); }

// Called by the host once per handler it makes for a surface; interface thread.
int activateShader(int version, GlobalFunc *global, void *local, void *)
{
    if (version != LWSHADER_VERSION) return AFUNC_BADVERSION;
    auto *handler = static_cast<LWShaderHandler *>(local);
    handler->inst->create = handlerCreate;
    handler->inst->destroy = handlerDestroy;
    handler->inst->copy = handlerCopy;
    handler->inst->load = handlerLoad;
    handler->inst->save = handlerSave;
    handler->inst->descln = handlerDescln;
    if (handler->item) {
        handler->item->useItems = handlerUseItems;
        handler->item->changeID = handlerChangeID;
    }
    handler->rend->init = handlerInit;
    handler->rend->cleanup = handlerCleanup;
    handler->rend->newTime = handlerNewTime;
    handler->evaluate = handlerEvaluate;
    handler->flags = handlerFlags;
    acquireHandlerServices(global);
    return AFUNC_OK;
}

// Called by the host when the artist opens the shader's options; interface thread.
int activateInterface(int version, GlobalFunc *global, void *local, void *)
{
    if (version != LWINTERFACE_VERSION) return AFUNC_BADVERSION;
    auto *xpanel = static_cast<LWXPanelFuncs *>(global(LWXPANELFUNCS_GLOBAL, GFUSE_TRANSIENT));
    auto *ui = static_cast<LWInterface *>(local);
    // Without the panel service there is no panel; the host then shows none.
    ui->panel = xpanel && complete(xpanel) ? buildPanel(xpanel, asInstance(ui->inst)) : nullptr;
    ui->options = nullptr;
    ui->command = nullptr;
    return AFUNC_OK;
}

void *moduleStartup() { return reinterpret_cast<void *>(static_cast<std::uintptr_t>(4)); }

void moduleShutdown(void *) {}

ServerRecord serverDefs[] = {
    {LWSHADER_HCLASS, kServerName, activateShader, nullptr},
    {LWSHADER_ICLASS, kServerName, activateInterface, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

}  // namespace
}  // namespace velmora

// Declared apart from its definition so that the object keeps external C linkage.
extern "C" VELMORA_EXPORT ModuleDescriptor _mod_descrip;
ModuleDescriptor _mod_descrip = {
    MOD_SYSSYNC,         MOD_SYSVER, MOD_MACHINE, velmora::moduleStartup, velmora::moduleShutdown,
    velmora::serverDefs,
};
