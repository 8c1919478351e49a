// The render loop: camera rays through jittered samples per pixel, in tiles shared out
// to the render threads, each traced and shaded in full.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#if defined(__SSE__) || defined(_M_X64)
#include <pmmintrin.h>
#include <xmmintrin.h>
#endif

#include "model/checked_int.h"
#include "model/scene.h"
#include "render/renderer_impl.h"
#include "render/worker_pool.h"

namespace hostsim {

namespace {

using Clock = std::chrono::steady_clock;

// Flush-to-zero and denormals-are-zero: the host's render threads run so.
void setFloatMode()
{
#if defined(__SSE__) || defined(_M_X64)
    // These modes belong to the thread that sets them, so each worker calls this at the start of
    // its own work.
    _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
    _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON);
#endif
}

// Per-pixel random numbers, so an image does not depend on which thread drew it.
struct Rng {
    // The state must not be zero, since the shifts in next() would then yield zero for good; the
    // added constant keeps seed 0 away from that.
    std::uint64_t s;
    explicit Rng(std::uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
    double next()
    {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        // The top 53 bits scaled by 2^-53 fill a double's mantissa exactly, so the result lies in
        // [0, 1) and a jittered sample stays inside its cell.
        return static_cast<double>((s * 0x2545F4914F6CDD1Dull) >> 11) * (1.0 / 9007199254740992.0);
    }
};

// The camera's rays for a frame: its position and axes, the field of view's extent.
struct FrameCamera {
    double position[3] = {0, 0, 0}, right[3] = {1, 0, 0}, up[3] = {0, 1, 0}, forward[3] = {0, 0, 1};
    double tanHalf = 0, aspect = 1;
    int width = 1, height = 1;

