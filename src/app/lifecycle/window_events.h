#pragma once
// Window events of the main window: focus for the hang watchdog, and the
// window state saved whenever it settles after a change (in the background),
// on a close request and on destruction.
#include <filesystem>
#include <optional>

#include "platform/host.h"

namespace qn::app {

// The file the window state goes to; none without a settings folder.
void set_window_state_path(std::optional<std::filesystem::path> file);

// Main thread only.
void window_event_hook(platform::WindowEvent event);

}  // namespace qn::app
