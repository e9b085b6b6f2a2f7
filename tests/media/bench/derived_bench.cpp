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
#include "plain_run.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
namespace media = qn::media;

struct Options {
    int seconds = 60;
    std::string size = "1920x1080";
    double sound_hours = 1;
    fs::path dir = fs::temp_directory_path();
};

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--seconds") o.seconds = std::atoi(argv[i + 1]);
        if (key == "--size") o.size = argv[i + 1];
        if (key == "--sound-hours") o.sound_hours = std::atof(argv[i + 1]);
        if (key == "--dir") o.dir = argv[i + 1];
    }
    return o;
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool generate(const std::vector<std::string>& args, const fs::path& out) {
    qn::base::ProcessSpec spec;
    spec.program = "ffmpeg";
    spec.args = {"-v", "error", "-y"};
    spec.args.insert(spec.args.end(), args.begin(), args.end());
    spec.args.push_back(out.string());
    auto ran = qn::base::run(spec, std::chrono::minutes(30));
    if (!ran || !ran->status.success()) {
        std::fprintf(stderr, "making %s failed: %s\n", out.c_str(), ran ? ran->err.c_str() : ran.error().message.c_str());
        return false;
    }
    return true;
}

long peak_kib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    const fs::path work = o.dir / "qn-derived-bench";
    fs::remove_all(work);
    fs::create_directories(work / "root");
    media::MediaEnv env;
    env.temp_dir = [&] { return qn::base::Result<fs::path>(work); };
    env.storage_root = [&] { return std::optional<fs::path>(work / "root"); };
    media::FfmpegState state;

    const fs::path source = work / "source.mp4";
    if (!generate({"-f", "lavfi", "-i", "testsrc2=size=" + o.size + ":rate=30:duration=" + std::to_string(o.seconds),
                   "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-colorspace", "bt709"},
                  source)) {
        return 1;
    }

    double command_best = 1e300;
    double plain_best = 1e300;
    for (int round = 0; round < 3; ++round) {
        fs::remove_all(work / "root/files/_proxies");
        const auto start = Clock::now();
        auto made = media::make_proxy(env, state, "bench", source.string(), std::nullopt, false);
        if (!made || made->cached) {
            std::fprintf(stderr, "proxy failed: %s\n", made ? "answered from the cache" : made.error().message.c_str());
            return 1;
        }
        command_best = std::min(command_best, ms_since(start));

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
    const int sound_seconds = static_cast<int>(o.sound_hours * 3600);
    if (!generate({"-f", "lavfi", "-i", "sine=frequency=220:sample_rate=48000:duration=" + std::to_string(sound_seconds),
                   "-c:a", "flac"},
                  sound)) {
        return 1;
    }
    const long self_before = peak_kib();
    const auto start = Clock::now();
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
    fs::remove_all(work);
    return 0;
}
