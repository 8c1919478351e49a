// Where the host finds a file a scene or an object names. Scenes name files relative to
// the artist's content folder ("Objects/floor.lwo"), or absolutely on the machine that
// saved them ("E:LightWave/boxi.lwo", "D:\vrac\Planet.lwo", "/home/a/cube.lwo"). A
// path that names a drive of another machine is tried by its folders and name within
// the content folder: the whole rest of it first, then with fewer leading folders.
#pragma once

#include <string>
#include <vector>

namespace hostsim {

// The folders searched: the one given, else the scene file's own folder and its parent
// (an artist's content folder holds Scenes/ and Objects/ side by side).
std::vector<std::string> contentFolders(const std::string &given, const std::string &sceneFile);

// The first of the candidate paths that is a regular file; empty when none is, with
// every path tried in `tried` (in order) for the error that names them.
std::string findContentFile(const std::string &written, const std::vector<std::string> &folders,
                            std::vector<std::string> *tried = nullptr);

}  // namespace hostsim
