/*
 * Shares a fixed number of slots in order of arrival. The free count and the line of tickets
 * change only under the mutex, and each change that may let a waiter go is followed by a wake-up.
 * The gate must outlive its slots, whose destructors call back into it.
 */
#include "agg/download_gate.h"

#include <algorithm>

namespace qn::agg {

DownloadGate::Slot::~Slot() {
    // A moved-from slot has no gate, so one slot is returned only once.
    if (gate_ != nullptr) gate_->give_back();
}

std::optional<DownloadGate::Slot> DownloadGate::try_take() {
    std::lock_guard lock(mutex_);
    if (free_ == 0 || !line_.empty()) return std::nullopt;
    --free_;
    return Slot(this);
}

std::optional<DownloadGate::Slot> DownloadGate::take(std::stop_token stop, Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = next_ticket_++;
    line_.push_back(ticket);
    const bool granted =
        changed_.wait_until(lock, stop, deadline, [&] { return free_ > 0 && line_.front() == ticket; });
    if (granted) {
        line_.pop_front();
        --free_;
    } else {
        // Searched by value, as a waiter may give up from anywhere in the line.
        line_.erase(std::find(line_.begin(), line_.end(), ticket));
    }
    // The next in line may go now: another slot is free, or we left the front.
    lock.unlock();
    changed_.notify_all();
    if (!granted) return std::nullopt;
    return Slot(this);
}

void DownloadGate::give_back() {
    {
        std::lock_guard lock(mutex_);
        ++free_;
    }
    changed_.notify_all();
}

std::size_t DownloadGate::free_slots() const {
    std::lock_guard lock(mutex_);
    return free_;
}

std::size_t DownloadGate::waiting() const {
    std::lock_guard lock(mutex_);
    return line_.size();
}

DownloadGate& download_gate() {
    static DownloadGate gate(kDownloadSlots);
    return gate;
}

}  // namespace qn::agg
