/*
 * Runs tasks, timers and coroutines on two Asio thread pools: workers started up front, and a
 * blocking pool that grows with demand. Both pools, the stop source and the count of live threads
 * sit in one Impl. Task bodies go through run_guarded, so a throw becomes a report and the pool
 * thread carries on. Shutdown sets the stopping flag, requests the stop, stops both contexts, then
 * waits for the live count to fall; spawns and timers check the flag before they queue anything.
 * Inside Impl the locks nest in one order: shutdown_mutex, blocking_mutex, mutex.
 */
#include "base/runtime.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <fmt/format.h>

#include "base/processors.h"
#include "base/runtime_asio.h"

namespace qn::base {

namespace {

struct PanicHook {
    std::mutex mutex;
    std::function<void(std::string_view)> hook;
};

// Never destroyed: detached pool threads may still report after main returns.
PanicHook& panic_hook() {
    static auto* hook = new PanicHook;
    return *hook;
}

}  // namespace

// Replaces the earlier hook; an empty function leaves only the stderr line.
void set_task_panic_hook(std::function<void(std::string_view)> hook) {
    auto& slot = panic_hook();
    std::lock_guard lock(slot.mutex);
    slot.hook = std::move(hook);
}

void report_task_panic(std::string_view what) noexcept {
    try {
        std::string line = fmt::format("task panicked: {}\n", what);
        std::fwrite(line.data(), 1, line.size(), stderr);
        // Copied under the lock but called after its release, so that a hook which sets another
        // hook does not deadlock.
        std::function<void(std::string_view)> hook;
        {
            auto& slot = panic_hook();
            std::lock_guard lock(slot.mutex);
            hook = slot.hook;
        }
        if (hook) {
            hook(what);
        }
    } catch (...) {
        // Reporting must not become a second failure.
    }
}

// The predicate is constantly false, so a spurious wake goes back to waiting, and wait_for returns
// false on timeout and on stop alike. The check after it tells the two apart; a stop that lands
// just as the time runs out counts as stopped.
bool sleep_unless_stopped(std::chrono::steady_clock::duration duration, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any cv;
    std::unique_lock lock(mutex);
    return !cv.wait_for(lock, stop, duration, [] { return false; }) && !stop.stop_requested();
}

// ---- timers

struct TimerHandle::State {
    explicit State(asio::io_context& io) : timer(asio::make_strand(io)) {}
    // On its own strand, so that the wait and a cancel never run at once.
    asio::steady_timer timer;
    enum Phase { pending, fired, cancelled };
    // Leaves pending once, by compare-exchange: whichever of the expiry and cancel() comes first
    // decides whether the task runs.
    std::atomic<int> phase{pending};
    Task task;
};

bool TimerHandle::cancel() {
    // The queued wait owns the state and the handle only observes it, so the lock fails once the
    // wait is over, and for an empty handle.
    auto state = state_.lock();
    if (!state) {
        return false;
    }
    int expected = State::pending;
    if (!state->phase.compare_exchange_strong(expected, State::cancelled)) {
        return false;
    }
    // Free the wait early instead of letting it run out.
    asio::post(state->timer.get_executor(), [state] { state->timer.cancel(); });
    return true;
}

bool TimerHandle::pending() const {
    auto state = state_.lock();
    return state && state->phase.load() == State::pending;
}

// ---- pools

namespace {

struct Pool {
    asio::io_context io;
    // Keeps run() from returning while no work is queued; optional, so that shutdown can let go of
    // it.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard{io.get_executor()};
    std::vector<std::thread> threads;
};

}  // namespace

struct Runtime::Impl {
    Pool workers;
    Pool blocking;
    std::stop_source stop;
    std::atomic<bool> stopping{false};

    std::mutex mutex;
    std::condition_variable ended;
    // Pool threads that have not yet left their loop, guarded by `mutex`. Shutdown waits on this
    // count because std::thread has no join with a time limit.
    unsigned alive = 0;

    // Guards the blocking pool's threads, which grow up to the bound.
    std::mutex blocking_mutex;
    unsigned blocking_bound = 1;
    // Blocking tasks queued or running. It may exceed the bound; the surplus waits in the queue.
    unsigned blocking_taken = 0;

    std::mutex shutdown_mutex;
    std::optional<bool> shutdown_answer;
};

namespace {

thread_local const Runtime::Impl* t_current_runtime = nullptr;

// Each pool thread keeps the runtime's state alive: a detached thread may
// outlive the Runtime object.
void pool_thread(std::shared_ptr<Runtime::Impl> impl, asio::io_context& io) {
    t_current_runtime = impl.get();
    for (;;) {
        try {
            // Until shutdown the work guard keeps this from returning. After an exception run()
            // may be called again without restarting the context.
            io.run();
            break;
        } catch (...) {
            // Handlers are guarded; this is a last resort so the thread keeps serving.
            report_task_panic("exception escaped a runtime handler");
        }
    }
    {
        std::lock_guard lock(impl->mutex);
        --impl->alive;
    }
    impl->ended.notify_all();
}

void start_threads(const std::shared_ptr<Runtime::Impl>& impl, Pool& pool, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        try {
            {
                std::lock_guard lock(impl->mutex);
                // Counted before the thread exists: a thread that ended quickly would otherwise
                // decrement first and wrap the unsigned count below zero.
                ++impl->alive;
            }
            pool.threads.emplace_back(pool_thread, impl, std::ref(pool.io));
        } catch (const std::exception& e) {
            std::lock_guard lock(impl->mutex);
            // Takes back the count of the thread that did not start, or shutdown would wait its
            // whole bound for it.
            --impl->alive;
            report_task_panic(fmt::format("cannot start a runtime thread: {}", e.what()));
            break;
        }
    }
}

}  // namespace

