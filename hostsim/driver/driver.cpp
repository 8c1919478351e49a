/*
 * Drives a shader module through the calls a host makes. A found handler server is activated into
 * one shared record, and the instances' handler calls go through that record's function tables.
 * Each instance carries a state that gates those calls: settings are copied, loaded and saved
 * while it is Created, init makes it Ready, newTime makes it Timed for evaluation, and cleanup
 * returns it to Created. The log names calls that reached the module, while calls turned away at
 * the gate and errors the module returns gather in a mutex-guarded list of refusals.
 */
#include "driver/driver.h"

namespace hostsim {

// The words complete the sentence built in allowed(), as in "the instance is made, not in a
// frame".
const char *stateName(ShaderInstance::State state)
{
    switch (state) {
        case ShaderInstance::State::Created:
            return "made";
        case ShaderInstance::State::Ready:
            return "initialised";
        case ShaderInstance::State::Timed:
            return "in a frame";
        case ShaderInstance::State::Destroyed:
            return "destroyed";
    }
    return "unknown";
}

std::unique_ptr<ShaderDriver> ShaderDriver::load(const std::string &path, const std::string &server,
                                                 std::string *error)
{
    std::unique_ptr<Module> module = Module::load(path, error);
    if (!module) return nullptr;
    return fromModule(std::move(module), server, error);
}

// Takes ownership of the module. Only the handler server is required here; a missing panel server
// shows up later, when openPanel() or activatePanel() is called.
std::unique_ptr<ShaderDriver> ShaderDriver::fromModule(std::unique_ptr<Module> module,
                                                       const std::string &server,
                                                       std::string *error)
{
    std::unique_ptr<ShaderDriver> d(new ShaderDriver());
    d->module_ = std::move(module);
    d->log("load");
    d->shaderServer_ = d->module_->find(LWSHADER_HCLASS, server.c_str());
    d->panelServer_ = d->module_->find(LWSHADER_ICLASS, server.c_str());
    if (!d->shaderServer_) {
        if (error) *error = "the module has no " LWSHADER_HCLASS " server \"" + server + "\"";
        return nullptr;  // unloads the module
    }
    return d;
}

// Unloading in the destructor's body, before any member is torn down, lets unload() still reach
// the record and the instances.
ShaderDriver::~ShaderDriver() { unload(); }

// A caller's error string is optional and holds just the latest text, while the list keeps every
// one. The lock is needed because evaluate() can be refused on several render threads at once.
void ShaderDriver::refuse(const std::string &text, std::string *error)
{
    if (error) *error = text;
    std::lock_guard<std::mutex> lock(refusalsMutex_);
    refusals_.push_back(text);
}

std::vector<std::string> ShaderDriver::refusals() const
{
    std::lock_guard<std::mutex> lock(refusalsMutex_);
    return refusals_;
}

// Gate for the state-bound calls. An unloaded module is named as the reason ahead of a wrong
// state. For example, newTime on an instance "Skin" that had no init records: newTime of the
// shader on "Skin" refused: the instance is made, not initialised.
bool ShaderDriver::allowed(const ShaderInstance &inst, const char *call,
                           ShaderInstance::State needed, std::string *error)
{
    ShaderInstance::State now = inst.state();
    if (now == needed && module_) return true;
    std::string why =
        !module_ ? "the module is unloaded"
                 : std::string("the instance is ") + stateName(now) + ", not " + stateName(needed);
    refuse(std::string(call) + " of the shader on \"" + inst.name_ + "\" refused: " + why, error);
    return false;
}

// Activation replaces the record that existing instances are called through, so it is refused once
// an instance has been made. Destroyed ones count too, as they stay in the list.
int ShaderDriver::activate(int version, bool withItemTable)
{
    if (!module_ || !instances_.empty()) {
        refuse("activation refused: " +
                   std::string(!module_ ? "the module is unloaded" : "instances are made"),
               nullptr);
        return AFUNC_BADAPP;
    }
    record_ = std::make_unique<ShaderHandlerRecord>(withItemTable);
    int rc = module_->activate(*shaderServer_, version, &record_->handler);
    log("activate " LWSHADER_HCLASS);
    // After a failed activation the flag stays false, so the next create() tries again with the
    // default arguments.
    activated_ = rc == AFUNC_OK;
    return rc;
}

// Activates the interface server into the caller's own struct, tied to no instance. Failure is
// told by the return code alone and no refusal is recorded.
int ShaderDriver::activatePanel(LWInterface &face, int version)
{
    if (!module_ || !panelServer_) return AFUNC_BADAPP;
    log("activate " LWSHADER_ICLASS);
    return module_->activate(*panelServer_, version, &face);
}

// Activates the handler on first use, so a caller need not call activate() unless it wants other
// arguments.
ShaderInstance *ShaderDriver::create(LWSurfaceID surface, const std::string &name,
                                     std::string *error)
{
    if (!module_) {
        refuse("create of the shader on \"" + name + "\" refused: the module is unloaded", error);
        return nullptr;
    }
    if (!activated_) {
        int rc = instances_.empty() ? activate() : AFUNC_BADAPP;
        if (rc != AFUNC_OK) {
            refuse("the shader refused activation (" + std::to_string(rc) + ")", error);
            return nullptr;
        }
    }
    auto inst = std::make_unique<ShaderInstance>();
    inst->name_ = name;
    inst->surface_ = surface;
    LWError err = nullptr;
    inst->instance_ = record_->inst.create(record_->inst.priv, surface, &err);
    log("create " + name);
    // The null handle decides failure; the module's error text is optional and only extends the
    // message.
    if (!inst->instance_) {
        refuse("the shader could not be made for surface \"" + name + "\"" +
                   (err ? std::string(": ") + err : ""),
               error);
        return nullptr;
    }
    // The driver owns the instance. Growing the list moves just the owning pointers, and destroy()
    // marks an instance without erasing it, so the pointer handed out stays valid.
    instances_.push_back(std::move(inst));
    return instances_.back().get();
}

LWXPanelID ShaderDriver::openPanel(ShaderInstance &inst, std::string *error)
{
    if (!allowed(inst, "panel", ShaderInstance::State::Created, error)) return nullptr;
    if (!panelServer_) {
        refuse("the module has no " LWSHADER_ICLASS " server", error);
        return nullptr;
    }
    // Zeroed, so that a panel the server leaves unset reads as null below.
    LWInterface ui{};
    ui.inst = inst.instance_;
    int rc = module_->activate(*panelServer_, LWINTERFACE_VERSION, &ui);
    log("panel " + inst.name_);
    if (rc != AFUNC_OK) {
        refuse("the interface server refused activation (" + std::to_string(rc) + ")", error);
        return nullptr;
    }
    inst.panel_ = ui.panel;
    // A successful activation without a panel still counts as a refusal, and the caller gets null.
    if (!ui.panel) refuse("the shader on \"" + inst.name_ + "\" offers no options panel", error);
    return ui.panel;
}

// Neither instance may be between init and cleanup. The handler returns null for success or an
// error text, and the call is logged either way.
bool ShaderDriver::copy(ShaderInstance &to, const ShaderInstance &from, std::string *error)
{
    if (!allowed(to, "copy", ShaderInstance::State::Created, error) ||
        !allowed(from, "copy", ShaderInstance::State::Created, error))
        return false;
    LWError err = record_->inst.copy(to.instance_, from.instance_);
    log("copy " + from.name_ + " to " + to.name_);
    if (err) refuse(std::string("copy refused: ") + err, error);
    return !err;
}

bool ShaderDriver::load(ShaderInstance &inst, const LWLoadState *state, std::string *error)
{
    if (!allowed(inst, "load", ShaderInstance::State::Created, error)) return false;
    LWError err = record_->inst.load(inst.instance_, state);
    log("load " + inst.name_);
    if (err) refuse(std::string("load failed: ") + err, error);
    return !err;
}

bool ShaderDriver::save(ShaderInstance &inst, const LWSaveState *state, std::string *error)
{
    if (!allowed(inst, "save", ShaderInstance::State::Created, error)) return false;
    LWError err = record_->inst.save(inst.instance_, state);
    log("save " + inst.name_);
    if (err) refuse(std::string("save failed: ") + err, error);
    return !err;
}

// Answers in every state but Destroyed, and returns null without recording a refusal.
const char *ShaderDriver::describe(ShaderInstance &inst)
{
    if (inst.state() == ShaderInstance::State::Destroyed || !module_) return nullptr;
    return record_->inst.descln(inst.instance_);
}

const LWItemID *ShaderDriver::useItems(ShaderInstance &inst)
{
    // Reading the record before the checks relies on an instance having been made, since create()
    // activates first. The record outlives unload(), but the item table in it may be null.
    const LWItemFuncs *item = record_->handler.item;
    if (inst.state() == ShaderInstance::State::Destroyed || !module_ || !item) return nullptr;
    return item->useItems(inst.instance_);
}

void ShaderDriver::changeID(ShaderInstance &inst, const LWItemID *ids)
{
    const LWItemFuncs *item = record_->handler.item;
    if (inst.state() == ShaderInstance::State::Destroyed || !module_ || !item) return;
    item->changeID(inst.instance_, ids);
}

// On an error the state stays Created, so no cleanup is owed and init may be tried again.
bool ShaderDriver::init(ShaderInstance &inst, int mode, std::string *error)
{
    if (!allowed(inst, "init", ShaderInstance::State::Created, error)) return false;
    LWError err = record_->rend.init(inst.instance_, mode);
    log("init " + inst.name_);
    if (err) {
        refuse("init of the shader on \"" + inst.name_ + "\" failed: " + err, error);
        return false;
    }
    inst.evaluated_.store(false, std::memory_order_relaxed);
    inst.state_.store(ShaderInstance::State::Ready, std::memory_order_release);
    return true;
}

// If the handler fails on a later time, the instance is left Ready: evaluate() is refused until a
// newTime succeeds, but cleanup still goes through.
bool ShaderDriver::newTime(ShaderInstance &inst, LWFrame frame, LWTime time, std::string *error)
{
    // A frame moves to another time without a new init.
    if (inst.state() == ShaderInstance::State::Timed)
        inst.state_.store(ShaderInstance::State::Ready, std::memory_order_release);
    if (!allowed(inst, "newTime", ShaderInstance::State::Ready, error)) return false;
    LWError err = record_->rend.newTime(inst.instance_, frame, time);
    log("newTime " + inst.name_);
    if (err) {
        refuse("newTime of the shader on \"" + inst.name_ + "\" failed: " + err, error);
        return false;
    }
    inst.state_.store(ShaderInstance::State::Timed, std::memory_order_release);
    return true;
}

void ShaderDriver::cleanup(ShaderInstance &inst)
{
    ShaderInstance::State now = inst.state();
    if (now != ShaderInstance::State::Ready && now != ShaderInstance::State::Timed) {
        // Called only to record the refusal; the state tested above can't match the one asked for.
        allowed(inst, "cleanup", ShaderInstance::State::Timed, nullptr);
        return;
    }
    // Evaluations are logged here once rather than per sample. When endFrame() has already cleared
    // the flag, no second entry appears.
    if (inst.evaluated_.exchange(false, std::memory_order_relaxed)) log("evaluate");
    record_->rend.cleanup(inst.instance_);
    log("cleanup " + inst.name_);
    inst.state_.store(ShaderInstance::State::Created, std::memory_order_release);
}

// Every live instance is initialised before any is given the time. A failure stops at once and
// undoes nothing: if the second of three fails in newTime, the first is Timed and the others
// Ready, and endFrame() cleans up all three.
bool ShaderDriver::beginFrame(LWFrame frame, LWTime time, std::string *error)
{
    for (auto &inst : instances_)
        if (inst->state() != ShaderInstance::State::Destroyed && !init(*inst, LWINIT_RENDER, error))
            return false;
    for (auto &inst : instances_)
        if (inst->state() != ShaderInstance::State::Destroyed &&
            !newTime(*inst, frame, time, error))
            return false;
    return true;
}

void ShaderDriver::endFrame()
{
    // One "evaluate" entry for the frame, however many instances shaded in it.
    bool any = false;
    // The exchange stands left of the || so that it runs for each instance. The other way round,
    // the first set flag would skip the rest, and cleanup() would log them again.
    for (auto &inst : instances_)
        any = inst->evaluated_.exchange(false, std::memory_order_relaxed) || any;
    if (any) log("evaluate");
    for (auto &inst : instances_) {
        ShaderInstance::State now = inst->state();
        if (now == ShaderInstance::State::Ready || now == ShaderInstance::State::Timed)
            cleanup(*inst);
    }
}

bool ShaderDriver::evaluate(ShaderInstance &inst, LWShaderAccess *sa)
{
    // A wrong state is recorded as a refusal through allowed(). A null access in a Timed instance
    // passes that gate, so it returns false with nothing recorded.
    if (inst.state() != ShaderInstance::State::Timed || !sa)
        return allowed(inst, "evaluate", ShaderInstance::State::Timed, nullptr) && sa;
    // Read first: once set, the flag is only read, so render threads share its line.
    if (!inst.evaluated_.load(std::memory_order_relaxed))
        inst.evaluated_.store(true, std::memory_order_relaxed);
    record_->handler.evaluate(inst.instance_, sa);
    return true;
}

unsigned ShaderDriver::flags(ShaderInstance &inst)
{
    if (inst.state() == ShaderInstance::State::Destroyed || !module_) return 0;
    return record_->handler.flags(inst.instance_);
}

// An instance still in a render is cleaned up first, so the module sees cleanup before destroy.
// The record remains in the list as Destroyed, which keeps later calls from using its dead handle.
void ShaderDriver::destroy(ShaderInstance &inst)
{
    ShaderInstance::State now = inst.state();
    if (now == ShaderInstance::State::Destroyed || !module_) {
        allowed(inst, "destroy", ShaderInstance::State::Created, nullptr);
        return;
    }
    if (now != ShaderInstance::State::Created) cleanup(inst);
    record_->inst.destroy(inst.instance_);
    log("destroy " + inst.name_);
    inst.state_.store(ShaderInstance::State::Destroyed, std::memory_order_release);
    inst.panel_ = nullptr;
}

// Instances go first, because their destroy function lives in the module. A second call, such as
// the destructor's after an explicit unload, does nothing.
void ShaderDriver::unload()
{
    if (!module_) return;
    for (auto &inst : instances_)
        if (inst->state() != ShaderInstance::State::Destroyed) destroy(*inst);
    // The module's static tear-down still talks to the host.
    module_.reset();
    log("unload");
}

// Skipping destroyed instances lets a name be used again; among live ones sharing a name, the
// earliest made is returned.
ShaderInstance *ShaderDriver::find(const std::string &name) const
{
    for (const auto &inst : instances_)
        if (inst->name_ == name && inst->state() != ShaderInstance::State::Destroyed)
            return inst.get();
    return nullptr;
}

}  // namespace hostsim
