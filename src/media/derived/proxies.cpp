/*
 * Makes the lighter copies that stand in for a source, in the proxies folder. make_proxy resolves
 * tools and folder, then sends the request one of two ways: a viewing proxy in H.264, tried on
 * hardware and then in software, or an editing proxy, which also serves image sequences and
 * sources with alpha. Both look for a finished file first and encode through a part file
 * otherwise.
 */
#include "media/derived/proxies.h"
#include "media/args/graph_values.h"

#include <algorithm>
#include <vector>

#include "base/file_io.h"
#include "base/json.h"
#include "base/path_text.h"
#include "base/text.h"
#include "media/args/number_text.h"
#include "media/derived/derived_media.h"
#include "media/derived/proxy_args.h"
#include "media/encoder/encoder_listing.h"
#include "media/encoder/encoder_probe.h"
#include "media/encoder/job_progress.h"
#include "media/encoder/job_runner.h"
#include "media/encoder/resolution.h"
#include "media/probe/probe_media.h"
#include "media/sequences/sequence_frames.h"

namespace qn::media {

namespace fs = std::filesystem;

namespace {

// What one request works with, resolved once.
struct ProxyWork {
    // These refer to make_proxy's arguments and locals, so a ProxyWork must not outlive that call.
    const MediaEnv& env;
    FfmpegState& state;
    const FfmpegTools& tools;
    const std::string& job;
};

using base::path_text;

// One encoder run into the part file, renamed to `output` when it succeeded.
base::Result<void> encode_into(const ProxyWork& work, std::vector<std::string> args, const fs::path& output,
                               const fs::path& part, double duration) {
    return run_into_part(work.env, work.state, FfmpegJob{work.tools.ffmpeg, std::move(args), work.job, duration, part},
                         output);
}

// The order of view_proxy_hw_encoders decides, not the order in which the encoders were listed.
std::optional<std::string_view> preferred_hw_encoder(const std::vector<std::string>& listed) {
    for (std::string_view name : view_proxy_hw_encoders) {
        if (std::find(listed.begin(), listed.end(), name) != listed.end()) return name;
    }
    return std::nullopt;
}

// The flag in the result is true for a reused file, and the encoder name is then empty, since no
// run took place.
base::Result<ProxyResult> view_proxy(const ProxyWork& work, const fs::path& folder, const std::string& path,
                                     const ProbeInfo& info) {
    // The "v" keeps this file apart from the editing proxy "{key}.mp4" of the same source.
    const fs::path output = folder / (source_cache_key(path) + "v.mp4");
    if (reusable_file(output)) return ProxyResult{path_text(output), true, info, ""};
    const fs::path part = part_path(output);
    const std::vector<std::string> base = source_input_args(path, info);
    // An encoder that works in general may still refuse this source, so a failure here falls
    // through to software. run_into_part has removed the failed part by then.
    if (auto hw = preferred_hw_encoder(hw_encoders_working(work.env, work.tools.ffmpeg))) {
        auto ran = encode_into(work, view_proxy_args(base, part, info, *hw), output, part, info.duration);
        if (ran) return ProxyResult{path_text(output), false, info, std::string(*hw)};
        // A cancel must end the request; falling through would start the software run the user
        // just stopped.
        if (ran.error().message == cancelled_error) return std::unexpected(ran.error());
    }
    auto ran = encode_into(work, view_proxy_args(base, part, info, software_h264), output, part, info.duration);
    if (!ran) return std::unexpected(ran.error());
    return ProxyResult{path_text(output), false, info, std::string(software_h264)};
}

// A sequence as a source: its rate, its length in frames, and size and alpha
// of its first frame (left at 0 and false when that cannot be probed).
ProbeInfo sequence_info(const ProxyWork& work, const std::vector<fs::path>& frames, double rate) {
    ProbeInfo info;
    info.has_video = true;
    info.fps = rate;
    // Fifty frames at 25 fps last 2 seconds. The rate comes from sequence_rate, which does not
    // return zero.
    info.duration = static_cast<double>(frames.size()) / rate;
    // front() must not be called on an empty list; a sequence without frames keeps size 0 and no
    // alpha.
    if (frames.empty()) return info;
    if (auto first = probe_media(work.env, work.state, frames.front().string())) {
        info.width = first->width;
        info.height = first->height;
        info.alpha = first->alpha;
    }
    return info;
}

// What editing_proxy needs from either kind of source, so that files and sequences share one path
// from here on.
struct EditingSource {
    ProbeInfo info;
    std::string key;
    std::vector<std::string> base;
};

// The frames are listed once, and that list gives both the duration and the count in the key, so
// the two agree.
EditingSource sequence_source(const ProxyWork& work, const SeqSpec& seq) {
    const auto frames = sequence_frames(seq.dir, seq.pattern);
    const double rate = sequence_rate(seq);
    return EditingSource{sequence_info(work, frames, rate), source_cache_key(sequence_key_path(seq, frames.size())),
                         sequence_input_args(seq)};
}

// Takes the source by value because its arguments and info are moved out; the duration is read
// before the info goes into the result.
base::Result<ProxyResult> editing_proxy(const ProxyWork& work, const fs::path& folder, EditingSource source) {
    // WebM can carry alpha. The same flag goes to small_proxy_args, so container and arguments
    // must keep following it together.
    const fs::path output = folder / (source.key + (source.info.alpha ? ".webm" : ".mp4"));
    if (reusable_file(output)) return ProxyResult{path_text(output), true, std::move(source.info), ""};
    const fs::path part = part_path(output);
    auto args = small_proxy_args(std::move(source.base), part, source.info.alpha, source.info.vfr, source.info.untagged);
    auto ran = encode_into(work, std::move(args), output, part, source.info.duration);
    if (!ran) return std::unexpected(ran.error());
    return ProxyResult{path_text(output), false, std::move(source.info), ""};
}

}  // namespace

base::Result<ProxySeqArg> ProxySeqArg::from_json(const base::json::Value& value) {
    auto seq = read_seq_spec(value);
    if (!seq) return std::unexpected(seq.error());
    // Reading can succeed and still yield no sequence; this argument requires one, so that becomes
    // a type error.
    if (!*seq) return std::unexpected(base::json::invalid_type(value, "a map"));
    return ProxySeqArg{std::move(**seq)};
}

// Input arguments, cache key and duration all take the rate from here, so a missing or negative
// fps means 25 in each.
double sequence_rate(const SeqSpec& seq) { return seq.fps > 0 ? seq.fps : 25.0; }

// Both options belong to the image reader and must stand before "-i"; the start number tells it
// which frame to open first.
std::vector<std::string> sequence_input_args(const SeqSpec& seq) {
    return {"-framerate", shortest_decimal(sequence_rate(seq)), "-start_number", std::to_string(seq.start), "-i",
            encoder_path((fs::path(seq.dir) / seq.pattern).string())};
}

// Builds a name to hash, not a file to open: 120 frames of "f%04d.png" give "f%04d.png#120@" and
// the rate. An added frame or another rate therefore leads to a new proxy.
fs::path sequence_key_path(const SeqSpec& seq, std::size_t frames) {
    return fs::path(seq.dir) / (seq.pattern + "#" + std::to_string(frames) + "@" + shortest_decimal(sequence_rate(seq)));
}

base::Result<ProxyResult> make_proxy(const MediaEnv& env, FfmpegState& state, const std::string& job,
                                     const std::string& path, const std::optional<SeqSpec>& seq, bool view) {
    auto tools = ensure_ffmpeg(env, state);
    if (!tools) return std::unexpected(tools.error());
    auto folder = proxies_dir(env);
    if (!folder) return std::unexpected(folder.error());
    // Held over every run of the request, so a cancel between two runs counts.
    const FfmpegJobHold hold(state, job);
    const ProxyWork work{env, state, *tools, job};
    // A given sequence wins over `path`, and `view` has no effect on it.
    if (seq) return editing_proxy(work, *folder, sequence_source(work, *seq));
    auto info = probe_media(env, state, path);
    if (!info) return std::unexpected(info.error());
    // A source with alpha gets the editing proxy even when a viewing one was asked for, since the
    // H.264 copy would lose its transparency.
    if (view && !info->alpha) return view_proxy(work, *folder, path, *info);
    return editing_proxy(work, *folder, EditingSource{*info, source_cache_key(path), source_input_args(path, *info)});
}

}  // namespace qn::media
