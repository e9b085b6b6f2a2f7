#pragma once
// The file-system calls that the standard library does not offer: exclusive
// creation, writes and syncs on a descriptor, folder syncs, mode copies,
// hard links, renames that never replace, kernel copies and folder listings.
// Failures are errno values, so callers can tell EEXIST from the rest and
// word their own messages.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/fd.h"
#include "base/file_read.h"

namespace qn::base::file_io {

// Creates `path` for reading and writing; fails with EEXIST when it exists,
// a link of that name included (never followed).
// The mode is `mode` less the umask, as for any created file.
std::expected<Fd, int> create_exclusive(const std::filesystem::path& path, unsigned mode = 0666);

// Gives `to` the permission bits of the regular file `from`, when there is one.
void copy_mode(const std::filesystem::path& from, const Fd& to);

// Opens the existing `path` for writing at its end; ENOENT when it is gone
// (it is never made).
std::expected<Fd, int> open_append(const std::filesystem::path& path);

// Creates or truncates `path` for writing (a link at the name is followed,
// as any open would); the mode as for create_exclusive.
std::expected<Fd, int> open_truncate(const std::filesystem::path& path, unsigned mode = 0666);

// 0 or the errno of the first failure; interrupted calls are retried.
int write_all(const Fd& fd, std::string_view bytes);
// The same at `offset`, leaving the file position where it was.
int write_at(const Fd& fd, std::uint64_t offset, std::string_view bytes);
int sync(const Fd& fd);
int rename_path(const std::filesystem::path& from, const std::filesystem::path& to);

// Best effort: makes a rename inside `folder` durable.
void sync_folder(const std::filesystem::path& folder);

// Writes out everything pending on the file system that holds `path`, in
// one call (for a tree of copies that must be on disk before their source
// goes). 0 or the errno.
int sync_file_system(const std::filesystem::path& path);

// A folder only this user may enter (mode 0700). A missing one is made (its
// parent must exist); an existing one must be a real folder, not a link,
// owned by this user, and gets mode 0700. 0 or the errno (ENOTDIR for a link
// or another kind of file, EPERM for a folder of another user).
int make_private_folder(const std::filesystem::path& path);

// A new private folder "<parent>/<prefix>XXXXXX" with a random tail.
std::expected<std::filesystem::path, int> make_temp_folder(const std::filesystem::path& parent,
                                                           std::string_view prefix);

// Bytes this user may still write on the volume that holds the folder
// `path` (blocks free to unprivileged users times the fragment size).
std::expected<std::uint64_t, int> available_bytes(const std::filesystem::path& path);

// Removes a file, ignoring failures.
void remove_file(const std::filesystem::path& path);
// Removes a file (never a folder: EISDIR); 0 or the errno.
int unlink_file(const std::filesystem::path& path);

// The whole content of a file; the errno of the open or of a read.
std::expected<std::string, int> read_all(const std::filesystem::path& path);

// Reading in pieces: see base/file_read.h.

// A second name `link` for the file `existing` (a link is linked itself, not
// followed). 0 or the errno: EEXIST when `link` exists; EXDEV, EPERM, EMLINK
// and others when the file system cannot make it.
int hard_link(const std::filesystem::path& existing, const std::filesystem::path& link);

// Renames `from` to `to` only while nothing exists at `to` (EEXIST
// otherwise). Where the file system refuses the no-replace flag, a file gets
// its new name by a hard link and loses the old one; a folder is renamed
// after a look at `to`, so there a race can still replace an empty folder.
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Copies up to `max` bytes in the kernel from the position of `from` to that
// of `to`, moving both; 0 at the end of `from`.
std::expected<std::size_t, int> copy_range(const Fd& from, const Fd& to, std::size_t max);
// True for the errors by which copy_range only says it cannot copy between
// these two files; the caller then reads and writes itself.
bool copy_range_unsupported(int err);

// The system's whole-file copy: creates or truncates `to`, copies into it the
// content of the regular file `from` (links followed), then gives it the
// source's permission bits and modification time. The bytes copied, or the
// errno (EISDIR or EINVAL for a source that is no regular file). A failure
// can leave `to` partly written.
std::expected<std::uint64_t, int> copy_file(const std::filesystem::path& from, const std::filesystem::path& to);

// One entry of a folder listing, described without following links.
struct DirEntry {
    std::string name;
    bool described = false;  // false: the entry went away before it could be described
    file_read::FileInfo info;
};

// The direct entries of one folder, read one at a time.
class DirReader {
public:
    static std::expected<DirReader, int> open(const std::filesystem::path& folder);
    DirReader(DirReader&& other) noexcept;
    DirReader& operator=(DirReader&& other) noexcept;
    ~DirReader();

    // The next entry but "." and ".."; none at the end, after a failure
    // (failure() then holds its errno) and once closed.
    std::optional<DirEntry> next();
    // What the entry `name` is, links followed.
    std::expected<file_read::FileInfo, int> follow(const std::string& name) const;
    const std::filesystem::path& folder() const { return folder_; }
    int failure() const { return failure_; }
    void close();

private:
    DirReader() = default;
    struct Handle;
    std::unique_ptr<Handle> handle_;
    std::filesystem::path folder_;
    int failure_ = 0;
};

// Creates or truncates `path` and writes `bytes`, without syncing; 0 or the
// errno of the first failure. For probes, not for data that must survive.
int write_file(const std::filesystem::path& path, std::string_view bytes);

// Sets the last-write time of the existing file `path` (links followed) to
// now at the system's full precision and leaves its access time. The file is
// opened for writing without being created or truncated, and without
// waiting, so a folder, a read-only file or a FIFO nobody reads fails. 0 or
// the errno.
int touch_modified(const std::filesystem::path& path);

// The system's host name, or none when it cannot be read.
std::optional<std::string> host_name();
std::uint32_t process_id();

// Names the calling thread for debuggers and crash reports (at most 15 bytes).
void set_thread_name(const char* name);

}  // namespace qn::base::file_io
