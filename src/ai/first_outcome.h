#pragma once
// The answer of work that may end in more than one way at once (its own end,
// a time bound, a failure to start): the first outcome given is handed on,
// every later one is dropped.
#include <functional>
#include <mutex>
#include <utility>

namespace qn::ai {

template <class T>
class FirstOutcome {
public:
    explicit FirstOutcome(std::function<void(T)> done) : done_(std::move(done)) {}

    // True when this outcome was the first; `done` then runs on this thread,
    // outside the lock.
    bool give(T outcome) {
        std::function<void(T)> done;
        {
            std::lock_guard lock(lock_);
            done = std::move(done_);
            done_ = nullptr;
        }
        if (!done) return false;
        done(std::move(outcome));
        return true;
    }

    bool given() const {
        std::lock_guard lock(lock_);
        return !done_;
    }

private:
    mutable std::mutex lock_;
    std::function<void(T)> done_;
};

}  // namespace qn::ai
