#pragma once
// A few threads of their own working off one queue, in the order the tasks
// were posted: work that must not take the runtime's workers from the
// commands that answer at once. With one thread it is a lane whose tasks
// run one at a time.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace qn::base {

class TaskPool {
public:
    // `threads` is at least 1; they start as the tasks come, not before.
    TaskPool(std::string thread_name, unsigned threads);
    // Closes with a bound of 5 s.
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Queues `task` behind the others; false once the pool is closing. A
    // task that throws is ended there and the pool goes on. Any thread.
    bool post(std::function<void()> task);

    // Refuses new tasks and waits up to `bound` for the queued and running
    // ones. True when every one ran; a task still running after the bound is
    // left to finish on its own, and the rest of the queue with it.
    bool close(std::chrono::milliseconds bound);

    // Tasks queued or running.
    std::size_t pending() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace qn::base
