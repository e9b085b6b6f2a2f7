/*
 * Describes and runs the encoder's child processes under a time limit, with helpers that differ in
 * how they report a timeout and a failed exit.
 */
#include "media/encoder/tool_process.h"

#include <utility>

#include "media/encoder/resolution.h"

namespace qn::media {

base::ProcessSpec tool_process(const std::filesystem::path& program, std::vector<std::string> args) {
    base::ProcessSpec spec;
    spec.program = program.string();
    spec.args = std::move(args);
    spec.stdin_mode = base::StdinMode::null;
    spec.priority = base::Priority::below_normal;
    return spec;
}

base::Priority work_priority(bool background) {
    return background ? base::Priority::below_normal : base::Priority::normal;
}

// A timeout is a successful result here, so callers must look at `timed_out` before trusting the
// exit status.
base::Result<base::Output> run_tool_check(const MediaEnv& env, const base::ProcessSpec& spec) {
    return base::run(spec, env.check_limit);
}

// Unlike run_tool_check, turns a timeout into an error; a non-zero exit still comes back as
// output.
base::Result<base::Output> run_tool_bounded(const base::ProcessSpec& spec, std::chrono::milliseconds limit) {
    auto ran = base::run(spec, limit);
    if (ran && ran->timed_out) return base::fail(std::string(tool_timeout_error));
    return ran;
}

base::Result<bool> run_ffmpeg_bounded(const MediaEnv& env, FfmpegState& state, std::vector<std::string> args) {
    auto tools = ensure_ffmpeg(env, state);
    if (!tools) return std::unexpected(tools.error());
    auto ran = run_tool_bounded(tool_process(tools->ffmpeg, std::move(args)), env.grab_limit);
    if (!ran) return std::unexpected(ran.error());
    // False means that ffmpeg ran and exited with a failure; not starting or timing out is an
    // error instead.
    return ran->status.success();
}

}  // namespace qn::media
