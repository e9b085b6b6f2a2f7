#pragma once
// Which encoders a build offers: ffmpeg's own list, asked once per executable
// file, and the known names found in it as whole words.
#include <array>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "media/encoder/media_env.h"

namespace qn::media {

inline constexpr std::array<std::string_view, 11> HW_ENCODERS = {
    "h264_nvenc", "hevc_nvenc", "h264_qsv", "hevc_qsv", "h264_amf", "hevc_amf",
    "h264_videotoolbox", "hevc_videotoolbox", "av1_nvenc", "av1_qsv", "av1_amf",
};

inline constexpr std::array<std::string_view, 12> SW_ENCODERS = {
    "gif", "libwebp_anim", "libwebp", "ffv1", "tiff", "libmp3lame",
    "flac", "libopus", "pcm_s24le", "pcm_f32le", "libsvtav1", "libaom-av1",
};

// The standard output of `ffmpeg -hide_banner -encoders`, kept with the
// path and the file's modification time and reused while both are the same.
// Empty (and nothing kept) when the program cannot start or outlives the
// check limit.
std::string list_ffmpeg_encoders(const MediaEnv& env, const std::filesystem::path& ffmpeg);

// The names that stand in the listing as a word between Unicode white
// space, in the order of `names`, each once; letter case counts.
std::vector<std::string> encoders_in_listing(std::span<const std::string_view> names, std::string_view listing);

// The known hardware encoders this build lists, in table order.
std::vector<std::string> hw_encoders_present(const MediaEnv& env, const std::filesystem::path& ffmpeg);

}  // namespace qn::media
