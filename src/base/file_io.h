#pragma once
// The file-system calls that the standard library does not offer: exclusive
// creation, writes and syncs on a descriptor, folder syncs, mode copies.
// Failures are errno values, so callers can tell EEXIST from the rest and
// word their own messages.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/fd.h"

namespace qn::base::file_io {

// Creates `path` for reading and writing; fails with EEXIST when it exists.
// The mode is `mode` less the umask, as for any created file.
std::expected<Fd, int> create_exclusive(const std::filesystem::path& path, unsigned mode = 0666);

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

// The whole content of a file; the errno of the open or of a read.
std::expected<std::string, int> read_all(const std::filesystem::path& path);

// Reading in pieces: see base/file_read.h.

// Creates or truncates `path` and writes `bytes`, without syncing; 0 or the
// errno of the first failure. For probes, not for data that must survive.
int write_file(const std::filesystem::path& path, std::string_view bytes);

// The system's host name, or none when it cannot be read.
std::optional<std::string> host_name();
std::uint32_t process_id();

// Names the calling thread for debuggers and crash reports (at most 15 bytes).
void set_thread_name(const char* name);

}  // namespace qn::base::file_io
