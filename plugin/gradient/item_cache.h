// The per-time snapshot of the scene's items that the gradient inputs share, and the
// scene queries they make directly.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "common/vecops.h"
#include "lwsdk.h"

namespace velmora {

// What the item-info service's param reported for one item, codes 1 to 12 at
// index code - 1.
struct ItemSnapshot {
    double param[12][3];
};

struct ItemCache {
    // Item IDs compared as the host's unsigned 32-bit values.
    std::map<std::uint32_t, std::unique_ptr<ItemSnapshot>> items;
    double time = 0.0;
    int frame = 0;
};

// Made by paramTime, released by paramCleanup; the host owns it in between.
struct GradientTimeData {
    double time = 0.0;
    int frame = 0;
    std::unique_ptr<ItemCache> cache;  // null when none could be made
};

// The one lock over every item cache, for the module's whole life.
extern std::mutex cacheLock;

// Snapshots every light, camera and object (each object followed by its bones) at the
// time. The caller holds cacheLock. Without the item-info service the cache is left
// as it was.
void fillItemCache(ItemCache &cache, double time, int frame);

// Copies the item's vector of the given code from the record's cache into out, under
// cacheLock. Writes nothing without a record or cache, for an item not in the cache or
// a code outside 1..12: callers preset out. Takes the lock only; allocates nothing.
void cachedItemParam(const GradientTimeData *record, LWItemID item, int code, Vec3 &out);

// Whether the item is one of the scene's objects now, asked of the host directly.
// False without the item-info service and for a null item.
bool isSceneObject(LWItemID item);

// The artist's pick on the gradient, else the shaded object.
LWItemID pickedItem(const LWTxtrParamDesc *desc, const LWMicropol *mp);

}  // namespace velmora
