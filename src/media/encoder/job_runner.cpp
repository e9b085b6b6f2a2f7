/*
 * Takes one encoder child from its arguments to its final report. run_ffmpeg_job prepares the
 * graph script, registers the job through a hold, spawns the child with the hold's token and lets
 * wait_for_end poll until it ends or is cancelled. Meanwhile standard output feeds the progress
 * reports and standard error fills a LogCell, which supplies the failure message.
 */
#include "media/encoder/job_runner.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "media/encoder/graph_script.h"
#include "media/encoder/job_progress.h"
#include "media/encoder/output_lines.h"
#include "media/encoder/render_log.h"
#include "media/encoder/tool_process.h"

namespace qn::media {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kept_log_lines = 4000;
constexpr auto poll_interval = 100ms;
// A killed child is reaped at once; these only bound a child stuck in the kernel.
constexpr auto kill_bound = 5s;
constexpr auto reader_grace = 5s;

// The diagnostic output of one run: the first lines, the rest read and dropped.
class LogCell {
public:
    void keep(std::string_view line) {
        std::lock_guard lock(mutex_);
        if (lines_.size() < kept_log_lines) lines_.emplace_back(line);
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mutex_);
        // The move into the result finishes before the guard unlocks, so a concurrent keep cannot
        // touch the list halfway through.
        return std::move(lines_);
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Applied to the script's arguments just for the spawn, so the progress options do not show up in
// the saved log.
std::vector<std::string> child_arguments(const std::vector<std::string>& args) {
    std::vector<std::string> all = args;
    for (const auto option : progress_options) all.emplace_back(option);
    return all;
}

void remove_output(const FfmpegJob& run) {
    if (!run.output) return;
    std::error_code ignored;
    // The error is dropped on purpose: a file that cannot be removed must not replace the run's
    // own outcome.
    std::filesystem::remove(*run.output, ignored);
}

std::string plain_failure(const base::ExitStatus& status) {
    if (!status.signal) return std::string(render_failed_plain);
    // The name comes without its "SIG", hence the prefix in the format: signal 9 reads "9
    // (SIGKILL)". An unknown number gives null, shown as "?".
    const char* name = ::sigabbrev_np(*status.signal);
    return fmt::format("ffmpeg остановлен сигналом {} (SIG{})", *status.signal, name != nullptr ? name : "?");
}

std::string failure_message(const MediaEnv& env, const std::vector<std::string>& args,
                            const std::vector<std::string>& lines, const base::ExitStatus& status) {
    return render_failure_text(env, args, lines, plain_failure(status));
}

// The status may be empty after a cancel, when the child did not end within kill_bound, so
// cancelled has to be checked before status is read.
struct Ending {
    std::optional<base::ExitStatus> status;
    bool cancelled = false;
};

// Polls the child and the flag; a set flag has killed the child already
// (its token is the flag's), the kill here only covers a missed callback.
Ending wait_for_end(base::Child& child, const FfmpegJobHold& hold) {
    for (;;) {
        if (hold.cancelled()) {
            (void)child.kill();
            return {child.wait_for(kill_bound), true};
        }
        // An empty status means the 100 ms ran out, and the loop looks at the flag again. Asking
        // the child as well catches a cancel that ended it during the wait.
        if (auto status = child.wait_for(poll_interval)) return {status, child.cancelled()};
    }
}

}  // namespace

std::string render_failure_text(const MediaEnv& env, std::span<const std::string> args,
                                std::span<const std::string> lines, std::string_view fallback) {
    std::string summary = ffmpeg_error_summary(lines);
    if (summary.empty()) summary = std::string(fallback);
    std::string message = std::string(render_failed_lead) + summary;
    // A log that cannot be saved costs the message its path and nothing else.
    if (auto log = save_render_log(env, args, lines)) message += std::string(full_log_lead) + *log;
    return message;
}

base::Result<void> run_ffmpeg_job(const MediaEnv& env, FfmpegState& state, const FfmpegJob& run) {
    // Declared before the child, so it is destroyed after it and the file stays in place for the
    // whole run.
    const GraphScript script = GraphScript::prepare(env, run.args, state.graph_script_option());
    std::optional<FfmpegJobHold> hold(std::in_place, state, run.job);

    Ending ending;
    // The error callback holds its own share of the log, so the lines do not depend on this
    // function's local pointer.
    auto log = std::make_shared<LogCell>();
    // A job cancelled before its start spawns no child but still goes through the cancelled ending
    // below.
    if (hold->cancelled()) {
        ending.cancelled = true;
    } else {
        auto spec = tool_process(run.ffmpeg, child_arguments(script.args()));
        spec.priority = run.priority;
        spec.out = encoder_line_mode([&env, &run](std::string_view line) {
            if (!run.on_progress) return report_progress_line(env, run.job, run.duration, line);
            if (auto share = progress_share(line, run.duration)) run.on_progress(*share);
        });
        spec.err = encoder_line_mode([log](std::string_view line) { log->keep(line); });
        auto child = base::Child::spawn(spec, hold->token());
        // Leaves before any final report; the destructors of the hold and the script do the
        // cleaning up.
        if (!child) return std::unexpected(child.error());
        ending = wait_for_end(*child, *hold);
        (void)child->finish_output(reader_grace);
    }
    // The hold is given up before the final report, so whoever reacts to that report does not meet
    // this run's hold.
    hold.reset();

    base::Result<void> outcome;
    // Tested first because a cancelled run may have no status, and a killed child would otherwise
    // be described as a failed render.
    if (ending.cancelled) {
        remove_output(run);
        outcome = base::fail(std::string(cancelled_error));
    } else if (!ending.status->success()) {
        remove_output(run);
        outcome = base::fail(failure_message(env, script.args(), log->take(), *ending.status));
    }
    if (!run.final_report) return outcome;
    return report_ffmpeg_progress(env, run.job, std::move(outcome));
}

void ffmpeg_cancel(FfmpegState& state, const FfmpegCancelArgs& args) { (void)state.cancel_job(args.job); }

}  // namespace qn::media
