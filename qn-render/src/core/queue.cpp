/*
 * Collects writes and zeroing in one pending command buffer, submits it ahead of the caller's
 * command buffers, and follows each submission by a rising index and a fence. Objects that
 * submitted commands use are held in the submission's keep list until its fence has signalled;
 * then the command buffers are freed, the fence is reused and the objects are let go. Progress is
 * noticed only when submit or poll looks at the fences. poll also completes buffer mappings, so a
 * caller that waits for a mapping has to keep polling.
 */
#include "core/device.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "core/vk/queue.h"

namespace qn::render {

namespace {

// vkCmdUpdateBuffer carries up to this much inline; larger writes are staged.
constexpr std::size_t inline_write_limit = 65536;

// Writes to memory that is not coherent reach the GPU only after a flush. The range starts at 0
// and covers the whole allocation, which avoids the alignment Vulkan demands of partial ranges.
void flush_staging(DeviceCore& core, const BufferObj& staging) {
    if (staging.coherent) return;
    VkMappedMemoryRange range{};
    range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
    range.memory = staging.memory;
    range.size = VK_WHOLE_SIZE;
    core.check(vkFlushMappedMemoryRanges(core.device, 1, &range), "vkFlushMappedMemoryRanges");
}

const std::string& poll_timeout_text() {
    static const std::string text = fmt::format("устройство не ответило за {} с", poll_bound_seconds);
    return text;
}

}  // namespace

// Pending commands were never submitted and can be freed at once, while running ones must finish
// first. The wait is bounded, so a device that stops answering delays destruction but cannot block
// it forever.
QueueImpl::~QueueImpl() {
    if (!core) return;
    if (pending != VK_NULL_HANDLE) core->free_commands(pending);
    if (wait_until(last)) {
        for (auto& submission : running) {
            for (auto commands : submission.commands) core->free_commands(commands);
            vkDestroyFence(core->device, submission.fence, nullptr);
        }
    } else {
        // The driver still holds the work: leave the device alone.
        core->hung = true;
    }
    // Dropping the submissions may run the destructors of the images and buffers they keep. It has
    // to come after hung is decided, because those destructors read the flag to know whether they
    // may call Vulkan.
    running.clear();
    if (!core->hung) {
        for (auto fence : spare_fences) vkDestroyFence(core->device, fence, nullptr);
    }
}

// Opens the pending command buffer on first use. record_barrier runs on each call, with an empty
// image list too, so commands recorded through here always have it between them and what was
// recorded earlier.
VkCommandBuffer QueueImpl::pending_commands(const std::vector<VkImageMemoryBarrier>& images) {
    if (pending == VK_NULL_HANDLE) pending = core->allocate_commands();
    record_barrier(pending, images);
    return pending;
}

// obj.layout is the layout the image will have once the work recorded so far has run, not the one
// it has on the GPU now. Calls must therefore come in the order in which the commands are
// recorded. pending_commands is called even when the layout already fits, so the caller can count
// on an open pending buffer.
void QueueImpl::pending_transition(ImageObj& obj, VkImageLayout layout) {
    std::vector<VkImageMemoryBarrier> barriers;
    if (obj.layout != layout) barriers.push_back(image_barrier(obj.image, obj.layout, layout));
    pending_commands(barriers);
    obj.layout = layout;
}

void QueueImpl::zero_image(const std::shared_ptr<ImageObj>& obj) {
    pending_transition(*obj, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    const VkClearColorValue zero{};
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdClearColorImage(pending, obj->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
    // The texture may be destroyed before the clear is submitted or has finished; this reference
    // keeps the image until then.
    pending_keep.push_back(obj);
}

void QueueImpl::zero_buffer(const std::shared_ptr<BufferObj>& obj) {
    // A whole-size fill works in 4-byte words and would leave out a shorter tail. make_buffer
    // rounds sizes up to a multiple of 4, so there is no tail.
    vkCmdFillBuffer(pending_commands(), obj->buffer, 0, VK_WHOLE_SIZE, 0);
    pending_keep.push_back(obj);
}

// Spare fences must be unsignalled, or the next submission would look finished at once.
// retire_finished resets a fence before it puts it back.
VkFence QueueImpl::take_fence() {
    if (!spare_fences.empty()) {
        VkFence fence = spare_fences.back();
        spare_fences.pop_back();
        return fence;
    }
    VkFenceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    VkFence fence = VK_NULL_HANDLE;
    core->check(vkCreateFence(core->device, &info, nullptr, &fence), "vkCreateFence");
    return fence;
}

namespace {

// Destroying a texture or buffer empties its obj while the recording still refers to it, which is
// how a use after destroy() is found here. Buffers that are mapped or waiting for it are refused
// because the CPU may be reading the memory the commands would write.
void check_submittable(DeviceCore& core, const CommandBuffer& buffer) {
    core.require(buffer && !buffer.impl()->submitted && buffer.impl()->commands != VK_NULL_HANDLE,
                 "отправка: буфер команд пуст или уже отправлен");
    const Recorded& recorded = buffer.impl()->recorded;
    for (const auto& texture : recorded.textures) {
        core.require(texture->obj != nullptr, fmt::format("отправка: текстура «{}» уничтожена", texture->desc.label));
    }
    for (const auto& used : recorded.buffers) {
        core.require(used->obj != nullptr, fmt::format("отправка: буфер «{}» уничтожен", used->desc.label));
        core.require(used->state == MapState::Unmapped,
                     fmt::format("отправка: буфер «{}» отображён или ждёт отображения", used->desc.label));
    }
}

// The commands that bring each image from where the queue left it to where
// the command buffer's first use expects it.
VkCommandBuffer prologue(DeviceCore& core, Recorded& recorded) {
    std::vector<VkImageMemoryBarrier> barriers;
    for (auto& [key, use] : recorded.images) {
        if (use.obj->layout != use.entry) barriers.push_back(image_barrier(use.obj->image, use.obj->layout, use.entry));
        // From here on the image counts as left in the layout this command buffer ends with. The
        // next prologue of the same submit starts from that, so prologues must be built in
        // submission order.
        use.obj->layout = use.current;
        recorded.keep_alive(use.obj);
    }
    VkCommandBuffer commands = core.allocate_commands();
    record_barrier(commands, barriers);
    core.check(vkEndCommandBuffer(commands), "vkEndCommandBuffer");
    return commands;
}

}  // namespace

// Checks the whole list before it consumes any buffer, then builds one submission from the pending
// commands and the list. An empty list is allowed and still takes a fence and an index.
SubmissionIndex QueueImpl::submit(std::vector<CommandBuffer> buffers) {
    core->live();
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        check_submittable(*core, buffers[i]);
        // A repeated buffer would pass check_submittable both times, since submitted is set only
        // later, so repeats are looked for by comparing each pair.
        for (std::size_t j = 0; j < i; ++j) {
            core->require(buffers[j].impl() != buffers[i].impl(), "отправка: один буфер команд дважды");
        }
    }
    // Clearing away finished work first gives take_fence fences to reuse and frees command buffers
    // and kept objects that are no longer needed.
    if (auto retired = retire_finished(); !retired) core->raise(retired.error());

    Submission submission;
    // Pending writes go first, so the command buffers submitted now see them. The tracked layouts
    // agree with this order: a pending transition has already updated the layout the prologues
    // start from.
    if (pending != VK_NULL_HANDLE) {
        core->check(vkEndCommandBuffer(pending), "vkEndCommandBuffer");
        submission.commands.push_back(std::exchange(pending, VK_NULL_HANDLE));
        submission.keep = std::move(pending_keep);
        pending_keep.clear();
    }
    for (auto& buffer : buffers) {
        CommandBufferImpl& impl = *buffer.impl();
        // Each prologue sits directly before its own commands. Pending work and two command
        // buffers make five entries: pending, prologue 1, commands 1, prologue 2, commands 2.
        submission.commands.push_back(prologue(*core, impl.recorded));
        submission.commands.push_back(std::exchange(impl.commands, VK_NULL_HANDLE));
        impl.submitted = true;
        // The submission takes over the objects the recording held, so the caller may drop the
        // command buffer while the GPU is still working on it.
        for (auto& object : impl.recorded.keep) submission.keep.push_back(std::move(object));
        impl.recorded = Recorded{};
    }
    submission.fence = take_fence();
    VkSubmitInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    info.commandBufferCount = static_cast<std::uint32_t>(submission.commands.size());
    info.pCommandBuffers = submission.commands.data();
    // With no commands the call has zero batches but still passes the fence, which Vulkan signals
    // once earlier work on the queue is done. An empty submission can thus be waited for like any
    // other.
    const VkResult result = vkQueueSubmit(core->queue, submission.commands.empty() ? 0 : 1,
                                          submission.commands.empty() ? nullptr : &info, submission.fence);
    // Command buffers and fence are given back before check, because check throws and nothing
    // after it would run.
    if (result != VK_SUCCESS) {
        for (auto commands : submission.commands) core->free_commands(commands);
        spare_fences.push_back(submission.fence);
        core->check(result, "vkQueueSubmit");
    }
    // The index moves only after Vulkan has accepted the work, and running stays sorted by it.
    // wait_until and retire_finished both depend on that order.
    submission.index = ++last;
    running.push_back(std::move(submission));
    return last;
}

void QueueImpl::flush_pending() {
    if (pending != VK_NULL_HANDLE) submit({});
}

// Walks from the oldest submission and stops at the first one still running, so completed means
// that this index and the ones before it are done. pop_front then drops the kept objects, whose
// Vulkan resources may be destroyed on the spot.
Result<void> QueueImpl::retire_finished() {
    while (!running.empty()) {
        Submission& front = running.front();
        const VkResult status = vkGetFenceStatus(core->device, front.fence);
        if (status == VK_NOT_READY) break;
        if (status != VK_SUCCESS) {
            const std::string text = fmt::format("vkGetFenceStatus: {}", vk_result_name(status));
            // The first fault is the one worth reporting, so a later one does not replace it.
            if (!core->fault) core->fault = text;
            return fail(text);
        }
        for (auto commands : front.commands) core->free_commands(commands);
        vkResetFences(core->device, 1, &front.fence);
        spare_fences.push_back(front.fence);
        completed = front.index;
        running.pop_front();
    }
    return {};
}

// One deadline is shared by all the fences waited on: if the first takes 3 seconds, the rest have
// the bound less 3. It only waits; completed and the running list stay as they are until
// retire_finished.
Result<void> QueueImpl::wait_until(SubmissionIndex index) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(poll_bound_seconds);
    for (const Submission& submission : running) {
        if (submission.index > index) break;
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - std::chrono::steady_clock::now());
        // Past the deadline the difference is negative and would turn into a huge unsigned
        // timeout. Clamped to 0, the call merely tests the fence.
        const auto timeout = static_cast<std::uint64_t>(std::max<std::int64_t>(left.count(), 0));
        const VkResult result = vkWaitForFences(core->device, 1, &submission.fence, VK_TRUE, timeout);
        if (result == VK_SUCCESS) continue;
        const std::string text =
            result == VK_TIMEOUT ? poll_timeout_text() : fmt::format("vkWaitForFences: {}", vk_result_name(result));
        if (!core->fault) core->fault = text;
        return fail(text);
    }
    return {};
}

