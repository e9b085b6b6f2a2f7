#pragma once
// The file-system calls that the standard library does not offer: exclusive
// creation, writes and syncs on a descriptor, folder syncs, mode copies.
// Failures are errno values, so callers can tell EEXIST from the rest and
// word their own messages.
#include <filesystem>
#include <string_view>

#include "base/fd.h"

namespace qn::base::file_io {

// Creates `path` for reading and writing; fails with EEXIST when it exists.
// The umask decides the mode, as for any created file.
std::expected<Fd, int> create_exclusive(const std::filesystem::path& path);

// Gives `to` the permission bits of the regular file `from`, when there is one.
void copy_mode(const std::filesystem::path& from, const Fd& to);

// 0 or the errno of the first failure; interrupted calls are retried.
int write_all(const Fd& fd, std::string_view bytes);
int sync(const Fd& fd);
int rename_path(const std::filesystem::path& from, const std::filesystem::path& to);

// Best effort: makes a rename inside `folder` durable.
void sync_folder(const std::filesystem::path& folder);

// Removes a file, ignoring failures.
void remove_file(const std::filesystem::path& path);

// Names the calling thread for debuggers and crash reports (at most 15 bytes).
void set_thread_name(const char* name);

}  // namespace qn::base::file_io
