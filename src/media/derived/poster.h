#pragma once
// A video's still picture for the media lists, kept in the media library
// under a name made from its source's cache key.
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

inline constexpr std::string_view no_frame_taken = "не удалось снять кадр";

// One frame at `seek` seconds ("1" or "0"), 480 pixels wide, quality 4.
std::vector<std::string> poster_args(const std::string& source, std::string_view seek,
                                     const std::filesystem::path& output);

struct PosterArgs {
    std::string path;
    static constexpr auto fields = std::tuple{base::field("path", &PosterArgs::path)};
};

// `ffmpeg_poster`: the poster's file name in the media folder,
// "{source_cache_key}p.jpg"; a non-empty file there is answered at once.
// The picture is taken at 1 s, else at 0 s, into "{key}p.part.jpg" and
// renamed once it is whole. Errors: the texts of ensure_ffmpeg and of the
// media folder, the system's text when ffmpeg cannot start or the rename
// fails, the time-out text, or "не удалось снять кадр".
base::Result<std::string> ffmpeg_poster(const MediaEnv& env, FfmpegState& state, const PosterArgs& args);

}  // namespace qn::media
