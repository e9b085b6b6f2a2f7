/*
 * Runs posted tasks on threads that are started on demand, up to a fixed number. post puts a task
 * in a shared queue and wakes a worker; a worker takes from the front, runs the task without the
 * lock and returns for more. close sets a flag that ends the workers once the queue is empty, then
 * joins them, or detaches them when the time is up. Counters, queue and flag are read and changed
 * under one mutex.
 */
#include "base/task_pool.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/file_io.h"

namespace qn::base {

// Held by shared_ptr from the pool and from its workers, so that a detached worker can outlive the
// TaskPool object. name and most are set before a thread exists and do not change after.
struct TaskPool::State {
    std::string name;
    unsigned most = 1;
    mutable std::mutex lock;
    std::condition_variable wake;
    std::condition_variable drained;
    std::deque<std::function<void()>> queue;
    unsigned running = 0;
    unsigned idle = 0;
    unsigned alive = 0;
    bool closing = false;
    std::vector<std::thread> threads;
};

namespace {

void run_pool(const std::shared_ptr<TaskPool::State>& state) {
    // Linux thread names hold 15 bytes and a terminator.
    file_io::set_thread_name(state->name.substr(0, 15).c_str());
    std::unique_lock guard(state->lock);
    for (;;) {
        ++state->idle;
        state->wake.wait(guard, [&] { return !state->queue.empty() || state->closing; });
        --state->idle;
        // Reached with an empty queue only when closing, so tasks queued before close still run.
        if (state->queue.empty()) break;
        auto task = std::move(state->queue.front());
        state->queue.pop_front();
        ++state->running;
        guard.unlock();
        try {
            task();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: a task failed: %s\n", state->name.c_str(), e.what());
        } catch (...) {
            std::fprintf(stderr, "%s: a task failed\n", state->name.c_str());
        }
        task = nullptr;  // its captures go before the pool looks idle
        guard.lock();
        --state->running;
        if (state->queue.empty() && state->running == 0) state->drained.notify_all();
    }
    --state->alive;
    state->drained.notify_all();
}

}  // namespace

TaskPool::TaskPool(std::string thread_name, unsigned threads) : state_(std::make_shared<State>()) {
    state_->name = std::move(thread_name);
    state_->most = std::max(threads, 1u);
}

TaskPool::~TaskPool() { close(std::chrono::seconds(5)); }

bool TaskPool::post(std::function<void()> task) {
    std::lock_guard guard(state_->lock);
    if (state_->closing) return false;
    // A thread starts only when no started one is free: a pool never used costs nothing.
    const bool busy = state_->idle <= state_->queue.size();
    // A queued task has a claim on one idle worker: with 1 idle and 1 queued, 1 <= 1 counts as
    // busy and another thread is started for the new task.
    if (busy && state_->threads.size() < state_->most) {
        try {
            // The new worker blocks on the lock held here, so alive is raised before it can be
            // lowered.
            state_->threads.emplace_back([state = state_] { run_pool(state); });
            ++state_->alive;
        } catch (const std::system_error&) {
            if (state_->threads.empty()) return false;  // the started ones take it
        }
    }
    state_->queue.push_back(std::move(task));
    state_->wake.notify_one();
    return true;
}

bool TaskPool::close(std::chrono::milliseconds bound) {
    std::unique_lock guard(state_->lock);
    state_->closing = true;
    state_->wake.notify_all();
    // Also the way out of a second close, since the first one moved the threads away.
    if (state_->threads.empty()) return state_->queue.empty();
    const bool done = state_->drained.wait_for(guard, bound, [&] { return state_->alive == 0; });
    std::vector<std::thread> threads = std::move(state_->threads);
    state_->threads.clear();
    guard.unlock();
    for (auto& thread : threads) {
        if (done) {
            thread.join();
        } else {
            thread.detach();  // it holds the state and ends by itself
        }
    }
    return done;
}

std::size_t TaskPool::pending() const {
    std::lock_guard guard(state_->lock);
    return state_->queue.size() + state_->running;
}

}  // namespace qn::base
