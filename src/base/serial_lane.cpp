/*
 * Runs posted tasks one after another on a single thread that the first post starts. Callers and
 * the thread meet in a shared State under one lock: post() queues and wakes, the loop takes from
 * the front, and close() sets the closing flag and waits for the loop to end. The thread co-owns
 * the State, so it can go on after the lane object is gone.
 */
#include "base/serial_lane.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace qn::base {

struct SerialLane::State {
    std::string name;
    mutable std::mutex lock;
    std::condition_variable wake;
    std::condition_variable drained;
    std::deque<std::function<void()>> queue;
    bool running = false;
    bool closing = false;
    bool ended = false;
    std::thread thread;
};

namespace {

void run_lane(const std::shared_ptr<SerialLane::State>& state) {
    std::unique_lock guard(state->lock);
    for (;;) {
        state->wake.wait(guard, [&] { return !state->queue.empty() || state->closing; });
        // Awake with an empty queue means closing; tasks queued before the close still run first.
        if (state->queue.empty()) break;
        auto task = std::move(state->queue.front());
        state->queue.pop_front();
        state->running = true;
        // Unlocked while the task runs, so that it may itself post to the lane.
        guard.unlock();
        try {
            task();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: a task failed: %s\n", state->name.c_str(), e.what());
        } catch (...) {
            std::fprintf(stderr, "%s: a task failed\n", state->name.c_str());
        }
        task = nullptr;  // its captures go before the lane looks idle
        guard.lock();
        state->running = false;
        if (state->queue.empty()) state->drained.notify_all();
    }
    state->ended = true;
    state->drained.notify_all();
}

}  // namespace

SerialLane::SerialLane(std::string thread_name) : state_(std::make_shared<State>()) {
    state_->name = std::move(thread_name);
}

SerialLane::~SerialLane() { close(std::chrono::seconds(5)); }

bool SerialLane::post(std::function<void()> task) {
    std::lock_guard guard(state_->lock);
    if (state_->closing) return false;
    // The thread starts with the first task: a lane never used costs nothing.
    if (!state_->thread.joinable() && !state_->ended) {
        try {
            state_->thread = std::thread([state = state_] { run_lane(state); });
        } catch (const std::system_error&) {
            // Nothing was queued yet, so the caller can take false as not accepted.
            return false;
        }
    }
    state_->queue.push_back(std::move(task));
    state_->wake.notify_one();
    return true;
}

bool SerialLane::close(std::chrono::milliseconds bound) {
    std::unique_lock guard(state_->lock);
    state_->closing = true;
    state_->wake.notify_all();
    // No thread to wait for: none was started, or an earlier close took it.
    if (!state_->thread.joinable()) return state_->queue.empty();
    const bool done = state_->drained.wait_for(guard, bound, [&] { return state_->ended; });
    // Moved out under the lock, so that a later close does not join or detach it again.
    std::thread thread = std::move(state_->thread);
    guard.unlock();
    if (done) {
        thread.join();
    } else {
        thread.detach();  // it holds the state and ends by itself
    }
    return done;
}

std::size_t SerialLane::pending() const {
    std::lock_guard guard(state_->lock);
    // The running task has already left the queue, so it is added here.
    return state_->queue.size() + (state_->running ? 1 : 0);
}

}  // namespace qn::base
