#pragma once
// The image-engine processes the program runs, listed so that the shut-down
// can end each of them with every process it started. The list keeps the
// child runner's handles, never bare process ids: a handle reaches its child
// only until the child is reaped, so a later process that got the same id is
// never touched.
#include <chrono>
#include <vector>

#include "base/process.h"

namespace qn::ai {

// Appends the engine, in order; the same engine may be listed more than once.
void engine_pid_register(const base::ChildHandle& engine);
// Removes every listing of the engine and keeps the order of the others.
void engine_pid_unregister(const base::ChildHandle& engine);

// A copy of the list, in order.
std::vector<base::ChildHandle> engine_pids();

inline constexpr std::chrono::milliseconds kEngineEndWait{3000};

// The shut-down step: every listed engine is killed with its process group,
// then awaited, all within `wait`; the list's lock is held only for the copy.
void end_image_engines(std::chrono::milliseconds wait = kEngineEndWait);

}  // namespace qn::ai