void QueueImpl::run_due_maps() {
    std::vector<MapRequest> due;
    // Requests still waiting move to the front and due ones to the back, each group in its old
    // order. With completed at 5, a request made after submission 5 is due and one made after 6
    // stays.
    auto split = std::stable_partition(maps.begin(), maps.end(), [&](const MapRequest& r) { return r.after > completed; });
    std::move(split, maps.end(), std::back_inserter(due));
    // Due requests leave maps before any callback runs, since a callback may map or unmap buffers
    // and so change that list.
    maps.erase(split, maps.end());
    for (MapRequest& request : due) {
        BufferImpl& buffer = *request.buffer;
        // An earlier callback in this loop can unmap or destroy the buffer of a later request.
        // unmap no longer finds that request in maps, so it gets its answer here.
        if (!buffer.obj || buffer.state != MapState::Pending) {
            if (request.done) request.done(fail("буфер уничтожен до отображения"));
            continue;
        }
        // Without this, the CPU could read stale cache lines instead of what the GPU wrote to
        // memory that is not coherent.
        if (!buffer.obj->coherent) {
            VkMappedMemoryRange range{};
            range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
            range.memory = buffer.obj->memory;
            range.size = VK_WHOLE_SIZE;
            vkInvalidateMappedMemoryRanges(core->device, 1, &range);
        }
        // Set before the callback so that the callback can call mapped_range straight away.
        buffer.state = MapState::Mapped;
        if (request.done) request.done({});
    }
}

