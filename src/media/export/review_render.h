#pragma once
// The review side's video of a version: a stored montage snapshot rendered
// through the export job (its nested compositions first), or one media file
// transcoded into a size- and bitrate-limited H.264/AAC MP4. Every encoder
// run of one preparation goes under the key "fb-{job}".
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "fb/engine_hooks.h"
#include "media/encoder/ffmpeg_state.h"
#include "media/encoder/media_env.h"

namespace qn::media {

struct TranscodeRequest {
    std::string input;
    std::uint32_t w = 2;
    std::uint32_t h = 2;
    std::uint64_t kbps = 100;
    std::uint64_t akbps = 64;
};

// The transcode snapshot's members with their floors, evening and clamps;
// a value that is not an object reads as empty.
TranscodeRequest read_transcode_request(const base::json::Value& snapshot);

// The 29 arguments of the transcode into `out`.
std::vector<std::string> transcode_args(const TranscodeRequest& request, const std::string& out);

// The extension a nested composition's render needs for its codec id, so
// that the tool can pick its container: ".mkv", ".mov", ".webm", ".gif",
// ".webp", the sound format's own, or ".mp4".
std::string nested_render_extension(std::string_view codec);

// Nothing on success, with the file at `prep.out`; else "out", "kind",
// "nested", a reader's text, or the text of the tool, the runner or the
// export job. The key's progress entry is gone when it returns.
base::Result<void> review_montage_render(const MediaEnv& env, FfmpegState& state, const std::string& job,
                                         const fb::Prep& prep);

}  // namespace qn::media
