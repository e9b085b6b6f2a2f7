#pragma once
// The one runner of every encoder run that does real work: the child with
// the caller's arguments plus the progress options, "ffmpeg:progress" reports
// under the job id, cancellation through the registry, and a Russian failure
// message with the meaningful lines of the log and the path of the full log.
//
// It blocks the calling thread until the child has ended: call it from the
// blocking pool or a thread of its own, never from a runtime worker.
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/fields.h"
#include "base/process.h"
#include "media/encoder/ffmpeg_state.h"
#include "media/encoder/media_env.h"

namespace qn::media {

inline constexpr std::string_view render_failed_lead =
    "Рендер не удался — ffmpeg отказал на одном из шагов. Попробуйте другой кодек или отключите аппаратное "
    "кодирование.\n\nТехнические строки:\n";
inline constexpr std::string_view render_failed_plain = "ffmpeg завершился с ошибкой";
inline constexpr std::string_view full_log_lead = "\n\nПолный протокол: ";

// The user's message for a failed run: the lead, the summary of the log
// (`fallback` when it has none) and the path of the full log once it is saved.
std::string render_failure_text(const MediaEnv& env, std::span<const std::string> args,
                                std::span<const std::string> lines, std::string_view fallback);

// Appended to every run, always last.
inline constexpr std::string_view progress_options[] = {"-progress", "pipe:1", "-nostats", "-stats_period", "0.3"};

struct FfmpegJob {
    std::filesystem::path ffmpeg;
    std::vector<std::string> args;  // without the program
    std::string job;
    double duration = 0.0;  // seconds of media produced; 0 or less: unknown
    // Deleted when the run fails or is cancelled.
    std::optional<std::filesystem::path> output;
    // False for a run that is one step of a job whose owner reports the
    // job's end itself.
    bool final_report = true;
    base::Priority priority = base::Priority::below_normal;
    // When set, the run's share of its duration made so far goes here
    // instead of into the job's span: for runs of one job that run at once.
    std::function<void(double)> on_progress = {};
};

// Success, "cancelled", the failure message, or the system's text when the
// program cannot start (then nothing is reported and nothing stays
// registered). Once it returns the child has ended, its readers are done, the
// script file is gone and exactly one final report (unless the job asked
// for none) followed every progress report of the run.
base::Result<void> run_ffmpeg_job(const MediaEnv& env, FfmpegState& state, const FfmpegJob& run);

struct FfmpegCancelArgs {
    std::string job;
    static constexpr auto fields = std::tuple{base::field("job", &FfmpegCancelArgs::job)};
};

// Sets the job's cancel flag when it is registered; answers null either way.
void ffmpeg_cancel(FfmpegState& state, const FfmpegCancelArgs& args);

}  // namespace qn::media
