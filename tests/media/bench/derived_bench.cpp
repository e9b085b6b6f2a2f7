// An editing proxy through ffmpeg_make_proxy against a plain run of ffmpeg
// with the same arguments, best of three each, alternating; then the
// waveform of a long generated sound, with its time and the program's peak
// memory.
// Prints the figures; fails only when a run fails.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/process.h"
#include "media/derived/proxies.h"
#include "media/derived/proxy_args.h"
#include "media/derived/waveform.h"
#include "media/encoder/ffmpeg_state.h"
#include "media/encoder/job_runner.h"
#include "media/encoder/media_env.h"
#include "media/encoder/tool_process.h"
#include "bench_setup.h"
#include "plain_run.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
namespace media = qn::media;

using Options = media::bench::Options;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

using media::bench::generate;

// High-water mark of this process alone, which never falls. Linux reports ru_maxrss in KiB, so
// callers divide by 1024 for MiB.
long peak_kib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = media::bench::parse_options(argc, argv, {.seconds = 60, .size = "1920x1080"});
    media::bench::Work bench(o.dir, "qn-derived-bench");
    const fs::path& work = bench.folder;
    const media::MediaEnv& env = bench.env;
    media::FfmpegState& state = bench.state;

    const fs::path source = work / "source.mp4";
    // The clip is generated before any clock starts, so making it is in neither figure.
    if (!generate({"-f", "lavfi", "-i", "testsrc2=size=" + o.size + ":rate=30:duration=" + std::to_string(o.seconds),
                   "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-colorspace", "bt709"},
                  source)) {
        return 1;
    }

    double command_best = 1e300;
    double plain_best = 1e300;
    for (int round = 0; round < o.rounds; ++round) {
        // Each round has to encode afresh. A proxy left from the round before could be answered
        // from the cache, and the figure would then be that of a lookup. On the first round the
        // folder may not exist yet, which remove_all accepts.
        fs::remove_all(work / "root/files/_proxies");
        const auto start = Clock::now();
        auto made = media::make_proxy(env, state, "bench", source.string(), std::nullopt, false);
        // A cached answer counts as a failure here, since nothing was encoded. The message
        // therefore reads the error only when there is no result.
        if (!made || made->cached) {
            std::fprintf(stderr, "proxy failed: %s\n", made ? "answered from the cache" : made.error().message.c_str());
            return 1;
        }
        command_best = std::min(command_best, ms_since(start));

        // Has to follow make_proxy: the variable-rate and untagged flags come from the info it
        // returned, so both encodes are built for the same findings about the source. The output
        // lies outside the folder that the next round empties.
        const auto plain = media::bench::plain_run_ms(media::small_proxy_args(
            {"-i", source.string()}, work / "plain.mp4", false, made->info.vfr, made->info.untagged));
        if (!plain) {
            std::fprintf(stderr, "plain proxy encode failed\n");
            return 1;
        }
        plain_best = std::min(plain_best, *plain);
    }
    std::printf("editing proxy of %d s of %s: command %.0f ms, plain ffmpeg %.0f ms, ratio %.3f\n", o.seconds,
                o.size.c_str(), command_best, plain_best, command_best / plain_best);

    const fs::path sound = work / "sound.flac";
    // Fractions of an hour are allowed and whole seconds are kept: 0.5 gives 1800.
    const int sound_seconds = static_cast<int>(o.sound_hours * 3600);
    if (!generate({"-f", "lavfi", "-i", "sine=frequency=220:sample_rate=48000:duration=" + std::to_string(sound_seconds),
                   "-c:a", "flac"},
                  sound)) {
        return 1;
    }
    // Read after the proxy rounds, so their peak is already in it. The later figure is higher only
    // if the waveform needs more than anything before it did.
    const long self_before = peak_kib();
    const auto start = Clock::now();
    // Asks for 20 peaks per second of sound, so an hour gives 72,000. The cast comes first so that
    // the product is computed in 64 bits.
    auto peaks = media::ffmpeg_waveform(env, state, {sound.string(), static_cast<std::uint64_t>(sound_seconds) * 20});
    const double took = ms_since(start);
    if (!peaks) {
        std::fprintf(stderr, "waveform failed: %s\n", peaks.error().message.c_str());
        return 1;
    }
    // ffmpeg's own peak is left out: the children's figure is the largest of
    // every child so far, the generators included.
    std::printf("waveform of %d s of 48 kHz FLAC into %zu peaks: %.0f ms; program peak memory %ld MiB (was %ld)\n",
                sound_seconds, peaks->size(), took, peak_kib() / 1024, self_before / 1024);
    return 0;
}
