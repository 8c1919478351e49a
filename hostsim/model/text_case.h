// Text compared as an artist types it: names, labels, entries and file extensions match
// in any case (ASCII letters only, as the host's own lists are).
#pragma once

#include <cctype>
#include <string>

namespace hostsim {

inline std::string lower(std::string s)
{
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace hostsim
