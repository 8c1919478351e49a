#include "io/content_path.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace hostsim {

namespace fs = std::filesystem;

WrittenPath splitWrittenPath(const std::string &written)
{
    WrittenPath out;
    std::string p = written;
    std::replace(p.begin(), p.end(), '\\', '/');
    // A drive ("E:", "Work:") ends at the first colon, before any separator.
    const auto colon = p.find(':');
    if (colon != std::string::npos && colon > 0 && p.find('/') > colon) {
        out.drive = p.substr(0, colon);
        out.rooted = true;
        p.erase(0, colon + 1);
    }
    if (!p.empty() && p[0] == '/') out.rooted = true;
    const auto first = p.find_first_not_of('/');
    out.rest = first == std::string::npos ? std::string() : p.substr(first);
    return out;
}

std::vector<std::string> contentFolders(const std::string &given, const std::string &sceneFile)
{
    if (!given.empty()) return {given};
    // Paths are given with '/' on every system, as the files write them.
    fs::path own = fs::path(sceneFile).parent_path();
    if (own.empty()) own = ".";
    std::string parent = (own / "..").lexically_normal().generic_string();
    if (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    return {own.generic_string(), parent};
}

ContentFile findContentFile(const std::string &written, const std::vector<std::string> &folders,
                            const std::string &namer)
{
    ContentFile out;
    const WrittenPath w = splitWrittenPath(written);
    if (w.rest.empty()) return out;
    auto look = [&](const fs::path &p, bool asWritten) {
        const std::string shown = p.lexically_normal().generic_string();
        if (std::find(out.tried.begin(), out.tried.end(), shown) != out.tried.end()) return false;
        out.tried.push_back(shown);
        std::error_code ec;
        if (!fs::is_regular_file(p, ec)) return false;
        out.path = shown;
        out.asWritten = asWritten;
        return true;
    };
    // A path that names a file of this machine is that file (on Windows a drive path
    // too); a relative one, a file under the content folder.
    if (fs::path(written).is_absolute() && look(fs::path(written), true)) return out;
    if (w.rooted && w.drive.empty() && look(fs::path("/") / w.rest, true)) return out;
    for (std::string rest = w.rest;;) {
        for (const std::string &folder : folders)
            if (look(fs::path(folder) / rest, !w.rooted && rest == w.rest)) return out;
        const std::size_t slash = rest.find('/');
        if (slash == std::string::npos) break;
        rest.erase(0, slash + 1);
    }
    if (namer.empty()) return out;
    const fs::path beside = fs::path(namer).parent_path();
    // A relative path beside the object that names it is as written: a saved object
    // names its pictures so.
    if (!w.rooted && look(beside / w.rest, true)) return out;
    const fs::path name = fs::path(w.rest).filename();
    if (look(beside / name, false) || look(beside / "Images" / name, false)) return out;
    return out;
}

std::string contentFileNote(const std::string &written, const ContentFile &found)
{
    if (!found.path.empty())
        return found.asWritten
                   ? std::string()
                   : "\"" + written + "\" is not where it was written; using " + found.path;
    std::string tried;
    for (const std::string &t : found.tried) tried += (tried.empty() ? "" : ", ") + t;
    return "\"" + written + "\" not found (tried " + (tried.empty() ? "nothing" : tried) + ")";
}

}  // namespace hostsim
