#pragma once
// The desktop's trash: files the user removes go there, so that the file
// manager can put them back.
#include <expected>
#include <filesystem>
#include <string>

namespace qn::platform {

struct TrashError {
    int code = 0;  // the system's error code; stable enough to show
    std::string message;
};

// Moves the file at `path` (a link itself, not its target) into the trash of
// the freedesktop Trash specification: the home trash for files on the home
// file system, "$topdir/.Trash-$uid" on another mount, with a ".trashinfo"
// holding the original path and the deletion time. Where no trash can be
// had the call fails and the file stays: it never deletes outright. Any
// thread; blocks on the disk.
std::expected<void, TrashError> move_to_trash(const std::filesystem::path& path);

}  // namespace qn::platform
