/*
 * Asks ffprobe for the streams of each distinct video source and writes the colour facts found
 * into the clips that use it. The path is the key of a table that starts with the answers already
 * known, so clips of one source share a single run. Building the arguments and reading the report
 * are separate from running the process.
 */
#include "media/export/source_colors.h"

#include <map>
#include <string>

#include "base/json.h"
#include "base/text.h"
#include "media/args/graph_values.h"
#include "media/encoder/tool_process.h"
#include "media/probe/alpha_decoder.h"
#include "media/probe/probe_report.h"
#include "media/probe/stream_color.h"

namespace qn::media {

namespace {

SourceColors probe_one(const MediaEnv& env, const std::filesystem::path& ffprobe, const std::string& path,
                       base::Priority priority, std::stop_token stop) {
    auto spec = tool_process(ffprobe, source_colors_args(path));
    spec.priority = priority;
    spec.err = base::OutputMode::discard();
    auto ran = base::run(spec, env.grab_limit, stop);
    // A failure of any kind gives default values, which the caller stores for that path like a
    // real answer, so the source is not tried again in this call.
    if (!ran || ran->timed_out || ran->cancelled || !ran->status.success()) return {};
    auto report = base::json::parse(ran->out);
    if (!report) return {};
    return source_colors_of(*report);
}

}  // namespace

std::vector<std::string> source_colors_args(const std::string& path) {
    return {"-v", "error", "-print_format", "json", "-show_streams", "-i", encoder_path(path)};
}

SourceColors source_colors_of(const base::json::Value& report) {
    const StreamColor color = parse_stream_color(report);
    const base::json::Value* stream = report::first_video_stream(report);
    // A report without a video stream leaves the decoder name empty.
    return {first_video_stream_pix_fmt(report), color.plain_709, color.width, color.height,
            stream != nullptr ? alpha_decoder(*stream) : std::string()};
}

bool probes_source_colors(const ExportClip& clip) {
    return clip.kind == "video" && !clip.gen && !clip.still && !clip.seq && !base::text::trim_unicode(clip.path).empty();
}

void probe_stream_colors(const MediaEnv& env, const std::filesystem::path& ffprobe, std::vector<ExportClip>& clips,
                         base::Priority priority, std::stop_token stop, const std::map<std::string, SourceColors>& known) {
    // A copy, so new answers do not reach the caller's table.
    std::map<std::string, SourceColors> seen = known;
    for (auto& clip : clips) {
        if (!probes_source_colors(clip)) continue;
        auto at = seen.find(clip.path);
        if (at == seen.end()) {
            // Asked only before a new run; clips already filled keep their values and the later
            // ones stay as they came.
            if (stop.stop_requested()) return;
            at = seen.emplace(clip.path, probe_one(env, ffprobe, clip.path, priority, stop)).first;
        }
        clip.untagged = at->second.untagged;
        clip.src_pass = at->second.src_pass;
        clip.src_w = at->second.w;
        clip.src_h = at->second.h;
        clip.alpha_decoder = at->second.alpha_decoder;
    }
}

}  // namespace qn::media
