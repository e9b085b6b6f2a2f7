#pragma once
// How the encoder tool's children are started: through the program's child
// runner, at below-normal priority, with an empty standard input.
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/process.h"
#include "media/encoder/media_env.h"

namespace qn::media {

// The child's description: standard output and diagnostic output collected.
base::ProcessSpec tool_process(const std::filesystem::path& program, std::vector<std::string> args);

// A short direct run, waited for within the environment's check limit; a run
// that outlives it is killed with its group and comes back with `timed_out`.
// Fails only when the program cannot be started.
base::Result<base::Output> run_tool_check(const MediaEnv& env, const base::ProcessSpec& spec);

}  // namespace qn::media
