/*
 * Wraps the POSIX file calls, reporting failure as plain errno values: functions returning int
 * give 0 on success, and those with a result use std::expected. Interrupted reads, writes and
 * fsync calls are retried, and short writes are continued. Files are opened close-on-exec so that
 * child processes do not inherit them. A few helpers, such as remove_file and sync_folder, are
 * best effort and drop the error. DirReader is the one stateful part, holding an open folder
 * stream between calls.
 */
#include "base/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace qn::base::file_io {

// O_EXCL makes this fail with EEXIST when the name is taken, even by a symbolic link that points
// nowhere. The umask may take bits away from `mode`.
std::expected<Fd, int> create_exclusive(const std::filesystem::path& path, unsigned mode) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) return std::unexpected(errno);
    return Fd(fd);
}

// `mode` matters only when the file is created; an existing file is emptied and keeps its
// permissions.
std::expected<Fd, int> open_truncate(const std::filesystem::path& path, unsigned mode) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) return std::unexpected(errno);
    return Fd(fd);
}

// Without O_CREAT a missing file is an error (ENOENT). O_APPEND puts each write at the current end
// of the file.
std::expected<Fd, int> open_append(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno);
    return Fd(fd);
}

// Best effort: if `from` is missing or not a regular file, `to` keeps the mode it has.
void copy_mode(const std::filesystem::path& from, const Fd& to) {
    struct stat info {};
    if (::stat(from.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        (void)::fchmod(to.get(), info.st_mode & 07777);
    }
}

int write_all(const Fd& fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A write may accept only part of the bytes, so the loop goes on with the remainder.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// Leaves the descriptor's file position alone. If 6 of 10 bytes are taken at offset 100, the next
// round writes the other 4 at 106.
int write_at(const Fd& fd, std::uint64_t offset, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::pwrite(fd.get(), bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
    }
    return 0;
}

int sync(const Fd& fd) {
    while (::fsync(fd.get()) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

int rename_path(const std::filesystem::path& from, const std::filesystem::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int hard_link(const std::filesystem::path& existing, const std::filesystem::path& link) {
    return ::linkat(AT_FDCWD, existing.c_str(), AT_FDCWD, link.c_str(), 0) == 0 ? 0 : errno;
}

int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    const int err = errno;
    // Any other error, such as EEXIST for a taken name, is the real answer and goes back to the
    // caller; only an unsupported flag leads to the fallback.
    if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP) return err;
    // The file system does not know the flag.
    const int linked = hard_link(from, to);
    // Creating the link fails if `to` exists, so it stands in for the missing flag. Both names
    // exist for a moment until the old one is removed.
    if (linked == 0) {
        (void)::unlink(from.c_str());
        return 0;
    }
    if (linked == EEXIST) return EEXIST;
    // Reached when linking fails for another reason, for instance because `from` is a folder.
    // lstat does not follow links, so a dangling symbolic link at `to` also counts as taken.
    struct stat there {};
    if (::lstat(to.c_str(), &there) == 0) return EEXIST;
    return rename_path(from, to);
}

// May copy less than `max`; zero means the source is at its end. Both file positions advance.
std::expected<std::size_t, int> copy_range(const Fd& from, const Fd& to, std::size_t max) {
    for (;;) {
        const ssize_t n = ::copy_file_range(from.get(), nullptr, to.get(), nullptr, max, 0);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(errno);
    }
}

// These errors mean that the kernel cannot do this copy for the two files, not that the data is
// bad. EBADF belongs here because copy_file_range also gives it for a target opened with O_APPEND.
bool copy_range_unsupported(int err) {
    return err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == EBADF;
}

namespace {

// 8 MiB, used both as the limit for one kernel copy and as the size of the fallback buffer.
constexpr std::size_t kCopyStep = 8u << 20;

// Copies what is left of `from` into `to`, in the kernel where it can.
int copy_rest(const Fd& from, const Fd& to, std::uint64_t& copied) {
    bool kernel = true;
    std::vector<std::uint8_t> buffer;
    for (;;) {
        if (kernel) {
            auto n = copy_range(from, to, kCopyStep);
            if (n) {
                if (*n == 0) return 0;
                copied += *n;
                continue;
            }
            if (!copy_range_unsupported(n.error())) return n.error();
            // The switch is final for this copy. It may happen midway, because both ways use the
            // descriptors' positions and reading resumes where the kernel stopped. The buffer is
            // allocated only now, so the usual path does without it.
            kernel = false;
            buffer.resize(kCopyStep);
        }
        auto n = file_read::read_some(from, buffer);
        if (!n) return n.error();
        if (*n == 0) return 0;
        const int written =
            write_all(to, std::string_view(reinterpret_cast<const char*>(buffer.data()), *n));
        if (written != 0) return written;
        copied += *n;
    }
}

}  // namespace

std::expected<std::uint64_t, int> copy_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    Fd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!source) return std::unexpected(errno);
    struct stat info {};
    if (::fstat(source.get(), &info) != 0) return std::unexpected(errno);
    // Checked before the target is opened, since O_TRUNC would already have emptied it.
    if (S_ISDIR(info.st_mode)) return std::unexpected(EISDIR);
    if (!S_ISREG(info.st_mode)) return std::unexpected(EINVAL);
    Fd target(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, info.st_mode & 07777));
    if (!target) return std::unexpected(errno);
    std::uint64_t copied = 0;
    if (int err = copy_rest(source, target, copied); err != 0) return std::unexpected(err);
    // The mode given to open is not enough: the umask cuts it, and an existing target ignores it.
    // A 0664 source under umask 022 creates a 0644 file, which this makes 0664.
    if (::fchmod(target.get(), info.st_mode & 07777) != 0) return std::unexpected(errno);
    // Only the modification time is taken over, and only after the last write, which would have
    // changed it.
    const struct timespec times[2] = {{0, UTIME_OMIT}, info.st_mtim};
    if (::futimens(target.get(), times) != 0) return std::unexpected(errno);
    return copied;
}

