#pragma once
// The guardian: a small process started from the spawner thread that
// outlives the program just long enough to kill the process groups of its
// children. The program tells it of each group as it starts and ends; when
// its socket to the program reads end-of-file (the program ended, kill -9
// included) it kills every group still listed and exits. It is qn-guardian,
// beside the program's executable; a forked copy of the program runs the
// same loop when that cannot be started.
#include <sys/types.h>

#include <span>
#include <string>

#include "base/fd.h"

namespace qn::base::detail {

class Guardian {
public:
    // Starts the guardian, told of `groups` before it runs; false when it
    // cannot (children then rely on the parent-death signal alone). Call
    // from the spawner thread only.
    bool start(std::span<const pid_t> groups = {});
    bool running() const { return pid_ > 0; }
    void add(pid_t group);
    void remove(pid_t group);
    // Readable once the guardian ended (-1 without pidfd support).
    int pidfd() const { return pidfd_.get(); }
    pid_t pid() const { return pid_; }
    // Reaps a guardian that ended; true when it did.
    bool reap_if_ended();

private:
    pid_t spawn_program(int socket_fd);
    static bool send_message(int fd, int op, pid_t group, int flags);
    void send(int op, pid_t group);
    Fd socket_;
    Fd pidfd_;
    pid_t pid_ = -1;
    std::string program_;
    bool failure_told_ = false;
};

}  // namespace qn::base::detail
