#pragma once
// The guardian's loop: reads add and remove messages for process groups from
// its socket and, at end of file (the program is gone), kills every group
// still listed. It runs in qn-guardian, a program linked with libc alone, and
// in a forked copy of the program when that cannot be started, so it makes
// async-signal-safe calls only and uses nothing of the C++ library.
#include <sys/types.h>

#include <cstdint>

namespace qn::base::detail {

struct GuardianMessage {
    std::int32_t op;  // +1 add, -1 remove
    std::int32_t group;
};

// The descriptor the socket is on once the loop runs.
constexpr int kGuardianSocketFd = 3;

// Takes its own group, ignores the signals aimed at the program's group,
// moves `socket_fd` to descriptor 3, closes every other descriptor, and
// serves the socket until end of file.
[[noreturn]] void guardian_loop(int socket_fd) noexcept;

}  // namespace qn::base::detail
