// Messages as the tools print them: names and other text that came from a file (a
// surface, a map, an image) may hold an escape sequence that would act on the terminal,
// or a NUL that would cut the message short. Each line is shown as lwo::printable shows
// text; the message's own line breaks stay.
#pragma once

#include <string>

namespace velmora_tools {

std::string shownText(const std::string &message);

}  // namespace velmora_tools
