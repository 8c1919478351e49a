// Writing and reading the host's files by hand in tests: a small writer over the host's
// save state and a reader over its load state, the block identifiers of the shader's
// stored forms, and a reader of an instance's items.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "io/block_io.h"
#include "services/services.h"

namespace velmora_test {

// LWID_ of a four-character literal.
constexpr LWID id4(const char (&s)[5])
{
    return LWID_(static_cast<unsigned char>(s[0]), static_cast<unsigned char>(s[1]),
                 static_cast<unsigned char>(s[2]), static_cast<unsigned char>(s[3]));
}

// The shader's blocks, each as a one-entry list.
struct Blocks {
    LWBlockIdent PDLB[2] = {{id4("PDLB"), "PluginDataLib"}, {0, nullptr}};
    LWBlockIdent PDPR[2] = {{id4("PDPR"), "PluginDataParam"}, {0, nullptr}};
    LWBlockIdent PTEX[2] = {{id4("PTEX"), "Texture"}, {0, nullptr}};
    LWBlockIdent VPRM[2] = {{id4("VPRM"), "Vparam"}, {0, nullptr}};
    LWBlockIdent VENV[2] = {{id4("VENV"), "VparamEnv"}, {0, nullptr}};
    LWBlockIdent IREF[2] = {{id4("IREF"), "ImageRef"}, {0, nullptr}};
    LWBlockIdent IVAL[2] = {{id4("IVAL"), "ImageRefValue"}, {0, nullptr}};
    LWBlockIdent IDAT[2] = {{id4("IDAT"), "ImageRefData"}, {0, nullptr}};
    LWBlockIdent IENV[2] = {{id4("IENV"), "ImageEnvelope"}, {0, nullptr}};
    LWBlockIdent IENVData[2] = {{id4("IENV"), "ImageEnvelopeData"}, {0, nullptr}};
};
inline const Blocks &blocks()
{
    static const Blocks b;
    return b;
}

constexpr std::uint32_t kPINT = id4("PINT");
constexpr std::uint32_t kPUNT = id4("PUNT");
constexpr std::uint32_t kPVPR = id4("PVPR");

struct FileWriter {
    hostsim::SaveState state;
    explicit FileWriter(hostsim::IoForm form) : state(form) {}
    const LWSaveState *t() const { return state.table(); }
    void begin(const LWBlockIdent *b) { t()->beginBlk(t()->writeData, b, 0); }
    void end() { t()->endBlk(t()->writeData); }
    void i4(int v) { t()->writeI4(t()->writeData, &v, 1); }
    void u4(std::uint32_t v) { t()->writeU4(t()->writeData, &v, 1); }
    void str(const std::string &s) { t()->writeStr(t()->writeData, s.c_str()); }
    // One PDPR item with an integer payload.
    void intItem(const std::string &key, std::uint32_t kind, int value)
    {
        begin(blocks().PDPR);
        str(key);
        u4(kind);
        i4(value);
        end();
    }
    // One PDPR item of a parameter: its block with the version given and the host's own
    // data of the parameter, and no envelope or texture records.
    void paramItem(const std::string &key, int version, LWVParmID param)
    {
        begin(blocks().PDPR);
        str(key);
        u4(id4("PVPR"));
        begin(blocks().VPRM);
        i4(version);
        hostsim::services::parameters()->save(param, t());
        end();
        end();
    }
    const std::string &data() const { return state.data(); }
};

struct FileReader {
    hostsim::LoadState state;
    FileReader(hostsim::IoForm form, const std::string &data) : state(form, data) {}
    const LWLoadState *t() const { return state.table(); }
    LWID find(const LWBlockIdent *list) { return t()->findBlk(t()->readData, list); }
    bool enter(const LWBlockIdent *one) { return find(one) == one->id; }
    void end() { t()->endBlk(t()->readData); }
    int i4(int preset = -12345)
    {
        int v = preset;
        t()->readI4(t()->readData, &v, 1);
        return v;
    }
    std::uint32_t u4()
    {
        std::uint32_t v = 0;
        t()->readU4(t()->readData, &v, 1);
        return v;
    }
    std::string str()
    {
        char buf[600] = "";
        t()->readStr(t()->readData, buf, sizeof buf);
        return buf;
    }
    // Counts the blocks of one kind that follow in the current block (and passes them).
    int count(const LWBlockIdent *one)
    {
        int n = 0;
        while (enter(one)) {
            ++n;
            end();
        }
        return n;
    }
};

// The items of a stored instance, in file order: key, kind and, for an integer item,
// its value.
struct StoredItem {
    std::string key;
    std::uint32_t kind;
    int value;
};
inline std::vector<StoredItem> storedItems(hostsim::IoForm form, const std::string &data)
{
    std::vector<StoredItem> items;
    FileReader r(form, data);
    if (r.i4() != 256 || !r.enter(blocks().PDLB)) return items;
    r.i4();
    while (r.enter(blocks().PDPR)) {
        StoredItem item;
        item.key = r.str();
        item.kind = r.u4();
        item.value = item.kind == kPINT ? r.i4() : 0;
        items.push_back(item);
        r.end();
    }
    return items;
}

}  // namespace velmora_test
