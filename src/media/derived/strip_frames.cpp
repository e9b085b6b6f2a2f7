/*
 * Answers a list of times with one small JPEG path each, taking only the pictures that aren't
 * already in the source's cache folder. Each missing picture is grabbed into a part file and then
 * published under its final name; if the grab fails, earlier times are tried. The source's
 * duration helps to choose those times, and one lazy object shared by the whole call asks ffprobe
 * for it at most once. A picture that can't be had yields an empty entry and the loop goes on.
 */
#include "media/derived/strip_frames.h"
#include "media/args/graph_values.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "base/file_io.h"
#include "base/text.h"
#include "media/derived/derived_media.h"
#include "media/encoder/resolution.h"
#include "media/encoder/tool_process.h"
#include "media/probe/probe_report.h"

namespace qn::media {

namespace fs = std::filesystem;

namespace {

// The duration when ffprobe can say it: asked once per call, and only after
// a grab failed.
class LazyDuration {
public:
    // Keeps references only, so the environment, the ffprobe path and the source path must outlive
    // the object.
    LazyDuration(const MediaEnv& env, const fs::path& ffprobe, const std::string& path)
        : env_(env), ffprobe_(ffprobe), path_(path) {}
    std::optional<double> get() {
        if (!asked_) {
            // Set before asking, so a failed answer is remembered too and up to 64 failing times
            // cost one ffprobe run.
            asked_ = true;
            value_ = ask();
        }
        return value_;
    }

private:
    std::optional<double> ask() const {
        auto ran = run_tool_bounded(tool_process(ffprobe_, strip_duration_args(path_)), env_.grab_limit);
        if (!ran) return std::nullopt;
        // ffprobe ends its output with a line break, hence the trim. Text that isn't a positive
        // finite number counts as an unknown duration.
        const auto seconds = report::decimal(base::text::trim_unicode(base::text::to_valid_utf8(ran->out)));
        if (!seconds || !std::isfinite(*seconds) || *seconds <= 0) return std::nullopt;
        return seconds;
    }

    const MediaEnv& env_;
    const fs::path& ffprobe_;
    const std::string& path_;
    bool asked_ = false;
    std::optional<double> value_;
};

// The picture at `time`, else at its fallbacks, into `part`; true once one was taken.
bool take_strip_picture(const MediaEnv& env, const FfmpegTools& tools, const std::string& source, const fs::path& part,
                        std::uint32_t height, double time, LazyDuration& duration) {
    if (grab_scaled_frame(env, tools.ffmpeg, source, part, height, time)) return true;
    // The duration is first needed here, so a call whose grabs all succeed never starts ffprobe.
    for (double fallback : strip_fallback_times(time, duration.get())) {
        if (grab_scaled_frame(env, tools.ffmpeg, source, part, height, fallback)) return true;
    }
    return false;
}

}  // namespace

double strip_time(double requested) {
    // Positive infinity also becomes 0, not the latest time.
    if (!std::isfinite(requested) || requested < 0) return 0;
    return std::min(requested, latest_strip_time);
}

std::string strip_picture_name(std::uint32_t height, double time) {
    return std::to_string(height) + "_" + std::to_string(std::llround(time * 1000)) + ".jpg";
}

// For time 10 and duration 10 the result is 9.9, 9.5, 8 and 2. For 0.3 with no duration all three
// steps clamp to 0 and only one is kept; for 0 the list is empty.
std::vector<double> strip_fallback_times(double time, std::optional<double> duration) {
    std::vector<double> candidates;
    if (duration && time > *duration - 0.05) candidates.push_back(std::max(*duration - 0.1, 0.0));
    for (double back : {0.5, 2.0, 8.0}) candidates.push_back(std::max(time - back, 0.0));
    std::vector<double> out;
    for (double candidate : candidates) {
        if (candidate >= time) continue;
        const bool near = std::any_of(out.begin(), out.end(), [&](double t) { return std::abs(t - candidate) < 0.001; });
        if (!near) out.push_back(candidate);
    }
    return out;
}

std::vector<std::string> strip_duration_args(const std::string& path) {
    return {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=duration", "-of", "csv=p=0",
            "-i", encoder_path(path)};
}

base::Result<std::vector<std::string>> ffmpeg_strip_frames(const MediaEnv& env, FfmpegState& state,
                                                           const StripFramesArgs& args) {
    auto tools = ensure_ffmpeg(env, state);
    if (!tools) return std::unexpected(tools.error());
    // Clamped before the name is built, so heights 0 and 16 share one cached picture.
    const std::uint32_t height = std::clamp(args.height, lowest_strip_height, highest_strip_height);
    auto proxies = proxies_dir(env);
    if (!proxies) return std::unexpected(proxies.error());
    const fs::path folder = *proxies / "_strip" / source_cache_key(args.path);
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return std::unexpected(base::os_error(error.value()));

    LazyDuration duration(env, tools->ffprobe, args.path);
    std::vector<std::string> entries;
    // Times past the limit get no entry, so the answer can be shorter than the request.
    const std::size_t count = std::min(args.times.size(), most_strip_times);
    for (std::size_t i = 0; i < count; ++i) {
        const double time = strip_time(args.times[i]);
        // Named after the requested time even when a fallback supplies the picture, so the next
        // call finds it without another grab.
        const fs::path file = folder / strip_picture_name(height, time);
        const fs::path part = part_path(file);
        // Short-circuiting sets the order: reuse, then grab, then publish, each only if needed.
        const bool ready = reusable_file(file) ||
                           (take_strip_picture(env, *tools, args.path, part, height, time, duration) &&
                            publish_part(part, file).has_value());
        if (!ready) base::file_io::remove_file(part);
        // The empty string keeps entries aligned with the times by index.
        entries.push_back(ready ? base::text::to_valid_utf8(file.native()) : std::string());
    }
    return entries;
}

}  // namespace qn::media
