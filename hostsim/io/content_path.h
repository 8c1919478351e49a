// Where the host finds a file that a scene or an object names (an object of a scene, the
// image of an object's clip), as the author's machine wrote it.
//
// LightWave writes a path in a neutral form: "Drive:dir/file" on a drive, "dir/file"
// relative to the artist's content folder ("Objects/floor.lwo"). Files also come with
// Windows paths ("D:\vrac\Planet.lwo") and POSIX ones ("/home/a/cube.lwo"). A path that
// does not name a file here is looked for under each content folder: the whole of it
// without its drive first, then with fewer leading folders; then, for a file an object
// names, by its file name beside the object and in an "Images" folder there.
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

// The folders searched: the one given (--content DIR), else the folder of the file
// the run opened first, a scene's or a lone object's, and its parent, as an artist's content
// folder holds Scenes/, Objects/ and Images/ side by side.
std::vector<std::string> contentFolders(const std::string &given, const std::string &sceneFile);

struct ContentFile {
    std::string path;                // the file found; empty for none
    bool asWritten = false;          // where the path names it, itself or in a content folder
    std::vector<std::string> tried;  // every place looked at, in order
};

// The file `written` names: the path itself where it is an absolute path of this machine
// (POSIX here; a drive path on Windows) that names a file; else under each
// content folder, the whole path without its drive, then with its leading folders
// dropped one by one; else, when `namer` (the object that names it) is given, the
// relative path beside it, then its file name beside it and in the Images folder there.
// Only regular files are taken.
ContentFile findContentFile(const std::string &written, const std::vector<std::string> &folders,
                            const std::string &namer = std::string());

// What a warning says of a file found elsewhere than written, or not found: "" where it
// was found as written.
std::string contentFileNote(const std::string &written, const ContentFile &found);

}  // namespace hostsim
