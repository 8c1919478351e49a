// velmora-panel's --set edits: any bytes as lines, each one KEY=VALUE edit applied to a
// new instance's panel as the tool applies it. An edit the panel refuses says why and
// changes nothing of the instance's settings; an edit taken leaves the panel service
// nothing to report (which the tool would fail on).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "hostsim.h"
#include "io/block_io.h"
#include "lone_instance.h"
#include "panel/xpanel.h"
#include "panel_edit.h"
#include "server_name.h"

namespace {

velmora_tools::LoneInstance *lone = nullptr;
hostsim::ShaderInstance *pristine = nullptr;

[[noreturn]] void fail(const std::string &what)
{
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

std::string saved(hostsim::ShaderInstance &inst)
{
    hostsim::SaveState state(hostsim::IoForm::Binary);
    std::string error;
    if (!lone->driver().save(inst, state.table(), &error))
        fail("the instance cannot be saved: " + error);
    return state.data();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    std::string error;
    const char *env = std::getenv("VELMORA_MODULE");
    lone = velmora_tools::LoneInstance::open(env && *env ? env : VELMORA_MODULE_PATH,
                                             velmora_tools::kServerName, &error)
               .release();
    if (!lone) fail("cannot open the panel: " + error);
    pristine = lone->driver().create(lone->instance().surface(), "P", &error);
    if (!pristine) fail("create failed: " + error);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::string error;
    hostsim::ShaderInstance &inst = lone->instance();
    if (!lone->driver().copy(inst, *pristine, &error)) fail(error);
    std::string text(reinterpret_cast<const char *>(data), size);
    std::string before;  // the settings before the edit; empty: to be saved
    for (std::size_t from = 0, edits = 0; from <= text.size() && edits < 16; ++edits) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        std::string edit = text.substr(from, end - from);
        from = end + 1;
        if (before.empty()) before = saved(inst);
        error.clear();
        hostsim::XPanelService &service = lone->host().xpanel();
        if (!velmora_tools::applyPanelEdit(lone->settings(), edit, &error)) {
            if (error.empty()) fail("an edit was refused without a reason: " + edit);
            if (saved(inst) != before) fail("a refused edit changed the settings: " + edit);
            service.clearErrors();  // the refusal's own report
        } else {
            if (!service.errors().empty())
                fail("an edit taken left the panel service reporting: " + service.errors().front());
            before.clear();
        }
    }
    lone->driver().clearCalls();
    lone->host().clearRequests();
    return 0;
}
