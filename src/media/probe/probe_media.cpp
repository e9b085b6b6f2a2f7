/*
 * Probes one media file: finds the tools, runs ffprobe under a time limit, then parses its JSON
 * output into a ProbeInfo. Each step returns its own error at once, so the report is parsed only
 * after a successful exit. When ffprobe itself reports failure, its diagnostics are cut down to
 * one readable line.
 */
#include "media/probe/probe_media.h"

#include "base/json.h"
#include "base/text.h"
#include "media/args/graph_values.h"
#include "media/encoder/resolution.h"
#include "media/encoder/tool_process.h"

namespace qn::media {

namespace {

// The line comes back untrimmed, as a view into `text`.
std::string_view first_filled_line(std::string_view text) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!base::text::trim_unicode(line).empty()) return line;
        // The last line has no newline. Without this break, npos + 1 would wrap to 0, nothing
        // would be removed and the loop would never end.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return {};
}

}  // namespace

std::vector<std::string> probe_args(const std::string& path) {
    return {"-v", "error", "-print_format", "json", "-show_format", "-show_streams", "-i", encoder_path(path)};
}

std::string probe_failure_text(std::string_view diagnostics, std::string_view path) {
    std::string_view line = first_filled_line(diagnostics);
    // With path "/a/b.mp4", "/a/b.mp4: Invalid data" becomes "Invalid data". The caller passes the
    // encoder_path form because that is the spelling ffprobe was given.
    if (!path.empty() && line.starts_with(path)) {
        line.remove_prefix(path.size());
        while (!line.empty() && (line.front() == ':' || line.front() == ' ')) line.remove_prefix(1);
    }
    line = base::text::trim_unicode(line);
    return std::string(probe_error_lead) + std::string(line.empty() ? probe_said_nothing : line);
}

base::Result<ProbeInfo> probe_media(const MediaEnv& env, FfmpegState& state, const std::string& path) {
    auto tools = ensure_ffmpeg(env, state);
    if (!tools) return std::unexpected(tools.error());
    auto spec = tool_process(tools->ffprobe, probe_args(path));
    // An import waits on this answer: behind a busy machine's work at a lower
    // priority, a small file's probe took many seconds.
    spec.priority = work_priority(false);
    auto ran = run_tool_bounded(spec, env.grab_limit);
    if (!ran) return std::unexpected(ran.error());
    if (!ran->status.success()) {
        return base::fail(probe_failure_text(base::text::to_valid_utf8(ran->err), encoder_path(path)));
    }
    // Tags repeated in a container must not make a whole report unreadable.
    auto report = base::json::parse(ran->out, {.duplicates_last_wins = true});
    if (!report) return std::unexpected(report.error());
    return parse_probe_json(*report);
}

}  // namespace qn::media
