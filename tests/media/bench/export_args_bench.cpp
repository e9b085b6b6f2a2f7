// The argument list of a plain-mode timeline of 8,000 clips with sound,
// fades and a keyed volume track each: the build time (best of several
// runs) and the size of the graph it makes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "media/args/export_args.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace qn::media;

std::vector<ExportClip> timeline(int count) {
    std::vector<ExportClip> clips(static_cast<std::size_t>(count));
    for (int c = 0; c < count; ++c) {
        auto& clip = clips[static_cast<std::size_t>(c)];
        clip.path = "/media/clip-" + std::to_string(c) + ".mp4";
        clip.kind = "video";
        clip.in = c * 0.5;
        clip.out = c * 0.5 + 4;
        clip.at = c * 4.0;
        clip.speed = 1;
        clip.volume = 0.8;
        clip.fade_in = 0.25;
        clip.fade_out = 0.5;
        clip.scale = 1;
        clip.kf = KeyTracks{};
        for (int k = 0; k < 20; ++k) clip.kf->volume.push_back({clip.at + k * 0.2, 0.5 + 0.05 * (k % 5)});
    }
    return clips;
}

}  // namespace

int main() {
    constexpr int count = 8000;
    constexpr int runs = 5;
    const auto clips = timeline(count);
    ExportSpec spec;
    spec.w = 1920;
    spec.h = 1080;
    spec.fps = 25;
    spec.total = count * 4.0;
    spec.codec = "h264";
    spec.quality = 22;
    spec.name = "long.mp4";
    std::vector<std::size_t> order(clips.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;

    double best = 1e300;
    std::vector<std::string> args;
    for (int r = 0; r < runs; ++r) {
        const auto start = Clock::now();
        args = build_export_args(spec, clips, {}, "libx264", "/tmp/long.mp4", order, 8);
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    const auto graph = std::find(args.begin(), args.end(), "-filter_complex");
    if (graph == args.end() || graph + 1 == args.end()) {
        std::fprintf(stderr, "no filter graph in the argument list\n");
        return 1;
    }
    const std::string& text = *(graph + 1);
    const auto statements = std::count(text.begin(), text.end(), ';') + 1;
    std::printf("export args, %d plain clips with sound: build %.1f ms (best of %d), %zu arguments, graph %zu bytes "
                "in %lld statements\n",
                count, best, runs, args.size(), text.size(), static_cast<long long>(statements));
    return 0;
}
