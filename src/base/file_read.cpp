/*
 * Turns POSIX open, stat and read calls into values or errno results. The single-call opens share
 * open_with, while open_read_without_links walks down the folders itself. The stat calls all end
 * in info_of, so facts taken from a descriptor, a path or a folder entry can be compared with each
 * other. Calling info() on an open descriptor describes the very file that later reads will use,
 * even when its name has since been given to another file.
 */
#include "base/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

namespace qn::base::file_read {
namespace {

FileKind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::regular;
    if (S_ISDIR(mode)) return FileKind::directory;
    if (S_ISLNK(mode)) return FileKind::link;
    return FileKind::other;
}

std::int64_t nanos(const struct timespec& t) {
    // Seconds are widened before the multiplication, so a narrower time_t cannot overflow it.
    // Times before 1970 come out negative: -1 s with 500,000,000 ns gives -500,000,000.
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(t.tv_nsec);
}

FileInfo info_of(const struct stat& st) {
    FileInfo out;
    out.kind = kind_of(st.st_mode);
    // The signed size is clamped at 0, since a negative one would turn into a huge unsigned
    // number.
    out.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    out.mode = static_cast<unsigned>(st.st_mode & 07777);
    out.device = static_cast<std::uint64_t>(st.st_dev);
    out.inode = static_cast<std::uint64_t>(st.st_ino);
    out.mtime_ns = nanos(st.st_mtim);
    out.atime_ns = nanos(st.st_atim);
    return out;
}

std::expected<Fd, int> open_with(const std::filesystem::path& path, int flags, mode_t mode = 0) {
    // Close-on-exec is set in the open itself, so no other thread can fork and exec between the
    // two steps. The mode counts only when the flags hold O_CREAT.
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd < 0) return std::unexpected(errno);
    return Fd(fd);
}

}  // namespace

std::expected<Fd, int> open_read(const std::filesystem::path& path) { return open_with(path, O_RDONLY); }

std::expected<Fd, int> open_read_no_follow(const std::filesystem::path& path) {
    // O_NOCTTY keeps a terminal opened by this path from becoming the controlling terminal of the
    // process.
    return open_with(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
}

std::expected<Fd, int> open_read_nonblocking(const std::filesystem::path& path) {
    return open_with(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
}

std::expected<Fd, int> open_read_without_links(const std::filesystem::path& path) {
    if (!path.is_absolute()) return std::unexpected(EINVAL);
    std::vector<std::string> parts;
    for (const auto& part : path.relative_path()) {
        // A trailing slash yields an empty last part, and openat would fail with ENOENT on an
        // empty name.
        if (!part.empty()) parts.push_back(part.string());
    }
    if (parts.empty()) return std::unexpected(EISDIR);
    // O_PATH needs no read permission on a folder, so the walk also passes through folders that
    // may be entered but not listed.
    Fd at(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!at) return std::unexpected(errno);
    // For "/a/b/c" the loop opens "a" from the root and "b" from "a"; "c" is left for the final
    // open with read flags. Each step starts from a descriptor already held, so renaming a folder
    // higher up cannot redirect it.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        Fd next(::openat(at.get(), parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) return std::unexpected(errno);
        at = std::move(next);
    }
    Fd file(::openat(at.get(), parts.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file) return std::unexpected(errno);
    return file;
}

std::expected<std::filesystem::path, int> opened_path(const Fd& fd) {
    std::error_code ec;
    // The link under /proc/self/fd gives the file's present path, so this needs /proc mounted. For
    // a file unlinked since, the text ends in " (deleted)".
    auto path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd.get()), ec);
    if (ec) return std::unexpected(ec.value());
    return path;
}

std::expected<Fd, int> create_no_follow(const std::filesystem::path& path, unsigned mode) {
    return open_with(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, static_cast<mode_t>(mode));
}

std::expected<Fd, int> open_write_at_no_follow(const std::filesystem::path& path, std::uint64_t offset) {
    auto fd = open_with(path, O_WRONLY | O_NOFOLLOW);
    // Nothing is truncated, so the bytes around the written range stay. An offset past the end is
    // accepted, and a write there leaves a gap that reads as zeros.
    if (fd && ::lseek(fd->get(), static_cast<off_t>(offset), SEEK_SET) < 0) return std::unexpected(errno);
    return fd;
}

std::expected<FileInfo, int> info(const Fd& fd) {
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno);
    return info_of(st);
}

std::expected<FileInfo, int> path_info(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::unexpected(errno);
    return info_of(st);
}

std::optional<FileKind> path_kind(const std::filesystem::path& path) {
    auto info = path_info(path);
    if (!info) return std::nullopt;
    return info->kind;
}

bool names_non_folder(const std::filesystem::path& path) {
    auto kind = path_kind(path);
    // A path that cannot be described, such as a missing one, gives false, so false does not prove
    // that a folder is there.
    return kind && *kind != FileKind::directory;
}

std::expected<FileInfo, int> link_info(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::unexpected(errno);
    return info_of(st);
}

std::expected<FileInfo, int> info_at(int folder_fd, const std::string& name, bool follow) {
    struct stat st {};
    if (::fstatat(folder_fd, name.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(errno);
    return info_of(st);
}

// A length of 0 means up to the end of the file.
void advise_sequential(const Fd& fd) { (void)::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL); }

std::expected<std::size_t, int> read_some(const Fd& fd, std::span<std::uint8_t> into) {
    for (;;) {
        const ssize_t n = ::read(fd.get(), into.data(), into.size());
        // A count below the span's size is passed on as it is, so a caller that wants the span
        // full has to loop. An empty span also gives 0, which looks like the end of the file.
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(errno);
    }
}

std::expected<std::size_t, int> read_some_at(const Fd& fd, std::span<std::uint8_t> into, std::uint64_t offset) {
    for (;;) {
        const ssize_t n = ::pread(fd.get(), into.data(), into.size(), static_cast<off_t>(offset));
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(errno);
    }
}

}  // namespace qn::base::file_read
