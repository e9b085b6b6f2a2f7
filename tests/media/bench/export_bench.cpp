// A generated timeline (three clips with fades, a title picture over them
// and a music bed) exported through the export command's body against
// ffmpeg run by hand on the builder's own argument list and graph file;
// best of three each, alternating. Then four 2 s cuts of one H.264 + AAC
// clip through the command against the one command a user would type for
// them (-ss/-t per cut, one concat, libx264 medium CRF 23, AAC 192k), both
// files checked with ffprobe and one frame compared by PSNR. Prints the
// figures; fails only when a run or a check fails. CI: --seconds 2 --size
// 640x360 --cuts-size 1920x1080; by hand: --seconds 10 --size 1920x1080.
#include <algorithm>
#include <chrono>
#include <iterator>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/process.h"
#include "media/args/export_args.h"
#include "media/encoder/resolution.h"
#include "media/export/export_command.h"
#include "media/export/source_colors.h"
#include "bench_setup.h"
#include "plain_run.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
namespace media = qn::media;

media::ExportClip clip(const fs::path& path, const std::string& kind, double at, double length) {
    media::ExportClip c;
    c.path = path.string();
    c.kind = kind;
    c.out = length;
    c.at = at;
    c.speed = 1;
    c.volume = 1;
    c.scale = 1;
    c.opacity = 1;
    return c;
}

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

std::string option(int argc, char** argv, const std::string& key, std::string fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (argv[i] == key) return argv[i + 1];
    }
    return fallback;
}

constexpr double cut_length = 2;
// On frame boundaries, so that both sides start each cut on the same frame.
constexpr double cut_starts[] = {0.6, 3.2, 7.2, 9.8};

// The hand-made command of the four cuts into `out`.
std::vector<std::string> cuts_by_hand(const fs::path& source, const fs::path& out) {
    std::vector<std::string> args = {"-hide_banner", "-v", "error"};
    std::string graph;
    for (std::size_t i = 0; i < std::size(cut_starts); ++i) {
        args.insert(args.end(), {"-ss", std::to_string(cut_starts[i]), "-t", std::to_string(cut_length), "-i",
                                 source.string()});
        graph += "[" + std::to_string(i) + ":v][" + std::to_string(i) + ":a]";
    }
    graph += "concat=n=" + std::to_string(std::size(cut_starts)) + ":v=1:a=1[v][a]";
    args.insert(args.end(), {"-filter_complex", graph, "-map", "[v]", "-map", "[a]", "-c:v", "libx264", "-preset",
                             "medium", "-crf", "23", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "192k", "-y",
                             out.string()});
    return args;
}

