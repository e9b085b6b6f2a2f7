// The same libx264 encode through run_ffmpeg_job and as a plain child with
// the same arguments, best of three each (--rounds), alternating; then the
// time from a cancel to the runner's return, as often. Prints the figures; fails only when an
// encode fails.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/process.h"
#include "media/encoder/ffmpeg_state.h"
#include "media/encoder/job_runner.h"
#include "media/encoder/media_env.h"
#include "media/encoder/tool_process.h"
#include "bench_setup.h"
#include "plain_run.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace media = qn::media;

using Options = qn::media::bench::Options;

// ffmpeg generates the picture itself, so no source file is read. The -y matters because every run
// writes to the same path. The length is a parameter of its own so that the cancel rounds can ask
// for far more than o.seconds.
std::vector<std::string> encode_args(const Options& o, int seconds, const std::filesystem::path& out) {
    return {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
            "testsrc2=size=" + o.size + ":rate=30:duration=" + std::to_string(seconds), "-c:v", "libx264", "-preset",
            "veryfast", "-pix_fmt", "yuv420p", "-y", out.string()};
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = qn::media::bench::parse_options(argc, argv, {.seconds = 3, .size = "640x360"});
    media::MediaEnv env;
    // The lambda refers to the options in main, which were declared before env and so outlive it.
    env.temp_dir = [&] { return qn::base::Result<std::filesystem::path>(o.dir); };
    media::FfmpegState state;
    const auto out = o.dir / "qn-runner-bench.mp4";

    double runner_best = 1e300;
    double plain_best = 1e300;
    for (int round = 0; round < o.rounds; ++round) {
        const auto start = Clock::now();
        // The length is passed twice, in the arguments and as the job's own number, and the two
        // must agree.
        auto ran = media::run_ffmpeg_job(env, state, {"ffmpeg", encode_args(o, o.seconds, out), "bench", static_cast<double>(o.seconds), out});
        if (!ran) {
            std::fprintf(stderr, "runner encode failed: %s\n", ran.error().message.c_str());
            return 1;
        }
        runner_best = std::min(runner_best, ms_since(start));

        const auto plain = media::bench::plain_run_ms(encode_args(o, o.seconds, out));
        if (!plain) {
            std::fprintf(stderr, "plain encode failed\n");
            return 1;
        }
        plain_best = std::min(plain_best, *plain);
    }
    std::printf("encode %d s of %s with libx264: runner %.0f ms, plain %.0f ms, ratio %.3f\n", o.seconds,
                o.size.c_str(), runner_best, plain_best, runner_best / plain_best);

    std::vector<double> latencies;
    for (int round = 0; round < o.rounds; ++round) {
        // A name of its own for each round, so that a cancel is addressed to this round's job and
        // no earlier one.
        const std::string job = "cancel-" + std::to_string(round);
        // Written by the canceller thread and read here only after the join, which orders the two
        // accesses; no lock is needed.
        Clock::time_point cancelled_at;
        std::thread canceller([&] {
            // Leaves the encode time to get going, so that the cancel meets a running job.
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            // Stamped before the call, so the time spent in cancel_job itself counts towards the
            // latency.
            cancelled_at = Clock::now();
            state.cancel_job(job);
        });
        // Ten minutes of video, so that the encode is still busy when the cancel comes after 0.7
        // s.
        auto ran = media::run_ffmpeg_job(env, state, {"ffmpeg", encode_args(o, 600, out), job, 600, out});
        const auto returned = Clock::now();
        // The return was stamped first, so waiting for the thread is not counted. The join must
        // come before the early return below, because destroying a thread that is still joinable
        // ends the program.
        canceller.join();
        // Finishing normally is a failure here too, as there would be no cancel to time.
        if (ran || ran.error().message != "cancelled") {
            std::fprintf(stderr, "the cancelled run answered %s\n", ran ? "success" : ran.error().message.c_str());
            return 1;
        }
        latencies.push_back(std::chrono::duration<double, std::milli>(returned - cancelled_at).count());
    }
    std::sort(latencies.begin(), latencies.end());
    // With three rounds this is the middle value; with an even number it is the upper of the
    // middle two.
    std::printf("cancel to return: median %.1f ms, worst %.1f ms\n", latencies[latencies.size() / 2],
                latencies.back());
    std::filesystem::remove(out);
    return 0;
}
