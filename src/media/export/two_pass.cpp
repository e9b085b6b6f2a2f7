/*
 * Runs an export's argument list through the ffmpeg runner, either once or as an analysis pass
 * followed by the encode. run_two_pass chooses the path, rewrites the same list for each pass and
 * gives both the same log prefix, which is how the second pass finds what the first measured. The
 * job id ties the runs together, naming both the logs and the progress span; in the two-pass case
 * both are cleared after the runs.
 */
#include "media/export/two_pass.h"

#include <system_error>

#include "files/sanitize.h"
#include "media/encoder/job_progress.h"
#include "media/encoder/job_runner.h"
#include "media/encoder/tool_process.h"

namespace qn::media {

namespace fs = std::filesystem;

bool uses_two_passes(const ExportSpec& spec, std::string_view encoder) {
    return spec.rate_mode == "vbr2" && spec.bitrate.has_value() && (encoder == "libx264" || encoder == "libx265");
}

std::vector<std::string> two_pass_args(std::vector<std::string> args, int pass, const fs::path& prefix) {
    if (args.size() < 2 || args[args.size() - 2] != "-y") return args;
    // Saved before the resize drops it. For pass 2, "-y" "out.mp4" becomes "-pass" "2"
    // "-passlogfile" prefix "-y" "out.mp4": ffmpeg applies options to the output that follows
    // them, so the output has to stay last.
    std::string output = std::move(args.back());
    args.resize(args.size() - 2);
    args.insert(args.end(), {"-pass", pass == 1 ? "1" : "2", "-passlogfile", prefix.string()});
    if (pass == 1) {
        args.insert(args.end(), {"-an", "-f", "null", "-y", "/dev/null"});
    } else {
        args.insert(args.end(), {"-y", std::move(output)});
    }
    return args;
}

base::Result<fs::path> pass_log_prefix(const MediaEnv& env, std::string_view job) {
    auto folder = env.temporary_folder();
    if (!folder) return std::unexpected(folder.error());
    return *folder / ("qn-2pass-" + files::sanitize_file_name(job));
}

bool is_pass_log_of(std::string_view name, std::string_view lead) {
    if (!name.starts_with(lead)) return false;
    name.remove_prefix(lead.size());
    const std::size_t digits = name.find_first_not_of("0123456789");
    // 0 means no digit after the lead, npos nothing but digits. With lead "qn-2pass-a-",
    // "qn-2pass-a-0.log" leaves ".log" and matches, while job "a-0" owns "qn-2pass-a-0-0.log",
    // which leaves "-0.log" and is kept.
    if (digits == 0 || digits == std::string_view::npos) return false;
    name.remove_prefix(digits);
    for (std::string_view tail : {".log", ".log.temp", ".log.mbtree", ".log.mbtree.temp", ".log.cutree", ".log.cutree.temp"}) {
        if (name == tail) return true;
    }
    return false;
}

void remove_pass_logs(const fs::path& prefix) {
    const std::string lead = prefix.filename().string() + "-";
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(prefix.parent_path(), error)) {
        if (is_pass_log_of(entry.path().filename().string(), lead)) fs::remove(entry.path(), error);
    }
}

base::Result<void> run_two_pass(const MediaEnv& env, FfmpegState& state, const fs::path& ffmpeg,
                                const std::vector<std::string>& args, std::string_view encoder,
                                const ExportSpec& spec, const std::string& job,
                                const std::optional<fs::path>& output) {
    const auto step = [&](std::vector<std::string> step_args, std::optional<fs::path> step_output) {
        FfmpegJob run{ffmpeg, std::move(step_args), job, spec.total, std::move(step_output)};
        run.priority = work_priority(spec.background);
        return run_ffmpeg_job(env, state, run);
    };
    if (!uses_two_passes(spec, encoder)) return step(args, output);
    auto prefix = pass_log_prefix(env, job);
    if (!prefix) return std::unexpected(prefix.error());
    set_progress_span(job, ProgressSpan{0.0, 0.5});
    // Pass 1 writes only its log, so the runner is given no output file.
    auto ran = step(two_pass_args(args, 1, *prefix), std::nullopt);
    if (ran) {
        set_progress_span(job, ProgressSpan{0.5, 1.0});
        ran = step(two_pass_args(args, 2, *prefix), output);
    }
    // Reached whether a pass failed or not, because pass 2 is nested above instead of returning
    // early.
    set_progress_span(job, std::nullopt);
    remove_pass_logs(*prefix);
    return ran;
}

}  // namespace qn::media
