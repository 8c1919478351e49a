// "LW Image List 3": the scene's images, their sizes and pixels.
#include "services/services.h"

#include "io/host_forms.h"
#include "model/owned.h"
#include "model/scene.h"

namespace hostsim::services {

namespace {

Scene &scene() { return served().scene; }

LWImageID first()
{
    Scene &s = scene();
    return s.images().empty() ? nullptr : s.images().front().get();
}
LWImageID next(LWImageID img) { return nextOwned(scene().images(), img); }
// The list's image of that file, else the file read in under its own name.
LWImageID load(const char *file) { return file ? scene().loadImageFile(file, nullptr) : nullptr; }
const char *name(LWImageID img)
{
    Image *i = scene().image(img);
    return i ? i->name.c_str() : nullptr;
}
const char *filename(LWImageID img, LWFrame)
{
    Image *i = scene().image(img);
    return i ? i->filename.c_str() : nullptr;
}
// An image of the list by its file, as a scene stores it; called while a scene is read
// or written.
LWImageID sceneLoad(const LWLoadState *state) { return loadImageForm(served().scene, state); }
void sceneSave(const LWSaveState *state, LWImageID img)
{
    if (Image *i = scene().image(img)) saveImageForm(*i, state);
}
// The model keeps every image as RGB pixels, gray files too: each is a colour image.
int isColor(LWImageID img) { return scene().image(img) ? 1 : 0; }
void imageSize(LWImageID img, int *w, int *h)
{
    Image *i = scene().image(img);
    if (w) *w = i ? i->width : 0;
    if (h) *h = i ? i->height : 0;
}
// The host gives a pixel as three floats in linear light, as its textures take it: an
// sRGB image's values decoded, a float image's as stored.
void RGB(LWImageID img, int x, int y, float rgb[3])
{
    Image *i = scene().image(img);
    const ImagePixels *px = i ? i->pixels.get() : nullptr;
    if (!px || !px->whole() || x < 0 || y < 0 || x >= px->width || y >= px->height) {
        rgb[0] = rgb[1] = rgb[2] = 0.0f;
        return;
    }
    for (int c = 0; c < 3; ++c)
        rgb[c] = static_cast<float>(px->channel(static_cast<std::size_t>(y) * px->width + x, c));
}

}  // namespace

LWImageList *imageList()
{
    static LWImageList table = [] {
        LWImageList t{};
        t.first = first;
        t.next = next;
        t.load = load;
        t.name = name;
        t.filename = filename;
        t.isColor = isColor;
        t.size = imageSize;
        t.RGB = RGB;
        t.sceneLoad = sceneLoad;
        t.sceneSave = sceneSave;
        return t;
    }();
    return &table;
}

}  // namespace hostsim::services
