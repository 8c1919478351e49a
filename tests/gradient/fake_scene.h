// A small scene served through the item, light and object services as plain tables,
// for the gradient inputs' arithmetic against the core library. One scene per test
// process; every call the inputs make is logged so a test can state what was asked.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "hostapi/services.h"

namespace fake {

inline LWItemID itemId(std::uintptr_t v) { return reinterpret_cast<LWItemID>(v); }
inline std::uintptr_t idValue(LWItemID id) { return reinterpret_cast<std::uintptr_t>(id); }

struct Item {
    LWItemID id;
    int type;
    LWItemID parent;
    double param[12][3];  // codes 1..12 at index code - 1, at time 0
    double velocity[3];   // W_POSITION moves by this per second
    int lightType = LWLIGHT_POINT;
    unsigned lightFlags = 0;
};

struct Scene {
    std::vector<Item> items;
    std::vector<std::string> log;  // "param <id> <code>" in call order
    double ambient[3] = {0, 0, 0};
    std::map<std::pair<std::uintptr_t, std::uintptr_t>, int> excluded;  // (object, light)

    // Vertex map values of the shaded object's mesh: (map, point) -> value.
    std::map<std::pair<std::uintptr_t, std::uintptr_t>, float> vmap;
    int meshesOut = 0;
    int meshesMade = 0;
    bool noMesh = false;

    LWItemInfo itemInfo{};
    LWLightInfo lightInfo{};
    LWObjectInfo objectInfo{};
    LWMeshInfo mesh{};
    std::uintptr_t selected = 0;

    Item &add(int type, std::uintptr_t id, LWItemID parent = nullptr)
    {
        Item it{};
        it.id = itemId(id);
        it.type = type;
        it.parent = parent;
        // Unrotated and unscaled: axes along the world's.
        it.param[LWIP_RIGHT - 1][0] = it.param[LWIP_UP - 1][1] = it.param[LWIP_FORWARD - 1][2] = 1;
        items.push_back(it);
        return items.back();
    }
    Item *find(LWItemID id)
    {
        for (Item &it : items)
            if (it.id == id) return &it;
        return nullptr;
    }
    void setPosition(Item &it, double x, double y, double z)
    {
        double *p = it.param[LWIP_W_POSITION - 1];
        p[0] = x, p[1] = y, p[2] = z;
    }
};

inline Scene *current = nullptr;

inline LWItemID firstFrom(size_t start, int type, LWItemID parent)
{
    for (size_t i = start; i < current->items.size(); ++i)
        if (current->items[i].type == type && current->items[i].parent == parent)
            return current->items[i].id;
    return nullptr;
}

// Installs the scene's tables in the module's service pointers.
inline void install(Scene &scene)
{
    current = &scene;
    scene.itemInfo.first = [](LWItemType type, LWItemID parent) {
        return firstFrom(0, type, parent);
    };
    scene.itemInfo.next = [](LWItemID id) -> LWItemID {
        for (size_t i = 0; i < current->items.size(); ++i)
            if (current->items[i].id == id)
                return firstFrom(i + 1, current->items[i].type, current->items[i].parent);
        return nullptr;
    };
    scene.itemInfo.param = [](LWItemID id, LWItemParam code, LWTime t, LWDVector out) {
        current->log.push_back("param " + std::to_string(idValue(id)) + " " + std::to_string(code));
        Item *it = current->find(id);
        if (!it || code < 1 || code > 12) return;
        for (int i = 0; i < 3; ++i)
            out[i] = it->param[code - 1][i] + (code == LWIP_W_POSITION ? it->velocity[i] * t : 0);
    };
    scene.lightInfo.type = [](LWItemID id) { return current->find(id)->lightType; };
    scene.lightInfo.flags = [](LWItemID id) { return current->find(id)->lightFlags; };
    scene.lightInfo.ambient = [](LWTime, LWDVector c) {
        std::memcpy(c, current->ambient, sizeof current->ambient);
    };
    scene.objectInfo.excluded = [](LWItemID obj, LWItemID light) {
        auto it = current->excluded.find({idValue(obj), idValue(light)});
        return it == current->excluded.end() ? 0 : it->second;
    };
    scene.objectInfo.meshInfo = [](LWItemID, int frozen) -> LWMeshInfoID {
        EXPECT_EQ(frozen, 1);
        if (current->noMesh) return nullptr;
        ++current->meshesOut;
        ++current->meshesMade;
        return &current->mesh;
    };
    scene.mesh.destroy = [](LWMeshInfoID) { --current->meshesOut; };
    scene.mesh.pntVSelect = [](LWMeshInfoID, void *map) {
        current->selected = idValue(map);
        return 1;
    };
    scene.mesh.pntVGet = [](LWMeshInfoID, LWPntID pnt, float *out) {
        auto it = current->vmap.find({current->selected, idValue(pnt)});
        if (it == current->vmap.end()) return 0;
        out[0] = it->second;
        return 1;
    };
    velmora::services = velmora::Services{};
    velmora::services.itemInfo = &scene.itemInfo;
    velmora::services.lightInfo = &scene.lightInfo;
    velmora::services.objectInfo = &scene.objectInfo;
}

}  // namespace fake
