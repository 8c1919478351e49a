#include "isolated_reader.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include "model/image_projection.h"
#include "whole_file.h"

// A sanitizer's hook, there only in sanitizer builds.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace preview {

namespace {

// A child's CPU time for one file: far beyond any real mesh, short enough for a hang.
const rlim_t kChildSeconds = 120;
// Its memory beyond what it starts with, where it can be bounded (sanitizers reserve
// address space of their own): a base, and so much for each byte of the file.
const std::uint64_t kChildBaseBytes = std::uint64_t(256) << 20;
const std::uint64_t kChildBytesPerFileByte = 64;
// What a child may send: the budget's geometry at its widest.
const std::size_t kMaxReply = std::size_t(1) << 30;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const bool kBoundMemory = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
const bool kBoundMemory = false;
#else
const bool kBoundMemory = true;
#endif
#else
const bool kBoundMemory = true;
#endif

void put32(std::string &out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

void putText(std::string &out, const std::string &text)
{
    put32(out, static_cast<std::uint32_t>(text.size()));
    out += text;
}

void putFloat(std::string &out, float f)
{
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    put32(out, u);
}

// The longest path of a file read that a child may name.
const std::uint32_t kMaxPathBytes = 4096;

// The most components a vertex map's value has here (UVs have two, weights one).
const std::uint32_t kMaxMapDim = 4;

struct Decoder {
    const std::string &in;
    const std::string &file;
    std::size_t at = 0;

    [[noreturn]] void bad() const
    {
        throw SceneError(file, 0, "the mesh reader sent back a malformed mesh");
    }
    std::uint32_t u32()
    {
        if (in.size() - at < 4) bad();
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(in[at + i]);
        at += 4;
        return v;
    }
    float f32()
    {
        std::uint32_t u = u32();
        float f;
        std::memcpy(&f, &u, 4);
        if (!std::isfinite(f)) bad();
        return f;
    }
    std::string text(std::size_t n)
    {
        if (in.size() - at < n) bad();
        std::string s = in.substr(at, n);
        at += n;
        return s;
    }
    // A name or message: a length, then its bytes.
    std::string string()
    {
        std::uint32_t n = u32();
        if (n > SceneLimits::kStringBytes) bad();
        return text(n);
    }
    // A count of records of at least `bytes` each: no more than the rest could hold.
    std::uint32_t count(std::size_t bytes)
    {
        std::uint32_t n = u32();
        if (bytes > 0 && n > (in.size() - at) / bytes) bad();
        return n;
    }
};

// The test hook: the child says its process id on the FIFO named, then waits for its end.
void pauseIfAsked()
{
    const char *fifo = std::getenv(kPauseInReaderVariable);
    if (!fifo || !*fifo) return;
    int fd = ::open(fifo, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    std::string line = std::to_string(::getpid()) + "\n";
    ssize_t ignored = ::write(fd, line.data(), line.size());
    (void)ignored;
    ::close(fd);
    for (;;) ::pause();
}

// The address space the calling process holds now (what fork gave the child), from
// /proc; 0 where it cannot tell.
std::uint64_t addressSpaceNow()
{
    std::FILE *f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    unsigned long long pages = 0;
    int got = std::fscanf(f, "%llu", &pages);
    std::fclose(f);
    long page = ::sysconf(_SC_PAGESIZE);
    return got == 1 && page > 0 ? pages * static_cast<std::uint64_t>(page) : 0;
}

bool writeAll(int fd, const std::string &bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

// A material's channels in the order they are sent, each with the range a scene's
// surface entry allows it.
struct ChannelRange {
    double hostsim::RenderChannels::*member;
    double lo, hi;
};
const ChannelRange kChannels[] = {
    {&hostsim::RenderChannels::diffuse, 0, 1e6},
    {&hostsim::RenderChannels::specular, 0, 1e6},
    {&hostsim::RenderChannels::glossiness, 0, 1},
    {&hostsim::RenderChannels::luminosity, 0, 1e6},
    {&hostsim::RenderChannels::reflection, 0, 1e6},
    {&hostsim::RenderChannels::transparency, 0, 1},
    {&hostsim::RenderChannels::eta, 0.01, 100},
    {&hostsim::RenderChannels::translucency, 0, 1e6},
    {&hostsim::RenderChannels::colorHL, 0, 1},
    {&hostsim::RenderChannels::colorFL, 0, 1},
    {&hostsim::RenderChannels::bump, -1e6, 1e6},
};

std::string encodeLayers(const MeshFile &mesh)
{
    const std::vector<hostsim::Mesh> &layers = mesh.layers;
    std::map<std::string, std::uint32_t> names;
    std::vector<const std::string *> order;
    for (const auto &l : layers)
        for (const auto &p : l.polygons)
            if (names.emplace(p.surface, static_cast<std::uint32_t>(order.size())).second)
                order.push_back(&p.surface);
    std::string out;
    put32(out, static_cast<std::uint32_t>(order.size()));
    for (const std::string *n : order) {
        put32(out, static_cast<std::uint32_t>(n->size()));
        out += *n;
    }
    put32(out, static_cast<std::uint32_t>(layers.size()));
    for (const auto &l : layers) {
        put32(out, static_cast<std::uint32_t>(l.points.size()));
        for (const auto &p : l.points)
            for (float f : p.base) putFloat(out, f);
        put32(out, static_cast<std::uint32_t>(l.polygons.size()));
        for (const auto &p : l.polygons) {
            put32(out, names.at(p.surface));
            put32(out, static_cast<std::uint32_t>(p.vertices.size()));
            for (int v : p.vertices) put32(out, static_cast<std::uint32_t>(v));
            put32(out, p.normals.empty() ? 0u : 1u);
            for (float f : p.normals) putFloat(out, f);
        }
        put32(out, static_cast<std::uint32_t>(l.vmaps.size()));
        for (const auto &vm : l.vmaps) {
            put32(out, static_cast<std::uint32_t>(vm.name.size()));
            out += vm.name;
            put32(out, static_cast<std::uint32_t>(vm.type));
            put32(out, static_cast<std::uint32_t>(vm.dim));
            // A point's values are all set or none: one flag, then `dim` values.
            for (std::size_t i = 0; i < l.points.size(); ++i) {
                std::size_t at = i * static_cast<std::size_t>(vm.dim);
                bool has = at < vm.values.size() && vm.values[at];
                put32(out, has ? 1u : 0u);
                if (has)
                    for (int d = 0; d < vm.dim; ++d)
                        putFloat(out, vm.values[at + d].value_or(0.0f));
            }
            put32(out, static_cast<std::uint32_t>(vm.perPolygon.size()));
            for (const auto &e : vm.perPolygon) {
                put32(out, static_cast<std::uint32_t>(e.first.first));
                put32(out, static_cast<std::uint32_t>(e.first.second));
                for (int d = 0; d < vm.dim; ++d)
                    putFloat(out, d < static_cast<int>(e.second.size()) ? e.second[d] : 0.0f);
            }
        }
    }
    // Materials last, each by the index of the surface its polygons took.
    std::string materials;
    std::uint32_t sent = 0;
    for (const FileMaterial &m : mesh.materials) {
        auto at = names.find(m.surface);
        if (at == names.end()) continue;  // no polygon took it
        ++sent;
        put32(materials, at->second);
        put32(materials, static_cast<std::uint32_t>(m.material.size()));
        materials += m.material;
        for (double c : m.channels.color) putFloat(materials, static_cast<float>(c));
        for (const ChannelRange &c : kChannels)
            putFloat(materials, static_cast<float>(m.channels.*c.member));
        put32(materials, m.channels.smoothing ? 1u : 0u);
        put32(materials, m.channels.doubleSided ? 1u : 0u);
        putText(materials, m.left);
        put32(materials, static_cast<std::uint32_t>(m.maps.size()));
        for (const FileMap &map : m.maps) {
            for (const std::string *t : {&map.channel, &map.key, &map.image, &map.uvMap})
                putText(materials, *t);
            put32(materials, static_cast<std::uint32_t>(map.component + 1));
            for (double f : map.factor) putFloat(materials, static_cast<float>(f));
            put32(materials,
                  (map.embedded ? 1u : 0u) | (map.invert ? 2u : 0u) | (map.roughness ? 4u : 0u));
            for (int w : map.wrap) put32(materials, static_cast<std::uint32_t>(w));
            putFloat(materials, static_cast<float>(map.amplitude));
        }
    }
    put32(out, sent);
    out += materials;
    put32(out, static_cast<std::uint32_t>(mesh.warnings.size()));
    for (const std::string &w : mesh.warnings) putText(out, w);
    put32(out, static_cast<std::uint32_t>(mesh.images.size()));
    for (const EmbeddedImage &i : mesh.images) {
        putText(out, i.label);
        putText(out, i.type);
        putText(out, i.bytes);
    }
    put32(out, static_cast<std::uint32_t>(mesh.files.size()));
    for (const std::string &f : mesh.files) {
        put32(out, static_cast<std::uint32_t>(f.size()));
        out += f;
    }
    return out;
}

namespace {

// One polygon: its surface's name, its corners within the layer's points, its own
// normals if it has them.
void decodePolygon(Decoder &d, const std::vector<std::string> &names, std::uint32_t points,
                   const std::string &file, GeometryBudget &budget, hostsim::Polygon &p)
{
    std::uint32_t name = d.u32();
    if (name >= names.size()) d.bad();
    p.surface = names[name];
    std::uint32_t n = d.count(4);
    if (n < 3) d.bad();
    budget.take(file, 0, 0, 0, n - 2);
    p.vertices.resize(n);
    for (int &v : p.vertices) {
        std::uint32_t i = d.u32();
        if (i >= points) d.bad();
        v = static_cast<int>(i);
    }
    std::uint32_t hasNormals = d.u32();
    if (hasNormals > 1) d.bad();
    if (hasNormals) {
        p.normals.resize(3 * std::size_t(n));
        for (float &f : p.normals) f = d.f32();
    }
}

// One vertex map: its name, type and dimension, a value or none for each point, and
// the values of polygon corners.
void decodeMap(Decoder &d, std::uint32_t points, std::uint32_t polygons, hostsim::VertexMap &vm)
{
    std::uint32_t len = d.u32();
    if (len > SceneLimits::kStringBytes) d.bad();
    vm.name = d.text(len);
    vm.type = d.u32();
    std::uint32_t dim = d.u32();
    if (dim < 1 || dim > kMaxMapDim) d.bad();
    vm.dim = static_cast<int>(dim);
    if (points > (d.in.size() - d.at) / 4) d.bad();
    vm.values.assign(std::size_t(points) * dim, std::nullopt);
    for (std::uint32_t i = 0; i < points; ++i) {
        std::uint32_t has = d.u32();
        if (has > 1) d.bad();
        for (std::uint32_t k = 0; has && k < dim; ++k)
            vm.values[std::size_t(i) * dim + k] = d.f32();
    }
    std::uint32_t corners = d.count(8 + 4 * std::size_t(dim));
    for (std::uint32_t c = 0; c < corners; ++c) {
        std::uint32_t pol = d.u32(), pnt = d.u32();
        if (pol >= polygons || pnt >= points) d.bad();
        std::vector<float> value(dim);
        for (float &f : value) f = d.f32();
        if (!vm.perPolygon.emplace(std::make_pair(int(pol), int(pnt)), std::move(value)).second)
            d.bad();
    }
}

// One layer: its points, its polygons, its vertex maps, counted against the budget.
void decodeLayer(Decoder &d, const std::vector<std::string> &names, const std::string &file,
                 GeometryBudget &budget, hostsim::Mesh &l)
{
    std::uint32_t points = d.count(12);
    budget.take(file, 0, points, 0, 0);
    l.points.resize(points);
    for (auto &p : l.points)
        for (float &f : p.base) f = d.f32();
    std::uint32_t polygons = d.count(8);
    budget.take(file, 0, 0, polygons, 0);
    l.polygons.resize(polygons);
    for (auto &p : l.polygons) decodePolygon(d, names, points, file, budget, p);
    l.vmaps.resize(d.count(12));
    for (auto &vm : l.vmaps) decodeMap(d, points, polygons, vm);
}

// One map of a material: its channel, key, image and UV map, component, factor, flags,
// wraps and amplitude.
void decodeMaterialMap(Decoder &d, FileMap &map)
{
    auto value = [&](double lo, double hi) {
        double v = d.f32();
        if (!(v >= lo && v <= hi)) d.bad();
        return v;
    };
    for (std::string *t : {&map.channel, &map.key, &map.image, &map.uvMap}) *t = d.string();
    if (!mapChannel(map.channel)) d.bad();
    std::uint32_t component = d.u32();
    if (component > 3) d.bad();
    map.component = static_cast<int>(component) - 1;
    for (double &f : map.factor) f = value(0, 1e6);
    std::uint32_t flags = d.u32();
    if (flags > 7) d.bad();
    map.embedded = flags & 1;
    map.invert = flags & 2;
    map.roughness = flags & 4;
    for (int &w : map.wrap) {
        std::uint32_t v = d.u32();
        if (!hostsim::wrapSupported(static_cast<int>(v))) d.bad();
        w = static_cast<int>(v);
    }
    map.amplitude = value(-1e6, 1e6);
}

// The materials, at most one for each surface name: their channels, what they left out
// and their maps.
void decodeMaterials(Decoder &d, const std::vector<std::string> &names, MeshFile &mesh)
{
    std::uint32_t materials = d.count(4 * (1 + 1 + 3 + std::size(kChannels) + 4));
    if (materials > names.size()) d.bad();
    std::vector<bool> taken(names.size(), false);
    for (std::uint32_t k = 0; k < materials; ++k) {
        FileMaterial &m = mesh.materials.emplace_back();
        std::uint32_t name = d.u32();
        if (name >= names.size() || taken[name]) d.bad();
        taken[name] = true;
        m.surface = names[name];
        std::uint32_t len = d.u32();
        if (len > SceneLimits::kStringBytes) d.bad();
        m.material = d.text(len);
        auto value = [&](double lo, double hi) {
            double v = d.f32();
            if (!(v >= lo && v <= hi)) d.bad();
            return v;
        };
        for (double &c : m.channels.color) c = value(0, 1e6);
        for (const ChannelRange &c : kChannels) m.channels.*c.member = value(c.lo, c.hi);
        std::uint32_t smooth = d.u32(), sides = d.u32();
        if (smooth > 1 || sides > 1) d.bad();
        m.channels.smoothing = smooth == 1;
        m.channels.doubleSided = sides == 1;
        m.left = d.string();
        m.maps.resize(d.count(4 * 11));
        if (m.maps.size() > FileMaterial::kMostMaps) d.bad();
        for (FileMap &map : m.maps) decodeMaterialMap(d, map);
    }
}

// The embedded images, which an embedded map must name, and the files the mesh read.
void decodeImagesAndFiles(Decoder &d, MeshFile &mesh)
{
    mesh.images.resize(d.count(12));
    std::uint64_t held = 0;
    for (EmbeddedImage &i : mesh.images) {
        i.label = d.string();
        i.type = d.string();
        std::uint32_t n = d.u32();
        held += n;
        if (held > 2 * MeshLimits::kFileBytes) d.bad();  // they came from the mesh's files
        i.bytes = d.text(n);
    }
    for (const FileMaterial &m : mesh.materials)
        for (const FileMap &map : m.maps)
            if (map.embedded &&
                std::none_of(mesh.images.begin(), mesh.images.end(),
                             [&](const EmbeddedImage &i) { return i.label == map.image; }))
                d.bad();
    mesh.files.resize(d.count(4));
    for (std::string &f : mesh.files) {
        std::uint32_t len = d.u32();
        if (len == 0 || len > kMaxPathBytes) d.bad();
        f = d.text(len);
    }
}

}  // namespace

MeshFile decodeLayers(const std::string &bytes, const std::string &file, GeometryBudget &budget)
{
    Decoder d{bytes, file};
    MeshFile mesh;
    std::vector<std::string> names(d.count(4));
    for (auto &n : names) {
        std::uint32_t len = d.u32();
        if (len > SceneLimits::kStringBytes) d.bad();
        n = d.text(len);
    }
    mesh.layers.resize(d.count(8));
    for (auto &l : mesh.layers) decodeLayer(d, names, file, budget, l);
    decodeMaterials(d, names, mesh);
    mesh.warnings.resize(d.count(4));
    for (std::string &w : mesh.warnings) w = d.string();
    decodeImagesAndFiles(d, mesh);
    if (d.at != bytes.size()) d.bad();
    return mesh;
}

std::uint64_t childMemoryBudget(std::uint64_t fileBytes)
{
    return kChildBaseBytes + kChildBytesPerFileByte * fileBytes;
}

bool childMemoryBounded() { return kBoundMemory; }

MeshFile readIsolated(const std::string &file, std::uint64_t fileBytes, GeometryBudget &budget,
                      const std::function<MeshFile()> &read)
{
    int fds[2];
    if (::pipe(fds) != 0)
        throw SceneError(file, 0,
                         std::string("cannot start the mesh reader: ") + std::strerror(errno));
    std::fflush(nullptr);
    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) {
        int err = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        throw SceneError(file, 0,
                         std::string("cannot start the mesh reader: ") + std::strerror(err));
    }
    if (pid == 0) {
        ::close(fds[0]);
        // The child goes with the program, however the program ends; a parent gone
        // before this was asked leaves it another's child already.
#if defined(__linux__)
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
        if (::getppid() != parent) _exit(1);
        pauseIfAsked();
        rlimit cpu{kChildSeconds, kChildSeconds};
        ::setrlimit(RLIMIT_CPU, &cpu);
        if (kBoundMemory) {
            const std::uint64_t now = addressSpaceNow();
            const rlim_t bytes = static_cast<rlim_t>(now + childMemoryBudget(fileBytes));
            rlimit mem{bytes, bytes};
            if (now > 0) ::setrlimit(RLIMIT_AS, &mem);  // without /proc, the CPU limit alone
        }
        // A fault here is the file's, not the program's: no crash report of a fuzzer or
        // a sanitizer's follow-up is made for it, and what the library prints on its way
        // down is not ours to show.
        if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(nullptr);
        int quiet = ::open("/dev/null", O_WRONLY);
        if (quiet >= 0) ::dup2(quiet, 2);
        std::string reply;
        try {
            reply = "M" + encodeLayers(read());
        } catch (const SceneError &e) {
            reply = "E" + e.what_text();
        } catch (const std::bad_alloc &) {
            reply = "Ethe mesh needs more memory than the reader may take";
        } catch (const std::exception &e) {
            reply = std::string("Ethe mesh reader failed: ") + e.what();
        } catch (...) {
            reply = "Ethe mesh reader failed";
        }
        _exit(writeAll(fds[1], reply) ? 0 : 1);
    }
    ::close(fds[1]);
    velmora_tools::endOnSignal(pid);
    std::string reply;
    char buf[65536];
    bool tooLong = false;
    for (;;) {
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (reply.size() + static_cast<std::size_t>(n) > kMaxReply) {
            tooLong = true;
            ::kill(pid, SIGKILL);
            break;
        }
        reply.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    velmora_tools::endOnSignal(0);
    if (tooLong) throw SceneError(file, 0, "the mesh reader sent back more than any mesh holds");
    if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        throw SceneError(file, 0,
                         sig == SIGXCPU || sig == SIGKILL
                             ? "cannot read the mesh file: the reader did not finish"
                             : std::string("cannot read the mesh file: the reader failed on it (") +
                                   strsignal(sig) + ")");
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || reply.empty())
        throw SceneError(file, 0, "cannot read the mesh file: the reader failed on it");
    if (reply[0] == 'E') throw SceneError(file, 0, reply.substr(1));
    if (reply[0] != 'M') throw SceneError(file, 0, "the mesh reader sent back a malformed mesh");
    reply.erase(0,
                1);  // the layers alone, in place: a reply may be as large as the budget's geometry
    return decodeLayers(reply, file, budget);
}

}  // namespace preview
