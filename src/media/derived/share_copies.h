#pragma once
// Copies of a media file at a place the caller names, for handing it on:
// the share video (H.264/AAC, at most 1280 on the long side, optionally
// capped in size), the full-size MP4 conversion and the light share proxy.
// Each probes the source, makes the destination's folder, encodes once
// under the caller's job beside the destination and renames the result over
// it, so a failed or cancelled run leaves the destination as it was.
#include <cstdint>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/fields.h"
#include "media/encoder/ffmpeg_state.h"
#include "media/encoder/media_env.h"

namespace qn::media {

inline constexpr std::uint32_t share_long_side = 1280;
// What "-fs" lets the encoder write past the cap before it stops.
inline constexpr std::uint64_t share_cap_slack = 1024;

struct ShareVideoArgs {
    std::string job;
    std::string path;
    std::string dest;
    std::uint64_t max_bytes = 0;  // 0: no cap
    static constexpr auto fields =
        std::tuple{base::field("job", &ShareVideoArgs::job), base::field("path", &ShareVideoArgs::path),
                   base::field("dest", &ShareVideoArgs::dest), base::field("maxBytes", &ShareVideoArgs::max_bytes)};
};

struct ShareVideoResult {
    std::string path;
    std::uint64_t bytes = 0;  // 0 when the size cannot be read
    bool over = false;        // a cap was set and the copy passed it: it is cut short
    static constexpr auto fields = std::tuple{base::field("path", &ShareVideoResult::path),
                                              base::field("bytes", &ShareVideoResult::bytes),
                                              base::field("over", &ShareVideoResult::over)};
    bool operator==(const ShareVideoResult&) const = default;
};

// `ffmpeg_to_mp4` and `ffmpeg_share_proxy`.
struct ShareCopyArgs {
    std::string job;
    std::string path;
    std::string dest;
    static constexpr auto fields = std::tuple{base::field("job", &ShareCopyArgs::job),
                                              base::field("path", &ShareCopyArgs::path),
                                              base::field("dest", &ShareCopyArgs::dest)};
};

// "-i" path, the long side scaled to at most 1280, a constant 30 fps for a
// variable-rate source, the share H.264 block, "-fs" cap + 1024 with a cap,
// "-y" output.
std::vector<std::string> share_video_args(const std::string& path, const std::filesystem::path& output, bool vfr,
                                          std::uint64_t max_bytes);
// "-i" path, the share H.264 block, "-y" output: 22 texts.
std::vector<std::string> to_mp4_args(const std::string& path, const std::filesystem::path& output);
// `dest` with the extension of its file name set to "webm" (alpha) or "mp4".
std::filesystem::path share_proxy_output(const std::filesystem::path& dest, bool alpha);

// Errors: the texts of ensure_ffmpeg, the probe, the file system and the
// runner ("cancelled" after a cancel).
base::Result<ShareVideoResult> share_video(const MediaEnv& env, FfmpegState& state, const ShareVideoArgs& args);
// Answers `dest`.
base::Result<std::string> convert_to_mp4(const MediaEnv& env, FfmpegState& state, const ShareCopyArgs& args);
// Answers the path it wrote.
base::Result<std::string> share_proxy(const MediaEnv& env, FfmpegState& state, const ShareCopyArgs& args);

}  // namespace qn::media
