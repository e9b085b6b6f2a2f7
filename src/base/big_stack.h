#pragma once
// Runs a function on a new thread with a given stack size and waits for it.
#include <cstddef>
#include <functional>

#include "base/error.h"

namespace qn::base {

// Fails when the thread cannot be created; an exception thrown by `fn` comes
// back as the error text.
Result<void> run_with_stack(std::size_t stack_bytes, const std::function<void()>& fn);

}  // namespace qn::base
