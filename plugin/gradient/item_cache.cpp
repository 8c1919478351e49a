/*
 * Copies the parameters of the scene's items from the host into a map for one time, and looks them
 * up for the gradient inputs. fillItemCache walks the lights, the cameras and then the objects
 * with their bones, and cachedItemParam later reads single vectors from the result. isSceneObject
 * and pickedItem do not use the map.
 */
#include "gradient/item_cache.h"

#include <new>

#include "hostapi/services.h"

namespace velmora {

// Not recursive: fillItemCache relies on its caller's lock, and code holding it must not call
// cachedItemParam.
std::mutex cacheLock;

namespace {

// Filling and lookup both go through this, so they agree on the key.
std::uint32_t itemKey(LWItemID item)
{
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(item));
}

// The order in which the host is asked for an item's parameters.
constexpr int kSnapshotOrder[12] = {
    LWIP_POSITION, LWIP_W_POSITION, LWIP_ROTATION, LWIP_SCALING, LWIP_PIVOT, LWIP_PIVOT_ROT,
    LWIP_RIGHT,    LWIP_UP,         LWIP_FORWARD,  LWIP_W_RIGHT, LWIP_W_UP,  LWIP_W_FORWARD,
};

void snapshot(ItemCache &cache, const LWItemInfo *items, LWItemID item, double time)
{
    if (!item) return;
    std::unique_ptr<ItemSnapshot> &slot = cache.items[itemKey(item)];
    if (!slot) {
        slot.reset(new (std::nothrow) ItemSnapshot{});
        if (!slot) {
            // The subscript above has already made a node; left with a null snapshot, it would be
            // dereferenced by cachedItemParam, which tests only whether the key is found.
            cache.items.erase(itemKey(item));
            return;
        }
    }
    for (int code : kSnapshotOrder) items->param(item, code, time, slot->param[code - 1]);
}

void snapshotAll(ItemCache &cache, const LWItemInfo *items, int type, double time)
{
    for (LWItemID id = items->first(type, LWITEM_NULL); id; id = items->next(id)) {
        snapshot(cache, items, id, time);
        if (type != LWI_OBJECT) continue;
        for (LWItemID bone = items->first(LWI_BONE, id); bone; bone = items->next(bone))
            snapshot(cache, items, bone, time);
    }
}

}  // namespace

void fillItemCache(ItemCache &cache, double time, int frame)
{
    const LWItemInfo *items = services.itemInfo;
    if (!items) return;
    cache.items.clear();
    cache.time = time;
    cache.frame = frame;
    try {
        snapshotAll(cache, items, LWI_LIGHT, time);
        snapshotAll(cache, items, LWI_CAMERA, time);
        snapshotAll(cache, items, LWI_OBJECT, time);
    } catch (const std::bad_alloc &) {
        // A map node that cannot be made leaves the items snapshotted so far.
    }
}

void cachedItemParam(const GradientTimeData *record, LWItemID item, int code, Vec3 &out)
{
    if (!record || !record->cache || code < 1 || code > 12) return;
    std::lock_guard<std::mutex> lock(cacheLock);
    const auto &items = record->cache->items;
    auto found = items.find(itemKey(item));
    if (found == items.end()) return;
    out = vecFrom(found->second->param[code - 1]);
}

bool isSceneObject(LWItemID item)
{
    const LWItemInfo *items = services.itemInfo;
    if (!items || !item) return false;
    // Walks the host's object list on each call, so callers in a loop should ask once, as lightSum
    // does.
    for (LWItemID id = items->first(LWI_OBJECT, LWITEM_NULL); id; id = items->next(id))
        if (id == item) return true;
    return false;
}

LWItemID pickedItem(const LWTxtrParamDesc *desc, const LWMicropol *mp)
{
    return desc && desc->itemID ? desc->itemID : mp->objID;
}

}  // namespace velmora
