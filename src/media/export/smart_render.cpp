/*
 * Exports a plain timeline by copying the stretches of its sources that already fit the output and
 * encoding only the rest. The sources are probed first; the planner then turns each clip into runs
 * counted in whole frames, with gaps between clips as runs of their own. Rendering is worthwhile
 * only if at least one run is a copy; otherwise the skip text comes back before anything is
 * written. The runs are made in a working folder beside the output, which is removed whatever the
 * outcome.
 */
#include "media/export/smart_render.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>

#include "base/error.h"
#include "base/lanes.h"
#include "base/text.h"
#include "files/sanitize.h"
#include "media/encoder/job_progress.h"
#include "media/export/plain_order.h"
#include "media/export/smart_segments.h"
#include "media/export/source_colors.h"

namespace qn::media {

namespace fs = std::filesystem;

namespace {

// A stretch between two cut points shorter than this is encoded with the rest of its clip.
constexpr double min_copy_seconds = 1.0;
// The encoder's early seek for B-frame video, and a millisecond past it.
constexpr double early_seek = 3.0 / 23 + 0.001;

// A frame difference as a count: 0 for anything not positive.
std::uint64_t saturated(double x) {
    // The negated test also catches NaN. The next limit is 2^64, from which on the cast would be
    // undefined.
    if (!(x > 0)) return 0;
    if (x >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(x);
}

// The first frame at or after a time. The small deduction keeps rounding noise from adding a
// frame: at 25 fps, 50.0000000001 stays 50, while 2.01 s (50.25) gives 51.
double frame_at(double seconds, double fps) { return std::ceil(seconds * fps - 0.000001); }

// Copied packets are joined to freshly encoded ones, so the source has to match the output in each
// of these points. A rate of 29.97 against 30 is already too far off.
bool copyable(const SmartSource& r, const ExportSpec& spec, std::string_view codec) {
    return r.codec_name == codec && r.width == spec.w && r.height == spec.h && r.constant_rate && r.colour_ok &&
           std::abs(r.rate - spec.fps) < 0.01;
}

// The clip's runs when its source has a usable stretch between two cut
// points; false when it has none.
bool plan_copy(const ExportClip& c, const SmartSource& r, std::uint64_t n, double fps, std::vector<SmartRun>& runs) {
    // At 25 fps, a clip from 1.0 with 250 frames ends at 11.0. With cut points every 2 s it is
    // encoded from 1.0 for 25 frames, copied from 2.0 for 200 and encoded from 10.0 for 25. The
    // runs together always make n frames.
    const double half = 0.5 / fps;
    const double t_in = c.in;
    const double t_end = t_in + static_cast<double>(n) / fps;
    const auto& cuts = r.cut_points;
    // The half frame lets a clip that begins on a keyframe use it in spite of rounding.
    const auto a = std::find_if(cuts.begin(), cuts.end(), [&](double k) { return k >= t_in - half; });
    const auto b = std::find_if(cuts.rbegin(), cuts.rend(), [&](double k) { return k <= t_end + half; });
    // The last cut point may lie before the first; the difference is then negative and refused
    // here. Nothing has been added to `runs` yet, which the caller relies on when the answer is
    // false.
    if (a == cuts.end() || b == cuts.rend() || !(*b - *a >= min_copy_seconds)) return false;
    const double ka = *a;
    const double kb = *b;
    const double fa = frame_at(ka, fps);
    const std::uint64_t head = saturated(fa - frame_at(t_in, fps));
    const std::uint64_t h = std::min(head, n);
    const std::uint64_t mid = saturated(frame_at(kb, fps) - fa);
    const std::uint64_t rest = n - h;
    if (head > 0) runs.push_back({c.path, t_in, h, SmartRunKind::encode, c.untagged});
    // Never as far as the next keyframe, which the seek would land on.
    const auto next = std::upper_bound(a, cuts.end(), ka);
    // Usually about 0.131 s. With the next keyframe only 0.2 s away it is 0.1 s, half the
    // distance.
    const double lead = next == cuts.end() ? early_seek : std::min(early_seek, (*next - ka) / 2);
    // The end point may lie up to half a frame past the clip's end, so the copy is held to the
    // frames that are left.
    runs.push_back({c.path, ka, std::min(mid, rest), SmartRunKind::copy, c.untagged, lead});
    if (rest > mid) runs.push_back({c.path, kb, rest - mid, SmartRunKind::encode, c.untagged});
    return true;
}

bool has_copy(const std::vector<SmartRun>& runs) {
    return std::ranges::any_of(runs, [](const SmartRun& r) { return r.kind == SmartRunKind::copy; });
}

void remove_folder(const fs::path& folder) {
    // Errors are dropped, as a failed clean-up must not replace the render's own result.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

}  // namespace

// An output that asks for transparency, 10 bits, a set bitrate or a rate mode other than quality
// gets none. The name returned is the one compared with the source's codec name.
std::optional<std::string> smart_render_codec(const ExportSpec& spec) {
    const std::string_view mode = base::text::trim_unicode(spec.rate_mode);
    if (spec.alpha || spec.depth == 10 || spec.bitrate || !(mode.empty() || mode == "quality")) return std::nullopt;
    const std::string codec = base::text::lowercase_ascii(spec.codec);
    if (codec == "h264" || codec == "h264mov") return "h264";
    return std::nullopt;
}

// Rounds to the nearest frame; negative values and NaN give 0.
std::uint64_t smart_frames(double x) { return saturated(std::round(x)); }

// NaN is tested first because std::max would return it when it is the first argument.
double smart_fps(const ExportSpec& spec) { return std::isnan(spec.fps) ? 1.0 : std::max(spec.fps, 1.0); }

std::vector<SmartRun> plan_smart_runs(const ExportSpec& spec, const std::vector<ExportClip>& clips,
                                      const std::vector<std::size_t>& order, const SmartSources& sources,
                                      std::string_view codec) {
    const double fps = smart_fps(spec);
    const double frame = 1.0 / fps;
    std::vector<SmartRun> runs;
    std::uint64_t cursor = 0;
    for (const std::size_t i : order) {
        const ExportClip& c = clips[i];
        const std::uint64_t start = smart_frames(c.at * fps);
        std::uint64_t pos = cursor;
        // `cursor` is the number of frames planned so far. At 25 fps, a clip at 4.0 after 90
        // frames gets a gap of 10. A clip that starts slightly early simply follows on, without a
        // gap.
        if (start > cursor) {
            runs.push_back({{}, 0, start - cursor, SmartRunKind::gap, false});
            pos = start;
        }
        const double length = c.out - c.in;
        // A clip of zero, negative or NaN length still yields one frame.
        const std::uint64_t n = std::max<std::uint64_t>(smart_frames((length > frame ? length : frame) * fps), 1);
        const auto r = sources.find(c.path);
        // The tests run from left to right, and the planner adds runs only when it succeeds, so
        // the fallback below cannot plan a clip twice.
        const bool copied = r != sources.end() && copyable(r->second, spec, codec) && plan_copy(c, r->second, n, fps, runs);
        if (!copied) runs.push_back({c.path, c.in, n, SmartRunKind::encode, c.untagged});
        cursor = pos + n;
    }
    const std::uint64_t total = smart_frames(spec.total * fps);
    if (total > cursor) runs.push_back({{}, 0, total - cursor, SmartRunKind::gap, false});
    return runs;
}

// Needs no probe, so it can be asked before the sources are read. A true answer is no promise: the
// render still skips when no run can be copied.
bool smart_render_may_apply(const ExportSpec& spec, const std::vector<ExportClip>& clips,
                            const std::vector<ExportAdjust>& adjust) {
    return smart_render_codec(spec) && plain_clip_order(spec, clips, adjust.size());
}

SmartSources probe_smart_sources(const MediaEnv& env, const fs::path& ffprobe, std::vector<ExportClip>& clips,
                                 base::Priority priority, std::stop_token stop) {
    std::vector<std::string> paths;
    for (const auto& c : clips) {
        // A source used by several clips is probed once.
        if (probes_source_colors(c) && std::ranges::find(paths, c.path) == paths.end()) paths.push_back(c.path);
    }
    // Each lane writes only the slot of its own path, so the results need no lock.
    std::vector<SmartProbe> probed(paths.size());
    (void)base::run_in_lanes(paths.size(), smart_probe_lanes, [&](std::size_t i) -> base::Result<void> {
        if (stop.stop_requested()) return base::fail(std::string(cancelled_error));
        probed[i] = probe_smart_source(ffprobe, paths[i], env.long_run_limit, priority, stop);
        return {};
    });
    // After a stop the results may be incomplete, so none are handed on and the clips' colours are
    // not looked up.
    if (stop.stop_requested()) return {};
    SmartSources sources;
    std::map<std::string, SourceColors> colors;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (probed[i].source) sources.emplace(paths[i], std::move(*probed[i].source));
        if (probed[i].colors) colors.emplace(paths[i], *probed[i].colors);
    }
    // Passes on the colours already read from the same ffprobe answers, by path.
    probe_stream_colors(env, ffprobe, clips, priority, stop, colors);
    return sources;
}

fs::path smart_working_folder(const fs::path& output, std::string_view job) {
    fs::path parent = output.parent_path();
    if (parent.empty()) parent = ".";
    return parent / ("_smart-" + files::sanitize_file_name(job));
}

base::Result<double> smart_render(const MediaEnv& env, FfmpegState& state, const FfmpegTools& tools,
                                  const ExportSpec& spec, const std::vector<ExportClip>& clips,
                                  const std::vector<ExportAdjust>& adjust, const SmartSources& sources,
                                  const std::string& encoder, const fs::path& output, const std::string& job) {
    // Checked again here because the order itself is needed, not just the earlier yes or no.
    const auto order = plain_clip_order(spec, clips, adjust.size());
    if (!order) return base::fail(std::string(smart_skip));
    const auto codec = smart_render_codec(spec);
    if (!codec) return base::fail(std::string(smart_skip));

    // Held for the whole render, so that a cancel between two runs ends it.
    const FfmpegJobHold hold(state, job);
    if (hold.cancelled()) return base::fail(std::string(cancelled_error));
    const auto runs = plan_smart_runs(spec, clips, *order, sources, *codec);
    if (!has_copy(runs)) return base::fail(std::string(smart_skip));

    const fs::path folder = smart_working_folder(output, job);
    // The folder's name depends only on the output's place and the job, so leftovers of an earlier
    // attempt are cleared before new segments are written.
    remove_folder(folder);
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return base::fail(base::os_error(error.value()).message);

    std::uint64_t total = 0;
    // Counted before the work starts, since the segments need the length of the whole output.
    for (const auto& r : runs) total += r.frames;
    const SmartJob work{env, state, tools, spec, encoder, job, hold.token()};
    // The result is kept instead of returned at once, so that the progress span is reset and the
    // folder removed after a failure or a cancel too.
    auto done = smart_render_segments(work, runs, folder, total, smart_fps(spec), clips, adjust, *order, output);
    set_progress_span(job, std::nullopt);
    remove_folder(folder);
    return done;
}

}  // namespace qn::media