    // The unit direction through image point (x, y) in pixels.
    void ray(double x, double y, double d[3]) const
    {
        // Maps 0..width to -1..1, then widens by the aspect so that pixels are square: at width
        // 64, x = 48 gives 0.5 * tanHalf * aspect.
        double px = (x / width * 2 - 1) * tanHalf * aspect;
        // The sign is flipped against x because image rows run downwards while `up` points
        // upwards.
        double py = (1 - y / height * 2) * tanHalf;
        for (int i = 0; i < 3; ++i) d[i] = forward[i] + px * right[i] + py * up[i];
        normalize(d);
    }
};

// The options' camera, else the scene's first one; a default view without any.
FrameCamera frameCamera(Scene &scene, const RenderOptions &opt, LWItemID &cameraId)
{
    FrameCamera fc;
    cameraId = opt.camera;
    Camera *cam = scene.camera(cameraId);
    if (!cam) {
        cameraId = itemId(kCameraTag, 0);
        cam = scene.camera(cameraId);
    }
    double fov = 0.8;
    if (cam) {
        scene.itemParam(cameraId, LWIP_W_POSITION, opt.time, fc.position);
        scene.itemAxis(cameraId, 0, opt.time, fc.right);
        scene.itemAxis(cameraId, 1, opt.time, fc.up);
        scene.itemAxis(cameraId, 2, opt.time, fc.forward);
        fov = cam->fovAt(opt.time);
    }
    fc.width = std::max(1, opt.width);
    fc.height = std::max(1, opt.height);
    fc.tanHalf = std::tan(fov / 2);
    fc.aspect =
        static_cast<double>(fc.width) * (opt.pixelAspect > 0 ? opt.pixelAspect : 1.0) / fc.height;
    return fc;
}

// The calling thread draws a progress bar on standard error until every tile is done,
// once the render has taken more than a moment.
void showProgress(const std::atomic<int> &doneTiles, int tileCount, Clock::time_point start)
{
    bool shown = false;
    while (doneTiles.load() < tileCount) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        if (elapsed < 0.5) continue;
        int done = doneTiles.load();
        int width = 40, filled = width * done / tileCount;
        // The rest estimated from the pace so far, once there is a pace to go by.
        int left = done > 0 ? clampToInt(elapsed * (tileCount - done) / done + 0.5) : -1;
        char rest[32] = "";
        if (left >= 0) std::snprintf(rest, sizeof rest, ", %d:%02d left", left / 60, left % 60);
        int secs = clampToInt(elapsed);
        std::fprintf(stderr, "\rrendering [%.*s%*s] %3d%%  %d:%02d elapsed%s   ", filled,
                     "########################################", width - filled, "",
                     100 * done / tileCount, secs / 60, secs % 60, rest);
        std::fflush(stderr);
        shown = true;
    }
    if (shown) {
        int secs = clampToInt(std::chrono::duration<double>(Clock::now() - start).count());
        std::fprintf(
            stderr,
            "\rrendering [########################################] 100%%  %d:%02d elapsed%20s\n",
            secs / 60, secs % 60, "");
    }
}

// Runs the work on `threads` threads of the pool and the calling thread, which draws the
// progress bar instead when asked (work 0 then has a thread of its own).
template <class Work>
void runThreads(WorkerPool &pool, int threads, bool progress, Work &work,
                const std::atomic<int> &doneTiles, int tileCount, Clock::time_point start)
{
    const std::function<void(int)> job = work;
    pool.run(threads, job, [&] {
        if (progress) {
            // Without a thread for it, work 0 runs here and the bar goes unshown: the
            // pool's threads are at the job already and must be waited for.
            std::thread first;
            try {
                first = std::thread(work, 0);
            } catch (const std::system_error &) {
                work(0);
                return;
            }
            try {
                showProgress(doneTiles, tileCount, start);
            } catch (...) {
                first.join();
                throw;
            }
            first.join();
        } else {
            work(0);
        }
    });
}

// A frame's picture before any pixel is shaded: black, nothing met, the background kept
// for the writers, and a buffer channel where a surface sends one.
RenderImage blankImage(int W, int H, const RenderOptions &opt,
                       const std::vector<RenderSurface> &surfaces)
{
    RenderImage image;
    image.width = W;
    image.height = H;
    image.rgb.assign(static_cast<std::size_t>(W) * H * 3, 0.0f);
    image.alpha.assign(static_cast<std::size_t>(W) * H, 0.0f);
    for (int i = 0; i < 3; ++i) image.background[i] = static_cast<float>(opt.background[i]);
    bool buffered = false;
    for (const RenderSurface &s : surfaces) buffered = buffered || s.buffer != RecordChannel::None;
    if (buffered) image.buffer.assign(static_cast<std::size_t>(W) * H, 0.0f);
    return image;
}

// What the frame did, summed over the threads' own counts.
RenderStats frameStats(const Renderer::Impl &im,
                       const std::vector<std::unique_ptr<ThreadState>> &states,
                       const RenderImage &image, int spp)
{
    RenderStats stats;
    long long lit = 0;
    for (const auto &s : states) {
        stats.shaderSeconds += s->shaderSeconds;
        stats.evaluations += s->evaluations;
        stats.invalidRays += s->invalidRays;
        stats.shadowRays += s->shadowRays;
        stats.shaderRays += s->shaderRays;
        lit += s->litPoints;
    }
    stats.cameraRays = static_cast<long long>(image.width) * image.height * spp;
    bool ambient = false;
    for (double a : im.scene.ambient) ambient = ambient || a * im.scene.ambientIntensity > 0;
    bool hit = false;
    for (float a : image.alpha) hit = hit || a > 0;
    stats.metNoLight = hit && lit == 0 && !ambient && !im.scene.radiosity;
    stats.threads = im.opt.threads;
    stats.placed = im.placedNow;
    stats.fannedPolygons = im.fannedPolygons;
    stats.casterBuilt = im.builtNow;
    stats.kernel = im.caster->kernel();
    return stats;
}

}  // namespace

Renderer::Renderer(Scene &scene, std::vector<RenderSurface> surfaces, RenderOptions options)
    : impl_(std::make_unique<Impl>(scene, std::move(surfaces), options))
{
}

// Defaulted here because destroying the unique_ptr needs the complete Impl, which render.h only
// declares.
Renderer::~Renderer() = default;

unsigned Renderer::shaderFlags(std::size_t surface) const
{
    // The flags start at 0 and are read at the start of a render, so a call before the first one
    // gives 0, as does an index out of range.
    return surface < impl_->flags.size() ? impl_->flags[surface] : 0;
}

RenderImage Renderer::render(const RenderOptions &options, RenderStats *stats)
{
    impl_->setOptions(options);
    return render(stats);
}

namespace {

// One pixel's camera samples, stratified and jittered, shaded and averaged into the
// picture: its colour, the share of samples that met a surface, and the buffered
// channel where a surface sends one.
struct PixelShader {
    Renderer::Impl &im;
    const FrameCamera &cam;
    const RenderOptions &opt;
    LWItemID cameraId;
    RenderImage &image;
    int spp, strata;
    bool buffered = !image.buffer.empty();

