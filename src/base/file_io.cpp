#include "base/file_io.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace qn::base::file_io {

std::expected<Fd, int> create_exclusive(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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

void set_thread_name(const char* name) {
    std::string cut(name);
    if (cut.size() > 15) cut.resize(15);
    (void)pthread_setname_np(pthread_self(), cut.c_str());
}

}  // namespace qn::base::file_io
