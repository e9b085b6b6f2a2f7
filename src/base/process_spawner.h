#pragma once
// The spawner: one long-lived thread that forks every child and reaps it.
// PR_SET_PDEATHSIG fires when the thread that forked the child ends, so the
// forking thread must live as long as the program; it is never stopped.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "base/error.h"
#include "base/fd.h"
#include "base/process.h"
#include "base/process_launch.h"

namespace qn::base::detail {

// One started child, shared by its Child object and the spawner.
class ChildRecord {
public:
    ChildRecord(pid_t pid, int pidfd, bool tied) : pid_(pid), pidfd_(pidfd), tied_(tied) {}

    pid_t pid() const { return pid_; }
    bool tied() const { return tied_; }

    // To the child (its pidfd) and its group, only while it is not reaped.
    Result<void> send(int signal_number);
    std::optional<ExitStatus> wait_for(std::chrono::milliseconds timeout);
    std::optional<ExitStatus> status();

private:
    friend class Spawner;
    const pid_t pid_;
    Fd pidfd_;
    const bool tied_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool reaped_ = false;
    ExitStatus status_;
};

// One start, handed from the caller to the spawner thread. It owns the
// child's ends of the pipes, closed by the spawner right after the fork.
struct LaunchRequest {
    LaunchPlan plan;
    Fd child_stdio[3];
    Fd report_write;
    Fd go_read;
    Fd go_write;

    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    Result<std::shared_ptr<ChildRecord>> answer = fail("not started");
};

// Forks the child of `request` on the spawner thread; answers once the fork
// happened and the child was released towards exec, within `bound`.
Result<std::shared_ptr<ChildRecord>> launch(const std::shared_ptr<LaunchRequest>& request,
                                            std::chrono::milliseconds bound);

void kill_all_tied();

}  // namespace qn::base::detail
