// Files that objects and scenes name as their author's machine wrote them (an image of a
// clip, an object of a scene), found on this machine by the host's content-folder rule.
//
// LightWave writes a path in a neutral form: "Drive:dir/file" on a drive, "dir/file"
// relative to the content folder. Files also come with Windows paths ("C:\dir\file")
// and POSIX ones. A path that does not name a file here is looked for under each content
// folder, then by its file name beside the file that names it and in an "Images" folder
// there.
#pragma once

#include <string>
#include <vector>

namespace hostsim {

// A written path taken apart: its drive ("Q" of "Q:ASSIMP/earth.jpg", "" for none),
// whether it starts at a root (a drive or "/"), and the rest with '/' between its
// parts and no leading one ("ASSIMP/earth.jpg").
struct WrittenPath {
    std::string drive;
    bool rooted = false;
    std::string rest;
};
WrittenPath splitWrittenPath(const std::string &written);

// The content folders to search, in order: the one given (--content DIR), else the
// folder of the file that was opened first (a scene's, or a lone object's) and its
// parent, as an artist's content folder holds Scenes/, Objects/ and Images/.
std::vector<std::string> contentFolders(const std::string &given, const std::string &opened);

struct ContentFile {
    std::string path;                // the file found; empty for none
    bool asWritten = false;          // where the path names it, directly or in a folder
    std::vector<std::string> tried;  // every place looked at, in order
};

// The file `written` names, for a file at `namer` (an object naming its image): the path
// itself where it is a POSIX path that names a file; else the path under each content
// folder; else, for a relative path, the path beside `namer`; else its file name beside
// `namer` and in the Images folder there. Only regular files are taken.
ContentFile findContentFile(const std::string &written, const std::vector<std::string> &folders,
                            const std::string &namer);

// What a warning says of a file found elsewhere than written, or not found: "" where it
// was found as written.
std::string contentFileNote(const std::string &written, const ContentFile &found);

}  // namespace hostsim
