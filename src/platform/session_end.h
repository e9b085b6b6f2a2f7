#pragma once
// The end of the user's session: SIGTERM, SIGHUP, and the system's shutdown
// announcement (logind's PrepareForShutdown), each delivered on the main
// thread. While the program runs it holds a delay lock on the shutdown, so
// the announcement leaves time to save.
#include <functional>
#include <string>

namespace qn::platform {

// Main thread, once. `on_end` runs on the main thread, at most once.
void watch_session_end(const std::string& who, std::function<void()> on_end);

// Gives the system's shutdown its way again. Main thread; idempotent.
void release_session_delay();

}  // namespace qn::platform
