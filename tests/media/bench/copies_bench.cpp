// The share copy and the reversed proxy of a generated source through their
// commands against plain runs of ffmpeg with the same arguments, best of
// three each, alternating; then the peak memory of ffmpeg reversing the
// stretch with the scale before the reverse (the command's order) and after it.
// Prints the figures; fails only when a run fails.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/process.h"
#include "media/derived/reverse_proxy.h"
#include "media/derived/share_copies.h"
#include "media/encoder/ffmpeg_state.h"
#include "media/encoder/media_env.h"
#include "media/encoder/tool_process.h"
#include "bench_setup.h"
#include "plain_run.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
namespace media = qn::media;

using Options = media::bench::Options;

// Measured on the steady clock, so a change of the system time cannot distort a figure.
double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// Makes a moving test picture with a 330 Hz tone, both of the asked length. False covers a process
// that did not run as well as one that exited with an error.
bool generate(const fs::path& out, const Options& o) {
    qn::base::ProcessSpec spec;
    spec.program = "ffmpeg";
    spec.args = {"-v", "error", "-y", "-f", "lavfi", "-i",
                 "testsrc2=size=" + o.size + ":rate=30:duration=" + std::to_string(o.seconds), "-f", "lavfi", "-i",
                 "sine=frequency=330:duration=" + std::to_string(o.seconds), "-c:v", "libx264", "-preset", "ultrafast",
                 "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", out.string()};
    auto ran = qn::base::run(spec, std::chrono::minutes(30));
    if (!ran || !ran->status.success()) {
        std::fprintf(stderr, "making %s failed\n", out.c_str());
        return false;
    }
    return true;
}

// VmHWM of a running process in KiB, 0 once it is gone.
long high_water_kib(int pid) {
    // Once the process is gone the file does not open, the loop reads no line and the result is 0.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // The offset 6 skips "VmHWM:"; atol then passes over the blanks and stops at the unit.
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return 0;
}

// The highest VmHWM read while ffmpeg ran the arguments; none when it failed.
std::optional<long> peak_of_run(const std::vector<std::string>& args) {
    auto spec = media::tool_process("ffmpeg", args);
    // Nobody reads the output while this function polls, so a pipe could fill up and stall ffmpeg.
    spec.out = qn::base::OutputMode::discard();
    spec.err = qn::base::OutputMode::discard();
    auto child = qn::base::Child::spawn(spec);
    if (!child) return std::nullopt;
    long peak = 0;
    std::optional<qn::base::ExitStatus> status;
    // The kernel keeps VmHWM as a running maximum, so polling every 20 ms misses only growth after
    // the last read. The max also guards against the 0 read when the process ends between the two
    // calls.
    while (!(status = child->try_wait())) {
        peak = std::max(peak, high_water_kib(child->pid()));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!status->success()) return std::nullopt;
    return peak;
}

// Keeps the shortest time of each side. The huge start values give way to the first sample, and
// parse_options allows no fewer than one round, so print() has real figures.
struct Best {
    double command = 1e300;
    double plain = 1e300;
    void print(const char* what, const Options& o) const {
        std::printf("%s of %d s of %s: command %.0f ms, plain ffmpeg %.0f ms, ratio %.3f\n", what, o.seconds,
                    o.size.c_str(), command, plain, command / plain);
    }
};

}  // namespace

int main(int argc, char** argv) {
    const Options o = media::bench::parse_options(argc, argv, {.seconds = 10, .size = "1920x1080"});
    // Clears any folder of this name at the start and removes it at the end. The error paths below
    // return from main, which lets that destructor run.
    media::bench::Work bench(o.dir, "qn-copies-bench");
    const fs::path& work = bench.folder;
    const media::MediaEnv& env = bench.env;
    media::FfmpegState& state = bench.state;
    const fs::path source = work / "source.mp4";
    if (!generate(source, o)) return 1;
    // The end of the stretch to reverse, which starts at 0 and so covers the whole source.
    const double out = o.seconds;

    Best share;
    Best reverse;
    for (int round = 0; round < o.rounds; ++round) {
        auto start = Clock::now();
        auto shared = media::share_video(env, state, {"bench-share", source.string(), (work / "share.mp4").string(), 0});
        if (!shared) {
            std::fprintf(stderr, "share copy failed: %s\n", shared.error().message.c_str());
            return 1;
        }
        share.command = std::min(share.command, ms_since(start));
        // Runs straight after the command in the same round, so both sides meet similar load on
        // the machine, and the ratio shows what the command adds to ffmpeg itself.
        const auto plain_share = media::bench::plain_run_ms(media::share_video_args(source.string(), work / "plain.mp4", false, 0));
        if (!plain_share) return std::fprintf(stderr, "plain share copy failed\n"), 1;
        share.plain = std::min(share.plain, *plain_share);

        // Removes the proxy of the round before, so that each round has to make its own.
        fs::remove_all(work / "root/files/_proxies");
        start = Clock::now();
        auto reversed = media::ffmpeg_reverse_proxy(env, state, {"bench-rev", source.string(), 0, out});
        if (!reversed) {
            std::fprintf(stderr, "reversed proxy failed: %s\n", reversed.error().message.c_str());
            return 1;
        }
        reverse.command = std::min(reverse.command, ms_since(start));
        const auto plain_reverse = media::bench::plain_run_ms(media::reverse_proxy_args(source.string(), 0, out, work / "plain-rev.mp4"));
        if (!plain_reverse) return std::fprintf(stderr, "plain reverse failed\n"), 1;
        reverse.plain = std::min(reverse.plain, *plain_reverse);
    }
    share.print("share copy", o);
    reverse.print("reversed proxy", o);

    auto scale_first = media::reverse_proxy_args(source.string(), 0, out, work / "order-a.mp4");
    auto reverse_first = scale_first;
    // std::replace compares whole arguments, so this text must equal the filter that
    // reverse_proxy_args builds. If that filter changes and this does not, both runs measure the
    // same order.
    std::replace(reverse_first.begin(), reverse_first.end(), std::string("scale=-2:min(720\\,ih),reverse"),
                 std::string("reverse,scale=-2:min(720\\,ih)"));
    // The output path is the last argument; a second name keeps the two results apart.
    reverse_first.back() = (work / "order-b.mp4").string();
    const auto a = peak_of_run(scale_first);
    const auto b = peak_of_run(reverse_first);
    if (!a || !b) return std::fprintf(stderr, "a reverse run failed\n"), 1;
    // The peaks are in KiB, hence the division by 1024.
    std::printf("reversing %d s of %s, ffmpeg peak memory: scaled first %ld MiB, reversed first %ld MiB\n", o.seconds,
                o.size.c_str(), *a / 1024, *b / 1024);
    return 0;
}
