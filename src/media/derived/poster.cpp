/*
 * Takes one JPEG frame of a video into the media folder and answers with its file name, not its
 * path. An existing poster is returned at once; otherwise ffmpeg writes a part file that is
 * renamed when it holds a picture.
 */
#include "media/derived/poster.h"
#include "media/args/graph_values.h"

#include "base/file_io.h"
#include "files/media_library.h"
#include "media/derived/derived_media.h"
#include "media/encoder/resolution.h"
#include "media/encoder/tool_process.h"

namespace qn::media {

namespace fs = std::filesystem;

std::vector<std::string> poster_args(const std::string& source, std::string_view seek, const fs::path& output) {
    // Height -2 keeps the proportions and an even number: 1920×1080 becomes 480×270.
    return {"-hide_banner", "-loglevel", "error", "-ss", std::string(seek), "-i", encoder_path(source), "-frames:v", "1",
            "-vf", "scale=480:-2", "-q:v", "4", "-y", encoder_path(output.string())};
}

base::Result<std::string> ffmpeg_poster(const MediaEnv& env, FfmpegState& state, const PosterArgs& args) {
    auto tools = ensure_ffmpeg(env, state);
    if (!tools) return std::unexpected(tools.error());
    auto folder = files::media_dir(MediaEnv::ask(env.storage_root));
    if (!folder) return std::unexpected(folder.error());
    const std::string name = source_cache_key(args.path) + "p.jpg";
    const fs::path target = *folder / name;
    if (reusable_file(target)) return name;
    const fs::path part = part_path(target);
    // A video shorter than a second has no frame at 1 s, so the start is tried next.
    for (std::string_view seek : {"1", "0"}) {
        auto ran = run_tool_bounded(tool_process(tools->ffmpeg, poster_args(args.path, seek, part)), env.grab_limit);
        // Failing to start or running out of time ends the request; the second moment is not
        // tried.
        if (!ran) {
            base::file_io::remove_file(part);
            return std::unexpected(ran.error());
        }
        // ffmpeg can exit with 0 after a seek past the end without writing a frame, so the file is
        // checked too.
        if (ran->status.success() && reusable_file(part)) {
            if (auto published = publish_part(part, target); !published) return std::unexpected(published.error());
            return name;
        }
    }
    base::file_io::remove_file(part);
    return base::fail(std::string(no_frame_taken));
}

}  // namespace qn::media
