#pragma once
// Blocking work spread over a few threads: each task waits on a child
// process or a file, so several at once finish sooner than one after another.
#include <cstddef>
#include <functional>

#include "base/error.h"

namespace qn::base {

// Runs task(i) for i in [0, count), at most `lanes` at a time; the calling
// thread is one of the lanes, and with a lane that cannot be started the
// others take its share. Once a task fails no further one starts. Answers
// when every started task has ended: the failure of the lowest index among
// them, or success. A task that throws fails with the exception's text.
Result<void> run_in_lanes(std::size_t count, std::size_t lanes, const std::function<Result<void>(std::size_t)>& task);

}  // namespace qn::base
