#pragma once
// The restart after an update: the page gets its bounded chance to save, the
// program shuts down as at any exit, gives up the single-instance socket and
// then becomes the new executable in the same process, so two instances
// never run and no child of the old run survives.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qn::app {

// The program's own argument list (program first), kept at start-up.
void set_restart_args(std::vector<std::string> args);

// Main thread: asks the page to settle, then ends the event loop.
void restart_after_update(std::filesystem::path executable);

// After the event loop and the shut-down: runs the pending restart, if one
// was asked for. Returns only when there is none or exec failed.
void run_pending_restart();

}  // namespace qn::app
