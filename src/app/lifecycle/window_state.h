#pragma once
// The saved place and state of the main window (.window-state.json in the
// settings folder): size, position, maximised, visible, decorations and full
// screen.
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/json_fwd.h"
#include "platform/host.h"
#include "platform/window.h"

namespace qn::app {

inline constexpr std::string_view window_state_file = ".window-state.json";

// A small JSON file of the settings folder read whole; nothing when it is
// missing, unreadable or not one JSON object.
std::optional<base::json::Value> read_json_object(const std::filesystem::path& file);

// The saved state of window `label`; nothing when the file is missing or
// unreadable, or holds no entry for it.
std::optional<platform::WindowGeometry> load_window_state(const std::filesystem::path& file, std::string_view label);

// Replaces the entry of `label`, keeping the others. A maximised or full-screen
// window keeps the size and place it had before, so it restores to them.
base::Result<void> save_window_state(const std::filesystem::path& file, std::string_view label,
                                     const platform::WindowGeometry& state);

// The description with a saved state applied; sizes never below the minimum,
// and a window that starts shown is not restored hidden.
platform::WindowDescription apply_window_state(platform::WindowDescription window,
                                               const platform::WindowGeometry& state);

}  // namespace qn::app
