// "LW Item Info 3": items of the scene, their order, names and parameters at a time.
#include "services/services.h"

#include "model/scene.h"

namespace hostsim::services {

namespace {

Scene &scene() { return served().scene; }

// Objects, lights and cameras are listed flat: with a parent given the answer is null, even where
// an item's transform names that parent. Bones are listed per parent.
LWItemID first(LWItemType type, LWItemID parent)
{
    Scene &s = scene();
    switch (type) {
        case LWI_OBJECT:
            return !parent && !s.objects().empty() ? itemId(kObjectTag, 0) : nullptr;
        case LWI_LIGHT:
            return !parent && !s.lights().empty() ? itemId(kLightTag, 0) : nullptr;
        case LWI_CAMERA:
            return !parent && !s.cameras().empty() ? itemId(kCameraTag, 0) : nullptr;
        case LWI_BONE:
            // Bones of all parents share one list, so the first match in list order is the first
            // sibling.
            for (std::size_t i = 0; i < s.bones().size(); ++i)
                if (s.bones()[i]->parent == parent) return itemId(kBoneTag, static_cast<int>(i));
            return nullptr;
        default:
            return nullptr;
    }
}
// The ID itself carries kind and place, so the walk keeps no state between calls: with three
// lights, index 1 leads to 2 and index 2 to null.
LWItemID next(LWItemID item)
{
    Scene &s = scene();
    int i = itemIndex(item);
    switch (itemTag(item)) {
        case kObjectTag:
            // Without the lower bound an index of -1 would lead to item 0.
            return i >= 0 && i + 1 < static_cast<int>(s.objects().size())
                       ? itemId(kObjectTag, i + 1)
                       : nullptr;
        case kLightTag:
            return i >= 0 && i + 1 < static_cast<int>(s.lights().size()) ? itemId(kLightTag, i + 1)
                                                                         : nullptr;
        case kCameraTag:
            return i >= 0 && i + 1 < static_cast<int>(s.cameras().size())
                       ? itemId(kCameraTag, i + 1)
                       : nullptr;
        case kBoneTag: {
            Bone *b = s.bone(item);
            if (!b) return nullptr;
            // Skips bones of other parents: where bones 0 and 3 share one and 1 and 2 do not, 0
            // leads to 3.
            for (std::size_t k = static_cast<std::size_t>(i) + 1; k < s.bones().size(); ++k)
                if (s.bones()[k]->parent == b->parent) return itemId(kBoneTag, static_cast<int>(k));
            return nullptr;
        }
        default:
            return nullptr;
    }
}
// Only bones count as children here; an object parented to another is not found this way, though
// parent() reports the link.
LWItemID firstChild(LWItemID parent) { return first(LWI_BONE, parent); }
// The parent argument is not needed, since next() reads it from the previous bone.
LWItemID nextChild(LWItemID, LWItemID prev) { return next(prev); }
LWItemID parent(LWItemID item)
{
    // Null means either that the item has no parent or that no kind recognises the ID.
    Scene &s = scene();
    if (Bone *b = s.bone(item)) return b->parent;
    if (Object *o = s.object(item)) return o->transform.parent;
    if (Light *l = s.light(item)) return l->transform.parent;
    if (Camera *c = s.camera(item)) return c->transform.parent;
    return nullptr;
}
// The scene model keeps no targets or goals: no item has one.
LWItemID none(LWItemID) { return nullptr; }
LWItemType type(LWItemID item) { return scene().itemType(item); }
const char *name(LWItemID item) { return scene().itemName(item); }
void param(LWItemID item, LWItemParam code, LWTime time, LWDVector out)
{
    scene().itemParam(item, code, time, out);
}
// Nor motion limits: no parameter of any item is limited.
unsigned int limits(LWItemID, LWItemParam, LWDVector, LWDVector) { return 0; }

}  // namespace

LWItemInfo *itemInfo()
{
    // Built on the first call and shared by later ones; the pointer stays valid until the
    // program's static objects are destroyed, and the caller must not free it.
    static LWItemInfo table = [] {
        LWItemInfo t{};
        t.first = first;
        t.next = next;
        t.firstChild = firstChild;
        t.nextChild = nextChild;
        t.parent = parent;
        t.target = none;
        t.goal = none;
        t.type = type;
        t.name = name;
        t.param = param;
        t.limits = limits;
        return t;
    }();
    return &table;
}

}  // namespace hostsim::services
