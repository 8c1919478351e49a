// The shaded samples of the layer benchmarks: one instance per setting on the layer
// scene, each beside its floor (the host calls that one evaluate of it made, recorded
// by the host and made again directly with nothing of the layer's own work). Shared by
// the timed benchmark and the instruction count.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "layer_scene.h"
#include "service_trace.h"

namespace velmora_bench {

using velmora_test::LayerScene;
using Shader = LayerScene::Shader;

enum SettingIndex {
    kDefault,
    kAllChannels,
    kMaskBump,
    kMaskBumpTextured,
    kBumpTextured,
    kLaterObject,
    kSettings
};
inline const char *const kSettingNames[kSettings] = {
    "Default", "AllChannels", "MaskBump", "MaskBumpTextured", "BumpTextured", "LaterObject"};

struct LayerBench {
    LayerScene scene;
    Shader *instance[kSettings] = {};
    LWShaderAccess record[kSettings] = {};
    hostsim::ServiceTrace floor[kSettings];

    LayerBench()
    {
        if (!scene.start()) die("cannot start", scene.error);
        for (Shader *&inst : instance) inst = scene.create();
        // Settings as the artist makes them in the panel.
        static const char *const kChannels[] = {
            "use_color", "use_Kd",  "use_Ks",  "use_gloss",  "use_Kl",     "use_Kr",
            "use_Kt",    "use_eta", "use_Ktl", "use_c_spec", "use_c_tran", "use_bump"};
        for (const char *key : kChannels) {
            setting(instance[kAllChannels], key);
            setting(instance[kLaterObject], key);
        }
        setting(instance[kMaskBump], "mbump_f");
        // Mask bump over a mask the host textures with a procedural pattern, as an
        // artist would use it: the host's texture work then weighs in.
        setting(instance[kMaskBumpTextured], "mbump_f");
        rings(instance[kMaskBumpTextured], "mask");
        // The layer's own bump read from a texture.
        setting(instance[kBumpTextured], "use_bump");
        rings(instance[kBumpTextured], "bump");

        // Three more objects on "Skin" after the first: the later object's record is
        // from the last of them, so the layer walks the scene's objects to find it.
        LWItemID last = nullptr;
        for (int k = 1; k <= 3; ++k) {
            last = scene.host.scene().addObject("Ball" + std::to_string(k), "Ball.lwo");
            hostsim::Mesh mesh;
            const float y = 10.0f * static_cast<float>(k);
            mesh.points = {{{-1, y - 1, 0}}, {{1, y - 1, 0}}, {{1, y + 1, 0}}, {{-1, y + 1, 0}}};
            mesh.polygons = {{{0, 1, 2, 3}, "Skin"}};
            scene.host.scene().addLayer(last, mesh);
        }
        scene.shading->update();

        for (Shader *inst : instance) scene.newTime(inst, 0, 0.0);
        for (int s = 0; s < kSettings; ++s) {
            const double y = s == kLaterObject ? 30.3 : 0.3;
            if (!scene.shadeQuad(0.2, y, &record[s])) die("no record for", kSettingNames[s]);
        }
        if (record[kLaterObject].objID != last)
            die("the later record is not of the last object", "");
        // Each floor: the host calls that one evaluate of the setting makes.
        for (int s = 0; s < kSettings; ++s) {
            std::string error;
            floor[s] =
                hostsim::ServiceTrace::record(*scene.driver, *instance[s], record[s], &error);
            if (floor[s].steps().empty()) die("no host calls recorded", error);
        }
    }

    void evaluate(int s, LWShaderAccess *sa)
    {
        std::memcpy(sa, &record[s], sizeof *sa);
        scene.evaluate(instance[s], sa);
    }
    void replay(int s, LWShaderAccess *sa)
    {
        std::memcpy(sa, &record[s], sizeof *sa);
        floor[s].replay();
    }

private:
    void setting(Shader *inst, const char *key)
    {
        if (!scene.setInteger(inst, key, 1)) die(key, scene.error);
    }
    void rings(Shader *inst, const char *key)
    {
        hostsim::Texture *tex = scene.host.params().attachTexture(scene.parameter(inst, key));
        if (!tex) die("no texture for", key);
        hostsim::TextureLayer *layer = scene.host.textures().addLayer(tex, TLT_PROC);
        layer->kind = hostsim::LayerKind::Rings;
        layer->size[0] = 0.3;
    }
    [[noreturn]] static void die(const std::string &what, const std::string &why)
    {
        std::fprintf(stderr, "layer bench: %s %s\n", what.c_str(), why.c_str());
        std::exit(1);
    }
};

}  // namespace velmora_bench
