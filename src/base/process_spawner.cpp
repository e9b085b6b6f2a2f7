/*
 * Starts, signals and reaps child processes, with the forking and the regular reaping done on one
 * dedicated thread. launch() queues a request, wakes the thread through an eventfd and waits for
 * the answer; the thread forks, registers the child and lets it go on to exec. Each turn of the
 * loop serves the queue, reaps children that ended and replaces a guardian that died. The
 * spawner's mutex_ guards the queue and the list of live children, while each record's own mutex
 * keeps signals from racing with the reaping of its pid.
 */
#include "base/process_spawner.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/process_guardian.h"
#include "base/runtime.h"

namespace qn::base::detail {

// ---- the record

Result<void> ChildRecord::send(int signal_number) {
    // Held until the signals are sent: reap_if_ended reaps under the same lock, so the pid cannot
    // be freed and given to another process between the check and the kill. A child already reaped
    // counts as success.
    std::lock_guard lock(mutex_);
    if (reaped_) {
        return {};
    }
    int err = 0;
    if (pidfd_) {
        if (::syscall(SYS_pidfd_send_signal, pidfd_.get(), signal_number, nullptr, 0U) != 0) {
            err = errno;
        }
    } else if (::kill(pid_, signal_number) != 0) {  // not reaped: the pid is still this child
        err = errno;
    }
    // The leader is not reaped, so its pid still names its group.
    if (::kill(-pid_, signal_number) != 0 && errno != ESRCH && err == 0) {
        err = errno;
    }
    if (err != 0 && err != ESRCH) {
        return std::unexpected(os_error(err));
    }
    return {};
}

std::optional<ExitStatus> ChildRecord::wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // A negative timeout is raised to 0, which makes this a plain check of reaped_.
    if (!ended_.wait_for(lock, std::max(timeout, std::chrono::milliseconds(0)), [this] { return reaped_; })) {
        return std::nullopt;
    }
    return status_;
}

std::optional<ExitStatus> ChildRecord::status() {
    std::lock_guard lock(mutex_);
    if (!reaped_) {
        return std::nullopt;
    }
    return status_;
}

// ---- the spawner thread

namespace {

ExitStatus decode(const siginfo_t& info) {
    ExitStatus status;
    // si_status holds an exit code or a signal number depending on si_code: exit(3) gives code 3,
    // a death by SIGKILL gives signal 9.
    if (info.si_code == CLD_EXITED) {
        status.code = info.si_status;
    } else if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED) {
        status.signal = info.si_status;
    }
    return status;
}

}  // namespace

class Spawner {
public:
    static Spawner* get() {
        // The start is tried once, by the first caller; if it fails, later calls get the same null
        // pointer.
        static Spawner* spawner = [] {
            auto* made = new Spawner;  // never destroyed: it lives as long as the process
            return made->start() ? made : nullptr;
        }();
        return spawner;
    }

    void submit(const std::shared_ptr<LaunchRequest>& request) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(request);
        }
        wake();
    }

    void kill_all() {
        std::vector<std::shared_ptr<ChildRecord>> live;
        {
            std::lock_guard lock(mutex_);
            // Copied so that mutex_ is free while signals are sent. Requests still waiting in the
            // queue have no record yet and are not reached.
            live = live_;
        }
        for (const auto& record : live) {
            if (record->tied()) {
                (void)record->send(SIGKILL);
            }
        }
    }

