/*
 * Makes the module's one texture context on demand, registers the inputs with it and answers the
 * host's callbacks. paramTime builds a record holding a snapshot of the scene's items,
 * paramEvaluate gets it back as its data pointer and routes the input number to the lighting,
 * occlusion or geometric code, and paramCleanup frees it. The context handle is kept in a slot
 * whose destructor gives it back.
 */
#include "gradient/context.h"

#include <new>

#include "gradient/catalogue.h"
#include "gradient/geometric.h"
#include "gradient/item_cache.h"
#include "gradient/lighting.h"
#include "gradient/occlusion.h"
#include "hostapi/services.h"

namespace velmora {

namespace {

// Holds the context from the first successful request until the module is unloaded.
struct ContextSlot {
    LWTxtrContextID context = nullptr;
    ~ContextSlot() { destroyGradientContext(); }
};

ContextSlot slot;

}  // namespace

void destroyGradientContext()
{
    if (!slot.context || !services.global) return;
    auto *textures = static_cast<LWTextureFuncs *>(requestService(LWTEXTUREFUNCS_GLOBAL));
    if (textures && textures->contextDestroy) textures->contextDestroy(slot.context);
    // Cleared even when the service is gone, so a second call, such as the slot's destructor after
    // an explicit one, returns at once.
    slot.context = nullptr;
}

LWTxtrContextID gradientContext()
{
    acquireLazyServices();
    if (slot.context) return slot.context;
    auto *textures = static_cast<LWTextureFuncs *>(requestService(LWTEXTUREFUNCS_GLOBAL));
    // Checked before anything is created, so no context is made that could not be given its
    // inputs.
    if (!textures || !textures->contextCreate || !textures->contextAddParam) return nullptr;
    LWTxtrParamFuncs funcs{};
    funcs.paramEvaluate = paramEvaluate;
    funcs.paramTime = paramTime;
    funcs.paramCleanup = paramCleanup;
    slot.context = textures->contextCreate(funcs);
    if (slot.context) {
        for (const LWTxtrParamDesc *desc = gradientInputs.data(); desc->name; ++desc)
            textures->contextAddParam(slot.context, *desc);
    }
    return slot.context;
}

double paramEvaluate(LWTxtrParamDesc *desc, int number, LWMicropol *mp, void *data)
{
    // With the range settled here, the single comparison with InAmbientOcclusionPreview below is
    // enough to mean inputs 27 to 36.
    if (number < 1 || number > kGradientInputCount) return 1.0;
    if (!mp) return 0.0;
    // A host that hands no per-time record is served as one whose cache is empty.
    const auto *record = static_cast<const GradientTimeData *>(data);
    switch (number) {
        case InLightIncidence:
        case InLightSpecularIncidence:
        case InLightPhongIncidence:
        case InGradientAmbient:
        case InGradientDiffuse:
        case InGradientSpecular:
        case InGradientPhong:
            return lightingInput(number, desc, mp, record);
        default:
            break;
    }
    if (number >= InAmbientOcclusionPreview) return occlusionInput(number, mp);
    return geometricInput(number, desc, mp, record);
}

void *paramTime(void *, LWTxtrParamDesc *desc, int, LWTime time, LWFrame frame)
{
    if (!desc) return nullptr;
    auto *record = new (std::nothrow) GradientTimeData;
    if (!record) return nullptr;
    record->time = time;
    record->frame = frame;
    // A record without a cache is still returned: gradientAmbient needs only its time.
    record->cache.reset(new (std::nothrow) ItemCache);
    if (record->cache) {
        std::lock_guard<std::mutex> lock(cacheLock);
        fillItemCache(*record->cache, time, frame);
    }
    return record;
}

void paramCleanup(LWTxtrParamDesc *, int, void *data)
{
    // Frees the cache with the record; deleting the null that paramTime may have returned does
    // nothing.
    delete static_cast<GradientTimeData *>(data);
}

}  // namespace velmora
