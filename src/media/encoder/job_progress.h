#pragma once
// Progress of encoder jobs: the process-wide tables keyed by job id (the span
// a run's progress is mapped into, the label sent with it, the latest ratio
// sent) and the "ffmpeg:progress" reports, one final report ending every run.
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "media/encoder/media_env.h"

namespace qn::media {

inline constexpr std::string_view ffmpeg_progress_event = "ffmpeg:progress";
inline constexpr std::string_view cancelled_error = "cancelled";

struct ProgressSpan {
    double lo = 0.0;
    double hi = 1.0;
};

// Each table has its own lock; every call takes one of them, briefly.
void set_progress_span(const std::string& job, std::optional<ProgressSpan> span);
void set_progress_label(const std::string& job, std::optional<std::string> label);
std::optional<double> latest_progress_ratio(const std::string& job);
// The owner of a job removes its ratio once it has no more use for it.
void drop_progress_ratio(const std::string& job);

struct FfmpegProgress {
    std::string job;
    std::optional<std::string> enc;  // left out of the JSON when none
    double ratio = 0.0;
    bool done = false;
    std::optional<std::string> error;
};

// {job, enc?, ratio, done, error}.
std::string ffmpeg_progress_json(const FfmpegProgress& progress);
void emit_ffmpeg_progress(const MediaEnv& env, const FfmpegProgress& progress);

// One "out_time_us=" value of a run: q = value / 1e6 / duration in [0, 1]
// mapped into the job's span; -1 when the duration is not above 0.
double progress_ratio(const std::string& job, double out_time_us, double duration);

// The share of its `duration` that a run has made by one line of the tool's
// progress protocol, in [0, 1]; none for any line but an "out_time_us=" line
// whose value is a number, and for a duration not above 0.
std::optional<double> progress_share(std::string_view line, double duration);

// Records `ratio` as the job's latest and reports it with the job's label.
void report_progress_ratio(const MediaEnv& env, const std::string& job, double ratio);

// One line of the tool's progress protocol: an "out_time_us=" line whose value
// is a number is recorded and reported; every other line is ignored.
void report_progress_line(const MediaEnv& env, const std::string& job, double duration, std::string_view line);

// The final report of a run (ratio 1 and no error after success, ratio 0 and
// the error otherwise); answers the result unchanged.
void report_final_progress(const MediaEnv& env, const std::string& job, const std::optional<std::string>& error);
template <class T>
base::Result<T> report_ffmpeg_progress(const MediaEnv& env, const std::string& job, base::Result<T> result) {
    report_final_progress(env, job, result ? std::nullopt : std::optional<std::string>(result.error().message));
    return result;
}

}  // namespace qn::media