// Zero workers means the usable processors but at least 2, so an unknown count of 0 gives 2 and a
// count of 8 gives 8. Blocking threads are not started here; a bound of 0 is raised to 1.
Runtime::Runtime(Options options) : impl_(std::make_shared<Impl>()) {
    unsigned workers = options.workers;
    if (workers == 0) {
        workers = std::max(2U, usable_processors());
    }
    start_threads(impl_, impl_->workers, workers);
    impl_->blocking_bound = std::max(1U, options.blocking);
}

BlockingSlot::BlockingSlot(Runtime& runtime) : impl_(runtime.impl_) {
    auto& impl = *runtime.impl_;
    std::lock_guard lock(impl.blocking_mutex);
    ++impl.blocking_taken;
    const auto started = static_cast<unsigned>(impl.blocking.threads.size());
    // Starts a thread only when there are more tasks than threads. With a bound of 16 and 2
    // threads, a third task at once starts a third thread, while a single task reuses what is
    // there. The stopping check shares the lock with shutdown, so no thread is added behind its
    // back.
    if (impl.blocking_taken > started && started < impl.blocking_bound && !impl.stopping.load()) {
        start_threads(runtime.impl_, impl.blocking, 1);
    }
}

BlockingSlot::~BlockingSlot() {
    // Empty for a moved-from slot, so a task moved through Asio is counted down once, and empty
    // while Impl is being destroyed, when its mutex must not be touched.
    if (auto impl = impl_.lock()) {
        std::lock_guard lock(impl->blocking_mutex);
        --impl->blocking_taken;
    }
}

Runtime::~Runtime() { shutdown(std::chrono::seconds(5)); }

namespace {

std::mutex g_global_mutex;
Runtime* g_global = nullptr;  // never destroyed: the shell shuts it down explicitly

}  // namespace

Runtime& Runtime::global() {
    std::lock_guard lock(g_global_mutex);
    if (g_global == nullptr) {
        g_global = new Runtime(Options{});
    }
    return *g_global;
}

// Must come before the first use of global(), which would fix the default sizes.
bool Runtime::start(unsigned workers, unsigned blocking) {
    std::lock_guard lock(g_global_mutex);
    if (g_global != nullptr) {
        return false;
    }
    g_global = new Runtime(Options{workers, blocking});
    return true;
}

bool Runtime::spawn(Task task) {
    if (impl_->stopping.load()) {
        return false;
    }
    // True means queued, not run: a shutdown that follows can still drop the task.
    asio::post(impl_->workers.io, [task = std::move(task)] { run_guarded(task); });
    return true;
}

bool Runtime::spawn_blocking(Task task) {
    if (impl_->stopping.load()) {
        return false;
    }
    // The slot is taken while the handler is built, before the post, so a thread for the task may
    // already be starting when it is queued.
    asio::post(impl_->blocking.io, [task = std::move(task), slot = BlockingSlot(*this)] { run_guarded(task); });
    return true;
}

TimerHandle Runtime::after(std::chrono::steady_clock::duration delay, Task task) {
    if (impl_->stopping.load()) {
        return {};
    }
    auto state = std::make_shared<TimerHandle::State>(impl_->workers.io);
    state->task = std::move(task);
    state->timer.expires_after(delay);
    // The handler's copy of the state keeps the timer alive when the caller drops the handle. A
    // cancelled wait arrives here too, loses the exchange and skips the task.
    state->timer.async_wait([state](std::error_code) {
        int expected = TimerHandle::State::pending;
        if (state->phase.compare_exchange_strong(expected, TimerHandle::State::fired)) {
            run_guarded(state->task);
        }
        state->task = nullptr;
    });
    return TimerHandle(state);
}

std::stop_token Runtime::stop_token() const { return impl_->stop.get_token(); }

bool Runtime::stopping() const { return impl_->stopping.load(); }

// May be lower than asked for, since starting stops at the first failure. No lock: the vector is
// filled only in the constructor.
unsigned Runtime::worker_count() const { return static_cast<unsigned>(impl_->workers.threads.size()); }

unsigned Runtime::blocking_count() const { return impl_->blocking_bound; }

unsigned Runtime::blocking_started() const {
    std::lock_guard lock(impl_->blocking_mutex);
    return static_cast<unsigned>(impl_->blocking.threads.size());
}

