// The folder listing and the whole-file copy of file_io.h.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "base/file_io.h"

namespace qn::base::file_io {

namespace {

// Lets a unique_ptr close the folder stream on every way out of list_folder.
struct DirCloser {
    void operator()(DIR* dir) const { (void)::closedir(dir); }
};

bool is_dot_or_dot_dot(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// Copies the rest of `from` into `to` with read and write, for file systems
// that refuse copy_file_range.
int copy_by_reading(const Fd& from, const Fd& to) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(from.get(), buffer, sizeof buffer);
        if (n == 0) return 0;
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A read may return less than the buffer holds, so only the `n` bytes received are
        // written.
        if (int failure = write_all(to, std::string_view(buffer, static_cast<std::size_t>(n))); failure != 0) {
            return failure;
        }
    }
}

// Null offsets make the kernel use and advance both descriptors' own positions, so each call of up
// to 1 GiB carries on where the last one stopped. Zero means the end of the source.
int copy_content(const Fd& from, const Fd& to) {
    bool copied_any = false;
    for (;;) {
        const ssize_t n = ::copy_file_range(from.get(), nullptr, to.get(), nullptr, std::size_t{1} << 30, 0);
        if (n == 0) return 0;
        if (n > 0) {
            copied_any = true;
            continue;
        }
        if (errno == EINTR) continue;
        const bool unsupported = errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP;
        // The fallback is taken only if nothing has been copied yet; a refusal after some progress
        // is returned as an error.
        if (!unsupported || copied_any) return errno;
        return copy_by_reading(from, to);
    }
}

// Content, then permission bits and times, so the copy looks like its source.
int copy_open_files(const Fd& from, const struct stat& source, const Fd& to) {
    // The content goes first because writing would change the modification time that futimens sets
    // at the end.
    if (int failure = copy_content(from, to); failure != 0) return failure;
    if (::fchmod(to.get(), source.st_mode & 07777) != 0) return errno;
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    if (::futimens(to.get(), times) != 0) return errno;
    return 0;
}

}  // namespace

std::expected<std::vector<FolderEntry>, int> list_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno);
    // From here the stream owns `fd`, and closedir closes it. Only when fdopendir fails must it be
    // closed by hand, with errno saved first because close may change it.
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
    if (!dir) {
        const int failure = errno;
        ::close(fd);
        return std::unexpected(failure);
    }
    std::vector<FolderEntry> entries;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) break;  // the end, or an error that ends the listing
        if (is_dot_or_dot_dot(entry->d_name)) continue;
        auto info = file_read::entry_info_at(::dirfd(dir.get()), entry->d_name);
        if (!info) continue;  // removed meanwhile
        entries.push_back(FolderEntry{entry->d_name, *info});
    }
    return entries;
}

int copy_file(const std::filesystem::path& from, const std::filesystem::path& to, CopyMode mode) {
    Fd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!source) return errno;
    struct stat info {};
    if (::fstat(source.get(), &info) != 0) return errno;
    // Folders and special files are refused before the target is opened, so a source of the wrong
    // kind does not truncate an existing target.
    if (S_ISDIR(info.st_mode)) return EISDIR;
    if (!S_ISREG(info.st_mode)) return EINVAL;
    // With O_EXCL the open fails with EEXIST if the name is taken. The clean-up below therefore
    // runs only for a file this call created.
    const int create = mode == CopyMode::replace ? O_CREAT | O_TRUNC : O_CREAT | O_EXCL;
    // Mode 0600 keeps a new file private to its owner while it is filled; copy_open_files then
    // sets the source's mode.
    Fd target(::open(to.c_str(), O_WRONLY | O_CLOEXEC | create, 0600));
    if (!target) return errno;
    const int failure = copy_open_files(source, info, target);
    // In replace mode a failed copy leaves the target with whatever was written so far.
    if (failure != 0 && mode == CopyMode::no_replace) remove_file(to);  // it was ours alone
    return failure;
}

}  // namespace qn::base::file_io
