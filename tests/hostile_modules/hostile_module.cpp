// Module files a host must refuse before calling anything in them, one per build
// definition: each exports `_mod_descrip` with one fault.
#include <cstdint>

#include "lwmodule.h"

#if defined(_WIN32)
#define HOSTILE_EXPORT __declspec(dllexport)
#else
#define HOSTILE_EXPORT __attribute__((visibility("default")))
#endif

#if defined(HOSTILE_SHORT_DESCRIPTOR)
// Four bytes where the host reads a whole descriptor.
extern "C" HOSTILE_EXPORT const unsigned int _mod_descrip[1] = {MOD_SYSSYNC};
#else
[[maybe_unused]] static int activate(int, GlobalFunc *, void *, void *) { return 0; }
// Bytes in data where the host expects code: called, they would end the host.
unsigned char notCode[16] = {0xc3};
#if defined(HOSTILE_NULL_ACTIVATE)
ServerRecord servers[] = {{"ShaderHandler", "Hostile", nullptr, nullptr},
                          {nullptr, nullptr, nullptr, nullptr}};
#define SERVERS servers
#elif defined(HOSTILE_STARTUP_IN_DATA)
ServerRecord servers[] = {{"ShaderHandler", "Hostile", activate, nullptr},
                          {nullptr, nullptr, nullptr, nullptr}};
#define SERVERS servers
#define STARTUP reinterpret_cast<void *(*)()>(notCode)
#elif defined(HOSTILE_ACTIVATE_IN_DATA)
ServerRecord servers[] = {
    {"ShaderHandler", "Hostile", reinterpret_cast<ActivateFunc *>(notCode), nullptr},
    {nullptr, nullptr, nullptr, nullptr}};
#define SERVERS servers
#elif defined(HOSTILE_SERVERS_OUTSIDE)
#define SERVERS reinterpret_cast<ServerRecord *>(static_cast<std::uintptr_t>(0x10))
#elif defined(HOSTILE_MISALIGNED_SERVERS)
alignas(16) unsigned char bytes[sizeof(ServerRecord) * 2 + 1] = {};
#define SERVERS reinterpret_cast<ServerRecord *>(bytes + 1)
#else
#error "one fault must be chosen"
#endif
[[maybe_unused]] static void *startup() { return reinterpret_cast<void *>(1); }
#ifndef STARTUP
#define STARTUP startup
#endif
extern "C" {
HOSTILE_EXPORT ModuleDescriptor _mod_descrip = {MOD_SYSSYNC, 3, 0x300, STARTUP, nullptr, SERVERS};
}
#endif
