/*
 * Gets the loudness figures of an export's mix from a separate ffmpeg run that writes no media.
 * The arguments come from the same builder as a real export, are then edited so that the loudness
 * filter prints JSON, and end in the null output. The run's error text goes to the parser, which
 * accepts a complete set of figures or none. Failures on this path come back as an empty result,
 * not as an error.
 */
#include "media/export/loudness_measure.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

#include "base/json.h"
#include "base/number_like.h"
#include "base/text.h"
#include "media/args/export_args.h"
#include "media/encoder/tool_process.h"

namespace qn::media {

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes behind the inserted text, so a replacement is not matched again. `from`
    // must not be empty, or the loop would not end.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

std::optional<double> finite_member(const base::json::Value& report, const char* key) {
    if (!report.contains(key)) return std::nullopt;
    auto number = base::json_is_number_like(report[key]);
    // loudnorm reports silence as "-inf", which is no usable figure even where it reads as a
    // number.
    if (!number || !std::isfinite(*number)) return std::nullopt;
    return number;
}

}  // namespace

std::optional<LoudStats> parse_loudness_report(std::string_view diagnostics) {
    // Searching from the end skips braces printed earlier in the log. The first '}' after it
    // closes the object, so the report has to be flat.
    const std::size_t open = diagnostics.rfind('{');
    if (open == std::string_view::npos) return std::nullopt;
    const std::size_t close = diagnostics.find('}', open);
    if (close == std::string_view::npos) return std::nullopt;
    auto report = base::json::parse(diagnostics.substr(open, close - open + 1));
    if (!report || !report->is_object()) return std::nullopt;
    auto i = finite_member(*report, "input_i");
    auto tp = finite_member(*report, "input_tp");
    auto lra = finite_member(*report, "input_lra");
    auto thresh = finite_member(*report, "input_thresh");
    auto offset = finite_member(*report, "target_offset");
    if (!i || !tp || !lra || !thresh || !offset) return std::nullopt;
    return LoudStats{*i, *tp, *lra, *thresh, *offset};
}

std::optional<std::vector<std::string>> loudness_measure_args(const ExportSpec& spec,
                                                              const std::vector<ExportClip>& clips) {
    ExportSpec measuring = spec;
    measuring.loud.reset();
    measuring.codec = "h264mov";
    measuring.audio_codec = "pcm16";
    measuring.loudness_pass = true;
    // "loud.wav" only fills the output place; it is cut off again below.
    auto args = build_export_args(measuring, clips, {}, "libx264", "loud.wav", std::vector<std::size_t>{});
    auto graph = std::find(args.begin(), args.end(), "-filter_complex");
    if (graph == args.end() || std::next(graph) == args.end() || args.size() < 2) return std::nullopt;
    // Matches only where LRA is the filter's last option before its output label. Without a match
    // the graph stays as it is.
    replace_all(*std::next(graph), ":LRA=11[", ":LRA=11:print_format=json[");
    // Drops the last two arguments, the output name among them; the size check above keeps the
    // subtraction from wrapping.
    args.resize(args.size() - 2);
    args.insert(args.end(), {"-f", "null", "-"});
    return args;
}

std::optional<LoudStats> measure_loudness(const MediaEnv& env, const std::filesystem::path& ffmpeg,
                                          const ExportSpec& spec, const std::vector<ExportClip>& clips,
                                          std::stop_token stop) {
    auto args = loudness_measure_args(spec, clips);
    if (!args) return std::nullopt;
    auto process = tool_process(ffmpeg, std::move(*args));
    // The report is read from the error stream, so standard output is not kept.
    process.out = base::OutputMode::discard();
    process.priority = work_priority(spec.background);
    auto ran = base::run(process, env.long_run_limit, stop);
    if (!ran || ran->timed_out || ran->cancelled) return std::nullopt;
    return parse_loudness_report(base::text::to_valid_utf8(ran->err));
}

}  // namespace qn::media
