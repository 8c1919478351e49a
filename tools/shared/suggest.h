// "Did you mean": the known name a mistyped one is most likely a slip for, as the
// tools' messages suggest it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace velmora_tools {

// Edits (insert, delete, replace) that turn a into b.
std::size_t editDistance(const std::string &a, const std::string &b);

// The first of names nearest to given where that looks like a slip (at most a third of
// it changed, and not all of it); "" for none.
std::string nearest(const std::string &given, const std::vector<std::string> &names);

}  // namespace velmora_tools
