// LightWave scene files: any bytes as a scene's text, read by the host's scene reader,
// turned into the preview's scene with objects answered from a small set in memory (one
// cube, under any name ending in cube.lwo), and every item placed by the host at a few
// times with its parents, pivots and envelopes. Refusals are SceneErrors; anything else
// escaping, a crash, a leak or a sanitizer report is a fault.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bounded_file.h"
#include "host.h"
#include "lightwave_scene.h"
#include "model/animation.h"
#include "model/scene.h"

namespace {

// Envelopes for a curve's keys in the host's animation, as the preview makes them.
const hostsim::Envelope *envelope(hostsim::Animation &anim, const hostsim::lws::Animated &a)
{
    if (!a.curve) return nullptr;
    hostsim::Envelope *env = anim.createEnvelope(nullptr, "channel");
    env->setKeys(a.curve->keys);
    env->pre = a.curve->pre;
    env->post = a.curve->post;
    return env;
}

void motion(hostsim::Animation &anim, const hostsim::lws::Item &item, hostsim::Transform &t)
{
    hostsim::Keyed3 *parts[3] = {&t.position, &t.rotation, &t.scale};
    for (std::size_t c = 0; c < item.motion.size(); ++c) {
        parts[c / 3]->value[c % 3] = item.motion[c].value;
        parts[c / 3]->channel[c % 3] = envelope(anim, item.motion[c]);
    }
    for (int i = 0; i < 3; ++i) {
        t.pivot[i] = item.pivot[static_cast<std::size_t>(i)];
        t.pivotRotation[i] = item.pivotRotation[static_cast<std::size_t>(i)];
    }
}

LWItemID idOf(hostsim::lws::ItemType type, int index)
{
    if (index < 0) return nullptr;
    std::uint32_t tag = type == hostsim::lws::ItemType::Object  ? hostsim::kObjectTag
                        : type == hostsim::lws::ItemType::Light ? hostsim::kLightTag
                                                                : hostsim::kCameraTag;
    return hostsim::itemId(tag, index);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    namespace lws = hostsim::lws;
    std::string text(reinterpret_cast<const char *>(data), size);
    lws::SceneFile file;
    try {
        file = lws::readSceneFile(text, "fuzz.lws");
    } catch (const lws::SceneFileError &) {
        return 0;
    }
    auto inMemory = [](const std::string &written, std::vector<std::string> *tried) {
        if (tried) tried->push_back("<memory>/" + written);
        bool cube = written.size() >= 8 && written.compare(written.size() - 8, 8, "cube.lwo") == 0;
        return cube ? std::string("<memory>/cube.lwo") : std::string();
    };
    try {
        preview::lightWaveSceneDef(file, "fuzz.lws", inMemory);
    } catch (const preview::SceneError &) {
    }
    // Every item placed by the host: parents (loops cut by the reader), pivots, motion.
    hostsim::Host host;
    hostsim::Scene &scene = host.scene();
    hostsim::Animation &anim = host.animation();
    std::vector<LWItemID> ids;
    for (const lws::ObjectItem &o : file.objects) {
        LWItemID id = scene.addObject(o.name, o.path);
        motion(anim, o, scene.object(id)->transform);
        scene.object(id)->dissolveEnvelope = envelope(anim, o.dissolve);
    }
    for (const lws::LightItem &l : file.lights) {
        hostsim::Light light;
        motion(anim, l, light.transform);
        light.intensityEnvelope = envelope(anim, l.intensity);
        light.coneEnvelope = envelope(anim, l.cone);
        scene.addLight(light);
    }
    for (const lws::CameraItem &c : file.cameras) {
        hostsim::Camera camera;
        motion(anim, c, camera.transform);
        camera.zoomEnvelope = envelope(anim, c.zoom);
        scene.addCamera(camera);
        lws::frameSize(file, c);
        lws::samples(file, c);
    }
    auto link = [&](const lws::Item &item, hostsim::Transform &t) {
        t.parent = idOf(item.parentType, item.parent);
    };
    for (std::size_t i = 0; i < file.objects.size(); ++i)
        link(file.objects[i], scene.objects()[i]->transform);
    for (std::size_t i = 0; i < file.lights.size(); ++i)
        link(file.lights[i], scene.lights()[i]->transform);
    for (std::size_t i = 0; i < file.cameras.size(); ++i)
        link(file.cameras[i], scene.cameras()[i]->transform);
    scene.changed();
    for (double frame : {double(file.firstFrame), double(file.lastFrame), -1e9, 1e300}) {
        double t = frame / file.fps;
        scene.prepareTime(t);
        for (const auto &c : scene.cameras()) c->fovAt(t);
        for (const auto &l : scene.lights()) l->intensityAt(t), l->coneAngleAt(t);
        for (const auto &o : scene.objects()) o->dissolveAt(t);
        scene.releaseTime();
    }
    return 0;
}
