#pragma once
// Which kind of display the program's window is on. Reading other windows,
// the pointer and the screen's pixels works only on X11; a Wayland desktop
// shows each program its own windows alone.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qn::platform {

enum class DisplayKind { x11, wayland, none };

// The display of the window once the toolkit has opened one; before that
// (and in programs without a window), the one the environment names.
DisplayKind desktop_display();

// What the toolkit would open for these variables (GDK_BACKEND,
// WAYLAND_DISPLAY, DISPLAY): Wayland before X11 unless the backend list
// says otherwise.
DisplayKind display_kind_of(const std::function<std::optional<std::string>(std::string_view)>& variable);

}  // namespace qn::platform
