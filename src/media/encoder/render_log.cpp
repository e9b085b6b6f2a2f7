/*
 * Writes a run's command and its log lines under the storage root and answers the path. The file
 * name is fixed, so a later log takes the place of the earlier one.
 */
#include "media/encoder/render_log.h"

#include <system_error>

#include "base/text.h"
#include "media/encoder/output_lines.h"
#include "storage/atomic.h"

namespace qn::media {

std::optional<std::string> save_render_log(const MediaEnv& env, std::span<const std::string> args,
                                           std::span<const std::string> lines) {
    const auto root = MediaEnv::ask(env.storage_root);
    if (!root) return std::nullopt;
    const auto folder = *root / "files" / "_export";
    std::error_code error;
    // A folder that already exists is no error here.
    std::filesystem::create_directories(folder, error);
    if (error) return std::nullopt;
    const std::string text = "ffmpeg " + join_texts(args, " ") + "\n\n" + join_texts(lines, "\n") + "\n";
    const auto path = folder / render_log_name;
    if (!storage::atomic_write(path, text)) return std::nullopt;
    // A path may hold bytes that are not UTF-8, and this text becomes part of a message sent as
    // JSON.
    return base::text::to_valid_utf8(path.string());
}

}  // namespace qn::media
