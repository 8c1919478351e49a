/*
 * Turns a finished render's counters and timings into one line of text, and its no-light flag into
 * a warning; both are returned as strings for the caller to print.
 */
#include "render_report.h"

#include <sys/resource.h>

#include <cstdarg>
#include <cstdio>

namespace preview {

namespace {

// The attribute has the compiler check the arguments against fmt; GCC accepts it on a declaration
// but not on a definition, hence the separate one.
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...)
{
    char buf[512];
    va_list args;
    va_start(args, fmt);
    // Writes at most 511 characters and a terminator; longer text is cut.
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    return buf;
}

// The process's largest resident size so far, in MiB (Linux counts it in KiB).
double peakMemoryMiB()
{
    struct rusage ru {};
    // A failed query shows as 0 MiB in the line.
    if (::getrusage(RUSAGE_SELF, &ru) != 0) return 0;
    return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

}  // namespace

std::string statsLine(double frame, const hostsim::RenderImage &image, int samples,
                      const hostsim::RenderStats &st, const SetupTimes &setup)
{
    // st.seconds includes the geometry setup, which the line counts under build instead.
    const double frameSeconds = st.seconds - st.setupSeconds;
    const long long rays = st.cameraRays + st.shadowRays + st.shaderRays;
    // Shader share is of all threads' time: 4 shader seconds in a 2-second frame on 4 threads is
    // 50%. A frame time of zero prints 0 for both rates, avoiding a division by zero.
    return format(
        "frame %g, %dx%d, %d samples, %d threads, %s: load %.6f s, import %.6f s, build %.6f s "
        "(scene %.6f s, geometry %.6f s), frame %.6f s; rays: %lld camera, %lld shadow, %lld "
        "shader, "
        "%.3g a second; %lld evaluations, %.1f%% of thread time inside the shader; %lld invalid "
        "rays "
        "answered as misses; %lld polygons crossing themselves drawn as fans; peak memory %.0f "
        "MiB",
        frame, image.width, image.height, samples, st.threads, st.kernel.c_str(), setup.load,
        setup.import, setup.build + st.setupSeconds, setup.build, st.setupSeconds, frameSeconds,
        st.cameraRays, st.shadowRays, st.shaderRays, frameSeconds > 0 ? rays / frameSeconds : 0.0,
        st.evaluations,
        frameSeconds > 0 ? 100 * st.shaderSeconds / (frameSeconds * st.threads) : 0.0,
        st.invalidRays, st.fannedPolygons, peakMemoryMiB());
}

std::string unlitWarning(const hostsim::RenderStats &st)
{
    if (!st.metNoLight) return std::string();
    return "the render met no light and no ambient: no light reached any surface it shaded, so "
           "only what glows "
           "of itself shows (add a light, or \"ambient\")";
}

}  // namespace preview
