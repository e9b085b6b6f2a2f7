#pragma once
// A lane of work: tasks run one at a time, in the order they were posted, on
// a thread of the lane's own, so that writes of one file land in the order
// they were asked for and the last one asked for is the one that stays.
#include <chrono>
#include <functional>
#include <string>

#include "base/task_pool.h"

namespace qn::base {

class SerialLane {
public:
    explicit SerialLane(std::string thread_name) : pool_(std::move(thread_name), 1) {}
    // Closes with a bound of 5 s.
    ~SerialLane() = default;
    SerialLane(const SerialLane&) = delete;
    SerialLane& operator=(const SerialLane&) = delete;

    // Queues `task` behind the others; false once the lane is closing. A
    // task that throws is ended there and the lane goes on. Any thread.
    bool post(std::function<void()> task) { return pool_.post(std::move(task)); }

    // Refuses new tasks and waits up to `bound` for the queued and running
    // ones. True when every one ran; a task still running after the bound is
    // left to finish on its own, and the rest of the queue with it.
    bool close(std::chrono::milliseconds bound) { return pool_.close(bound); }

    // Tasks queued or running.
    std::size_t pending() const { return pool_.pending(); }

private:
    TaskPool pool_;
};

}  // namespace qn::base
