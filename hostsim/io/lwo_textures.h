// An object file's texture blocks (IMAP, PROC, GRAD) as the host's texture layers: one
// texture per channel of a surface, its layers in the blocks' order.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "io/lwo_file.h"
#include "model/textures.h"
#include "render/render.h"

namespace hostsim::lwo {

// The surface channel a block's CHAN names, or -1 for one that takes no texture.
int textureChannel(Id channel);

// Whether the host draws a texture block (IMAP, PROC, GRAD) and, if not, why; a
// procedural drawn by this host's own approximation says so in `note`. Judged from the
// file alone: an image that cannot be read is found out only when it is loaded.
struct BlockDrawing {
    bool drawn = false;
    std::string why;   // what keeps it from the picture
    std::string note;  // drawn, but not as the host draws it
};
BlockDrawing blockDrawing(const Block &block, const ObjectFile &object);

// The image of a clip, or null (with the reason in *why) where it cannot be had.
using ClipImages = std::function<LWImageID(const Clip &clip, std::string *why)>;

// The surface's drawn texture blocks as layers of new textures on the channels they
// name (color, scalar channels, and a vector texture for the bump), set into
// `channels`; the scene gives the items, UV and weight maps the blocks name. A block
// that is not drawn is left out, and each one left out is said in `warnings`.
void buildSurfaceTextures(const Surface &surface, const ObjectFile &object, Textures &textures,
                          Scene &scene, const ClipImages &images, RenderChannels &channels,
                          std::vector<std::string> *warnings);

// The file a layer's image is kept in, as a clip of the object names it; empty (with the
// reason in *why) where it cannot be kept.
using ClipStills = std::function<std::string(LWImageID image, std::string *why)>;

// The other way: a texture's layers on a channel as the surface's blocks there, in place
// of the blocks it had on that channel (none for a null texture), after its other
// blocks: image layers as image maps (the picture a still clip of the object),
// procedurals and constants (the "Value" procedural) as PROC blocks, gradients as GRAD
// blocks. A pattern no block holds (checker, ramp, rings), or a picture that cannot be
// kept, is said in `warnings` and not saved.
void saveChannelTextures(const Texture *texture, int channel, const Scene &scene,
                         const ClipStills &stills, ObjectFile &object, Surface &surface,
                         std::vector<std::string> *warnings);
// The same for every channel that has a texture.
void saveSurfaceTextures(const RenderChannels &channels, const Scene &scene,
                         const ClipStills &stills, ObjectFile &object, Surface &surface,
                         std::vector<std::string> *warnings);

// A procedural's parameters from its FUNC data: in the row's order, a count as a
// 4-byte integer, every other as a 4-byte float; those the data lacks keep their
// defaults.
void proceduralParams(const ProceduralRow &row, const std::string &data,
                      double params[kProceduralParams]);

}  // namespace hostsim::lwo
