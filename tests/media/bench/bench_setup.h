#pragma once
// What the encoder benchmarks share: their options, a working folder with
// an environment and tool state of its own, and sources made by ffmpeg.
#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/process.h"
#include "media/encoder/ffmpeg_state.h"
#include "media/encoder/media_env.h"
#include "media/records/export_spec.h"

namespace qn::media::bench {

// --seconds, --size, --sound-hours, --rounds and --dir, each followed by its
// value, over the benchmark's own defaults. rounds: how many times each timed
// step runs (the best is kept); a smoke run takes one.
struct Options {
    int seconds = 10;
    std::string size = "1920x1080";
    double sound_hours = 1;
    int rounds = 3;
    std::filesystem::path dir = std::filesystem::temp_directory_path();
};

inline Options parse_options(int argc, char** argv, Options o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--seconds") o.seconds = std::atoi(argv[i + 1]);
        if (key == "--size") o.size = argv[i + 1];
        if (key == "--sound-hours") o.sound_hours = std::atof(argv[i + 1]);
        if (key == "--rounds") o.rounds = std::max(1, std::atoi(argv[i + 1]));
        if (key == "--dir") o.dir = argv[i + 1];
    }
    return o;
}

// An H.264 export at quality 23, 25 fps, of the "{w}x{h}" size.
inline ExportSpec h264_spec(const std::string& size) {
    const auto x = size.find('x');
    ExportSpec spec;
    spec.w = static_cast<std::uint32_t>(std::atoi(size.substr(0, x).c_str()));
    spec.h = static_cast<std::uint32_t>(std::atoi(size.substr(x + 1).c_str()));
    spec.fps = 25;
    spec.codec = "h264";
    spec.quality = 23;
    return spec;
}

// A fresh "{dir}/{name}" holding the temporary files and a storage root "root".
struct Work {
    std::filesystem::path folder;
    MediaEnv env;
    FfmpegState state;

    Work(const std::filesystem::path& dir, const std::string& name) : folder(dir / name) {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "root");
        env.temp_dir = [this] { return base::Result<std::filesystem::path>(folder); };
        env.storage_root = [this] { return std::optional<std::filesystem::path>(folder / "root"); };
    }
    ~Work() {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;
};

// ffmpeg -v error -y {args} {out}; false (and a line on stderr) when it failed.
inline bool generate(const std::vector<std::string>& args, const std::filesystem::path& out) {
    base::ProcessSpec spec;
    spec.program = "ffmpeg";
    spec.args = {"-v", "error", "-y"};
    spec.args.insert(spec.args.end(), args.begin(), args.end());
    spec.args.push_back(out.string());
    auto ran = base::run(spec, std::chrono::minutes(30));
    if (!ran || !ran->status.success()) {
        std::fprintf(stderr, "making %s failed: %s\n", out.c_str(), ran ? ran->err.c_str() : ran.error().message.c_str());
        return false;
    }
    return true;
}

// What ffprobe reads of a result: the codecs of its first video and audio
// streams, the container's duration and the counted video packets.
struct Probed {
    std::string video;
    std::string audio;
    double duration = 0;
    long frames = 0;
};

inline std::optional<Probed> probe_result(const std::filesystem::path& file) {
    base::ProcessSpec spec;
    spec.program = "ffprobe";
    spec.args = {"-v", "error", "-count_packets", "-show_entries",
                 "stream=codec_type,codec_name,nb_read_packets:format=duration", "-of", "csv=p=0", file.string()};
    auto ran = base::run(spec, std::chrono::minutes(5));
    if (!ran || !ran->status.success()) return std::nullopt;
    Probed p;
    std::size_t start = 0;
    const std::string& out = ran->out;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(start, end - start);
        start = end + 1;
        // "name,type,packets" for a stream, a lone number for the format.
        const auto a = line.find(',');
        if (a == std::string::npos) {
            if (!line.empty()) p.duration = std::atof(line.c_str());
            continue;
        }
        const auto b = line.find(',', a + 1);
        const std::string name = line.substr(0, a);
        const std::string type = line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
        if (type == "video" && p.video.empty()) {
            p.video = name;
            if (b != std::string::npos) p.frames = std::atol(line.c_str() + b + 1);
        }
        if (type == "audio" && p.audio.empty()) p.audio = name;
    }
    return p;
}

// The result against what it should be; a line on stderr for each miss.
inline bool result_is(const std::filesystem::path& file, const std::string& video, const std::string& audio,
                      double duration, long frames) {
    const auto p = probe_result(file);
    if (!p) return std::fprintf(stderr, "ffprobe cannot read %s\n", file.c_str()), false;
    bool ok = true;
    if (p->video != video || p->audio != audio) {
        std::fprintf(stderr, "%s: streams %s/%s, wanted %s/%s\n", file.c_str(), p->video.c_str(), p->audio.c_str(),
                     video.c_str(), audio.c_str());
        ok = false;
    }
    if (std::abs(p->duration - duration) > 0.1) {
        std::fprintf(stderr, "%s: %.3f s, wanted %.3f s\n", file.c_str(), p->duration, duration);
        ok = false;
    }
    if (std::labs(p->frames - frames) > 1) {
        std::fprintf(stderr, "%s: %ld frames, wanted %ld\n", file.c_str(), p->frames, frames);
        ok = false;
    }
    return ok;
}

// The PSNR in dB of frame `index` of `a` against the same frame of `b`
// (1000 for identical frames); none when ffmpeg cannot compare them.
inline std::optional<double> frame_psnr(const std::filesystem::path& a, const std::filesystem::path& b, long index) {
    const std::string pick = "trim=start_frame=" + std::to_string(index) + ":end_frame=" + std::to_string(index + 1) +
                             ",setpts=PTS-STARTPTS,format=yuv420p";
    base::ProcessSpec spec;
    spec.program = "ffmpeg";
    spec.args = {"-hide_banner", "-nostats", "-i", a.string(), "-i", b.string(), "-filter_complex",
                 "[0:v]" + pick + "[a];[1:v]" + pick + "[b];[a][b]psnr", "-f", "null", "-"};
    auto ran = base::run(spec, std::chrono::minutes(5));
    if (!ran || !ran->status.success()) return std::nullopt;
    const auto at = ran->err.rfind("average:");
    if (at == std::string::npos) return std::nullopt;
    const std::string value = ran->err.substr(at + 8, ran->err.find(' ', at + 8) - at - 8);
    if (value.starts_with("inf")) return 1000.0;
    return std::atof(value.c_str());
}

// The median of the samples (none empty).
inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace qn::media::bench
