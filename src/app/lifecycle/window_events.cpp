#include "app/lifecycle/window_events.h"

#include "app/lifecycle/records.h"
#include "app/lifecycle/window_state.h"
#include "platform/window.h"

namespace qn::app {

namespace {

std::optional<std::filesystem::path> state_file;

// A failure to save is not the user's problem at close time.
void save_state() {
    if (!state_file) return;
    if (auto geometry = platform::window_geometry()) {
        (void)save_window_state(*state_file, "main", *geometry);
    }
}

}  // namespace

void set_window_state_path(std::optional<std::filesystem::path> file) { state_file = std::move(file); }

void window_event_hook(platform::WindowEvent event) {
    switch (event) {
        case platform::WindowEvent::focused: window_focused.store(true); break;
        case platform::WindowEvent::unfocused: window_focused.store(false); break;
        case platform::WindowEvent::close_requested:
        case platform::WindowEvent::destroyed: save_state(); break;
    }
}

}  // namespace qn::app
