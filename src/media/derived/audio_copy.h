#pragma once
// The audio-only copy the editor keeps of every source with sound: the first
// sound stream copied unchanged into an MP4 audio file, or encoded to AAC
// when it cannot be, once per version of the file.
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/fields.h"
#include "media/encoder/ffmpeg_state.h"
#include "media/encoder/media_env.h"

namespace qn::media {

inline constexpr std::string_view audio_copy_failed = "audio copy failed";

// "-hide_banner" "-loglevel" "error" "-i" path "-map" "0:a:0" "-vn", the
// codec options ("-c:a" "copy", else "-c:a" "aac" "-b:a" "256k"),
// "-movflags" "+faststart" "-y" output.
std::vector<std::string> audio_copy_args(const std::string& path, bool reencode, const std::string& output);

struct AudioCopyArgs {
    std::string path;
    static constexpr auto fields = std::tuple{base::field("path", &AudioCopyArgs::path)};
};

// `ffmpeg_audio_copy`: the path of "{key}a.m4a" in the proxies folder, made
// through "{key}a.part.m4a". A non-empty copy is answered at once. Errors:
// the texts of ensure_ffmpeg and proxies_dir, the system's text when ffmpeg
// cannot start or the rename fails, the time-out text, "audio copy failed"
// when neither attempt gave a non-empty file.
base::Result<std::string> ffmpeg_audio_copy(const MediaEnv& env, FfmpegState& state, const AudioCopyArgs& args);

}  // namespace qn::media
