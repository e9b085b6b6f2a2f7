#pragma once
// Window events of the main window: focus for the hang watchdog, and the
// window state saved whenever it settles after a change (in the background),
// on a close request and on destruction.
#include <chrono>
#include <filesystem>
#include <optional>

#include "platform/host.h"

namespace qn::app {

// The file the window state goes to; none without a settings folder.
void set_window_state_path(std::optional<std::filesystem::path> file);

// Main thread only. The geometry is read there; the file is written on a
// lane of its own, in order.
void window_event_hook(platform::WindowEvent event);

// Waits up to `bound` for the window-state writes asked for; later ones are
// written by the caller. At the end of the program.
void finish_window_state_saves(std::chrono::milliseconds bound);

}  // namespace qn::app