private:
    bool start() {
        wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!wake_) {
            return false;
        }
        // The thread blocks every signal: the program's handlers never run on it.
        sigset_t all;
        sigset_t previous;
        ::sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &previous);
        // A new thread inherits its creator's mask, so the signals are blocked around the
        // creation; blocking them inside loop() would leave a moment in which a handler could run
        // there. The caller's mask is put back whether or not the thread started.
        bool started = true;
        try {
            std::thread([this] { loop(); }).detach();
        } catch (...) {
            started = false;
        }
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return started;
    }

    void wake() {
        std::uint64_t one = 1;
        (void)!::write(wake_.get(), &one, sizeof one);
    }

    // This thread must not end: the kernel sends a child its parent-death signal when the thread
    // that forked it exits, not only when the whole process does. The guardian is started before
    // the first child.
    void loop() {
        guardian_.start();
        for (;;) {
            run_guarded([this] { turn(); });
        }
    }

    void turn() {
        std::vector<std::shared_ptr<ChildRecord>> watched;
        {
            std::lock_guard lock(mutex_);
            watched = live_;
        }
        std::vector<pollfd> fds{{wake_.get(), POLLIN, 0}};
        // Without a pidfd nothing wakes the poll when the guardian ends, so the turn has to come
        // round by timeout.
        bool tick = guardian_.running() && guardian_.pidfd() < 0;
        if (guardian_.pidfd() >= 0) {
            fds.push_back({guardian_.pidfd(), POLLIN, 0});
        }
        for (const auto& record : watched) {
            if (record->pidfd_) {
                fds.push_back({record->pidfd_.get(), POLLIN, 0});
            } else {
                tick = true;  // no pidfd: look every 50 ms
            }
        }
        ::poll(fds.data(), fds.size(), tick ? 50 : -1);
        // The counter is emptied before the queue is served. A request queued after this read
        // makes wake_ readable again, so the next poll returns at once; the other order could lose
        // that wake-up.
        std::uint64_t count = 0;
        (void)!::read(wake_.get(), &count, sizeof count);
        serve_queue();
        for (const auto& record : watched) {
            reap_if_ended(record);
        }
        watch_guardian();
    }

    void serve_queue() {
        for (;;) {
            std::shared_ptr<LaunchRequest> request;
            {
                std::lock_guard lock(mutex_);
                if (queue_.empty()) {
                    return;
                }
                request = std::move(queue_.front());
                queue_.pop_front();
            }
            // Runs without mutex_, so other callers can queue requests during the fork.
            auto answer = fork_one(*request);
            {
                std::lock_guard lock(request->mutex);
                request->answer = std::move(answer);
                request->done = true;
            }
            request->done_cv.notify_all();
        }
    }

    Result<std::shared_ptr<ChildRecord>> fork_one(LaunchRequest& request) {
        pid_t pid = ::fork();
        if (pid < 0) {
            return std::unexpected(last_os_error());
        }
        if (pid == 0) {
            exec_child(request.plan);
        }
        // Both sides set the group, so it exists before anyone signals it.
        ::setpgid(pid, pid);
        // The program's copies of the child's ends must be closed, or a reader of the child's
        // output would never see end of file.
        for (auto& fd : request.child_stdio) {
            fd.reset();
        }
        request.report_write.reset();
        request.go_read.reset();
        // The order matters: the record is made, the guardian is told and live_ is filled before
        // the go byte is written, so a released child is already registered.
        try {
            int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U));
            auto record = std::make_shared<ChildRecord>(pid, pidfd, request.plan.tied);
            if (record->tied()) {
                guardian_.add(pid);  // before the child may exec and fork on its own
            }
            {
                std::lock_guard lock(mutex_);
                live_.push_back(record);
            }
            bool abandoned = false;
            {
                std::lock_guard lock(request.mutex);
                abandoned = request.done;  // the caller gave up waiting
            }
            if (!abandoned) {
                char go = 1;
                (void)!::write(request.go_write.get(), &go, 1);
            }
            request.go_write.reset();  // without the byte the child reads end of file and exits
            return record;
        } catch (const std::exception& e) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            return fail(e.what());
        }
    }

    void reap_if_ended(const std::shared_ptr<ChildRecord>& record) {
        siginfo_t info{};
        // WNOWAIT leaves the ended child a zombie. Its pid stays taken while the rest of its group
        // is killed below, and the second waitid then frees it.
        int answer = ::waitid(P_PID, static_cast<id_t>(record->pid_), &info, WEXITED | WNOHANG | WNOWAIT);
        if (answer != 0 && errno == EINTR) {
            return;
        }
        if (answer == 0 && info.si_pid == 0) {
            return;  // still running
        }
        {
            std::lock_guard lock(record->mutex_);
            if (answer == 0) {
                if (record->tied_) {
                    // The zombie leader still holds its pid, so the group
                    // number cannot have been reused yet.
                    ::kill(-record->pid_, SIGKILL);
                    guardian_.remove(record->pid_);
                }
                siginfo_t reaped{};
                if (::waitid(P_PID, static_cast<id_t>(record->pid_), &reaped, WEXITED) == 0) {
                    info = reaped;
                }
                record->status_ = decode(info);
            } else if (record->tied_) {
                guardian_.remove(record->pid_);  // reaped elsewhere (ECHILD): status unknown
            }
            record->reaped_ = true;
            record->pidfd_.reset();
        }
        // The record's lock is released before mutex_ is taken, so this function never holds both.
        // A caller can see the status while the record is still in live_; a signal sent then does
        // nothing, as reaped_ is set.
        record->ended_.notify_all();
        std::lock_guard lock(mutex_);
        live_.erase(std::remove(live_.begin(), live_.end(), record), live_.end());
    }

    // A guardian that was killed is replaced and told of the live groups.
    void watch_guardian() {
        if (!guardian_.reap_if_ended()) {
            return;
        }
        // turn() reaps before it comes here, so children found ended in this turn have left live_
        // and the new guardian is not given their group numbers.
        std::vector<pid_t> groups;
        {
            std::lock_guard lock(mutex_);
            for (const auto& record : live_) {
                if (record->tied()) {
                    groups.push_back(record->pid());
                }
            }
        }
        guardian_.start(groups);
    }

    Fd wake_;
    Guardian guardian_;  // touched by the spawner thread only
    std::mutex mutex_;
    std::deque<std::shared_ptr<LaunchRequest>> queue_;
    std::vector<std::shared_ptr<ChildRecord>> live_;
};

Result<std::shared_ptr<ChildRecord>> launch(const std::shared_ptr<LaunchRequest>& request,
                                            std::chrono::milliseconds bound) {
    // The bound covers only the spawner's answer, that is the fork and registration, and not
    // whether the child's exec succeeds. The shared request stays valid for the spawner even when
    // the caller stops waiting.
    Spawner* spawner = Spawner::get();
    if (spawner == nullptr) {
        return fail("the process spawner could not be started");
    }
    spawner->submit(request);
    std::unique_lock lock(request->mutex);
    if (!request->done_cv.wait_for(lock, bound, [&] { return request->done; })) {
        request->done = true;  // the spawner sees this and does not release the child
        return fail(fmt::format("the process spawner did not answer within {} ms", bound.count()));
    }
    return request->answer;
}

void kill_all_tied() {
    // If nothing was launched before, get() starts the spawner here and finds no children to kill.
    if (Spawner* spawner = Spawner::get()) {
        spawner->kill_all();
    }
}

}  // namespace qn::base::detail
