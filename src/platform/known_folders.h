#pragma once
// The user's well-known folders (XDG user directories) and the volumes the
// interface offers as starting places.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qn::platform {

struct KnownFolders {
    std::optional<std::filesystem::path> desktop;
    std::optional<std::filesystem::path> downloads;
    std::optional<std::filesystem::path> documents;
    std::optional<std::filesystem::path> home;
};

// From $HOME and $XDG_CONFIG_HOME/user-dirs.dirs; a folder the file does not
// name falls back to its usual name under the home folder.
KnownFolders known_folders();

// One XDG_<NAME>_DIR value of a user-dirs.dirs text, with "$HOME" expanded;
// none when the file does not name it or names no absolute path.
std::optional<std::filesystem::path> user_dir_from(std::string_view text, std::string_view name,
                                                   const std::filesystem::path& home);

// "/" and the mount points of /proc/self/mounts under /media/$USER,
// /run/media/$USER and /mnt, "/" first, the rest sorted.
std::vector<std::string> mounted_volumes();
// The same selection from a mounts text.
std::vector<std::string> volumes_from_mounts(std::string_view mounts, std::string_view user);

}  // namespace qn::platform
