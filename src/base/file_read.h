#pragma once
// Descriptor-level file calls for code that reads files and fills them in
// place: plain and link-refusing opens, chunked reads, the type and size of a
// file. Failures are errno values, as in file_io.h, so callers can tell
// ENOENT or ELOOP from the rest and word their own messages.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "base/fd.h"

namespace qn::base::file_read {

enum class FileKind { regular, directory, link, other };

struct FileInfo {
    FileKind kind = FileKind::other;
    std::uint64_t size = 0;
    unsigned mode = 0;  // permission bits
    std::uint64_t device = 0;  // with `inode`, which file it is
    std::uint64_t inode = 0;
    std::int64_t mtime_ns = 0;  // last write and last access, ns since 1970
    std::int64_t atime_ns = 0;

    bool same_file(const FileInfo& other) const { return device == other.device && inode == other.inode; }
};

// Opens `path` for reading (links followed).
std::expected<Fd, int> open_read(const std::filesystem::path& path);

// Opens `path` for reading without following a link in its last component
// (ELOOP) and without waiting: a FIFO or device opens at once, so that
// info() can turn it away before any read.
std::expected<Fd, int> open_read_no_follow(const std::filesystem::path& path);

// Opens `path` for reading, links followed, without waiting: a FIFO or
// device opens at once, so that info() can turn it away before any read.
std::expected<Fd, int> open_read_nonblocking(const std::filesystem::path& path);

// Opens the absolute `path` for reading one component at a time, following
// no link anywhere on the way (ELOOP or ENOTDIR then), and without waiting.
// A link put in the way after the path was judged makes the open fail
// instead of leading elsewhere.
std::expected<Fd, int> open_read_without_links(const std::filesystem::path& path);

// The path the system holds for an open file, with every link resolved.
std::expected<std::filesystem::path, int> opened_path(const Fd& fd);

// Creates or truncates `path` for writing with `mode` (less the umask); ELOOP when `path` is a link.
std::expected<Fd, int> create_no_follow(const std::filesystem::path& path, unsigned mode);

// Opens the existing `path` for writing at `offset`; ELOOP when `path` is a link.
std::expected<Fd, int> open_write_at_no_follow(const std::filesystem::path& path, std::uint64_t offset);

// The type and size of an open file.
std::expected<FileInfo, int> info(const Fd& fd);

// The type and size of what `path` names, links followed.
std::expected<FileInfo, int> path_info(const std::filesystem::path& path);
// What `path` names, links followed; none when it cannot be described.
std::optional<FileKind> path_kind(const std::filesystem::path& path);
// Whether `path` names something other than a folder (links followed).
bool names_non_folder(const std::filesystem::path& path);
// The same for `path` itself: a link is described, not followed.
std::expected<FileInfo, int> link_info(const std::filesystem::path& path);
// The entry `name` of the folder open as descriptor `folder_fd`, links followed or not.
std::expected<FileInfo, int> info_at(int folder_fd, const std::string& name, bool follow);

// Tells the kernel the file will be read once from start to end (a hint, never fails).
void advise_sequential(const Fd& fd);

// Reads at most `into.size()` bytes; 0 at the end. Interrupted reads are retried.
std::expected<std::size_t, int> read_some(const Fd& fd, std::span<std::uint8_t> into);
// The same at `offset`, leaving the file position alone.
std::expected<std::size_t, int> read_some_at(const Fd& fd, std::span<std::uint8_t> into, std::uint64_t offset);

}  // namespace qn::base::file_read
