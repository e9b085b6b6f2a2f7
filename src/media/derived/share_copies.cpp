/*
 * Encodes a source into a file at a path the caller chose, in one of three forms that differ only
 * in their arguments and in how the output is named. Each entry point takes a hold on the job,
 * opens the source, which finds the tools and probes the file, and then hands a callback to a
 * shared encoding step. That step reserves a temporary file first and calls the callback with its
 * path, because the output path is part of the argument list.
 */
#include "media/derived/share_copies.h"
#include "media/args/graph_values.h"

#include <initializer_list>
#include <string_view>
#include <system_error>

#include "base/file_read.h"
#include "base/path_arg.h"
#include "base/path_text.h"
#include "media/args/arg_list.h"
#include "media/args/share_encoding.h"
#include "media/derived/derived_media.h"
#include "media/derived/proxy_args.h"
#include "media/encoder/resolution.h"
#include "media/probe/probe_media.h"

namespace qn::media {

namespace fs = std::filesystem;

namespace {

using base::path_text;

// What every copy starts from: the tool and the probed source.
struct Source {
    // Supplies the ffmpeg path that the encoding step runs.
    FfmpegTools tools;
    // Its duration goes into every job; the variable-rate and alpha flags shape the arguments of
    // some copies.
    ProbeInfo info;
};

// Both paths are checked for NUL characters before a tool is looked up or started, so a bad
// destination fails before the probe is paid for.
base::Result<Source> open_source(const MediaEnv& env, FfmpegState& state, const std::string& path,
                                 const std::string& dest) {
    for (const auto& text : {std::string_view(path), std::string_view(dest)}) {
        if (auto refused = base::refuse_nul(text); !refused) return std::unexpected(refused.error());
    }
    auto tools = ensure_ffmpeg(env, state);
    if (!tools) return std::unexpected(tools.error());
    auto info = probe_media(env, state, path);
    if (!info) return std::unexpected(info.error());
    return Source{std::move(*tools), std::move(*info)};
}

base::Result<void> make_parent(const fs::path& output) {
    // A bare file name has no parent, and creating an empty path would be reported as an error. A
    // folder that already exists is not one.
    if (!output.has_parent_path()) return {};
    std::error_code error;
    fs::create_directories(output.parent_path(), error);
    if (error) return std::unexpected(base::os_error(error.value()));
    return {};
}

// Makes the folder, encodes into a part beside `output` and renames it over
// `output` once whole; the part goes on every failure.
template <class MakeArgs>
base::Result<void> encode_beside(const MediaEnv& env, FfmpegState& state, const Source& source,
                                 const std::string& job, const fs::path& output, MakeArgs make_args) {
    if (auto made = make_parent(output); !made) return made;
    // The part lies in the destination's own folder, which keeps the final rename within one file
    // system. The folder must therefore exist by now.
    auto part = reserve_part_beside(output);
    if (!part) return std::unexpected(part.error());
    // The callback runs here, before this function returns, so it may capture the caller's locals
    // by reference.
    return run_into_part(env, state, FfmpegJob{source.tools.ffmpeg, make_args(*part), job, source.info.duration, *part},
                         output);
}

}  // namespace

std::vector<std::string> share_video_args(const std::string& path, const fs::path& output, bool vfr,
                                          std::uint64_t max_bytes) {
    const std::string side = std::to_string(share_long_side);
    // 1920x1080 becomes 1280x720 and 1080x1920 becomes 720x1280; smaller pictures aren't enlarged.
    // A square one takes the height branch, with the same result.
    std::vector<std::string> args = {"-i", encoder_path(path), "-vf",
                                     "scale=w='if(gt(iw\\,ih)\\,min(" + side + "\\,iw)\\,-2)':h='if(gt(iw\\,ih)\\,-2\\,min(" +
                                         side + "\\,ih))'"};
    if (vfr) append(args, {"-fps_mode", "cfr", "-r", "30"});
    share_h264_args(args);
    // The slack lets a cut file end up larger than the cap, which is how share_video tells it from
    // one that fitted. A cap of 1000000 gives "-fs 1001024".
    if (max_bytes > 0) append(args, {"-fs", std::to_string(max_bytes + share_cap_slack)});
    append(args, {"-y", encoder_path(output.string())});
    return args;
}

// Neither size nor frame rate is touched: there is no filter and no rate option.
std::vector<std::string> to_mp4_args(const std::string& path, const fs::path& output) {
    std::vector<std::string> args = {"-i", encoder_path(path)};
    share_h264_args(args);
    append(args, {"-y", encoder_path(output.string())});
    return args;
}

// Works on a copy because replace_extension changes its object. Only the last extension goes:
// "clip.v2.mov" becomes "clip.v2.mp4".
fs::path share_proxy_output(const fs::path& dest, bool alpha) {
    fs::path out = dest;
    return out.replace_extension(alpha ? ".webm" : ".mp4");
}

base::Result<ShareVideoResult> share_video(const MediaEnv& env, FfmpegState& state, const ShareVideoArgs& args) {
    const FfmpegJobHold hold(state, args.job);  // a cancel while probing counts
    auto source = open_source(env, state, args.path, args.dest);
    if (!source) return std::unexpected(source.error());
    const fs::path dest = args.dest;
    auto ran = encode_beside(env, state, *source, args.job, dest, [&](const fs::path& part) {
        return share_video_args(args.path, part, source->info.vfr, args.max_bytes);
    });
    if (!ran) return std::unexpected(ran.error());
    // The size is read after the rename, from the destination itself. If that fails, the size
    // counts as 0 and "over" stays false; a copy past the cap is still a success, with "over" set.
    const auto info = base::file_read::path_info(dest);
    const std::uint64_t bytes = info ? info->size : 0;
    return ShareVideoResult{path_text(dest), bytes, args.max_bytes > 0 && bytes > args.max_bytes};
}

// The argument list needs only the path, but the probe still runs because the job takes its
// duration.
base::Result<std::string> convert_to_mp4(const MediaEnv& env, FfmpegState& state, const ShareCopyArgs& args) {
    const FfmpegJobHold hold(state, args.job);  // a cancel while probing counts
    auto source = open_source(env, state, args.path, args.dest);
    if (!source) return std::unexpected(source.error());
    auto ran = encode_beside(env, state, *source, args.job, args.dest,
                             [&](const fs::path& part) { return to_mp4_args(args.path, part); });
    if (!ran) return std::unexpected(ran.error());
    return path_text(args.dest);
}

base::Result<std::string> share_proxy(const MediaEnv& env, FfmpegState& state, const ShareCopyArgs& args) {
    const FfmpegJobHold hold(state, args.job);  // a cancel while probing counts
    auto source = open_source(env, state, args.path, args.dest);
    if (!source) return std::unexpected(source.error());
    // May differ from the requested destination, so this path, not args.dest, is encoded to and
    // answered.
    const fs::path output = share_proxy_output(args.dest, source->info.alpha);
    auto ran = encode_beside(env, state, *source, args.job, output, [&](const fs::path& part) {
        // The empty last argument leaves colours unconverted and untagged. The alpha flag that
        // chose the extension also chooses the codec, so WebM gets VP9 and MP4 gets H.264.
        return small_proxy_args(source_input_args(args.path, source->info), part, source->info.alpha, source->info.vfr, std::nullopt);
    });
    if (!ran) return std::unexpected(ran.error());
    return path_text(output);
}

}  // namespace qn::media
