/*
 * Cuts a message at its newlines and rejoins the pieces after lwo::printable has treated each.
 */
#include "shown_text.h"

#include "io/lwo_file.h"

namespace velmora_tools {

std::string shownText(const std::string &message)
{
    std::string out;
    for (std::size_t from = 0;;) {
        std::size_t end = message.find('\n', from);
        // On the last line end is npos, and substr stops at the message's end.
        out += hostsim::lwo::printable(message.substr(from, end - from));
        if (end == std::string::npos) return out;
        out += '\n';
        from = end + 1;
    }
}

}  // namespace velmora_tools
