#pragma once
// A video file read differently: at another frame rate (every frame kept,
// the sound stretched with it), with its alpha straight, dropped,
// un-premultiplied or inverted, and repeated. The copy is ProRes in a folder
// of its own under the proxies folder, named after the source's key and the
// request, so an equal request for an unchanged file reuses it.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/fields.h"
#include "media/encoder/ffmpeg_state.h"
#include "media/encoder/media_env.h"
#include "media/records/probe_info.h"

namespace qn::media {

inline constexpr std::string_view no_video_error = "у файла нет видео";
inline constexpr std::uint32_t most_interpret_loops = 1000;

struct InterpretArgs {
    std::string job;
    std::string path;
    double fps = 0;     // 0 or less: the file's own rate
    std::string alpha;  // "straight", "ignore", "premul", "invert"; anything else acts as "straight"
    std::uint32_t loops = 0;
    static constexpr auto fields =
        std::tuple{base::field("job", &InterpretArgs::job), base::field("path", &InterpretArgs::path),
                   base::field("fps", &InterpretArgs::fps), base::field("alpha", &InterpretArgs::alpha),
                   base::field("loops", &InterpretArgs::loops)};
};

struct InterpretResult {
    std::string path;
    ProbeInfo info;
    static constexpr auto fields =
        std::tuple{base::field("path", &InterpretResult::path), base::field("info", &InterpretResult::info)};
    bool operator==(const InterpretResult&) const = default;
};

// 0 counts as 1, more than 1000 as 1000.
std::uint32_t effective_loops(std::uint32_t loops);

// "interp-{key}-{fps × 1000}-{alpha}-{loops}". The alpha text names the
// folder as given when it holds no "/" and no NUL and has at most 64 bytes;
// empty and any other text are named "straight".
std::string interpret_folder_name(std::string_view key, double fps, std::string_view alpha, std::uint32_t loops);

// The source's file stem (or "clip") followed by "_interp.mov".
std::string interpret_file_name(const std::filesystem::path& source);

// The whole argument list for the source as probed, ending "-y" output.
std::vector<std::string> interpret_args(const std::string& path, const ProbeInfo& source, double fps,
                                        std::string_view alpha, std::uint32_t loops,
                                        const std::filesystem::path& output);

// Seconds of media the run produces, for its progress.
double interpret_duration(const ProbeInfo& source, double fps, std::uint32_t loops);

// `ffmpeg_interpret`: the copy's path and its probe. Errors: the texts of
// ensure_ffmpeg, the probe, "у файла нет видео", proxies_dir, the file
// system and the runner ("cancelled" after a cancel).
base::Result<InterpretResult> ffmpeg_interpret(const MediaEnv& env, FfmpegState& state, const InterpretArgs& args);

}  // namespace qn::media
