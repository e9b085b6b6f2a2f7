#pragma once
// Runs a function on a new thread with a given stack size.
#include <cstddef>
#include <functional>

#include "base/error.h"

namespace qn::base {

// Fails when the thread cannot be created; an exception thrown by `fn` comes
// back as the error text.
Result<void> run_with_stack(std::size_t stack_bytes, const std::function<void()>& fn);

// Starts `fn` on a detached thread with the given stack size and returns at
// once. Fails, without running `fn`, when the thread cannot be created; `fn`
// must not throw (an escaping exception would end the process).
Result<void> spawn_with_stack(std::size_t stack_bytes, std::function<void()> fn);

}  // namespace qn::base
