#pragma once
// An encode as a plain child of ffmpeg, to hold a command's own run against:
// the same arguments with the runner's progress options, output discarded.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/process.h"
#include "media/encoder/job_runner.h"
#include "media/encoder/tool_process.h"

namespace qn::media::bench {

// Milliseconds the run took; none when it failed. A run standing for the
// user's own command line runs at normal priority, one standing for
// background work below it, as the program's own runs do.
inline std::optional<double> plain_run_ms(std::vector<std::string> args,
                                          base::Priority priority = base::Priority::below_normal) {
    for (const auto option : progress_options) args.emplace_back(option);
    auto spec = tool_process("ffmpeg", args);
    spec.priority = priority;
    spec.out = base::OutputMode::discard();
    const auto start = std::chrono::steady_clock::now();
    auto ran = base::run(spec, std::chrono::minutes(30));
    if (!ran || !ran->status.success()) return std::nullopt;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace qn::media::bench
