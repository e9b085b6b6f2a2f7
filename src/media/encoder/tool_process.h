#pragma once
// How the encoder tool's children are started: through the program's child
// runner, with an empty standard input, at below-normal priority unless it is
// an export the user started and waits for.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/process.h"
#include "media/encoder/ffmpeg_state.h"
#include "media/encoder/media_env.h"

namespace qn::media {

// The child's description: standard output and diagnostic output collected,
// below-normal priority.
base::ProcessSpec tool_process(const std::filesystem::path& program, std::vector<std::string> args);

// Background work (viewing copies, posters, waveforms, an export marked
// `background`) stays behind the user's; an export the user waits for
// runs at normal priority.
base::Priority work_priority(bool background);

// A short direct run, waited for within the environment's check limit; a run
// that outlives it is killed with its group and comes back with `timed_out`.
// Fails only when the program cannot be started.
base::Result<base::Output> run_tool_check(const MediaEnv& env, const base::ProcessSpec& spec);

inline constexpr std::string_view tool_timeout_error = "ffmpeg не ответил вовремя — операция прервана";

// A short direct run on a user's media, waited for within `limit`. Fails with
// the system's text when the program cannot start, and with
// tool_timeout_error once the run outlived the limit and its group was killed.
base::Result<base::Output> run_tool_bounded(const base::ProcessSpec& spec, std::chrono::milliseconds limit);

// One direct run of the found ffmpeg on a single picture, within the grab
// limit, its output read and dropped: whether it exited with 0. Errors: the
// texts of ensure_ffmpeg, the system's text when it cannot start, and
// tool_timeout_error.
base::Result<bool> run_ffmpeg_bounded(const MediaEnv& env, FfmpegState& state, std::vector<std::string> args);

}  // namespace qn::media
