#pragma once
// The bounded channel of frame buffers between the render loop and the
// encoder's writer: a full channel blocks its sender, so the encoder's
// reading pace sets the pace of the render loop.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace qn::gpuexport {

using FrameBuffer = std::vector<std::uint8_t>;

class FrameChannel {
public:
    explicit FrameChannel(std::size_t capacity) : capacity_(capacity) {}

    // Blocks while the channel is full; false once the receiver has gone
    // (the buffer is dropped).
    bool send(FrameBuffer buffer);
    // The next buffer; none once the sender has closed and all is taken.
    std::optional<FrameBuffer> receive();
    // The same within `bound`; `timed_out` tells an empty wait from the end.
    std::optional<FrameBuffer> receive_for(std::chrono::milliseconds bound, bool& timed_out);
    void close_sender();
    void close_receiver();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<FrameBuffer> buffers_;
    std::size_t capacity_;
    bool sender_closed_ = false;
    bool receiver_closed_ = false;
};

}  // namespace qn::gpuexport
