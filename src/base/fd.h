/*
 * Keeps a descriptor with exactly one owner: moving an Fd empties the source, and the destructor
 * closes whatever is still held. Any negative value counts as empty. The helpers below return such
 * owners, or the system error as a Result.
 */
#pragma once
// An owned file descriptor, closed once.
#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include "base/error.h"

namespace qn::base {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Hands the descriptor to the caller, who must close it from then on.
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read;
    Fd write;
};

// Both ends close-on-exec: a child gets only the ends dup'ed onto its standard streams.
inline Result<Pipe> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return std::unexpected(last_os_error());
    }
    return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// No mode is passed to open, so `flags` must not contain O_CREAT.
inline Result<Fd> open_fd(const char* path, int flags) {
    int fd = ::open(path, flags | O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(last_os_error());
    }
    return Fd(fd);
}

}  // namespace qn::base
