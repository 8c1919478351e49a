// LightWave scene files (.lws) in the preview: read by the host's scene reader, their
// objects found in the content folder, and turned into the preview's own scene records,
// which the session builds as it builds any scene.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "io/lws_file.h"
#include "scene_def.h"

namespace preview {

// Whether a file is a LightWave scene: its first line is LWSC. False for one that
// cannot be opened (the scene reader then says why).
bool isLightWaveScene(const std::string &path);

// Where an object a scene names is: the file found, or empty with the paths tried.
using ObjectFinder =
    std::function<std::string(const std::string &written, std::vector<std::string> *tried)>;
// The host's search in the content folders (hostsim/io/content_path.h).
ObjectFinder contentFinder(const std::vector<std::string> &folders);

// The scene as the preview renders it: its first frame, the camera that renders, the
// lights the host has and every object; what is left out, and each plug-in block, in
// `notes`. Throws SceneError for an object whose file is not found, naming the paths
// tried.
SceneDef lightWaveSceneDef(const hostsim::lws::SceneFile &file, const std::string &path,
                           const ObjectFinder &find);
// The file read within the scene-file limit, objects found from `content` (empty: the
// scene's folder, then its parent). Throws SceneError.
hostsim::lws::SceneFile readLightWaveSceneFile(const std::string &path);
SceneDef readLightWaveScene(const std::string &path, const std::string &content);

// What --describe prints of a scene: frames, each item with its file (where it was
// found), layer, parent, pivot and motion channels, the camera, lights, ambient light,
// and what the host leaves out.
std::string describeLightWaveScene(const std::string &path, const std::string &content);

}  // namespace preview
