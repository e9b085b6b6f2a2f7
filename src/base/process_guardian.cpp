#include "base/process_guardian.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace qn::base::detail {

namespace {

struct Message {
    std::int32_t op;  // +1 add, -1 remove
    std::int32_t group;
};

constexpr int kMaxGroups = 4096;
// Zero in the program and copied by fork: the guardian needs no allocation.
pid_t g_groups[kMaxGroups];

// ---- in the guardian: async-signal-safe calls only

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
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU}) {
        struct sigaction action {};
        action.sa_handler = SIG_IGN;
        ::sigaction(sig, &action, nullptr);
    }
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

void guardian_descriptors(int socket_fd) noexcept {
    if (socket_fd != 3) {
        ::dup2(socket_fd, 3);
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

void apply(const Message& message, int& count) noexcept {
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

[[noreturn]] void guardian_main(int socket_fd) noexcept {
    ::setpgid(0, 0);
    guardian_signals();
    guardian_descriptors(socket_fd);
    if (::chdir("/") != 0) {
        // Keeping the old folder only holds a mount busy.
    }
    int count = 0;
    for (;;) {
        Message message{};
        ssize_t got = ::recv(3, &message, sizeof message, 0);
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

}  // namespace

bool Guardian::start() {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        return false;
    }
    Fd ours(pair[0]);
    Fd theirs(pair[1]);
    pid_t pid = ::fork();
    if (pid < 0) {
        return false;
    }
    if (pid == 0) {
        guardian_main(theirs.get());
    }
    ::setpgid(pid, pid);
    socket_ = std::move(ours);
    pid_ = pid;
    pidfd_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    return true;
}

void Guardian::send(int op, pid_t group) {
    if (!running()) {
        return;
    }
    Message message{op, group};
    ssize_t sent;
    do {
        sent = ::send(socket_.get(), &message, sizeof message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    // A failed send means the guardian is gone; reap_if_ended notices.
}

void Guardian::add(pid_t group) { send(1, group); }

void Guardian::remove(pid_t group) { send(-1, group); }

bool Guardian::reap_if_ended() {
    if (!running()) {
        return false;
    }
    siginfo_t info{};
    int answer = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG);
    if (answer == 0 && info.si_pid == 0) {
        return false;
    }
    socket_.reset();
    pidfd_.reset();
    pid_ = -1;
    return true;
}

}  // namespace qn::base::detail