// Check mode only looks, while the others wait first. A wait that fails comes back as a failed
// result, but a bad target index goes through require and throws. The value is true when no
// submission is left running.
Result<bool> QueueImpl::poll(Poll what) {
    core->live();
    if (what.mode != Poll::Mode::Check) {
        const SubmissionIndex target = what.mode == Poll::Mode::WaitAll ? last : what.index;
        core->require(target <= last, fmt::format("ожидание отправки {}, а последняя {}", target, last));
        if (auto waited = wait_until(target); !waited) return fail(waited.error());
    }
    // Must precede run_due_maps, which judges requests by the completed index updated here.
    if (auto retired = retire_finished(); !retired) return fail(retired.error());
    run_due_maps();
    return running.empty();
}

void Queue::write_buffer(const Buffer& buffer, std::uint64_t offset, std::span<const std::byte> data) const {
    QueueImpl& queue = *impl_;
    DeviceCore& core = *queue.core;
    core.live();
    core.require(static_cast<bool>(buffer), "запись в пустой буфер");
    const auto& impl = buffer.impl();
    const auto& obj = impl->alive("запись");
    const BufferDesc& desc = impl->desc;
    core.require((desc.usage & BufferUsage::COPY_DST) != 0, fmt::format("запись в буфер «{}» без COPY_DST", desc.label));
    // The size is compared with what remains after offset, not added to it, so huge values cannot
    // wrap round. In a 16-byte buffer a write at offset 8 may have up to 8 bytes.
    core.require(offset % 4 == 0 && data.size() % 4 == 0 && offset <= desc.size && data.size() <= desc.size - offset,
                 fmt::format("запись {} Б со смещения {} в буфер «{}» из {} Б (нужны кратные 4)", data.size(), offset,
                             desc.label, desc.size));
    core.require(impl->state == MapState::Unmapped, fmt::format("запись в отображённый буфер «{}»", desc.label));
    // Comes after the checks, so an empty write to a bad buffer is still reported; Vulkan does not
    // accept an update of zero bytes.
    if (data.empty()) return;
    // The bytes are copied into the command buffer as it is recorded, so the caller's memory is
    // free on return. Exactly 65536 bytes still go this way, and 65540 take the staging buffer.
    if (data.size() <= inline_write_limit) {
        vkCmdUpdateBuffer(queue.pending_commands(), obj->buffer, offset, data.size(), data.data());
    } else {
        auto staging = make_staging(queue.core, data.size());
        std::memcpy(staging->mapped, data.data(), data.size());
        flush_staging(core, *staging);
        const VkBufferCopy region{0, offset, data.size()};
        vkCmdCopyBuffer(queue.pending_commands(), staging->buffer, obj->buffer, 1, &region);
        queue.pending_keep.push_back(std::move(staging));
    }
    // Keeps the destination until the write has run, even if the caller destroys the buffer before
    // that.
    queue.pending_keep.push_back(obj);
}