// Owns the stream, so dropping the handle closes the folder.
struct DirReader::Handle {
    DIR* dir = nullptr;
    ~Handle() {
        if (dir != nullptr) ::closedir(dir);
    }
};

std::expected<DirReader, int> DirReader::open(const std::filesystem::path& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return std::unexpected(errno);
    DirReader out;
    out.handle_ = std::make_unique<Handle>();
    out.handle_->dir = dir;
    out.folder_ = folder;
    return out;
}

// Defaulted here, after Handle is defined, because destroying the owned handle needs the complete
// type.
DirReader::DirReader(DirReader&& other) noexcept = default;
DirReader& DirReader::operator=(DirReader&& other) noexcept = default;
DirReader::~DirReader() = default;

// Returns the next entry other than "." and "..", or nullopt at the end or on an error. Either way
// the reader closes itself, so later calls keep returning nullopt.
std::optional<DirEntry> DirReader::next() {
    if (!handle_) return std::nullopt;
    for (;;) {
        // readdir returns null both at the end and on failure; only errno tells them apart, so it
        // is cleared first.
        errno = 0;
        const struct dirent* entry = ::readdir(handle_->dir);
        if (entry == nullptr) {
            // Zero here means a normal end. It is saved before close(), which may change errno.
            failure_ = errno;
            close();
            return std::nullopt;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        DirEntry out;
        out.name = entry->d_name;
        auto info = file_read::info_at(::dirfd(handle_->dir), out.name, false);
        // An entry whose details cannot be read is still returned, with `described` left unset, so
        // the caller sees its name.
        if (info) {
            out.described = true;
            out.info = *info;
        }
        return out;
    }
}

// Looks the name up relative to the open folder, so it works only while the reader is open; once
// next() has returned nullopt, this gives EBADF.
std::expected<file_read::FileInfo, int> DirReader::follow(const std::string& name) const {
    if (!handle_) return std::unexpected(EBADF);
    return file_read::info_at(::dirfd(handle_->dir), name, true);
}

void DirReader::close() { handle_.reset(); }

// Syncing the folder itself makes created or renamed entries durable, which syncing a file does
// not ensure. Failures are ignored.
void sync_folder(const std::filesystem::path& folder) {
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) (void)sync(dir);
}

std::expected<std::uint64_t, int> available_bytes(const std::filesystem::path& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) return std::unexpected(errno);
    // Counts the blocks open to unprivileged users: 1000 blocks of 4096 bytes give 4096000.
    // Widening before the multiplication avoids overflow where the fields are 32 bits wide.
    return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

