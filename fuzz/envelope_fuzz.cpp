// Envelopes as a plug-in meets them through "Animation Envelopes": any bytes as an
// envelope's stored form (the first byte picks the binary or the text form, the next
// two its length), loaded, then the rest as edits of its keys (made, moved, reshaped,
// removed) and evaluations of its curve. After each step the keys stay in time order
// with finite times and known shapes, each key's own time gives its value, and saving
// and loading the envelope again keeps every key and the curve the same.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "hostsim.h"
#include "io/block_io.h"
#include "model/animation.h"
#include "services/services.h"

namespace {

hostsim::Host *host = nullptr;
LWEnvelopeFuncs *funcs = nullptr;

[[noreturn]] void fail(const std::string &what)
{
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

template <class To, class From>
To bits(From f)
{
    static_assert(sizeof(To) == sizeof(From), "same size");
    To t;
    std::memcpy(&t, &f, sizeof t);
    return t;
}

// Plain times and values mostly, now and then any bit pattern.
double number(FuzzedDataProvider &in)
{
    switch (in.ConsumeIntegralInRange(0, 7)) {
        case 0:
            return bits<double>(in.ConsumeIntegral<std::uint64_t>());
        case 1:
            return in.ConsumeFloatingPoint<double>();
        default:
            return in.ConsumeIntegralInRange(-40, 40) / 4.0;
    }
}

// The same number, to the sign of a zero; any NaN is the same as any other (the text
// form keeps no NaN's payload).
bool same(double a, double b)
{
    return bits<std::uint64_t>(a) == bits<std::uint64_t>(b) || (std::isnan(a) && std::isnan(b));
}

bool sameKeys(const std::vector<hostsim::Key> &a, const std::vector<hostsim::Key> &b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same(a[i].time, b[i].time) || !same(a[i].value, b[i].value) ||
            a[i].shape != b[i].shape || !same(a[i].tension, b[i].tension) ||
            !same(a[i].continuity, b[i].continuity) || !same(a[i].bias, b[i].bias))
            return false;
    return true;
}

void checkKeys(const hostsim::Envelope &env, const char *after)
{
    const std::vector<hostsim::Key> &k = env.keys;
    for (std::size_t i = 0; i < k.size(); ++i) {
        if (!std::isfinite(k[i].time))
            fail(std::string("a key's time is not finite after ") + after);
        if (!hostsim::knownShape(k[i].shape))
            fail(std::string("a key has an unknown shape after ") + after);
        if (i > 0 && !(k[i - 1].time < k[i].time))
            fail(std::string("the keys are out of time order after ") + after);
        double v = env.evaluate(k[i].time);
        if (!same(v, k[i].value))
            fail(std::string("a key's time does not give its value after ") + after);
    }
}

// Keys of modest values, parameters and shapes draw a finite curve at every finite time, however
// far apart their times are.
void checkCurve(const hostsim::Envelope &env, double time)
{
    if (!std::isfinite(time)) return;
    for (const hostsim::Key &k : env.keys)
        for (double v : {k.value, k.tension, k.continuity, k.bias, k.param[0], k.param[1],
                         k.param[2], k.param[3]})
            if (!(std::fabs(v) <= 1e3)) return;
    if (!std::isfinite(env.evaluate(time)))
        fail("keys of modest values draw a curve that is not finite");
}

std::string save(const hostsim::Envelope &env, hostsim::IoForm form)
{
    hostsim::SaveState state(form);
    if (LWError e = funcs->save(const_cast<hostsim::Envelope *>(&env), state.table())) fail(e);
    if (!state.errors().empty()) fail("the envelope cannot be saved: " + state.errors().front());
    return state.data();
}

// Saved and loaded into a new envelope: the same keys, the same curve, the same file.
void roundTrip(const hostsim::Envelope &env, hostsim::IoForm form, const std::vector<double> &times)
{
    std::string saved = save(env, form);
    auto *again = static_cast<hostsim::Envelope *>(funcs->create(nullptr, "B", 0));
    hostsim::LoadState state(form, saved);
    if (LWError e = funcs->load(again, state.table()))
        fail(std::string("the saved envelope does not load: ") + e);
    if (!sameKeys(env.keys, again->keys) || again->type != env.type)
        fail("saved and loaded, the keys differ");
    for (double t : times) {
        double a = env.evaluate(t), b = again->evaluate(t);
        if (!same(a, b)) fail("saved and loaded, the curve differs");
    }
    if (save(*again, form) != saved) fail("saved again, the envelope differs");
    funcs->destroy(again);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    host = new hostsim::Host();
    funcs = hostsim::services::envelopes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 3) return 0;
    hostsim::IoForm form = data[0] & 1 ? hostsim::IoForm::Text : hostsim::IoForm::Binary;
    std::size_t stored = std::min<std::size_t>(size - 3, data[1] | (std::size_t(data[2]) << 8));
    auto *env = static_cast<hostsim::Envelope *>(funcs->create(nullptr, "A", 0));
    {
        hostsim::LoadState state(form,
                                 std::string(reinterpret_cast<const char *>(data + 3), stored));
        funcs->load(env, state.table());  // refusals are fine; what loaded is checked
    }
    checkKeys(*env, "loading");
    FuzzedDataProvider in(data + 3 + stored, size - 3 - stored);
    std::vector<double> times;
    while (in.remaining_bytes() > 0 && times.size() < 64) {
        double t = number(in);
        times.push_back(t);
        std::size_t count = env->keys.size();
        auto key =
            reinterpret_cast<LWEnvKeyframeID>(in.ConsumeIntegralInRange<std::size_t>(0, count + 1));
        switch (in.ConsumeIntegralInRange(0, 5)) {
            case 0:
                funcs->createKey(env, t, number(in));
                break;
            case 1: {
                int tag = in.ConsumeIntegralInRange(0, 6);
                if (tag == LWKEY_SHAPE) {
                    int shape = in.ConsumeIntegralInRange(-1, 6);
                    funcs->keySet(env, key, tag, &shape);
                } else {
                    funcs->keySet(env, key, tag, &t);
                }
                break;
            }
            case 2:
                funcs->destroyKey(env, key);
                break;
            case 3: {
                LWEnvKeyframeID found = funcs->findKey(env, t);
                double at = 0;
                if (found && (!funcs->keyGet(env, found, LWKEY_TIME, &at) || at != t))
                    fail("the key found at a time is not at that time");
                break;
            }
            case 4: {
                std::size_t walked = 0;
                for (LWEnvKeyframeID k = funcs->nextKey(env, nullptr); k;
                     k = funcs->nextKey(env, k))
                    ++walked;
                if (walked != count) fail("walking the keys does not meet each once");
                break;
            }
            default:
                funcs->evaluate(env, t);
                break;
        }
        checkKeys(*env, "an edit");
        checkCurve(*env, t);
    }
    roundTrip(*env, form, times);
    funcs->destroy(env);
    return 0;
}
