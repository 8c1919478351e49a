// The host's part in a shader's life: the one place that calls a shader module's
// handler tables. It owns the loaded module, the handler record of its shading-server
// activation, the instances per surface and their panels, and walks each instance
// through the host's order:
//
//   activate -> create -> [panel]* -> (init -> newTime -> evaluate* -> cleanup)* -> destroy
//
// A call out of that order is refused with a sentence saying why, and nothing reaches
// the module. Every call that reached it is in the call log.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "driver/module.h"
#include "lwsdk.h"

namespace hostsim {

// One shader instance as the host holds it.
class ShaderInstance {
public:
    enum class State {
        Created,   // made; its panel may be opened, copied to or from, a frame begun
        Ready,     // init done: newTime next
        Timed,     // newTime done: evaluate from any render thread, then cleanup
        Destroyed  // gone: every call is refused
    };

    const std::string &name() const { return name_; }
    LWSurfaceID surface() const { return surface_; }
    State state() const { return state_.load(std::memory_order_acquire); }
    // The module's own handle, for the services that the host hands it to.
    LWInstance handle() const { return instance_; }
    // The panel the last panel activation handed over; null for none.
    LWXPanelID panel() const { return panel_; }

private:
    friend class ShaderDriver;
    std::string name_;
    LWSurfaceID surface_ = nullptr;
    LWInstance instance_ = nullptr;
    LWXPanelID panel_ = nullptr;
    std::atomic<State> state_{State::Created};
    std::atomic<bool> evaluated_{false};  // in the current frame, for the call log
};

const char *stateName(ShaderInstance::State state);

class ShaderDriver {
public:
    // The module file's shading and interface servers of the given name. Null, with a
    // sentence in *error, for a file that is not a module or lacks the shading server.
    static std::unique_ptr<ShaderDriver> load(const std::string &path, const std::string &server,
                                              std::string *error);
    // The same over a module already in memory (the host's own test shaders).
    static std::unique_ptr<ShaderDriver> fromModule(std::unique_ptr<Module> module,
                                                    const std::string &server, std::string *error);
    // Destroys every live instance, then unloads the module.
    ~ShaderDriver();
    ShaderDriver(const ShaderDriver &) = delete;
    ShaderDriver &operator=(const ShaderDriver &) = delete;

    const Module &module() const { return *module_; }
    bool hasPanelServer() const { return panelServer_ != nullptr; }

    // Activates the shading server into the handler record (create does so once when
    // nothing has); the result is the activation's own code. Refused (AFUNC_BADAPP)
    // once instances are made or after unload. Without the item table the record
    // offers the server none, as an older host does.
    int activate(int version = LWSHADER_VERSION, bool withItemTable = true);
    // The handler record as the last activation left it.
    const ShaderHandlerRecord &record() const { return *record_; }
    // A bare activation of the interface server with the record and version given.
    int activatePanel(LWInterface &face, int version = LWINTERFACE_VERSION);

    // Asks the shading server for an instance on the surface (null for none); `name`
    // names it in the call log and in errors. Null, with *error, when it is refused.
    ShaderInstance *create(LWSurfaceID surface, const std::string &name, std::string *error);
    // Activates the interface server for the instance: the panel it handed over, null
    // (with *error) when there is none.
    LWXPanelID openPanel(ShaderInstance &inst, std::string *error);
    // The module's copy of one instance's settings into another; both made, no frame.
    bool copy(ShaderInstance &to, const ShaderInstance &from, std::string *error);
    // The module's load of an instance from the host's load state (after create, as the
    // host reads a scene) and its save into a save state (as the host writes one); both
    // made, no frame. False, with *error, when refused or the module reports an error.
    bool load(ShaderInstance &inst, const LWLoadState *state, std::string *error);
    bool save(ShaderInstance &inst, const LWSaveState *state, std::string *error);
    const char *describe(ShaderInstance &inst);
    const LWItemID *useItems(ShaderInstance &inst);
    void changeID(ShaderInstance &inst, const LWItemID *ids);

    // One instance's frame calls, each refused out of order.
    bool init(ShaderInstance &inst, int mode, std::string *error);
    bool newTime(ShaderInstance &inst, LWFrame frame, LWTime time, std::string *error);
    void cleanup(ShaderInstance &inst);
    // A frame for every live instance: init for all (render mode), then newTime for all.
    bool beginFrame(LWFrame frame, LWTime time, std::string *error);
    // cleanup for every instance in a frame.
    void endFrame();

    // One shading sample, from any render thread: the module's evaluate, only between
    // newTime and cleanup. Allocates nothing and takes no lock unless it refuses.
    bool evaluate(ShaderInstance &inst, LWShaderAccess *sa);
    // The channels the instance may change (0 once destroyed).
    unsigned flags(ShaderInstance &inst);

    // Ends the instance (cleanup first if a frame is open); its handle is refused after.
    void destroy(ShaderInstance &inst);
    // Destroys every live instance and unloads the module; the driver then refuses all.
    void unload();

    const std::vector<std::unique_ptr<ShaderInstance>> &instances() const { return instances_; }
    ShaderInstance *find(const std::string &name) const;

    // What reached the module, in order ("load", "activate ShaderHandler", "create Skin",
    // "panel Skin", "init Skin", "newTime Skin", "evaluate", "cleanup Skin", ...).
    const std::vector<std::string> &calls() const { return calls_; }
    // Forgets the log, for a caller that makes calls without end (a fuzz target).
    void clearCalls() { calls_.clear(); }
    // Every call refused, in order, each a readable sentence.
    std::vector<std::string> refusals() const;

private:
    ShaderDriver() = default;
    bool allowed(const ShaderInstance &inst, const char *call, ShaderInstance::State needed,
                 std::string *error);
    void refuse(const std::string &text, std::string *error);
    void log(const std::string &entry) { calls_.push_back(entry); }

    std::unique_ptr<Module> module_;
    const ServerRecord *shaderServer_ = nullptr;
    const ServerRecord *panelServer_ = nullptr;
    std::unique_ptr<ShaderHandlerRecord> record_ = std::make_unique<ShaderHandlerRecord>();
    bool activated_ = false;
    std::vector<std::unique_ptr<ShaderInstance>> instances_;
    std::vector<std::string> calls_;
    mutable std::mutex refusalsMutex_;  // evaluate refuses from render threads
    std::vector<std::string> refusals_;
};

}  // namespace hostsim
