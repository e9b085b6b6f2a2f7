#pragma once
// Per-user folders of the desktop.
#include <filesystem>
#include <optional>

namespace qn::platform {

// Where per-user settings live ($XDG_CONFIG_HOME, default ~/.config); the
// application appends its identifier.
std::optional<std::filesystem::path> user_config_dir();
// Per-user data ($XDG_DATA_HOME, default ~/.local/share).
std::optional<std::filesystem::path> user_data_dir();
// Per-user caches ($XDG_CACHE_HOME, default ~/.cache).
std::optional<std::filesystem::path> user_cache_dir();
// The per-user runtime folder ($XDG_RUNTIME_DIR), when the session has one.
std::optional<std::filesystem::path> user_runtime_dir();

}  // namespace qn::platform
