/*
 * Makes a backwards copy of a short stretch of a source and answers its path. A request is checked
 * first, then turned into a file name that depends on the source's key and both ends of the
 * stretch; a usable file under that name ends the call without encoding. Otherwise ffmpeg writes
 * to a part path, and the final name appears only through the runner's last step.
 */
#include "media/derived/reverse_proxy.h"
#include "media/args/graph_values.h"

#include <algorithm>
#include <cmath>

#include "base/path_arg.h"
#include "base/text.h"
#include "media/args/number_text.h"
#include "media/args/share_encoding.h"
#include "media/derived/derived_media.h"
#include "media/encoder/resolution.h"

namespace qn::media {

namespace fs = std::filesystem;

namespace {

std::string whole_seconds_text(double seconds) { return fixed_decimals(std::round(seconds), 0); }

}  // namespace

// A stretch from 1.5 to 4 seconds gives "rev-{key}-1500-4000.mp4". Both ends are in the name, so
// different stretches of one source don't replace each other.
std::string reversed_name(std::string_view key, double in, double out) {
    return "rev-" + std::string(key) + "-" + std::to_string(whole_milliseconds(in)) + "-" +
           std::to_string(whole_milliseconds(out)) + ".mp4";
}

base::Result<void> check_reverse_range(double in, double out) {
    const double length = out - in;
    // Written as a negated comparison so that a NaN length is refused too; "length <= 0" would let
    // it through. An infinite length falls to the next check, and exactly 120 seconds passes both.
    if (!(length > 0)) return base::fail(std::string(empty_range_error));
    if (length > longest_reversed_stretch) {
        return base::fail("Развернуть можно отрезок до " + whole_seconds_text(longest_reversed_stretch) + " с — этот " +
                          whole_seconds_text(length) + " с. Разрежьте клип короче.");
    }
    return {};
}

// "-ss" and "-t" stand before "-i" and so limit what is read: for 10 to 12.5 they are "10.0000"
// and "2.5000", and the reverse filter buffers only those 2.5 seconds.
std::vector<std::string> reverse_proxy_args(const std::string& path, double in, double out, const fs::path& output) {
    // Scaled before the reverse: the filter holds every frame of the
    // stretch, at 720 lines rather than at the source's size.
    std::vector<std::string> args = {"-hide_banner", "-ss", fixed4(std::max(in, 0.0)), "-t", fixed4(out - in),
                                     "-i", encoder_path(path), "-vf", "scale=-2:min(720\\,ih),reverse", "-af", "areverse"};
    share_h264_args(args);
    no_reordered_frames(args);
    args.insert(args.end(), {"-y", encoder_path(output.string())});
    return args;
}

base::Result<std::string> ffmpeg_reverse_proxy(const MediaEnv& env, FfmpegState& state, const ReverseProxyArgs& args) {
    if (auto refused = base::refuse_nul(args.path); !refused) return std::unexpected(refused.error());
    auto tools = ensure_ffmpeg(env, state);
    if (!tools) return std::unexpected(tools.error());
    // Checked before the name is built, so a refused stretch never reaches the cache.
    if (auto range = check_reverse_range(args.in, args.out); !range) return std::unexpected(range.error());
    auto folder = proxies_dir(env);
    if (!folder) return std::unexpected(folder.error());
    const fs::path output = *folder / reversed_name(source_cache_key(args.path), args.in, args.out);
    const std::string answer = base::text::to_valid_utf8(output.native());
    if (reusable_file(output)) return answer;
    const fs::path part = part_path(output);
    // The arguments name the part, not the output, and the job carries the length of the stretch
    // rather than that of the whole source.
    const FfmpegJob run{tools->ffmpeg, reverse_proxy_args(args.path, args.in, args.out, part), args.job,
                        args.out - args.in, part};
    if (auto ran = run_into_part(env, state, run, output); !ran) return std::unexpected(ran.error());
    return answer;
}

}  // namespace qn::media
