// What the panel service's pieces share: bounds on what it reads from a plug-in's
// tables, and how it names ids, tags and classes. Inside the panel room only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "lwsdk.h"

namespace hostsim::panel_detail {

// Bounds on what the service reads from a plug-in's tables, so that a table without
// its end row is reported instead of read past.
constexpr std::size_t kMaxControls = 4096;
constexpr std::size_t kMaxHintWords = 1u << 16;
constexpr std::size_t kMaxChoices = 1024;
constexpr std::size_t kMaxMembers = 4096;

inline std::string hex(unsigned int v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%x", v);
    return buf;
}

inline std::uintptr_t wordValue(LWXPanelHint w) { return reinterpret_cast<std::uintptr_t>(w); }

inline bool isTag(std::uintptr_t w)
{
    return w == XPTAG_LABEL || w == XPTAG_STRLIST || w == XPTAG_GROUP || w == XPTAG_TABS ||
           w == XPTAG_ENABLE;
}

inline bool isIntegerClass(const std::string &c)
{
    return c == LWXP_CLASS_BOOLEAN || c == LWXP_CLASS_POPCHOICE;
}

inline bool knownClass(const std::string &c)
{
    return isIntegerClass(c) || c == LWXP_CLASS_PERCENTENV || c == LWXP_CLASS_COLORENV ||
           c == LWXP_CLASS_FLOATENV;
}

// The data type each control class edits.
inline const char *dataTypeFor(const std::string &c)
{
    if (isIntegerClass(c)) return LWXP_TYPE_INTEGER;
    if (c == LWXP_CLASS_PERCENTENV) return LWXP_TYPE_PERCENTENV;
    if (c == LWXP_CLASS_COLORENV) return LWXP_TYPE_COLORENV;
    if (c == LWXP_CLASS_FLOATENV) return LWXP_TYPE_FLOATENV;
    return "";
}

template <class T>
const T *findById(const std::vector<std::pair<unsigned int, T>> &v, unsigned int id)
{
    for (const auto &e : v)
        if (e.first == id) return &e.second;
    return nullptr;
}

}  // namespace hostsim::panel_detail
