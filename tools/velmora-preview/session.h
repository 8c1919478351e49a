// One scene as the host drives it: the module loaded from its file, a shader instance
// made and set up through its options panel for each surface that carries it, frames
// rendered with init, newTime, evaluate from the render threads and cleanup, then
// every instance destroyed and the module unloaded.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hostsim.h"
#include "io/lwo_file.h"
#include "io/lwo_shaders.h"
#include "meshes.h"
#include "panel/settings.h"
#include "render/render.h"
#include "scene_file.h"
#include "services/services.h"

namespace preview {

// The host's view of one surface's options panel: controls found by their data key.
using SettingsPanel = hostsim::PanelSettings;

// A surface that carries the shader, and the driver's instance on it.
struct ShaderUse {
    std::string surface;  // the surface's name
    hostsim::ShaderInstance *instance = nullptr;
};

// The files a scene names: the scene file itself, its mesh files, images and stored
// settings.
std::vector<std::string> sceneInputs(const SceneDef &scene);

class Session {
public:
    // Loads the module and builds the scene; throws SceneError for a scene the host
    // cannot set up (a setting the panel refuses names the scene file's line).
    Session(const SceneDef &sceneFile, const std::string &modulePath);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // Renders a frame: init, newTime, the render, cleanup. A fractional frame is a time
    // between frames (the shader's newTime gets the frame it lies in and that time).
    // Bypassed, the surfaces render as the host shades them without the shader, which
    // is not called.
    hostsim::RenderImage render(double frame, hostsim::RenderOptions options,
                                hostsim::RenderStats *stats = nullptr, bool bypass = false);
    // Base options of the scene (size, samples, background, camera).
    hostsim::RenderOptions options() const;

    const std::vector<std::unique_ptr<ShaderUse>> &shaders() const { return shaders_; }
    // The surfaces as the renderer takes them, with their channels, in the order made.
    const std::vector<hostsim::RenderSurface> &surfaces() const { return surfaces_; }
    // The panel of a surface's shader, opened again through a panel-server activation.
    std::unique_ptr<SettingsPanel> panel(const std::string &surface);
    hostsim::Host &host() { return *host_; }
    hostsim::ShaderDriver &driver() { return *driver_; }
    // Seconds the scene took to set up: its mesh files through the importer, and the
    // rest (the host's scene, the module, its instances and their settings).
    double importSeconds() const { return importSeconds_; }
    double buildSeconds() const { return buildSeconds_; }
    // What the host called, in order ("activate ShaderHandler", "create Floor", ...).
    const std::vector<std::string> &calls() const;
    // What the scene asks that the host takes but that is likely a slip, each as
    // "scene.json:12: warning: ..." (a setting beyond its control's usual range, stored
    // settings only partly read, a scene that renders nothing), and what the host said
    // while it built the scene that does not stop it (another shader's block in an
    // object file, kept and not run), for standard error before the render.
    const std::vector<std::string> &warnings() const { return warnings_; }
    // The object as a LightWave object file (LWO2): geometry, vertex maps, surfaces and
    // each shader block (ours saved by the module, another shader's as it was read). An
    // object read from such a file is written from what was read, its cages as cages.
    // False, with *error, when there is no such object or the file cannot be written
    // (nothing is then left at `path`).
    bool saveObject(const std::string &object, const std::string &path, std::string *error);
    // The image of a clip of object `object`'s LightWave file, read into the host's
    // image list once per file: its path as written where it names a file, else found
    // by the content-folder rule (hostsim/io/content_path.h) with a warning that names
    // the file used, or null with why (what was tried) in *why.
    LWImageID clipImage(std::size_t object, const hostsim::lwo::Clip &clip, std::string *why);
    // Every file the scene read: those it names (sceneInputs), each mesh's side files
    // and the images its stored settings load. No output of the run may replace one.
    std::vector<std::string> inputs() const;

private:
    struct SurfaceShaders;
    void build(const std::string &modulePath);
    std::vector<MeshFile> importMeshes();
    void loadImages();
    std::vector<LWItemID> addObjects(std::vector<MeshFile> &meshes,
                                     std::map<std::string, LWItemID> &lightIds,
                                     std::vector<std::vector<std::string>> &surfaceNames);
    void surfaceChannels(std::size_t object, const std::string &name, const MeshFile &mesh,
                         double time, hostsim::RenderSurface &rs, SurfaceShaders &uses);
    void attachShaders(std::size_t object, const std::string &name, hostsim::RenderSurface &rs,
                       SurfaceShaders &uses);
    hostsim::lwo::ObjectFile objectToSave(std::size_t object, const std::string &folder) const;
    bool saveSurface(const SurfaceShaders &uses, const std::string &path, const std::string &folder,
                     hostsim::lwo::ObjectFile &out, std::string *error);
    std::map<std::string, LWItemID> buildView();
    void linkParents(const std::vector<LWItemID> &objects);
    void teardown();
    void applySettings(ShaderUse &use, const SurfaceDef &surface);
    void loadStored(ShaderUse &use, const SurfaceDef &surface);
    hostsim::RecordChannel maskBuffer(ShaderUse &use);
    void applyParameter(LWVParmID id, const SettingDef &set);
    // Adds a layer as the scene file gives it; a gradient's input and item are looked
    // up in the texture's list of inputs and in the scene.
    hostsim::TextureLayer *addLayer(hostsim::Texture *t, const TextureLayerDef &def);
    [[noreturn]] void fail(int line, const std::string &what) const;
    void warn(int line, const std::string &what);
    void warnKeysOutsideRange(const SettingsPanel &panel, const SettingDef &set);
    void warnSceneSlips(const std::vector<LWItemID> &objects,
                        const std::vector<std::vector<std::string>> &surfaceNames);
    bool cameraSeesAny(const std::vector<LWItemID> &objects);

