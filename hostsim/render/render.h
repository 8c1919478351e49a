// The host's renderer: camera rays through jittered samples, shading records filled
// from real hits, the surface's shaders evaluated on them from many threads, and a
// shading model that honours every channel a shader may change.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "lwsdk.h"
#include "render/raycast.h"

namespace hostsim {

class Scene;
class ShaderDriver;
class ShaderInstance;
struct Texture;

// The channels of a surface that texture layers may change, in the order the host's
// object files list them (COLR, DIFF, LUMI, SPEC, GLOS, REFL, TRAN, RIND, TRNL, BUMP).
enum SurfaceChannel : int {
    kChannelColor,
    kChannelDiffuse,
    kChannelLuminosity,
    kChannelSpecular,
    kChannelGlossiness,
    kChannelReflection,
    kChannelTransparency,
    kChannelEta,
    kChannelTranslucency,
    kChannelBump,
    kSurfaceChannels
};

// The host's own channels of a surface, before any shader.
struct RenderChannels {
    double color[3] = {0.8, 0.8, 0.8};
    double diffuse = 1.0;
    double specular = 0.0;
    double glossiness = 0.4;  // roughness = 0.25 * 2^(-10 glossiness)
    double luminosity = 0.0;
    double reflection = 0.0;
    double transparency = 0.0;
    double eta = 1.0;
    double translucency = 0.0;
    double colorHL = 0.0;
    double colorFL = 0.0;
    double bump = 1.0;  // strength of the bump texture
    // Texture layers over each channel's value, null for none: a color texture over
    // `color`, scalar ones over the others, and a vector texture (the slope of its
    // layers' height) that bumps the normal.
    Texture *textures[kSurfaceChannels] = {};
    bool smoothing = false;  // interpolate vertex normals across the surface
    // Degrees: smoothing crosses only edges whose faces' normals meet within it (180,
    // every edge, unless set).
    double smoothingAngle = 180.0;
    // Seen from both sides; false: only from the side its normal faces, by every ray
    // (a LightWave surface without "Double Sided").
    bool doubleSided = true;
    // The vertex-colour map (RGB or RGBA, by name; empty for none) whose colours multiply
    // the color, its texture layers included, at `vertexColorIntensity`: a corner's
    // colour by its alpha (1 for RGB), a corner without a value not at all.
    std::string vertexColors;
    double vertexColorIntensity = 1.0;
};

// A shader instance attached to a surface, driven through the host's driver.
struct ShaderBinding {
    ShaderDriver *driver = nullptr;
    ShaderInstance *instance = nullptr;
};

// A shading-record channel as the shaders leave it, kept per pixel as a surface buffer.
enum class RecordChannel {
    None,
    Luminous,
    Diffuse,
    Specular,
    Mirror,
    Transparency,
    Translucency,
    BumpHeight
};

struct RenderSurface {
    LWSurfaceID id = nullptr;  // a surface of the scene (object file name and name)
    RenderChannels channels;
    std::vector<ShaderBinding> shaders;
    // The record channel this surface gives the image's buffer, read after its shaders
    // ran on a camera ray's hit; None gives 0.
    RecordChannel buffer = RecordChannel::None;
};

struct RenderOptions {
    int width = 64;
    int height = 48;
    int samples = 1;           // jittered camera samples per pixel
    double pixelAspect = 1.0;  // a pixel's width over its height
    int threads = 0;           // 0: every core
    double time = 0.0;
    int frame = 0;
    LWItemID camera = nullptr;  // the scene's first camera when null
    double background[3] = {0, 0, 0};
    int maxDepth = 4;             // reflection and refraction bounces
    bool progress = false;        // progress bar on standard error for longer renders
    bool timeShaders = false;     // measure the time spent inside shaders' evaluate
    bool fallbackCaster = false;  // the exact brute-force caster even where Embree is built in
    unsigned seed = 1;
    // With one thread: the frame's rays and triangles noted here (a benchmark's floor).
    RayLog *rayLog = nullptr;
};

struct RenderStats {
    double seconds = 0.0;
    double setupSeconds = 0.0;   // placing the geometry and building the kernel's structure
    double shaderSeconds = 0.0;  // summed over threads
    long long evaluations = 0;
    long long invalidRays = 0;  // rays handed to the host that it answered as misses
    // Polygons whose edges cross (or that are too large to cut as drawn), placed as a
    // fan from their first corner.
    long long fannedPolygons = 0;
    long long cameraRays = 0;
    long long shadowRays = 0;  // toward lights, the host's own and those a shader asked for
    long long shaderRays = 0;  // cast, traced or shaded through a record's ray functions
    // Camera rays met a surface, yet no light reached any point shaded and the scene has
    // no ambient light: the picture shows only what glows of itself.
    bool metNoLight = false;
    int threads = 0;
    bool placed = false;       // the geometry was placed again for this frame
    bool casterBuilt = false;  // and the kernel's structure built again
    std::string kernel;
};

// Linear RGB, row by row from the top.
struct RenderImage {
    int width = 0;
    int height = 0;
    std::vector<float> rgb;
    std::vector<float> alpha;  // the share of a pixel's camera samples that met a surface
    // The surfaces' buffer channels, the mean over a pixel's camera samples (a miss
    // gives 0, so it is weighted by alpha as rgb is); empty when no surface has one.
    std::vector<float> buffer;
    // The colour a camera sample that met nothing gives: its share, 1 - alpha, is in rgb.
    float background[3] = {0, 0, 0};
    const float *at(int x, int y) const
    {
        return &rgb[3 * (static_cast<std::size_t>(y) * width + x)];
    }
};

class Renderer {
public:
    Renderer(Scene &scene, std::vector<RenderSurface> surfaces, RenderOptions options);
    ~Renderer();
    Renderer(const Renderer &) = delete;
    Renderer &operator=(const Renderer &) = delete;

