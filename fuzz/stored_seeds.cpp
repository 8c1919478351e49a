// Writes the seed inputs of the stored-instance targets (fuzz/corpus/), saved by the
// module itself: a new instance, and one with every kind of content (values, envelopes,
// a texture with an image layer and a gradient with keyed channels), in each form.
// Also the envelope target's seeds: an envelope with a key of every shape, in each form.
// Usage: velmora-fuzz-seeds DIR  (writes DIR/stored_binary/, DIR/stored_text/, DIR/envelope/)
#include <sys/stat.h>
#include <cstdio>
#include <string>

#include "io/host_forms.h"
#include "stored_instance.h"

using hostsim::IoForm;
using velmora_fuzz::StoredInstanceHost;

namespace {

void write(const std::string &path, const std::string &data)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(data.data(), 1, data.size(), f) != data.size())
        StoredInstanceHost::fail("cannot write " + path);
    std::fclose(f);
}

// Gives the instance's parameters (the last nineteen the host made) content of every
// kind the stored form carries.
void fill(StoredInstanceHost &h, const std::string &imageFile)
{
    hostsim::Host &host = h.host();
    auto params = host.params().all();
    params.erase(params.begin(), params.end() - 19);
    for (std::size_t i = 0; i < params.size(); ++i) {
        double v[3] = {0.05 * (i + 1), 0.5, 0.25};
        hostsim::services::parameters()->setVal(params[i], v);
    }
    host.params().setKeys(params[0], 0, {{0.0, 0.25}, {1.5, 0.75}});
    for (int c = 0; c < 3; ++c) host.params().setKeys(params[2], c, {{0.0, 0.1 * c}, {2.0, 1.0}});
    hostsim::Texture *tex = host.params().attachTexture(params[3]);
    hostsim::Image image;
    image.name = "Wood";
    image.filename = imageFile;
    host.textures().addLayer(tex, TLT_IMAGE)->image = host.scene().addImage(image);
    hostsim::TextureLayer *gradient = host.textures().addLayer(tex, TLT_GRAD);
    gradient->kind = hostsim::LayerKind::Ramp;
    for (int k = 0; k < 2; ++k)
        host.animation()
            .createEnvelope(gradient->envGroup, "Key" + std::to_string(k))
            ->setKey(0.5 * k, 0.2 + k, hostsim::SHAPE_STEP);
}

// An envelope target's input: the form (its first byte), the stored envelope's length
// and the envelope, then edits (none).
std::string envelopeSeed(IoForm form)
{
    hostsim::Envelope env;
    for (int shape = hostsim::SHAPE_TCB; shape <= hostsim::SHAPE_BEZ2; ++shape)
        env.setKey(0.5 * shape, 0.25 * shape - 0.5, shape, 0.1 * shape, -0.2, 0.3);
    hostsim::SaveState state(form);
    if (LWError e = hostsim::saveEnvelopeForm(env, state.table())) StoredInstanceHost::fail(e);
    const std::string &stored = state.data();
    std::string seed = {form == IoForm::Text ? '\1' : '\0', static_cast<char>(stored.size() & 0xff),
                        static_cast<char>(stored.size() >> 8)};
    return seed + stored;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    std::string dir = argv[1];
    StoredInstanceHost h;
    hostsim::ShaderInstance &fresh = h.create();
    hostsim::ShaderInstance &full = h.create();
    fill(h, "wood.png");
    for (IoForm form : {IoForm::Binary, IoForm::Text}) {
        std::string sub = dir + (form == IoForm::Binary ? "/stored_binary" : "/stored_text");
        mkdir(sub.c_str(), 0777);
        write(sub + "/new-instance", h.save(fresh, form));
        write(sub + "/every-setting", h.save(full, form));
    }
    mkdir((dir + "/envelope").c_str(), 0777);
    write(dir + "/envelope/every-shape-binary", envelopeSeed(IoForm::Binary));
    write(dir + "/envelope/every-shape-text", envelopeSeed(IoForm::Text));
    h.destroy(fresh);
    h.destroy(full);
    return 0;
}