    SceneDef scene_;
    std::unique_ptr<hostsim::Host> host_;
    std::unique_ptr<hostsim::ShaderDriver> driver_;
    std::vector<std::unique_ptr<ShaderUse>> shaders_;
    std::vector<hostsim::RenderSurface> surfaces_;
    std::unique_ptr<hostsim::Renderer> renderer_;  // kept from frame to frame
    std::unique_ptr<hostsim::Renderer> bypassed_;  // the same surfaces without their shaders
    std::map<std::string, LWImageID> images_;      // the scene's images by name
    // Texture layers to size automatically once the whole scene stands.
    struct AutoSized {
        LWVParmID param;
        hostsim::TextureLayer *layer;
        int line;
    };
    std::vector<AutoSized> autoSized_;
    // Pictures held inside the scene's mesh files (a .glb's), by their label in the image
    // list: what a saved object writes beside itself for them.
    std::map<std::string, EmbeddedImage> heldImages_;
    // The file a picture of no file of its own was saved in beside a saved object.
    std::map<std::string, std::string> keptPictures_;
    // The name a saved object at `object` gives the image's file: its own file's, else one
    // written beside the object; empty, with why, where it cannot be kept.
    std::string keptPicture(LWImageID image, const std::string &object, std::string *why);
    // Objects read from LightWave object files, by object index (null for other meshes).
    std::vector<std::shared_ptr<const hostsim::lwo::ObjectFile>> objectFiles_;
    // Each surface's shader instances: those loaded from its object file's blocks, then
    // any the scene made.
    struct SurfaceShaders {
        std::size_t object = 0;
        std::size_t surface = 0;  // into surfaces_
        std::string name;
        std::vector<hostsim::lwo::BlockInstance> fromFile;
        std::vector<hostsim::ShaderInstance *> added;
        bool sceneChannels = false;  // the scene's "surfaces" entry set the channels
    };
    std::vector<SurfaceShaders> surfaceShaders_;
    std::vector<std::string> warnings_;
    std::vector<std::string> meshFiles_;  // each mesh file and its side files, as read
    LWItemID camera_ = nullptr;
    double importSeconds_ = 0, buildSeconds_ = 0;
};

}  // namespace preview
