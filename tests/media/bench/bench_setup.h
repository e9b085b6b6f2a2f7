#pragma once
// What the encoder benchmarks share: their options, a working folder with
// an environment and tool state of its own, and sources made by ffmpeg.
#include <algorithm>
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

}  // namespace qn::media::bench
