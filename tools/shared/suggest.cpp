#include "suggest.h"

#include <algorithm>

namespace velmora_tools {

std::size_t editDistance(const std::string &a, const std::string &b)
{
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // One row serves the whole table: diagonal keeps the previous row's value at j - 1, which
        // row[j - 1] has already lost.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = up;
        }
    }
    return row[b.size()];
}

std::string nearest(const std::string &given, const std::vector<std::string> &names)
{
    std::string best;
    std::size_t bestDistance = std::max<std::size_t>(2, given.size() / 3) + 1;
    for (const std::string &name : names) {
        // The distance is at least the difference in length: a name that far off cannot
        // be nearer, and a long given word is not compared letter by letter with it.
        std::size_t apart =
            given.size() > name.size() ? given.size() - name.size() : name.size() - given.size();
        if (apart >= bestDistance) continue;
        std::size_t d = editDistance(given, name);
        if (d < bestDistance && d < given.size()) bestDistance = d, best = name;
    }
    return best;
}

}  // namespace velmora_tools
