#pragma once
// A stretch of a source played backwards, picture and sound, as a 720-line
// H.264/AAC MP4 in the proxies folder, named after the source's key and the
// stretch, so that the same request for an unchanged file is answered at once.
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

namespace qn::media {

inline constexpr double longest_reversed_stretch = 120.0;  // seconds, inclusive
inline constexpr std::string_view empty_range_error = "пустой диапазон";

struct ReverseProxyArgs {
    std::string job;
    std::string path;
    double in = 0;   // seconds
    double out = 0;
    static constexpr auto fields =
        std::tuple{base::field("job", &ReverseProxyArgs::job), base::field("path", &ReverseProxyArgs::path),
                   base::field("in", &ReverseProxyArgs::in), base::field("out", &ReverseProxyArgs::out)};
};

// "rev-{key}-{in ms}-{out ms}.mp4".
std::string reversed_name(std::string_view key, double in, double out);

// Nothing, "пустой диапазон", or the Russian refusal of a stretch longer
// than 120 s, both lengths in whole seconds.
base::Result<void> check_reverse_range(double in, double out);

// "-ss" and "-t" before the input (four decimals), the picture scaled to at
// most 720 lines and then reversed, the sound reversed, the share H.264
// block, "-y" output: 31 texts.
std::vector<std::string> reverse_proxy_args(const std::string& path, double in, double out,
                                            const std::filesystem::path& output);

// `ffmpeg_reverse_proxy`: the copy's path. Written as "….part.mp4" and
// renamed when whole; a non-empty file under the name is answered without
// encoding. Errors: the range checks, then the texts of ensure_ffmpeg,
// proxies_dir and the runner ("cancelled" after a cancel).
base::Result<std::string> ffmpeg_reverse_proxy(const MediaEnv& env, FfmpegState& state, const ReverseProxyArgs& args);

}  // namespace qn::media