    void operator()(ThreadState &ts, int x, int y) const;
};

inline void PixelShader::operator()(ThreadState &ts, int x, int y) const
{
    ts.sx = x;
    ts.sy = y;
    Rng rng((static_cast<std::uint64_t>(y) * cam.width + x) * 977 + opt.seed);
    double sum[3] = {0, 0, 0}, buffer = 0;
    int hits = 0;
    // The pixel's camera rays go to the caster together, kStream at a time, and are
    // shaded after in their order: the same answers and the same shading as one
    // ray at a time.
    constexpr int kStream = 16;
    double dirs[kStream][3], origins[kStream][3];
    CastHit met[kStream];
    bool found[kStream];
    int index[kStream];
    for (int s0 = 0; s0 < spp; s0 += kStream) {
        const int count = std::min(kStream, spp - s0);
        int cast = 0;
        for (int k = 0; k < count; ++k) {
            const int s = s0 + k;
            double jx = ((s % strata) + rng.next()) / strata;
            double jy = ((s / strata) % strata + rng.next()) / strata;
            cam.ray(x + jx, y + jy, dirs[k]);
            index[k] = -1;
            if (!rayIsValid(cam.position, dirs[k])) {
                ++ts.invalidRays;
                continue;
            }
            std::memcpy(origins[cast], cam.position, sizeof origins[cast]);
            std::memcpy(dirs[cast], dirs[k], sizeof dirs[cast]);
            index[k] = cast++;
        }
        // Directions compacted above are read back by the sample's own index.
        im.caster->intersectScreenedMany(cast, origins, dirs, kFarDistance, met, found);
        for (int k = 0; k < count; ++k) {
            double c[3];
            const int i = index[k];
            const double *d = i >= 0 ? dirs[i] : nullptr;
            double t = -1.0;
            if (i < 0)
                std::memcpy(c, opt.background, sizeof c);
            else
                t = im.shade(ts, found[i] ? &met[i] : nullptr, cam.position, d, 0, 0.0, cameraId,
                             c);
            if (t >= 0) {
                ++hits;
                buffer += ts.buffer;
            }
            for (int j = 0; j < 3; ++j) sum[j] += c[j];
        }
    }
    std::size_t at = static_cast<std::size_t>(y) * cam.width + x;
    float *p = &image.rgb[3 * at];
    for (int i = 0; i < 3; ++i) p[i] = static_cast<float>(sum[i] / spp);
    image.alpha[at] = static_cast<float>(hits) / spp;
    if (buffered) image.buffer[at] = static_cast<float>(buffer / spp);
}

}  // namespace

RenderImage Renderer::render(RenderStats *stats)
{
    Impl &im = *impl_;
    auto start = Clock::now();
    RenderOptions &opt = im.opt;
    int threads =
        opt.threads > 0 ? opt.threads : static_cast<int>(std::thread::hardware_concurrency());
    if (threads < 1) threads = 1;
    opt.threads = threads;

    im.readFlags();
    im.beginFrame();
    im.place();
    im.caster->setLog(threads == 1 ? opt.rayLog : nullptr);
    if (threads == 1 && opt.rayLog) {
        RayLog &log = *opt.rayLog;
        log.vertices.assign(im.geometry.positions.begin(), im.geometry.positions.end());
        log.indices = im.geometry.indices;
        log.rays.clear();
    }
    double setup = std::chrono::duration<double>(Clock::now() - start).count();

    LWItemID cameraId = nullptr;
    const FrameCamera cam = frameCamera(im.scene, opt, cameraId);
    const int W = cam.width, H = cam.height;
    im.pixelAngle = 2 * cam.tanHalf / H;

    RenderImage image = blankImage(W, H, opt, im.surfaces);

    const int tile = 8;
    int tilesX = (W + tile - 1) / tile, tilesY = (H + tile - 1) / tile;
    int tileCount = tilesX * tilesY;
    std::atomic<int> nextTile{0};
    std::atomic<int> doneTiles{0};
    std::vector<std::unique_ptr<ThreadState>> states(threads);
    for (auto &s : states) s = std::make_unique<ThreadState>();
    int spp = std::max(1, opt.samples);
    int strata = clampToInt(std::ceil(std::sqrt(static_cast<double>(spp))));

    const PixelShader pixel{im, cam, opt, cameraId, image, spp, strata};
    auto work = [&](int t) {
        setFloatMode();
        ThreadState &ts = *states[t];
        for (int k; (k = nextTile.fetch_add(1)) < tileCount; doneTiles.fetch_add(1)) {
            int x0 = (k % tilesX) * tile, y0 = (k / tilesX) * tile;
            for (int y = y0; y < std::min(H, y0 + tile); ++y)
                for (int x = x0; x < std::min(W, x0 + tile); ++x) pixel(ts, x, y);
        }
    };

    runThreads(im.pool, threads, opt.progress, work, doneTiles, tileCount, start);
    im.endFrame();

    if (stats) {
        *stats = frameStats(im, states, image, spp);
        stats->seconds = std::chrono::duration<double>(Clock::now() - start).count();
        stats->setupSeconds = setup;
    }
    return image;
}

}  // namespace hostsim