// Flushes the whole file system that holds `path`; the open file only serves to identify it.
int sync_file_system(const std::filesystem::path& path) {
    Fd handle(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!handle) return errno;
    return ::syncfs(handle.get()) == 0 ? 0 : errno;
}

int make_private_folder(const std::filesystem::path& path) {
    if (::mkdir(path.c_str(), 0700) == 0) return 0;
    if (errno != EEXIST) return errno;
    struct stat info {};
    // An existing path is accepted only if it is a real folder owned by the effective user. lstat
    // makes a symbolic link to a folder fail with ENOTDIR, and looser permissions are then
    // narrowed to 0700.
    if (::lstat(path.c_str(), &info) != 0) return errno;
    if (!S_ISDIR(info.st_mode)) return ENOTDIR;
    if (info.st_uid != ::geteuid()) return EPERM;
    if ((info.st_mode & 07777) != 0700 && ::chmod(path.c_str(), 0700) != 0) return errno;
    return 0;
}

std::expected<std::filesystem::path, int> make_temp_folder(const std::filesystem::path& parent,
                                                           std::string_view prefix) {
    // mkdtemp replaces the six X characters in place, so the string must be writable and
    // afterwards holds the real path. The new folder has mode 0700.
    std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(errno);
    return std::filesystem::path(pattern);
}

void remove_file(const std::filesystem::path& path) { (void)::unlink(path.c_str()); }

// Unlike remove_file, reports why the removal failed.
int unlink_file(const std::filesystem::path& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

std::expected<std::string, int> read_all(const std::filesystem::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::unexpected(errno);
    // The size is a hint only: the file may grow or shrink while it is read.
    // One byte more than the size lets the second read see the end at once.
    struct stat info {};
    // The starting size when fstat gives no useful one, as with files under /proc that report a
    // size of 0.
    std::size_t room = 1 << 16;
    if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        room = static_cast<std::size_t>(info.st_size) + 1;
    }
    std::string out;
    int failure = 0;
    std::size_t used = 0;
    while (failure == 0) {
        // Grown without zero-filling: large documents are read on every save.
        std::size_t want = used + room;
        bool at_end = false;
        // Keeps the bytes read so far and sets the length to the returned `used`. For a file of
        // 100000 bytes the first round asks for 100001, gets 100000, and the next read returns 0
        // and ends the loop.
        out.resize_and_overwrite(want, [&](char* data, std::size_t) {
            while (used < want) {
                ssize_t n = ::read(fd.get(), data + used, want - used);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    failure = errno;
                    break;
                }
                if (n == 0) {
                    at_end = true;
                    break;
                }
                used += static_cast<std::size_t>(n);
            }
            return used;
        });
        if (at_end) break;
        // Doubles the buffer each round, so a file of unknown size needs few reallocations: 64
        // KiB, then 128, then 256.
        room = std::max<std::size_t>(used, 1 << 16);
    }
    if (failure != 0) return std::unexpected(failure);
    return out;
}

// Replaces the content in place without syncing, so callers who need durability must sync
// separately.
int write_file(const std::filesystem::path& path, std::string_view bytes) {
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd) return errno;
    return write_all(fd, bytes);
}

int touch_modified(const std::filesystem::path& path) {
    // O_NONBLOCK keeps the open from waiting on a pipe without a reader. Without O_CREAT a missing
    // file is an error, and the content is not touched.
    Fd fd(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) return errno;
    const timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    return ::futimens(fd.get(), times) == 0 ? 0 : errno;
}

std::optional<std::string> host_name() {
    char buffer[256] = {};
    // One byte of the zeroed buffer is held back, so the name ends in a null even if the system
    // cuts it short.
    if (::gethostname(buffer, sizeof buffer - 1) != 0) return std::nullopt;
    return std::string(buffer);
}

std::uint32_t process_id() { return static_cast<std::uint32_t>(::getpid()); }

void set_thread_name(const char* name) {
    std::string cut(name);
    // Linux allows 16 bytes including the closing null and refuses longer names outright, so the
    // name is cut to 15.
    if (cut.size() > 15) cut.resize(15);
    (void)pthread_setname_np(pthread_self(), cut.c_str());
}

}  // namespace qn::base::file_io
