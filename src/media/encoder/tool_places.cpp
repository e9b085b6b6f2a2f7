/*
 * Composes the paths where the encoder may lie and the folders an install works with. The order of
 * ffmpeg_candidates is the precedence, because the search takes the first pair that runs. A base
 * folder that is unknown just drops its candidate, while for an install the missing data folder is
 * an error.
 */
#include "media/encoder/tool_places.h"

#include <system_error>

#include "base/text.h"

namespace qn::media {

namespace fs = std::filesystem;

namespace {

FfmpegCandidate in_folder(const fs::path& folder, std::string origin) {
    return {folder / ffmpeg_program, folder / ffprobe_program, std::move(origin)};
}

// The user's ffprobe lies beside the user's ffmpeg; a bare name is looked up
// on the search path like the ffmpeg itself.
fs::path ffprobe_beside(const fs::path& ffmpeg) {
    // "/opt/ff/ffmpeg" gives "/opt/ff/ffprobe"; plain "ffmpeg" has no parent and gives plain
    // "ffprobe".
    const fs::path folder = ffmpeg.parent_path();
    return folder.empty() ? fs::path(ffprobe_program) : folder / ffprobe_program;
}

// A path that does not resolve, such as a missing folder, is compared as written.
fs::path canonical_or_same(const fs::path& path) {
    std::error_code error;
    auto resolved = fs::canonical(path, error);
    return error ? path : resolved;
}

}  // namespace

base::Result<fs::path> ffmpeg_install_dir(const MediaEnv& env) {
    auto local = MediaEnv::ask(env.local_data_dir);
    if (!local) return base::fail(std::string(no_data_folder));
    // This is a folder, so the program itself ends up at {data}/ffmpeg/ffmpeg.
    return *local / ffmpeg_program;
}

std::optional<fs::path> roaming_ffmpeg_dir(const MediaEnv& env) {
    auto roaming = MediaEnv::ask(env.roaming_data_dir);
    if (!roaming) return std::nullopt;
    // ffmpeg_fetch deletes the folder answered here after an install; if both data folders were
    // one, that would delete the new build.
    if (auto local = MediaEnv::ask(env.local_data_dir); local && canonical_or_same(*local) == canonical_or_same(*roaming)) {
        return std::nullopt;
    }
    const fs::path folder = *roaming / ffmpeg_program;
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(folder, error))) return std::nullopt;
    return folder;
}

fs::path ffmpeg_staging_dir(const fs::path& install) {
    fs::path staging = install;
    // The name "ffmpeg" has no extension, so this appends one. Staying in the same parent lets the
    // swap work by renaming.
    return staging.replace_extension("next");
}

fs::path ffmpeg_old_dir(const fs::path& install) {
    fs::path old = install;
    return old.replace_extension("old");
}

std::vector<FfmpegCandidate> ffmpeg_candidates(const MediaEnv& env, const std::optional<std::string>& user_path) {
    std::vector<FfmpegCandidate> list;
    if (user_path && !base::text::trim_unicode(*user_path).empty()) {
        list.push_back({fs::path(*user_path), ffprobe_beside(*user_path), "settings"});
    }
    if (auto install = ffmpeg_install_dir(env)) list.push_back(in_folder(*install, "download"));
    if (auto roaming = roaming_ffmpeg_dir(env)) list.push_back(in_folder(*roaming, "download"));
    if (auto resources = MediaEnv::ask(env.resource_dir)) list.push_back(in_folder(*resources / ffmpeg_program, "resources"));
    if (auto exe = MediaEnv::ask(env.executable); exe && !exe->parent_path().empty()) {
        list.push_back(in_folder(exe->parent_path(), "app"));
    }
    // Added unconditionally, so the list is never empty and the system's own copy comes last.
    list.push_back({fs::path(ffmpeg_program), fs::path(ffprobe_program), "path"});
    return list;
}

}  // namespace qn::media