bool Runtime::shutdown(std::chrono::milliseconds bound) {
    Impl& s = *impl_;
    std::lock_guard once(s.shutdown_mutex);
    if (s.shutdown_answer) {
        return *s.shutdown_answer;
    }
    {
        // The blocking pool grows no more once this is seen under its lock.
        std::lock_guard grow(s.blocking_mutex);
        s.stopping.store(true);
    }
    // Stop callbacks run right here, on the thread that shuts down, before the contexts stop.
    s.stop.request_stop();
    for (Pool* pool : {&s.workers, &s.blocking}) {
        pool->guard.reset();
        // Makes run() return without draining the queue; resetting the guard alone would first let
        // queued work finish.
        pool->io.stop();
    }
    // A task may shut the runtime down: its own thread cannot be waited for.
    const unsigned self = t_current_runtime == &s ? 1 : 0;
    bool all_ended = false;
    {
        std::unique_lock lock(s.mutex);
        // Called from one of 4 workers, this waits until only the caller's own thread is left, 1
        // <= 1.
        all_ended = s.ended.wait_for(lock, bound, [&] { return s.alive <= self; });
    }
    const auto me = std::this_thread::get_id();
    for (Pool* pool : {&s.workers, &s.blocking}) {
        for (auto& thread : pool->threads) {
            if (!thread.joinable()) {
                continue;
            }
            // After a timeout every thread is detached, even those that have ended, since a join
            // could block past the bound.
            if (all_ended && thread.get_id() != me) {
                thread.join();
            } else {
                thread.detach();
            }
        }
    }
    // False whenever a pool thread made the call, because that thread is still running.
    s.shutdown_answer = all_ended && self == 0;
    return *s.shutdown_answer;
}

// ---- coroutines

asio::any_io_executor worker_executor(Runtime& runtime) { return runtime.impl().workers.io.get_executor(); }

asio::any_io_executor blocking_executor(Runtime& runtime) { return runtime.impl().blocking.io.get_executor(); }

void co_spawn_task(asio::awaitable<void> task, Runtime& runtime) {
    asio::co_spawn(worker_executor(runtime), std::move(task), [](std::exception_ptr failure) {
        if (!failure) {
            return;
        }
        // Rethrown inside run_guarded so that the failure takes the same reporting path as a plain
        // task's.
        run_guarded([&] { std::rethrow_exception(failure); });
    });
}

namespace {

using SharedTimer = std::shared_ptr<asio::steady_timer>;

// Built outside the coroutine: g++ 12 destroys the captures of a lambda
// written inside a co_await expression twice.
asio::awaitable<bool> wait_on_strand(SharedTimer timer, std::stop_token stop) {
    return asio::async_initiate<const asio::use_awaitable_t<>&, void(bool)>(
        [timer, stop](auto handler) {
            // The wait starts on the strand too: a stop that came before this
            // point is seen here, one after it cancels the wait.
            asio::post(timer->get_executor(), [timer, stop, handler = std::move(handler)]() mutable {
                if (stop.stop_requested()) {
                    // The result is posted to the coroutine's own executor, so that it does not
                    // resume on the timer's strand.
                    auto target = asio::get_associated_executor(handler);
                    asio::post(target, [handler = std::move(handler)]() mutable { std::move(handler)(false); });
                    return;
                }
                timer->async_wait([handler = std::move(handler)](std::error_code ec) mutable {
                    auto target = asio::get_associated_executor(handler);
                    asio::post(target, [handler = std::move(handler), ok = !ec]() mutable { std::move(handler)(ok); });
                });
            });
        },
        asio::use_awaitable);
}

// If the stop was already requested, the callback runs during construction. It only posts the
// cancel, and its copy of the timer keeps that alive until the cancel has run.
std::stop_callback<std::function<void()>> cancel_on_stop(std::stop_token stop, SharedTimer timer) {
    return std::stop_callback<std::function<void()>>(
        std::move(stop), [timer] { asio::post(timer->get_executor(), [timer] { timer->cancel(); }); });
}

}  // namespace

asio::awaitable<bool> sleep_for(std::chrono::steady_clock::duration duration, std::stop_token stop) {
    if (stop.stop_requested()) {
        co_return false;
    }
    auto home = co_await asio::this_coro::executor;
    // The timer lives on a strand: the stop callback runs on whichever thread
    // requested the stop, and Asio objects are not safe for concurrent use.
    SharedTimer timer = std::make_shared<asio::steady_timer>(asio::make_strand(home), duration);
    // Registered before the wait starts and kept until the coroutine resumes, so a stop at any
    // point between is noticed; its destructor unregisters it.
    auto on_stop = cancel_on_stop(stop, timer);
    auto wait = wait_on_strand(timer, stop);
    bool elapsed = co_await std::move(wait);
    // A stop that arrives after the expiry but before the resume still gives false.
    co_return elapsed && !stop.stop_requested();
}

}  // namespace qn::base
