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
#include <vector>

#include "base/fd.h"
#include "base/file_read.h"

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

// The whole content of a file; the errno of the open or of a read.
std::expected<std::string, int> read_all(const std::filesystem::path& path);

// Reading in pieces: see base/file_read.h.

// One entry of a folder listing: its own name and what the entry itself is
// (a link is a link, not what it points to).
struct FolderEntry {
    std::string name;
    file_read::FileInfo info;
};

// The entries of `folder`, one level, without "." and "..", in the system's
// order. Type, size and times come from the folder's own descriptor; no
// entry is opened. An entry that vanishes while listed is left out; an error
// that ends the listing ends it with what was read. Fails only when the
// folder cannot be opened.
std::expected<std::vector<FolderEntry>, int> list_folder(const std::filesystem::path& folder);

enum class CopyMode { replace, no_replace };

// The system's whole-file copy: the content of the regular file `from`
// (EISDIR for a folder), then its permission bits and modification time.
// `no_replace` fails with EEXIST when `to` exists, and removes a copy that
// fails half-way. 0 or the errno of the first failure.
int copy_file(const std::filesystem::path& from, const std::filesystem::path& to, CopyMode mode = CopyMode::replace);

// Creates or truncates `path` and writes `bytes`, without syncing; 0 or the
// errno of the first failure. For probes, not for data that must survive.
int write_file(const std::filesystem::path& path, std::string_view bytes);

// The system's host name, or none when it cannot be read.
std::optional<std::string> host_name();
std::uint32_t process_id();

// Names the calling thread for debuggers and crash reports (at most 15 bytes).
void set_thread_name(const char* name);

}  // namespace qn::base::file_io
