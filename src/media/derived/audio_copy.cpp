/*
 * Puts the first sound stream of a source into a cached .m4a in the proxies folder. An existing
 * copy answers the request; otherwise ffmpeg runs up to twice into one part file, and the first
 * usable result is renamed into place. ffmpeg and the folder are resolved before the cache is
 * asked, so their errors come back even when a copy exists.
 */
#include "media/derived/audio_copy.h"
#include "media/args/graph_values.h"

#include <filesystem>

#include "base/file_io.h"
#include "base/text.h"
#include "media/derived/derived_media.h"
#include "media/encoder/resolution.h"
#include "media/encoder/tool_process.h"

namespace qn::media {

namespace fs = std::filesystem;

std::vector<std::string> audio_copy_args(const std::string& path, bool reencode, const std::string& output) {
    std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-i", encoder_path(path), "-map", "0:a:0",
                                     "-vn"};
    if (reencode) {
        args.insert(args.end(), {"-c:a", "aac", "-b:a", "256k"});
    } else {
        args.insert(args.end(), {"-c:a", "copy"});
    }
    args.insert(args.end(), {"-movflags", "+faststart", "-y", encoder_path(output)});
    return args;
}

base::Result<std::string> ffmpeg_audio_copy(const MediaEnv& env, FfmpegState& state, const AudioCopyArgs& args) {
    auto tools = ensure_ffmpeg(env, state);
    if (!tools) return std::unexpected(tools.error());
    auto folder = proxies_dir(env);
    if (!folder) return std::unexpected(folder.error());
    const std::string key = source_cache_key(args.path);
    const fs::path copy = *folder / (key + "a.m4a");
    const fs::path part = part_path(copy);
    if (reusable_file(copy)) return base::text::to_valid_utf8(copy.native());
    // Copying is quick and lossless but fails for codecs the container cannot hold; the second
    // pass then encodes.
    for (bool reencode : {false, true}) {
        // Removes what an earlier run left, so the size check below judges this attempt's output.
        base::file_io::remove_file(part);
        auto spec = tool_process(tools->ffmpeg, audio_copy_args(args.path, reencode, part.string()));
        spec.out = base::OutputMode::discard();
        spec.err = base::OutputMode::discard();
        auto ran = run_tool_bounded(spec, env.long_run_limit);
        // A run that could not start or timed out ends the request without trying the encode.
        if (!ran) {
            base::file_io::remove_file(part);
            return std::unexpected(ran.error());
        }
        if (!ran->status.success() || !reusable_file(part)) continue;
        if (auto published = publish_part(part, copy); !published) return std::unexpected(published.error());
        return base::text::to_valid_utf8(copy.native());
    }
    base::file_io::remove_file(part);
    return base::fail(std::string(audio_copy_failed));
}

}  // namespace qn::media