void Queue::write_texture(const TexelCopyTexture& destination, std::span<const std::byte> data,
                          const TexelDataLayout& layout, Extent size) const {
    QueueImpl& queue = *impl_;
    DeviceCore& core = *queue.core;
    core.live();
    core.require(static_cast<bool>(destination.texture), "запись в пустую текстуру");
    const auto& texture = destination.texture.impl();
    const auto& obj = texture->alive("запись");
    const TextureDesc& desc = texture->desc;
    core.require((desc.usage & TextureUsage::COPY_DST) != 0, fmt::format("запись в текстуру «{}» без COPY_DST", desc.label));
    check_copy_region(core, desc, destination, size, "запись");
    const std::uint64_t row = std::uint64_t{size.width} * bytes_per_texel(desc.format);
    // A single row has no next row to step to, so bytes_per_row does not matter then and may stay
    // 0.
    const std::uint64_t pitch = size.height > 1 ? layout.bytes_per_row : row;
    core.require(pitch >= row && (layout.rows_per_image == 0 || layout.rows_per_image >= size.height),
                 fmt::format("запись в текстуру «{}»: {} Б в строке при строке {} Б", desc.label, layout.bytes_per_row, row));
    // The last row needs no padding after it. With 100 texels of 4 bytes, 3 rows and a pitch of
    // 512, the need is 512 × 2 + 400 = 1424 bytes, not 1536.
    const std::uint64_t needed = layout.offset + pitch * (size.height - 1) + row;
    core.require(needed <= data.size(), fmt::format("запись в текстуру «{}»: {} Б данных, нужно {}", desc.label,
                                                    data.size(), needed));
    // Rows are packed tightly in the staging buffer, so every pitch and
    // offset the caller gives is fine for the copy.
    auto staging = make_staging(queue.core, row * size.height);
    for (std::uint32_t y = 0; y < size.height; ++y) {
        std::memcpy(staging->mapped + y * row, data.data() + layout.offset + y * pitch, row);
    }
    flush_staging(core, *staging);
    // Also opens the pending command buffer if there is none, which is why queue.pending can be
    // used directly below.
    queue.pending_transition(*obj, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    // The buffer row length stays 0, which tells Vulkan that rows follow each other without gaps,
    // just as the loop above packed them.
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageOffset = {static_cast<std::int32_t>(destination.x), static_cast<std::int32_t>(destination.y), 0};
    region.imageExtent = {size.width, size.height, 1};
    vkCmdCopyBufferToImage(queue.pending, staging->buffer, obj->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    queue.pending_keep.push_back(std::move(staging));
    queue.pending_keep.push_back(obj);
}

SubmissionIndex Queue::submit(std::vector<CommandBuffer> buffers) const { return impl_->submit(std::move(buffers)); }
SubmissionIndex Queue::last_submission() const { return impl_->last; }

}  // namespace qn::render
