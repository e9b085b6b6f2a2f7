#pragma once
// The queue: submissions in flight, the writes that wait for the next
// submission, and the mapping requests that wait for their work.
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "core/device.h"
#include "core/vk/commands.h"

namespace qn::render {

struct Submission {
    SubmissionIndex index = 0;
    VkFence fence = VK_NULL_HANDLE;
    std::vector<VkCommandBuffer> commands;
    std::vector<std::shared_ptr<void>> keep;  // what the work uses, until it is done
};

struct MapRequest {
    std::shared_ptr<BufferImpl> buffer;
    SubmissionIndex after = 0;
    std::function<void(Result<void>)> done;
};

struct QueueImpl {
    std::shared_ptr<DeviceCore> core;
    SubmissionIndex last = 0;
    SubmissionIndex completed = 0;
    std::deque<Submission> running;
    std::vector<VkFence> spare_fences;
    std::vector<MapRequest> maps;

    // Queue writes and the zeroing of new objects, recorded as they come and
    // submitted ahead of the next submission's command buffers.
    VkCommandBuffer pending = VK_NULL_HANDLE;
    std::vector<std::shared_ptr<void>> pending_keep;

    QueueImpl() = default;
    QueueImpl(const QueueImpl&) = delete;
    QueueImpl& operator=(const QueueImpl&) = delete;
    ~QueueImpl();

    // The pending command buffer, with a barrier that orders its next
    // command after everything before it.
    VkCommandBuffer pending_commands(const std::vector<VkImageMemoryBarrier>& images = {});
    // Brings an image to `layout` within the pending commands.
    void pending_transition(ImageObj& obj, VkImageLayout layout);
    void zero_image(const std::shared_ptr<ImageObj>& obj);
    void zero_buffer(const std::shared_ptr<BufferObj>& obj);

    SubmissionIndex submit(std::vector<CommandBuffer> buffers);
    // Submits the pending writes on their own, so that what waits for the
    // work submitted so far also waits for them.
    void flush_pending();
    Result<bool> poll(Poll what);

private:
    VkFence take_fence();
    Result<void> retire_finished();
    Result<void> wait_until(SubmissionIndex index);
    void run_due_maps();
};

struct DeviceImpl {
    std::shared_ptr<DeviceCore> core;
    std::shared_ptr<QueueImpl> queue;
};

}  // namespace qn::render
