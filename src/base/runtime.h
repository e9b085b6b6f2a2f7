#pragma once
// The process-wide asynchronous runtime: a worker pool for task commands, a
// blocking pool for file and process work, timers and cancellation.
//
// Coroutine support (executors, co_spawn, sleep_for) needs Asio and lives in
// base/runtime_asio.h, so that callers of plain tasks stay light.
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <stop_token>
#include <string_view>
#include <utility>

namespace qn::base {

using Task = std::function<void()>;

// A task body that throws is caught at the task boundary and reported: one
// line "task panicked: <what>" on stderr, then the hook (the shell points it
// at the crash record). The hook may be called from any thread.
void set_task_panic_hook(std::function<void(std::string_view)> hook);
void report_task_panic(std::string_view what) noexcept;

// Runs `fn`; an exception is reported and swallowed. False when it threw.
template <class F>
bool run_guarded(F&& fn) noexcept {
    try {
        std::forward<F>(fn)();
        return true;
    } catch (const std::exception& e) {
        report_task_panic(e.what());
    } catch (...) {
        report_task_panic("unknown exception");
    }
    return false;
}

// Sleeps on the calling thread; false when `stop` was requested before the
// time was up (returns at once then). For dedicated threads, not pool tasks.
bool sleep_unless_stopped(std::chrono::steady_clock::duration duration, std::stop_token stop);

class TimerHandle {
public:
    TimerHandle() = default;
    // True when this call kept the function from running; false when it has
    // run, is running, or the timer was already cancelled.
    bool cancel();
    // Not yet fired and not cancelled.
    bool pending() const;

    struct State;

private:
    friend class Runtime;
    explicit TimerHandle(std::weak_ptr<State> state) : state_(std::move(state)) {}
    std::weak_ptr<State> state_;
};

class Runtime {
public:
    struct Options {
        unsigned workers = 0;    // 0: the processors this process may use, at least 2
        unsigned blocking = 16;  // the most file and process work at once
    };

    explicit Runtime(Options options);
    ~Runtime();  // shuts down with a bound of 5 s when nobody did
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // The process-wide runtime; started with default sizes on first use.
    static Runtime& global();
    // Starts the process-wide runtime with these sizes (0 workers: the
    // default). False when it already exists.
    static bool start(unsigned workers, unsigned blocking);

    // False once shutdown has begun: the task is dropped.
    bool spawn(Task task);
    bool spawn_blocking(Task task);

    // Runs `task` on a worker after `delay`. Dropping the handle does not
    // cancel. After shutdown began the handle is empty and nothing runs.
    TimerHandle after(std::chrono::steady_clock::duration delay, Task task);

    // Requested when shutdown begins; long work polls it.
    std::stop_token stop_token() const;
    bool stopping() const;

    // Stops both pools: queued tasks, waiting coroutines and timers are
    // dropped, running tasks get `bound` to return. True when every pool
    // thread ended in time; threads still busy after that are detached and
    // finish on their own. Later calls return the first call's answer.
    bool shutdown(std::chrono::milliseconds bound);

    unsigned worker_count() const;
    // The blocking pool's bound, and the threads it has started so far: it
    // starts one when a task would otherwise wait, so an idle program keeps
    // only as many as it once needed at the same time.
    unsigned blocking_count() const;
    unsigned blocking_started() const;

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    friend class BlockingSlot;
    std::shared_ptr<Impl> impl_;
};

// A place in the blocking pool, held by a task from the moment it is posted
// until it has run or been dropped.
class BlockingSlot {
public:
    explicit BlockingSlot(Runtime& runtime);
    BlockingSlot(BlockingSlot&& other) noexcept = default;
    BlockingSlot& operator=(BlockingSlot&&) = delete;
    BlockingSlot(const BlockingSlot&) = delete;
    BlockingSlot& operator=(const BlockingSlot&) = delete;
    ~BlockingSlot();

private:
    // Weak: a task still queued when the runtime goes is destroyed with it.
    std::weak_ptr<Runtime::Impl> impl_;
};

}  // namespace qn::base
