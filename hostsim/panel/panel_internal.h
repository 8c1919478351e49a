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

inline std::string hex(unsigned long v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%lx", v);
    return buf;
}

inline std::uintptr_t wordValue(LWXPanelHint w) { return reinterpret_cast<std::uintptr_t>(w); }

inline bool isTag(std::uintptr_t w)
{
    return w == wordValue(XpLABEL) || w == wordValue(XpSTRLIST) || w == wordValue(XpGROUP) ||
           w == wordValue(XpTABS) || w == wordValue(XpENABLE_MAP_);
}

inline bool isIntegerClass(const std::string &c) { return c == LWXP_CC_BOOLEAN || c == LWXP_CC_POPCHOICE; }

inline bool knownClass(const std::string &c)
{
    return isIntegerClass(c) || c == LWXP_CC_PERCENT_ENV || c == LWXP_CC_COLOR_ENV ||
           c == LWXP_CC_FLOAT_ENV;
}

// The data type each control class edits.
inline const char *dataTypeFor(const std::string &c)
{
    if (isIntegerClass(c)) return LWXP_DT_INTEGER;
    if (c == LWXP_CC_PERCENT_ENV) return LWXP_DT_PERCENT_ENV;
    if (c == LWXP_CC_COLOR_ENV) return LWXP_DT_COLOR_ENV;
    if (c == LWXP_CC_FLOAT_ENV) return LWXP_DT_FLOAT_ENV;
    return "";
}

template <class T>
const T *findById(const std::vector<std::pair<unsigned long, T>> &v, unsigned long id)
{
    for (const auto &e : v)
        if (e.first == id) return &e.second;
    return nullptr;
}

}  // namespace hostsim::panel_detail
