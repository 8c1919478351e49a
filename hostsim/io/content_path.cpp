#include "io/content_path.h"

#include <cctype>
#include <filesystem>
#include <system_error>

namespace hostsim {

namespace fs = std::filesystem;

std::vector<std::string> contentFolders(const std::string &given, const std::string &sceneFile)
{
    if (!given.empty()) return {given};
    fs::path own = fs::path(sceneFile).parent_path();
    if (own.empty()) own = ".";
    fs::path parent = (own / "..").lexically_normal();
    return {own.string(), parent.string()};
}

std::string findContentFile(const std::string &written, const std::vector<std::string> &folders,
                            std::vector<std::string> *tried)
{
    std::string path = written;
    for (char &c : path)
        if (c == '\\') c = '/';
    auto isFile = [&](const fs::path &p) {
        if (tried) tried->push_back(p.string());
        std::error_code ec;
        return fs::is_regular_file(p, ec);
    };
    // A drive ("E:" with or without a slash after it) belongs to the machine that wrote it.
    bool drive =
        path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
    if (drive) {
        path = path.substr(2);
    } else if (!path.empty() && path[0] == '/') {
        if (isFile(path)) return path;
    }
    while (!path.empty() && path[0] == '/') path.erase(0, 1);
    if (path.empty()) return "";
    // The whole path first in every folder, then with its leading folders dropped.
    for (std::string rest = path;;) {
        for (const std::string &folder : folders)
            if (fs::path p = fs::path(folder) / rest; isFile(p)) return p.string();
        std::size_t slash = rest.find('/');
        if (slash == std::string::npos) break;
        rest = rest.substr(slash + 1);
    }
    return "";
}

}  // namespace hostsim