// The cuts through the command against the hand-made command: false when
// a run or a check failed.
bool plain_cuts(const media::bench::Options& o, const std::string& size, const fs::path& work,
                const media::MediaEnv& env, media::FfmpegState& state) {
    const fs::path source = work / "cuts-source.mp4";
    if (!media::bench::generate({"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25:duration=12", "-f", "lavfi",
                                 "-i", "sine=frequency=330:sample_rate=48000:duration=12", "-ac", "2", "-c:v",
                                 "libx264", "-preset", "veryfast", "-g", "50", "-pix_fmt", "yuv420p", "-c:a", "aac",
                                 "-shortest"},
                                source)) {
        return false;
    }
    media::ExportSpec spec = media::bench::h264_spec(size);
    spec.total = cut_length * static_cast<double>(std::size(cut_starts));
    spec.name = "cuts.mp4";
    std::vector<media::ExportClip> clips;
    for (std::size_t i = 0; i < std::size(cut_starts); ++i) {
        auto c = clip(source, "video", cut_length * static_cast<double>(i), cut_starts[i] + cut_length);
        c.in = cut_starts[i];
        clips.push_back(c);
    }
    const fs::path hand = work / "cuts-hand.mp4";
    std::vector<double> command;
    std::vector<double> by_hand;
    std::string exported;
    for (int round = 0; round < o.rounds; ++round) {
        const auto start = Clock::now();
        auto done = media::ffmpeg_export_body(env, state,
                                              media::FfmpegExportArgs{"bench-cuts", spec, {clips}, std::nullopt});
        if (!done) return std::fprintf(stderr, "the cuts' export failed: %s\n", done.error().message.c_str()), false;
        command.push_back(ms_since(start));
        exported = done->path;
        // The user's own command line runs at normal priority.
        const auto ms = media::bench::plain_run_ms(cuts_by_hand(source, hand), qn::base::Priority::normal);
        if (!ms) return std::fprintf(stderr, "the cuts by hand failed\n"), false;
        by_hand.push_back(*ms);
    }
    const long frames = static_cast<long>(spec.total * spec.fps);
    if (!media::bench::result_is(exported, "h264", "aac", spec.total, frames) ||
        !media::bench::result_is(hand, "h264", "aac", spec.total, frames)) {
        return false;
    }
    // A frame inside the third cut.
    const auto psnr = media::bench::frame_psnr(exported, hand, frames / 2 + 13);
    if (!psnr) return std::fprintf(stderr, "the frames cannot be compared\n"), false;
    const double c = media::bench::median(command);
    const double h = media::bench::median(by_hand);
    std::printf("four 2 s cuts of %s H.264 + AAC: command %.0f ms, by hand %.0f ms (medians of %d), ratio %.3f "
                "(goal 1.05), best %.0f / %.0f ms; frame PSNR %.1f dB\n",
                size.c_str(), c, h, o.rounds, c / h, *std::min_element(command.begin(), command.end()),
                *std::min_element(by_hand.begin(), by_hand.end()), *psnr);
    if (*psnr < 40) return std::fprintf(stderr, "the export's frame differs from the hand-made one\n"), false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const auto o = media::bench::parse_options(argc, argv, {});
    media::bench::Work bench(o.dir, "qn-export-bench");
    const fs::path& work = bench.folder;
    const media::MediaEnv& env = bench.env;
    media::FfmpegState& state = bench.state;
    auto tools = media::ensure_ffmpeg(env, state);
    if (!tools) return std::fprintf(stderr, "no ffmpeg: %s\n", tools.error().message.c_str()), 1;

    const std::string d = std::to_string(o.seconds);
    media::ExportSpec spec = media::bench::h264_spec(o.size);
    spec.total = 3.0 * o.seconds;
    spec.name = "bench.mp4";
    std::vector<media::ExportClip> clips;
    for (int i = 0; i < 3; ++i) {
        const fs::path file = work / ("c" + std::to_string(i) + ".mp4");
        if (!media::bench::generate({"-f", "lavfi", "-i", "testsrc2=size=" + o.size + ":rate=25:duration=" + d, "-f", "lavfi",
                          "-i", "sine=frequency=" + std::to_string(300 + 100 * i) + ":duration=" + d, "-c:v", "libx264",
                          "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"},
                         file)) {
            return 1;
        }
        auto c = clip(file, "video", i * o.seconds, o.seconds);
        c.fade_in = 0.5;
        c.fade_out = 0.5;
        clips.push_back(c);
    }
    const fs::path title = work / "title.png";
    const fs::path music = work / "music.wav";
    if (!media::bench::generate({"-f", "lavfi", "-i", "color=c=white@0.0:size=" + o.size + ",format=rgba,drawbox=x=40:y=40:w=200:h=60:color=red@0.8:t=fill",
                      "-frames:v", "1"},
                     title) ||
        !media::bench::generate({"-f", "lavfi", "-i", "sine=frequency=220:duration=" + std::to_string(3 * o.seconds)}, music)) {
        return 1;
    }
    auto picture = clip(title, "video", 0.5, o.seconds);
    picture.still = true;
    clips.push_back(picture);
    auto bed = clip(music, "audio", 0, 3.0 * o.seconds);
    bed.volume = 0.5;
    clips.push_back(bed);

    // The hand run: the same arguments the job builds, its graph in a file.
    std::vector<media::ExportClip> probed = clips;
    media::probe_stream_colors(env, tools->ffprobe, probed, qn::base::Priority::normal);
    auto plain = media::build_export_args(spec, probed, {}, "libx264", (work / "plain.mp4").string(), std::nullopt);
    const auto graph = std::find(plain.begin(), plain.end(), "-filter_complex");
    if (graph == plain.end()) return std::fprintf(stderr, "no graph\n"), 1;
    std::ofstream(work / "graph.txt") << *std::next(graph);
    *graph = state.graph_script_option();
    *std::next(graph) = (work / "graph.txt").string();

    double command = 1e300;
    double by_hand = 1e300;
    for (int round = 0; round < o.rounds; ++round) {
        const auto start = Clock::now();
        auto done = media::ffmpeg_export_body(env, state,
                                              media::FfmpegExportArgs{"bench-export", spec, {clips}, std::nullopt});
        if (!done) return std::fprintf(stderr, "export failed: %s\n", done.error().message.c_str()), 1;
        command = std::min(command, ms_since(start));
        const auto hand = media::bench::plain_run_ms(plain);
        if (!hand) return std::fprintf(stderr, "the hand run failed\n"), 1;
        by_hand = std::min(by_hand, *hand);
    }
    std::printf("export of 3 x %d s of %s with fades, a title and a music bed: command %.0f ms, by hand %.0f ms, "
                "ratio %.3f\n",
                o.seconds, o.size.c_str(), command, by_hand, command / by_hand);
    return plain_cuts(o, option(argc, argv, "--cuts-size", "1920x1080"), work, env, state) ? 0 : 1;
}
