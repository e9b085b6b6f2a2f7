#pragma once
// Whole-file replacement that no reader ever sees half done: the bytes go to a
// fresh temporary file in the target's folder, are synced, and the temporary
// file is renamed over the target. A failed write leaves the old file as it was.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/error.h"

namespace qn::storage {

// Draws the 6 characters after ".tmp" in a temporary file's name.
using TempNameSource = std::function<std::string()>;

// 6 characters drawn uniformly from A-Z, a-z and 0-9.
std::string random_temp_suffix();

// Replaces the whole content of `path` with `bytes` (any length, also empty).
// Any thread; blocks for the disk work; takes no lock, so two writers of one
// target each use their own temporary file and the last rename wins.
// The target keeps its former permission bits; a new file gets the umask's.
// Errors: "write target has no parent directory"; the system's text
// "<message> (os error N)" for folder creation, sync and rename; the same
// followed by " at path \"<temporary file>\"" when creating or writing the
// temporary file fails; "too many temporary files exist at path \"<folder>\""
// when every drawn name is taken (65,536 attempts).
base::Result<void> atomic_write(const std::filesystem::path& path, std::string_view bytes);
// The same with the temporary names drawn from `names` (tests pin collisions).
base::Result<void> atomic_write(const std::filesystem::path& path, std::string_view bytes,
                                const TempNameSource& names);

// "storage:denied" for a permission error (EACCES, EPERM), otherwise the
// system's own text "<message> (os error N)".
std::string storage_io_error(const std::error_code& error);
std::string storage_io_error(int errnum);

}  // namespace qn::storage
