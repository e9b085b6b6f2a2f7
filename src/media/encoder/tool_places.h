#pragma once
// Where the encoder tool may be, in the order it is looked for, and the
// folders of the downloaded build.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "media/encoder/media_env.h"

namespace qn::media {

inline constexpr std::string_view ffmpeg_program = "ffmpeg";
inline constexpr std::string_view ffprobe_program = "ffprobe";
inline constexpr std::string_view no_data_folder = "нет папки данных программы: не заданы ни XDG_DATA_HOME, ни HOME";

struct FfmpegCandidate {
    std::filesystem::path ffmpeg;
    std::filesystem::path ffprobe;
    std::string origin;
    bool operator==(const FfmpegCandidate&) const = default;
};

// "ffmpeg" in the program's data folder: where downloaded builds go.
base::Result<std::filesystem::path> ffmpeg_install_dir(const MediaEnv& env);
// "ffmpeg" in the settings folder, where older versions installed builds:
// only when that folder is another than the data folder (canonical paths
// where they resolve) and the entry is a real folder, not a link.
std::optional<std::filesystem::path> roaming_ffmpeg_dir(const MediaEnv& env);

// ffmpeg.next and ffmpeg.old beside the install folder.
std::filesystem::path ffmpeg_staging_dir(const std::filesystem::path& install);
std::filesystem::path ffmpeg_old_dir(const std::filesystem::path& install);

// In order: the user's path ("settings"; not when blank), the install folder
// and the older copy ("download"), the resource folder ("resources"), the
// executable's folder ("app"), the bare names found on the search path
// ("path"). Only folders are looked at, and only for the older copy.
std::vector<FfmpegCandidate> ffmpeg_candidates(const MediaEnv& env, const std::optional<std::string>& user_path);

}  // namespace qn::media
