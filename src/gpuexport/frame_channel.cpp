/*
 * Passes frame buffers from one thread to another in first-in, first-out order. Senders and
 * receivers wait on one condition variable, so each change wakes all waiters and each rechecks its
 * own condition. Closing the sender lets queued buffers drain, while closing the receiver discards
 * them.
 */
#include "gpuexport/frame_channel.h"

namespace qn::gpuexport {

bool FrameChannel::send(FrameBuffer buffer) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return receiver_closed_ || buffers_.size() < capacity_; });
    if (receiver_closed_) return false;
    buffers_.push_back(std::move(buffer));
    changed_.notify_all();
    return true;
}

std::optional<FrameBuffer> FrameChannel::receive() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return sender_closed_ || !buffers_.empty(); });
    if (buffers_.empty()) return std::nullopt;
    FrameBuffer buffer = std::move(buffers_.front());
    buffers_.pop_front();
    changed_.notify_all();
    return buffer;
}

std::optional<FrameBuffer> FrameChannel::receive_for(std::chrono::milliseconds bound, bool& timed_out) {
    std::unique_lock lock(mutex_);
    // wait_for returns the condition's final value, so an empty result with `timed_out` false
    // means the sender has closed and nothing is left.
    timed_out = !changed_.wait_for(lock, bound, [&] { return sender_closed_ || !buffers_.empty(); });
    if (buffers_.empty()) return std::nullopt;
    FrameBuffer buffer = std::move(buffers_.front());
    buffers_.pop_front();
    changed_.notify_all();
    return buffer;
}

void FrameChannel::close_sender() {
    std::lock_guard lock(mutex_);
    sender_closed_ = true;
    changed_.notify_all();
}

void FrameChannel::close_receiver() {
    std::lock_guard lock(mutex_);
    receiver_closed_ = true;
    buffers_.clear();
    changed_.notify_all();
}

}  // namespace qn::gpuexport
