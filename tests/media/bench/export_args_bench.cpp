// The argument lists of two timelines of 8,000 clips: plain mode with sound,
// fades and a keyed volume track each, and full mode with keyframe tracks,
// effect spans, mattes, track mattes, blends and adjustment layers. Each
// prints the build time (best of several runs) and the size of its graph.
//
//   qn_export_args_bench [--clips N] [--runs N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/args/export_args.h"
#include "media/args/export_build.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace qn::media;

// Lays the clips end to end, 4 s each, with a source range that moves on by half a second per
// clip. Clip 3 reads 1.5 to 5.5 s of its file and sits at 12 s.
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
        // The tracks must exist before keys are pushed. full_mode also writes through kf without a
        // check, so it relies on this line.
        clip.kf = KeyTracks{};
        // Key times count from the start of the timeline, not of the clip. The last of the 20
        // falls 3.8 s into the clip, still inside its 4 s, and the values cycle from 0.5 to 0.7.
        for (int k = 0; k < 20; ++k) clip.kf->volume.push_back({clip.at + k * 0.2, 0.5 + 0.05 * (k % 5)});
    }
    return clips;
}

// Every clip animated; every fourth with effect spans, every fifth with a
// matte, pairs of track matte and user, blends, and a layer every 50 clips.
void full_mode(std::vector<ExportClip>& clips, std::vector<ExportAdjust>& adjust) {
    for (std::size_t c = 0; c < clips.size(); ++c) {
        auto& clip = clips[c];
        clip.x = static_cast<double>(c % 100);
        for (int k = 0; k < 10; ++k) {
            const double t = clip.at + k * 0.4;
            clip.kf->x.push_back({t, k * 12.0});
            clip.kf->opacity.push_back({t, 0.5 + 0.05 * (k % 3)});
            clip.kf->scale.push_back({t, 1 + 0.01 * k});
            clip.kf->rot.push_back({t, k * 2.0});
        }
        // The two spans meet at 2 s and together cover the clip's 4 s.
        if (c % 4 == 0) clip.fx_segs = {{0, 2, "", "hue=s=0,"}, {2, 4, "eq=contrast=1.2,", "negate,"}};
        if (c % 5 == 0) clip.matte = "/media/matte-" + std::to_string(c) + ".png";
        if (c % 10 == 1) clip.matte_only = true;
        // Points at the clip just before, which the line above marked as matte only: clip 12 uses
        // clip 11. The index cannot wrap, as c is at least 2 here.
        if (c % 10 == 2) clip.trkmat = TrkMat{c - 1, "alphaextract"};
        if (c % 7 == 3) clip.blend = c % 2 ? "screen" : "addition";
        // The first layer comes at clip 49, so a shorter timeline gets none. It starts with that
        // clip at 196 s and lasts 8 s, the length of two clips.
        if (c % 50 == 49) {
            ExportAdjust a;
            a.after = c + 1;
            a.at = clip.at;
            a.dur = 8;
            a.fx = "boxblur=4,";
            // The size is read before the push, so the first layer has no list and the second, at
            // clip 99, names clips 97 and 99.
            if (adjust.size() % 2) a.only = {c - 2, c};
            a.before = c - 3;
            adjust.push_back(std::move(a));
        }
    }
}

int measure(const char* what, const ExportSpec& spec, const std::vector<ExportClip>& clips,
            const std::vector<ExportAdjust>& adjust, const PlainOrder& order, int runs) {
    double best = 1e300;
    std::vector<std::string> args;
    for (int r = 0; r < runs; ++r) {
        const auto start = Clock::now();
        args = build_export_args(spec, clips, adjust, "libx264", "/tmp/long.mp4", order, 8);
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    const auto graph = std::find(args.begin(), args.end(), "-filter_complex");
    // The end is tested first, so graph + 1 is formed only from a valid position. The graph's text
    // is the argument that follows the option.
    if (graph == args.end() || graph + 1 == args.end()) {
        std::fprintf(stderr, "no filter graph in the argument list\n");
        return 1;
    }
    const std::string& text = *(graph + 1);
    // Semicolons separate the statements of a filter graph, so there is one more statement than
    // semicolons: two of them make three.
    const auto statements = std::count(text.begin(), text.end(), ';') + 1;
    std::printf("export args, %zu %s: build %.1f ms (best of %d), %zu arguments, graph %zu bytes in %lld statements\n",
                clips.size(), what, best, runs, args.size(), text.size(), static_cast<long long>(statements));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int count = 8000;
    int runs = 5;
    // Takes flags and values in pairs. A last flag without a value is ignored, and a value that is
    // not a number becomes 0 in atoi, then 1.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--clips") count = std::max(1, std::atoi(argv[i + 1]));
        if (flag == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    }
    auto clips = timeline(count);
    ExportSpec spec;
    spec.w = 1920;
    spec.h = 1080;
    spec.fps = 25;
    // Matches the 4 s spacing in timeline(): 8,000 clips make 32,000 s.
    spec.total = count * 4.0;
    spec.codec = "h264";
    spec.quality = 22;
    spec.name = "long.mp4";
    // Plain mode gets the clips in their own order, 0, 1, 2 and so on; the full-mode run below
    // passes nullopt instead.
    std::vector<std::size_t> order(clips.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    if (measure("plain clips with sound", spec, clips, {}, order, runs) != 0) return 1;

    std::vector<ExportAdjust> adjust;
    // Changes the same clips in place, so the plain measurement has to be finished by now.
    full_mode(clips, adjust);
    return measure("full-mode clips with tracks, effect spans, mattes and layers", spec, clips, adjust, std::nullopt,
                   runs);
}
