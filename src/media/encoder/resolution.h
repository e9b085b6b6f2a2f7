#pragma once
// Finding the encoder tool: the first candidate whose ffmpeg and ffprobe both
// run, with the graph-script option of that build, cached in FfmpegState
// until the user's path changes or a new build is installed.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "media/encoder/ffmpeg_state.h"
#include "media/encoder/media_env.h"

namespace qn::media {

inline constexpr std::string_view ffmpeg_not_found =
    "ffmpeg не найден: укажите путь к ffmpeg в настройках или установите его в системе";

// The first line of the program's output for "-version", trimmed (maybe
// empty), when it starts and exits with 0 within the check limit; none
// otherwise. A program the loader could not link is reported in the network
// journal, once per program and library.
std::optional<std::string> ffmpeg_version_line(const MediaEnv& env, const std::filesystem::path& program);

// "-/filter_complex" for a build that does not know "-filter_complex_script".
std::string probe_graph_script_option(const MediaEnv& env, const std::filesystem::path& ffmpeg);

// "ffmpeg лежит по пути {path}, но система не дала его запустить: {error}." and the advice.
std::string blocked_start_message(const std::filesystem::path& ffmpeg, std::string_view error);

// The cached record, or a new search: a copy, or ffmpeg_not_found, or the
// blocked-start message for a program that exists but may not run, or the
// tool's timeout text when a candidate never answered its version check
// (given a second chance) and none passed. One search runs at a time;
// callers meanwhile wait for its outcome. No lock is held while programs
// run. Callers answer its error text unchanged.
base::Result<FfmpegTools> ensure_ffmpeg(const MediaEnv& env, FfmpegState& state);

}  // namespace qn::media
