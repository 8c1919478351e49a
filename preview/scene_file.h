// Scene files of the preview renderer: JSON read with nlohmann-json, every value checked
// and every error reported with the file and line it comes from.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bounded_file.h"
#include "scene_def.h"

namespace preview {

// Checks a JSON text before it is parsed: nesting depth, key and string lengths, and
// numbers a double cannot hold, each named by its line. Any bytes may be given.
void checkJsonText(const std::string &text, const std::string &file);

// Where each value of a JSON text starts: line numbers by JSON path ("/a/0/b"). Built
// without recursion, one node per value holding its own key only, so that its size
// follows the text's.
class LineMap {
public:
    explicit LineMap(const std::string &text);
    // The line of the value at a path, or of the closest enclosing value.
    int line(const std::string &path) const;
    // The line of an object member's key.
    int keyLine(const std::string &path) const;

private:
    struct Node {
        int line = 1;
        int keyLine = 1;
    };
    // The deepest node on a path, and whether it is the path's own.
    int find(const std::string &path, bool &exact) const;
    std::vector<Node> nodes_;
    std::map<std::pair<int, std::string>, int> children_;  // (parent, key or index) -> node
};

// The line (1-based) that holds a byte offset of a text.
int lineOfOffset(const std::string &text, std::size_t offset);

// Reads and checks a scene file; throws SceneError. The file is read up to the size
// limit; a device, a folder or an endless file is an error, as is a failed read.
SceneDef readSceneFile(const std::string &path);
// The same from a text that claims to come from `path` (relative files resolve there).
SceneDef readSceneText(const std::string &text, const std::string &path);

}  // namespace preview
