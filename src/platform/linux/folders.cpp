/*
 * Names the user's base folders from environment variables, read again on each call. Nothing is
 * created or looked up on disk, and nullopt means the environment gave no usable path.
 */
#include "platform/folders.h"

#include <cstdlib>
#include <string>

namespace qn::platform {

namespace {

// $VAR when it is an absolute path, else $HOME/<fallback>.
std::optional<std::filesystem::path> xdg_dir(const char* var, const char* fallback) {
    // An empty or relative value counts as unset: XDG_CACHE_HOME=cache with HOME=/home/u gives
    // /home/u/.cache.
    if (const char* value = std::getenv(var); value != nullptr && value[0] == '/') {
        return std::filesystem::path(value);
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') {
        return std::nullopt;
    }
    return std::filesystem::path(home) / fallback;
}

}  // namespace

std::optional<std::filesystem::path> user_config_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }
std::optional<std::filesystem::path> user_data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }
std::optional<std::filesystem::path> user_cache_dir() { return xdg_dir("XDG_CACHE_HOME", ".cache"); }

// No fallback under HOME here: callers must cope with nullopt.
std::optional<std::filesystem::path> user_runtime_dir() {
    const char* value = std::getenv("XDG_RUNTIME_DIR");
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return std::filesystem::path(value);
}

}  // namespace qn::platform
