// The same generated two-source H.264 timeline (keyframe every second, each
// clip starting off a keyframe) exported once by smart render and once by
// a normal render, through the export command's body. Prints both times
// and the share of the video that smart render copied, checks both files
// with ffprobe and compares frames by PSNR; fails only when an export or a
// check fails or smart render did not apply. CI: --seconds 10 --size
// 1920x1080 (nine tenths copied); by hand: --seconds 60 --size 1920x1080.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "media/export/export_command.h"
#include "../export_args_fixture.h"
#include "bench_setup.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
namespace media = qn::media;

media::ExportClip clip(const fs::path& path, double at, double in, double out) {
    media::ExportClip c = media::testing::video_clip(at, out, path.string());
    c.in = in;
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    const auto o = media::bench::parse_options(argc, argv, {});
    media::bench::Work bench(o.dir, "qn-smart-bench");
    const std::string d = std::to_string(o.seconds);
    media::ExportSpec spec = media::bench::h264_spec(o.size);
    std::vector<media::ExportClip> clips;
    double at = 0;
    for (int i = 0; i < 2; ++i) {
        const fs::path file = bench.folder / ("s" + std::to_string(i) + ".mp4");
        if (!media::bench::generate({"-f", "lavfi", "-i",
                                     std::string(i ? "testsrc" : "testsrc2") + "=size=" + o.size + ":rate=25:duration=" + d,
                                     "-f", "lavfi", "-i", "sine=frequency=440:duration=" + d, "-c:v", "libx264",
                                     "-preset", "veryfast", "-g", "25", "-keyint_min", "25", "-sc_threshold", "0",
                                     "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"},
                                    file)) {
            return 1;
        }
        // Starts and ends half a second off a keyframe: a head and a tail to encode.
        clips.push_back(clip(file, at, 0.5, o.seconds - 0.5));
        at += o.seconds - 1.0;
    }
    spec.total = at;

    auto timed = [&](bool smart, const char* name) -> std::optional<std::pair<double, media::ExportResult>> {
        media::ExportSpec s = spec;
        s.smart = smart;
        s.name = name;
        const auto start = Clock::now();
        auto done = media::ffmpeg_export_body(bench.env, bench.state,
                                              media::FfmpegExportArgs{name, s, {clips}, std::nullopt});
        if (!done) {
            std::fprintf(stderr, "%s failed: %s\n", name, done.error().message.c_str());
            return std::nullopt;
        }
        return std::pair{std::chrono::duration<double, std::milli>(Clock::now() - start).count(), *done};
    };
    std::vector<double> smart_ms;
    std::vector<double> normal_ms;
    media::ExportResult smart_result;
    media::ExportResult normal_result;
    for (int round = 0; round < o.rounds; ++round) {
        const auto smart = timed(true, "smart.mp4");
        const auto normal = timed(false, "normal.mp4");
        if (!smart || !normal) return 1;
        if (smart->second.smart <= 0) {
            std::fprintf(stderr, "smart render did not apply: %s\n", smart->second.smart_note.c_str());
            return 1;
        }
        smart_ms.push_back(smart->first);
        normal_ms.push_back(normal->first);
        smart_result = smart->second;
        normal_result = normal->second;
    }
    const long frames = std::lround(spec.total * spec.fps);
    if (!media::bench::result_is(smart_result.path, "h264", "aac", spec.total, frames) ||
        !media::bench::result_is(normal_result.path, "h264", "aac", spec.total, frames)) {
        return 1;
    }
    // A frame of the encoded head of the second clip and one of its copied middle.
    const long head = std::lround((o.seconds - 1.0) * spec.fps) + 3;
    const auto head_psnr = media::bench::frame_psnr(smart_result.path, normal_result.path, head);
    const auto copy_psnr = media::bench::frame_psnr(smart_result.path, normal_result.path, head + 25);
    if (!head_psnr || !copy_psnr) return std::fprintf(stderr, "the frames cannot be compared\n"), 1;
    const double sm = media::bench::median(smart_ms);
    const double nm = media::bench::median(normal_ms);
    std::printf("two %d s sources of %s, %.1f s of timeline: smart render %.0f ms, normal render %.0f ms "
                "(medians of %d), ratio %.3f (normal is %.2f times the smart render), copied %.1f s (%.1f %%); "
                "PSNR against the normal render: encoded head %.1f dB, copied frame %.1f dB\n",
                o.seconds, o.size.c_str(), spec.total, sm, nm, o.rounds, sm / nm, nm / sm, smart_result.smart,
                100.0 * smart_result.smart / spec.total, *head_psnr, *copy_psnr);
    if (*head_psnr < 40) return std::fprintf(stderr, "the smart render's encoded frame differs\n"), 1;
    return 0;
}