    // Renders one frame; every shader's evaluate runs on the render threads.
    RenderImage render(RenderStats *stats = nullptr);
    // The same with new options (another frame, size or thread count). The kernel's
    // structure is built again only when the geometry moved.
    RenderImage render(const RenderOptions &options, RenderStats *stats);

    // The channel bits that the shaders of a surface declare (their flags, or-ed).
    unsigned shaderFlags(std::size_t surface) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The nearest hit of a ray, in world units.
struct SurfaceHit {
    LWItemID object = nullptr;
    int layer = -1;
    int polygon = -1;  // index in the layer's mesh
    double distance = -1.0;
    double wPos[3] = {0, 0, 0};
};

// Shading samples one ray at a time, outside a frame: the renderer's geometry, caster,
// record fill and ray and light functions, for tests and benchmarks that hand records
// to a shader's evaluate themselves.
class ShadingSampler {
public:
    // Places the scene's geometry at options.time; options.fallbackCaster gives exact
    // double-precision hits.
    ShadingSampler(Scene &scene, std::vector<RenderSurface> surfaces, RenderOptions options);
    ~ShadingSampler();
    ShadingSampler(const ShadingSampler &) = delete;
    ShadingSampler &operator=(const ShadingSampler &) = delete;

    // Places the geometry again, after the scene's items or meshes changed.
    void update();
    // The spot size of a sample per unit of ray length (the pixel's angular size).
    void setSpotPerDistance(double spot);

    // The nearest hit along a direction of any length. False when nothing is hit.
    bool cast(const double origin[3], const double direction[3], SurfaceHit *hit) const;
    // Casts and fills every field of a shading record for the hit as the host does
    // before a shader's evaluate; false (record untouched) on a miss. The record's ray
    // and light functions (those of a shader that asks for the ray functions, whatever
    // the surface's shaders say) then work on the calling thread while the sampler lives,
    // for the sampler that shaded on it last; called after it is gone they answer as
    // misses. The sampler is not to be destroyed while a call of them is in progress:
    // they take no reference to it, which would be a write every thread makes.
    bool shade(const double origin[3], const double direction[3], LWShaderAccess *sa);
    // What a light gives at a world position, as a record's illuminate answers it:
    // false where it does not reach; direction is the light's travel direction.
    bool illuminate(LWItemID light, const double position[3], double direction[3],
                    double color[3]) const;
    const char *kernel() const;

private:
    std::shared_ptr<Renderer::Impl> impl_;
};

}  // namespace hostsim
