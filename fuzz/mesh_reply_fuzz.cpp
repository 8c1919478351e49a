// The parent's half of the mesh reader, in this process: any bytes as the reply of the
// importer's child, decoded within the geometry budget, and what decodes built into the
// host's scene and cast at. Whatever decodes must encode and decode to the same layers.
// Refusals are SceneErrors; anything else escaping, a crash, a leak or a sanitizer
// report is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "hostsim.h"
#include "isolated_reader.h"

namespace {

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// The layers in the host's scene: one object, a surface for each name its polygons
// give, a sampler placing them, rays down each axis through the origin and through
// the first point of each layer.
void castAt(const std::vector<hostsim::Mesh> &layers)
{
    hostsim::Host host;
    hostsim::Scene &scene = host.scene();
    LWItemID object = scene.addObject("Reply", "Reply.lwo");
    std::set<std::string> names;
    std::vector<double> targets = {0, 0, 0};
    for (const hostsim::Mesh &l : layers) {
        for (const auto &p : l.polygons) names.insert(p.surface);
        if (!l.points.empty())
            for (float f : l.points.front().base) targets.push_back(f);
        scene.addLayer(object, l);
    }
    std::vector<hostsim::RenderSurface> surfaces;
    for (const std::string &n : names) {
        surfaces.emplace_back();
        surfaces.back().id = scene.addSurface("Reply.lwo", n);
    }
    hostsim::RenderOptions options;
    options.fallbackCaster = true;
    hostsim::ShadingSampler sampler(scene, surfaces, options);
    for (std::size_t t = 0; t + 3 <= targets.size(); t += 3)
        for (int axis = 0; axis < 3; ++axis) {
            double origin[3] = {targets[t], targets[t + 1], targets[t + 2]}, dir[3] = {0, 0, 0};
            origin[axis] += 1e3;
            dir[axis] = -1;
            LWShaderAccess sa;
            sampler.shade(origin, dir, &sa);
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::string reply(reinterpret_cast<const char *>(data), size);
    preview::MeshFile layers;
    try {
        preview::GeometryBudget budget;
        layers = preview::decodeLayers(reply, "<reply>", budget);
    } catch (const preview::SceneError &) {
        return 0;
    }
    std::string encoded = preview::encodeLayers(layers);
    try {
        preview::GeometryBudget budget;
        if (preview::encodeLayers(preview::decodeLayers(encoded, "<reply>", budget)) != encoded)
            fail("decoded and encoded again, the layers differ");
    } catch (const preview::SceneError &e) {
        fail(("the encoded layers do not decode: " + e.what_text()).c_str());
    }
    castAt(layers.layers);
    return 0;
}
