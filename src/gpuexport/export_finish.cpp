/*
 * Ends an export that is held in the registry. Taking the entry out comes first, so one caller
 * owns the ending; the thread is then told to finish and joined, and the hardware session, job
 * registration and label are given back whether it succeeded or not. Only after the final progress
 * report is the result turned into an answer or an error.
 */
#include "gpuexport/export_finish.h"

#include "base/text.h"
#include "gpuexport/hw_sessions.h"
#include "media/encoder/job_progress.h"

namespace qn::gpuexport {

namespace {

std::string path_text(const std::filesystem::path& path) { return base::text::to_valid_utf8(path.native()); }

base::Result<void> join_thread(GpuExportJob& entry) {
    if (!entry.thread) return base::fail("нет потока");
    // Moved out and reset, so a second join of the same entry reports an error instead of touching
    // a finished thread.
    ExportThread thread = std::move(*entry.thread);
    entry.thread.reset();
    if (thread.thread.joinable()) thread.thread.join();
    // The outcome is read after the join; if it is still empty, the thread ended without storing
    // one.
    if (!*thread.outcome) return base::fail(std::string(thread_crashed_error));
    return **thread.outcome;
}

double seconds_since(std::chrono::steady_clock::time_point started) {
    const auto now = std::chrono::steady_clock::now();
    if (now < started) return 0;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - started).count();
    // Whole seconds and the remainder are converted apart: 2500000000 ns gives 2 + 0.5 = 2.5.
    return static_cast<double>(ns / 1'000'000'000) + static_cast<double>(ns % 1'000'000'000) / 1e9;
}

}  // namespace

base::Result<GpuExportFinished> gpu_export_finish(const media::MediaEnv& env, media::FfmpegState& ffmpeg,
                                                  GpuExportState& state, const GpuExportEndArgs& args) {
    const std::shared_ptr<GpuExportJob> entry = state.take(args.job);
    if (!entry) return base::fail(std::string(not_started_error));
    // Raised before the finish message, so a thread woken by that message already sees the cancel.
    if (args.abort.value_or(false)) entry->cancel.request_stop();
    (void)entry->messages.send(FinishMsg{});
    const base::Result<void> ended = join_thread(*entry);
    if (entry->hw_family) hw_session_release(*entry->hw_family);
    media::unregister_ffmpeg_job(ffmpeg, args.job);
    media::set_progress_label(args.job, std::nullopt);
    const std::optional<std::string> error = ended ? std::nullopt : std::optional(ended.error().message);
    media::emit_ffmpeg_progress(env, {args.job, std::nullopt, ended ? 1.0 : 0.0, true, error});
    if (!ended) {
        // The thread already removed its own temporary output; the earlier
        // export of that name is left as it was.
        if (entry->cancel.stop_requested()) return base::fail(std::string(media::cancelled_error));
        return std::unexpected(ended.error());
    }
    GpuExportFinished answer;
    answer.path = path_text(entry->final_path);
    answer.fell_back = entry->fell_back;
    // A "%05d" in the output path marks a numbered image sequence, for which the encoder's name is
    // left empty.
    answer.encoder = entry->output.native().find("%05d") != std::string::npos ? std::string() : entry->encoder;
    answer.native = entry->adapter;
    answer.note = entry->note;
    answer.secs = seconds_since(entry->started);
    if (entry->status) answer.times = entry->status->times();
    return answer;
}

void gpu_export_abort_all(const media::MediaEnv& env, media::FfmpegState& ffmpeg, GpuExportState& state) {
    // Runs one export after another: each is joined before the next is told to stop.
    for (const std::string& job : state.jobs()) (void)gpu_export_finish(env, ffmpeg, state, GpuExportEndArgs{job, true});
}

}  // namespace qn::gpuexport
