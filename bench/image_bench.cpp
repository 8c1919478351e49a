// Writing the demo frame as a PNG at the preview's compression level (3) and at
// libpng's default (6), in one run: the time each takes and the file each makes.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "image_file.h"
#include "session.h"

namespace {

const preview::Rgb8 &demoFrame()
{
    static const preview::Rgb8 frame = [] {
        preview::Session session(
            preview::readSceneFile(std::string(VELMORA_SCENES_DIR) + "/demo.json"),
            VELMORA_MODULE_PATH);
        hostsim::RenderOptions o = session.options();
        o.progress = false;
        return preview::toRgb8(session.render(o.frame, o));
    }();
    return frame;
}

void WritePng(benchmark::State &state)
{
    const preview::Rgb8 &frame = demoFrame();
    std::string path =
        (std::filesystem::temp_directory_path() / "velmora-image-bench.png").string();
    std::string error;
    for (auto _ : state)
        if (!preview::writePng(path, frame, &error, static_cast<int>(state.range(0))))
            state.SkipWithError(error.c_str());
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
    std::filesystem::remove(path);
}
BENCHMARK(WritePng)->ArgName("level")->Arg(3)->Arg(6)->Unit(benchmark::kMillisecond);

}  // namespace
