// Arbitrary bytes loaded as a stored instance in one of the host's forms (the build
// picks it). Whatever loads must render a sample, save again, and that save must load
// to the same settings: saving the second instance gives the same file.
#include <cstddef>
#include <cstdint>

#include "stored_instance.h"

using velmora_fuzz::StoredInstanceHost;

namespace {
StoredInstanceHost *shared = nullptr;
hostsim::ShaderInstance *first = nullptr;
hostsim::ShaderInstance *second = nullptr;
}  // namespace

// Loads the module before the first input, so that its coverage counts from the start.
// The two instances live for the whole run and are made new again for every input:
// instances made and destroyed per input would leave the driver's records growing, and
// the fuzzer would take that for a leak on every input.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    shared = new StoredInstanceHost();
    first = &shared->create("A");
    second = &shared->create("B");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    StoredInstanceHost &host = *shared;
    const hostsim::IoForm form =
        VELMORA_FUZZ_TEXT ? hostsim::IoForm::Text : hostsim::IoForm::Binary;

    host.renew(*first);
    host.load(*first, form, std::string(reinterpret_cast<const char *>(data), size));
    std::string errors;
    std::string saved = host.save(*first, form, &errors);
    if (!errors.empty())
        StoredInstanceHost::fail("the loaded instance cannot be saved:\n" + errors);

    host.sample(*first);

    host.renew(*second);
    host.load(*second, form, saved);
    std::string again = host.save(*second, form);
    if (again != saved)
        StoredInstanceHost::fail("saved again, the instance differs:\n--- first\n" + saved +
                                 "\n--- second\n" + again);
    return 0;
}
