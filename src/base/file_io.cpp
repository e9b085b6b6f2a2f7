#include "base/file_io.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace qn::base::file_io {

std::expected<Fd, int> create_exclusive(const std::filesystem::path& path, unsigned mode) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) return std::unexpected(errno);
    return Fd(fd);
}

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
        bytes.remove_prefix(static_cast<std::size_t>(n));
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

void sync_folder(const std::filesystem::path& folder) {
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) (void)sync(dir);
}

void remove_file(const std::filesystem::path& path) { (void)::unlink(path.c_str()); }

std::expected<std::string, int> read_all(const std::filesystem::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::unexpected(errno);
    // The size is a hint only: the file may grow or shrink while it is read.
    // One byte more than the size lets the second read see the end at once.
    struct stat info {};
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
        room = std::max<std::size_t>(used, 1 << 16);
    }
    if (failure != 0) return std::unexpected(failure);
    return out;
}

int write_file(const std::filesystem::path& path, std::string_view bytes) {
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd) return errno;
    return write_all(fd, bytes);
}

std::optional<std::string> host_name() {
    char buffer[256] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0) return std::nullopt;
    return std::string(buffer);
}

std::uint32_t process_id() { return static_cast<std::uint32_t>(::getpid()); }

void set_thread_name(const char* name) {
    std::string cut(name);
    if (cut.size() > 15) cut.resize(15);
    (void)pthread_setname_np(pthread_self(), cut.c_str());
}

}  // namespace qn::base::file_io
