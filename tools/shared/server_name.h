// The name by which a host activates the shader: the module registers its handler and
// its interface under it.
#pragma once

namespace velmora_tools {

inline constexpr char kServerName[] = "Orvik_Velmora";

}  // namespace velmora_tools
