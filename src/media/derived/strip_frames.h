#pragma once
// Small pictures of a clip at given times for the timeline's thumbnail
// strip, cached per source in _proxies/_strip/{key}.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/fields.h"
#include "media/encoder/ffmpeg_state.h"
#include "media/encoder/media_env.h"

namespace qn::media {

inline constexpr std::size_t most_strip_times = 64;
inline constexpr std::uint32_t lowest_strip_height = 16;
inline constexpr std::uint32_t highest_strip_height = 240;
// Later times are taken here: milliseconds of larger ones would not fit.
inline constexpr double latest_strip_time = 1e9;

// The time a picture is taken at: 0 for a negative or non-finite time, at
// most latest_strip_time otherwise.
double strip_time(double requested);

// "{height}_{milliseconds}.jpg", the milliseconds rounded half away from zero.
std::string strip_picture_name(std::uint32_t height, double time);

// The times tried after a failed grab at `time`, in order: with a known
// duration d and time > d − 0.05, max(d − 0.1, 0); then time − 0.5, time − 2
// and time − 8, none below 0; each only when earlier than `time` and not
// within 0.001 s of one already listed.
std::vector<double> strip_fallback_times(double time, std::optional<double> duration);

// The first picture stream's duration as ffprobe states it: "-v" "error"
// "-select_streams" "v:0" "-show_entries" "stream=duration" "-of" "csv=p=0"
// "-i" path.
std::vector<std::string> strip_duration_args(const std::string& path);

struct StripFramesArgs {
    std::string path;
    std::vector<double> times;
    std::uint32_t height = 0;
    static constexpr auto fields = std::tuple{base::field("path", &StripFramesArgs::path),
                                              base::field("times", &StripFramesArgs::times),
                                              base::field("height", &StripFramesArgs::height)};
};

// `ffmpeg_strip_frames`: one entry per time of the first 64, the picture's
// path or "" when none could be taken (the next call tries again). Errors,
// which fail the whole call: the texts of ensure_ffmpeg and proxies_dir,
// the system's text when the strip folder cannot be made.
base::Result<std::vector<std::string>> ffmpeg_strip_frames(const MediaEnv& env, FfmpegState& state,
                                                           const StripFramesArgs& args);

}  // namespace qn::media
