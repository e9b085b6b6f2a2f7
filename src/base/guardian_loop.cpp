#include "base/guardian_loop.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace qn::base::detail {

namespace {

constexpr int kMaxGroups = 4096;
// Static, so the loop needs no allocation after fork.
pid_t g_groups[kMaxGroups];

void guardian_signals() noexcept {
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP) {
            continue;
        }
        struct sigaction action {};
        ::sigaction(sig, &action, nullptr);
    }
    // Terminal and polite signals aimed at the program's group must not end
    // the guardian before the program itself is gone.
    constexpr int kIgnored[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU};
    for (int sig : kIgnored) {
        struct sigaction action {};
        action.sa_handler = SIG_IGN;
        ::sigaction(sig, &action, nullptr);
    }
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

void guardian_descriptors(int socket_fd) noexcept {
    if (socket_fd != kGuardianSocketFd) {
        ::dup2(socket_fd, kGuardianSocketFd);
    }
    int null_fd = ::open("/dev/null", O_RDWR);
    for (int stream = 0; stream < 3; ++stream) {
        if (null_fd >= 0) {
            ::dup2(null_fd, stream);
        }
    }
    if (::syscall(SYS_close_range, 4U, ~0U, 0U) != 0) {
        for (int fd = 4; fd < 65536; ++fd) {
            ::close(fd);
        }
    }
}

void apply(const GuardianMessage& message, int& count) noexcept {
    if (message.op > 0) {
        if (count < kMaxGroups) {
            g_groups[count++] = message.group;
        }
        return;
    }
    for (int i = 0; i < count; ++i) {
        if (g_groups[i] == message.group) {
            g_groups[i] = g_groups[--count];
            return;
        }
    }
}

}  // namespace

void guardian_loop(int socket_fd) noexcept {
    ::setpgid(0, 0);
    guardian_signals();
    guardian_descriptors(socket_fd);
    if (::chdir("/") != 0) {
        // Keeping the old folder only holds a mount busy.
    }
    int count = 0;
    for (;;) {
        GuardianMessage message{};
        ssize_t got = ::recv(kGuardianSocketFd, &message, sizeof message, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got != static_cast<ssize_t>(sizeof message)) {
            break;  // end of file: the program is gone
        }
        apply(message, count);
    }
    for (int i = 0; i < count; ++i) {
        ::kill(-g_groups[i], SIGKILL);
    }
    ::_exit(0);
}

}  // namespace qn::base::detail
