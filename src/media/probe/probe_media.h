#pragma once
// Describing a media file for the editor and the media operations: ffprobe's
// JSON report of its format and streams, read into a ProbeInfo.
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

inline constexpr std::string_view probe_error_lead = "probe: ";
inline constexpr std::string_view probe_said_nothing = "ffprobe не сказал ничего";

// "-v" "error" "-print_format" "json" "-show_format" "-show_streams" "-i"
// path, the path as encoder_path gives it.
std::vector<std::string> probe_args(const std::string& path);

// "probe: " and the first line of the diagnostics that is not blank, with a
// leading copy of the path and the ": " after it removed; "ffprobe не сказал
// ничего" in place of an empty text.
std::string probe_failure_text(std::string_view diagnostics, std::string_view path);

// Runs ffprobe within the grab limit and reads its report. Errors: the text
// of ensure_ffmpeg, the system's text when ffprobe cannot start, the time-out
// text, the probe failure above, or the JSON reader's message with its line
// and column.
base::Result<ProbeInfo> probe_media(const MediaEnv& env, FfmpegState& state, const std::string& path);

struct ProbeArgs {
    std::string path;
    static constexpr auto fields = std::tuple{base::field("path", &ProbeArgs::path)};
};

// `ffmpeg_probe`.
inline base::Result<ProbeInfo> ffmpeg_probe(const MediaEnv& env, FfmpegState& state, const ProbeArgs& args) {
    return probe_media(env, state, args.path);
}

}  // namespace qn::media
