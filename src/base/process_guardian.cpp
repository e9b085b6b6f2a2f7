#include "base/process_guardian.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <system_error>

#include "base/error.h"
#include "base/guardian_loop.h"

namespace qn::base::detail {

namespace {

// qn-guardian beside the running executable, or the program named by
// QN_GUARDIAN_PROGRAM (tests, whose executables lie elsewhere).
std::string guardian_program_path() {
    if (const char* forced = std::getenv("QN_GUARDIAN_PROGRAM"); forced != nullptr && *forced != '\0') {
        return forced;
    }
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return {};
    }
    return (self.parent_path() / "qn-guardian").string();
}

struct SpawnSetup {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};

    SpawnSetup() {
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// -1 with errno set when the program cannot be started.
pid_t spawn_guardian(const std::string& program, int socket_fd) {
    if (program.empty()) {
        errno = ENOENT;
        return -1;
    }
    if (::access(program.c_str(), X_OK) != 0) {
        return -1;  // a missing helper costs no clone of the program at each restart
    }
    // A dup2 onto itself would leave close-on-exec set.
    Fd moved;
    if (socket_fd == kGuardianSocketFd) {
        moved.reset(::fcntl(socket_fd, F_DUPFD_CLOEXEC, kGuardianSocketFd + 1));
        if (!moved) {
            return -1;
        }
        socket_fd = moved.get();
    }
    SpawnSetup setup;
    ::posix_spawn_file_actions_adddup2(&setup.actions, socket_fd, kGuardianSocketFd);
    // Its own group from the first instruction, out of reach of signals to the program's.
    ::posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP);
    ::posix_spawnattr_setpgroup(&setup.attributes, 0);
    char name[] = "qn-guardian";
    char* argv[] = {name, nullptr};
    char* envp[] = {nullptr};
    pid_t pid = -1;
    int answer = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv, envp);
    if (answer != 0) {
        errno = answer;
        return -1;
    }
    return pid;
}

}  // namespace

pid_t Guardian::spawn_program(int socket_fd) {
    int err = 0;
    try {
        if (program_.empty()) {
            program_ = guardian_program_path();
        }
        pid_t pid = spawn_guardian(program_, socket_fd);
        if (pid > 0) {
            return pid;
        }
        err = errno;
    } catch (const std::exception&) {
        err = ENOMEM;
    }
    // Once: a broken install would otherwise repeat it at every restart.
    if (!failure_told_) {
        failure_told_ = true;
        std::string why = os_error(err).message;
        std::fprintf(stderr, "process guardian: cannot start %s: %s; a forked copy of the program guards instead\n",
                     program_.empty() ? "qn-guardian" : program_.c_str(), why.c_str());
    }
    return -1;
}

bool Guardian::start(std::span<const pid_t> groups) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        return false;
    }
    Fd ours(pair[0]);
    Fd theirs(pair[1]);
    // Queued before the guardian exists, so a program killed the moment it
    // starts still leaves it the whole list; what the buffer cannot take
    // follows once it reads.
    std::size_t queued = 0;
    while (queued < groups.size() && send_message(ours.get(), 1, groups[queued], MSG_DONTWAIT)) {
        ++queued;
    }
    pid_t pid = spawn_program(theirs.get());
    if (pid < 0) {
        pid = ::fork();
        if (pid < 0) {
            return false;
        }
        if (pid == 0) {
            guardian_loop(theirs.get());
        }
    }
    ::setpgid(pid, pid);
    socket_ = std::move(ours);
    pid_ = pid;
    pidfd_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    for (std::size_t i = queued; i < groups.size(); ++i) {
        add(groups[i]);
    }
    return true;
}

bool Guardian::send_message(int fd, int op, pid_t group, int flags) {
    GuardianMessage message{op, group};
    ssize_t sent;
    do {
        sent = ::send(fd, &message, sizeof message, MSG_NOSIGNAL | flags);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(sizeof message);
}

void Guardian::send(int op, pid_t group) {
    if (running()) {
        // A failed send means the guardian is gone; reap_if_ended notices.
        send_message(socket_.get(), op, group, 0);
    }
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
