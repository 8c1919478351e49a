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

// One pass over a scene's text before it is parsed: it refuses, at their lines, what the
// limits do not allow (nesting, key and text lengths, numbers beyond a double, a key given
// twice in one object), and notes where each value and its key start, since the JSON
// library keeps no positions. Any bytes may be given; the map grows with the text, one
// node per value, built without recursion.
class LineMap {
public:
    explicit LineMap(const std::string &text, const std::string &file = std::string());
    // A member (by key) or item (by index) of a value's node, -1 for none; 0 is the root.
    int child(int node, const std::string &keyOrIndex) const;
    // Where a value starts and where its key does (a list's item: the value's line).
    int line(int node) const
    {
        return node >= 0 && node < int(nodes_.size()) ? nodes_[node].line : 1;
    }
    int keyLine(int node) const
    {
        return node >= 0 && node < int(nodes_.size()) ? nodes_[node].keyLine : 1;
    }
    // The same by path ("/a/0/b"): a step not found gives the closest enclosing value.
    int line(const std::string &path) const { return line(find(path)); }
    int keyLine(const std::string &path) const;

private:
    struct Node {
        int line = 1;
        int keyLine = 1;
    };
    int find(const std::string &path, bool *exact = nullptr) const;
    std::vector<Node> nodes_;
    std::map<std::pair<int, std::string>, int> children_;  // (parent, key or index) -> node
};

// Reads and checks a scene file; throws SceneError. The file is read up to the size
// limit; a device, a folder or an endless file is an error, as is a failed read.
SceneDef readSceneFile(const std::string &path);
// The same from a text that claims to come from `path` (relative files resolve there).
SceneDef readSceneText(const std::string &text, const std::string &path);

// A surface's channels: `start` (the mesh file's surface, or the host's defaults) with
// each channel the scene's entry gives laid over it. The bump texture is not touched.
hostsim::RenderChannels layChannels(const hostsim::RenderChannels &start, const SurfaceDef &entry);

}  // namespace preview
