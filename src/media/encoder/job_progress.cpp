/*
 * Turns the tool's "out_time_us=" lines into ratios and sends them as events. report_progress_line
 * parses the value, progress_ratio maps it into the span stored for the job, and
 * report_progress_ratio records the result and emits it with the job's label. A span or label has
 * to be set before a line arrives to affect its report. The final report goes straight to the
 * emitter and leaves the tables as they are.
 */
#include "media/encoder/job_progress.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <mutex>

#include "base/json.h"
#include "base/text.h"

namespace qn::media {

namespace {

// A map from job id to value behind one mutex. Putting none erases the entry, and get answers with
// a copy, so nothing points into the map once the lock is released.
template <class T>
class JobTable {
public:
    void put(const std::string& job, std::optional<T> value) {
        std::lock_guard lock(mutex_);
        if (value) {
            map_[job] = std::move(*value);
        } else {
            map_.erase(job);
        }
    }
    std::optional<T> get(const std::string& job) const {
        std::lock_guard lock(mutex_);
        auto it = map_.find(job);
        if (it == map_.end()) return std::nullopt;
        return it->second;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, T, std::less<>> map_;
};

// Built on the first call; the language makes the initialisation of a local static safe when
// several threads arrive at once.
JobTable<ProgressSpan>& PROGRESS_SPANS() {
    static JobTable<ProgressSpan> table;
    return table;
}

JobTable<std::string>& PROGRESS_LABELS() {
    static JobTable<std::string> table;
    return table;
}

JobTable<double>& JOB_PROGRESS() {
    static JobTable<double> table;
    return table;
}

constexpr std::string_view out_time_key = "out_time_us=";

// A decimal number; a value the tool writes while the time is unknown
// ("N/A") or one that is not finite is no progress.
std::optional<double> parse_number(std::string_view text) {
    double value = 0.0;
    const auto* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character it cannot use, so the end check rejects "12x". It
    // also accepts "inf" and "nan", which the finite check turns away.
    if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

void set_progress_span(const std::string& job, std::optional<ProgressSpan> span) { PROGRESS_SPANS().put(job, span); }

void set_progress_label(const std::string& job, std::optional<std::string> label) {
    PROGRESS_LABELS().put(job, std::move(label));
}

std::optional<double> latest_progress_ratio(const std::string& job) { return JOB_PROGRESS().get(job); }

void drop_progress_ratio(const std::string& job) { JOB_PROGRESS().put(job, std::nullopt); }

std::string ffmpeg_progress_json(const FfmpegProgress& progress) {
    base::json::Record out = base::json::Record::object();
    out["job"] = progress.job;
    if (progress.enc) out["enc"] = *progress.enc;
    out["ratio"] = progress.ratio;
    out["done"] = progress.done;
    // The key is present even without an error, as null, while "enc" is left out when there is no
    // label.
    out["error"] = progress.error ? base::json::Record(*progress.error) : base::json::Record(nullptr);
    return base::json::write(out);
}

void emit_ffmpeg_progress(const MediaEnv& env, const FfmpegProgress& progress) {
    env.send(std::string(ffmpeg_progress_event), ffmpeg_progress_json(progress));
}

double progress_ratio(const std::string& job, double out_time_us, double duration) {
    // Written as a negation so that a NaN duration takes this branch too.
    if (!(duration > 0.0)) return -1.0;
    // For 30 s made of 120 s, 30,000,000 / 1,000,000 / 120 gives 0.25; in a span from 0.5 to 0.9
    // the result is 0.5 + 0.4 * 0.25 = 0.6.
    const double q = std::clamp(out_time_us / 1'000'000.0 / duration, 0.0, 1.0);
    const ProgressSpan span = PROGRESS_SPANS().get(job).value_or(ProgressSpan{});
    return span.lo + (span.hi - span.lo) * q;
}

std::optional<double> progress_share(std::string_view line, double duration) {
    if (!line.starts_with(out_time_key) || !(duration > 0.0)) return std::nullopt;
    const auto value = parse_number(base::text::trim_unicode(line.substr(out_time_key.size())));
    if (!value) return std::nullopt;
    return std::clamp(*value / 1'000'000.0 / duration, 0.0, 1.0);
}

void report_progress_ratio(const MediaEnv& env, const std::string& job, double ratio) {
    // Recorded before it is sent, so the event does not run ahead of the table. put has released
    // its lock by the time the sink is called.
    JOB_PROGRESS().put(job, ratio);
    emit_ffmpeg_progress(env, FfmpegProgress{job, PROGRESS_LABELS().get(job), ratio, false, std::nullopt});
}

void report_progress_line(const MediaEnv& env, const std::string& job, double duration, std::string_view line) {
    if (!line.starts_with(out_time_key)) return;
    const auto value = parse_number(base::text::trim_unicode(line.substr(out_time_key.size())));
    if (!value) return;
    // With an unknown duration a readable line still reports, as -1; progress_share answers none
    // in that case.
    report_progress_ratio(env, job, progress_ratio(job, *value, duration));
}

void report_final_progress(const MediaEnv& env, const std::string& job, const std::optional<std::string>& error) {
    emit_ffmpeg_progress(env, FfmpegProgress{job, std::nullopt, error ? 0.0 : 1.0, true, error});
}

}  // namespace qn::media
