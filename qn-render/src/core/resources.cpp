/*
 * Creates textures and buffers, tracks whether they are still usable, and lets the CPU read
 * buffers back. Each resource has two parts: a shared record with description, id and state, and
 * an inner object that owns the Vulkan handles and memory. destroy() drops only the record's
 * reference to the inner object, so views and work in flight can hold it longer. Creation records
 * a zero fill in the queue's pending commands, ahead of any use by the caller. A mapping starts in
 * map_async, is completed when the queue is polled, and ends with unmap or destroy.
 */
#include "core/resources.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/device.h"
#include "core/vk/queue.h"

namespace qn::render {

namespace {

// Lets check_texture test one usage at a time and name the one the format refuses.
constexpr std::pair<std::uint32_t, std::string_view> texture_usage_names[] = {
    {TextureUsage::COPY_SRC, "COPY_SRC"},
    {TextureUsage::COPY_DST, "COPY_DST"},
    {TextureUsage::TEXTURE_BINDING, "TEXTURE_BINDING"},
    {TextureUsage::STORAGE_BINDING, "STORAGE_BINDING"},
    {TextureUsage::RENDER_ATTACHMENT, "RENDER_ATTACHMENT"},
};

// COPY_DST has no line of its own below because the flag it would add is already there.
VkImageUsageFlags vk_image_usage(std::uint32_t usage) {
    // Every image may be a transfer destination: that is how it starts as zeros.
    VkImageUsageFlags flags = VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    if ((usage & TextureUsage::COPY_SRC) != 0) flags |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    if ((usage & TextureUsage::TEXTURE_BINDING) != 0) flags |= VK_IMAGE_USAGE_SAMPLED_BIT;
    if ((usage & TextureUsage::STORAGE_BINDING) != 0) flags |= VK_IMAGE_USAGE_STORAGE_BIT;
    if ((usage & TextureUsage::RENDER_ATTACHMENT) != 0) flags |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    return flags;
}

// The transfer destination flag is always set, as zero_buffer fills each new buffer with a
// transfer command. MAP_READ adds nothing here: it decides which memory is chosen, not how the GPU
// uses the buffer.
VkBufferUsageFlags vk_buffer_usage(std::uint32_t usage) {
    VkBufferUsageFlags flags = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    if ((usage & BufferUsage::COPY_SRC) != 0) flags |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    if ((usage & BufferUsage::UNIFORM) != 0) flags |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    if ((usage & BufferUsage::STORAGE) != 0) flags |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    return flags;
}

void check_texture(const DeviceImpl& device, const Adapter& adapter, const TextureDesc& desc) {
    DeviceCore& core = *device.core;
    const std::uint32_t max = core.limits.max_texture_2d;
    core.require(desc.width >= 1 && desc.height >= 1 && desc.width <= max && desc.height <= max,
                 fmt::format("текстура «{}»: размер {} × {} вне 1…{}", desc.label, desc.width, desc.height, max));
    // Refuses both an empty usage and bits outside the known set, which the translation to Vulkan
    // flags would silently drop.
    core.require(desc.usage != 0 && (desc.usage & ~TextureUsage::ALL) == 0,
                 fmt::format("текстура «{}»: неверное назначение {}", desc.label, desc.usage));
    const std::uint32_t allowed = adapter.format_features(desc.format).allowed_usages;
    for (const auto& [bit, name] : texture_usage_names) {
        core.require((desc.usage & bit) == 0 || (allowed & bit) != 0,
                     fmt::format("текстура «{}»: формат {} не допускает {}", desc.label, format_name(desc.format), name));
    }
    VkImageFormatProperties properties{};
    // Asks the driver about exactly the type, tiling and usage flags make_image will use, the
    // added transfer flag included. If either place changes, the other has to follow, or the
    // answer is about a different image.
    const VkResult result = vkGetPhysicalDeviceImageFormatProperties(
        core.adapter->physical, vk_format(desc.format), VK_IMAGE_TYPE_2D, VK_IMAGE_TILING_OPTIMAL,
        vk_image_usage(desc.usage), 0, &properties);
    core.require(result == VK_SUCCESS && desc.width <= properties.maxExtent.width &&
                     desc.height <= properties.maxExtent.height,
                 fmt::format("текстура «{}»: формат {} с назначением {} и размером {} × {} не поддерживается",
                             desc.label, format_name(desc.format), desc.usage, desc.width, desc.height));
}

// Each handle goes into obj as soon as it exists. If a later step throws, the destructor of obj
// releases what was made so far, which requires obj.core to be set before the call.
void make_image(DeviceCore& core, ImageObj& obj, const TextureDesc& desc) {
    VkImageCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = vk_format(desc.format);
    info.extent = {desc.width, desc.height, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = vk_image_usage(desc.usage);
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    core.check(vkCreateImage(core.device, &info, nullptr, &obj.image), "vkCreateImage");
    VkMemoryRequirements needs{};
    vkGetImageMemoryRequirements(core.device, obj.image, &needs);
    obj.memory = core.allocate(needs, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0, desc.label);
    // Vulkan wants the memory bound before a view of the image is created, so this cannot move
    // below the view.
    core.check(vkBindImageMemory(core.device, obj.image, obj.memory, 0), "vkBindImageMemory");
    core.name(VK_OBJECT_TYPE_IMAGE, obj.image, desc.label);

    // Only shaders and attachments look through a view; a texture that is
    // only copied has none.
    constexpr std::uint32_t viewed =
        TextureUsage::TEXTURE_BINDING | TextureUsage::STORAGE_BINDING | TextureUsage::RENDER_ATTACHMENT;
    if ((desc.usage & viewed) == 0) return;
    VkImageViewCreateInfo view{};
    view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    view.image = obj.image;
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view.format = info.format;
    view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    core.check(vkCreateImageView(core.device, &view, nullptr, &obj.view), "vkCreateImageView");
    core.name(VK_OBJECT_TYPE_IMAGE_VIEW, obj.view, desc.label);
}

}  // namespace

// Goes from dependents to what they depend on: framebuffers use the view, the view uses the image,
// the image lies in the memory. The null tests cover an object whose creation stopped halfway. On
// a hung device nothing is released, since the driver may still be using it.
ImageObj::~ImageObj() {
    if (!core || core->hung) return;
    for (auto& [pass, framebuffer] : framebuffers) vkDestroyFramebuffer(core->device, framebuffer, nullptr);
    if (view != VK_NULL_HANDLE) vkDestroyImageView(core->device, view, nullptr);
    if (image != VK_NULL_HANDLE) vkDestroyImage(core->device, image, nullptr);
    if (memory != VK_NULL_HANDLE) vkFreeMemory(core->device, memory, nullptr);
}

// Makes one framebuffer per render pass and keeps it for the life of the image, so repeated passes
// into the same texture reuse it. The view must exist, which make_image sees to for textures with
// RENDER_ATTACHMENT.
VkFramebuffer ImageObj::framebuffer(VkRenderPass pass) {
    if (auto found = framebuffers.find(pass); found != framebuffers.end()) return found->second;
    VkFramebufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    info.renderPass = pass;
    info.attachmentCount = 1;
    info.pAttachments = &view;
    info.width = width;
    info.height = height;
    info.layers = 1;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    core->check(vkCreateFramebuffer(core->device, &info, nullptr, &framebuffer), "vkCreateFramebuffer");
    framebuffers.emplace(pass, framebuffer);
    return framebuffer;
}

// Looks at the device before the texture, so a recorded device fault is reported ahead of a
// destroyed texture. raise leaves by exception, so the returned pointer is never null.
const std::shared_ptr<ImageObj>& TextureImpl::alive(std::string_view use) const {
    core->live();
    if (!obj) core->raise(fmt::format("текстура «{}» уничтожена: {}", desc.label, use));
    return obj;
}

Texture Device::create_texture(const TextureDesc& desc) const {
    DeviceCore& core = *impl_->core;
    core.live();
    check_texture(*impl_, Adapter(core.adapter), desc);
    auto obj = std::make_shared<ImageObj>();
    obj->core = impl_->core;
    obj->width = desc.width;
    obj->height = desc.height;
    make_image(core, *obj, desc);
    // The clear is only recorded here and runs with the next submission, before the command
    // buffers in it. The queue takes its own reference to the image.
    impl_->queue->zero_image(obj);
    auto texture = std::make_shared<TextureImpl>();
    texture->core = impl_->core;
    texture->obj = std::move(obj);
    texture->desc = desc;
    // Textures and buffers draw from the same device counter, so their ids never coincide within
    // one device.
    texture->id = core.next_id++;
    return Texture(std::move(texture));
}

const TextureDesc& Texture::desc() const { return impl_->desc; }
std::uint64_t Texture::id() const { return impl_->id; }
bool Texture::destroyed() const { return !impl_->obj; }
// Handles that are copies share this record, so the texture is destroyed for them as well. The
// image itself goes when the last view, recording or submission holding it lets go.
void Texture::destroy() const { impl_->obj.reset(); }

TextureView Texture::create_view() const {
    auto view = std::make_shared<TextureViewImpl>();
    // The view takes its own reference to the image and so stays backed by it after the texture is
    // destroyed.
    view->obj = impl_->alive("вид текстуры");
    view->texture = impl_;
    return TextureView(std::move(view));
}

// Memory that is still mapped may be freed directly, as Vulkan unmaps it implicitly.
BufferObj::~BufferObj() {
    if (!core || core->hung) return;
    if (buffer != VK_NULL_HANDLE) vkDestroyBuffer(core->device, buffer, nullptr);
    if (memory != VK_NULL_HANDLE) vkFreeMemory(core->device, memory, nullptr);
}

namespace {

// Device memory is never mapped here; the other two kinds are, one for reading results and one for
// filling uploads.
enum class Memory { Device, Readback, Upload };

// Builds the Vulkan buffer, picks memory by purpose, binds it and, for host kinds, maps it. As
// with images, handles are stored in obj at once so that a throw midway leaks nothing.
std::shared_ptr<BufferObj> make_buffer(const std::shared_ptr<DeviceCore>& core, VkDeviceSize size,
                                       VkBufferUsageFlags usage, Memory memory, std::string_view label) {
    const bool host = memory != Memory::Device;
    auto obj = std::make_shared<BufferObj>();
    obj->core = core;
    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    // Vulkan has no empty buffers, and zeroing works on whole words.
    info.size = std::max<VkDeviceSize>(4, (size + 3) & ~VkDeviceSize{3});
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    core->check(vkCreateBuffer(core->device, &info, nullptr, &obj->buffer), "vkCreateBuffer");
    VkMemoryRequirements needs{};
    vkGetBufferMemoryRequirements(core->device, obj->buffer, &needs);
    obj->memory_size = needs.size;
    if (host) {
        // Reads want cached memory, uploads coherent memory.
        const VkMemoryPropertyFlags wanted = memory == Memory::Readback ? VK_MEMORY_PROPERTY_HOST_CACHED_BIT
                                                                        : VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
        // coherent is filled in by the allocation and read later: flush_staging flushes and
        // run_due_maps invalidates only when it is false.
        obj->memory = core->allocate(needs, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | wanted,
                                     VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, label, &obj->coherent);
    } else {
        obj->memory = core->allocate(needs, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0, label);
    }
    core->check(vkBindBufferMemory(core->device, obj->buffer, obj->memory, 0), "vkBindBufferMemory");
    if (host) {
        void* mapped = nullptr;
        // Mapped once, for the life of the buffer. map_async and unmap afterwards change only the
        // state that says who may touch the bytes.
        core->check(vkMapMemory(core->device, obj->memory, 0, VK_WHOLE_SIZE, 0, &mapped), "vkMapMemory");
        obj->mapped = static_cast<std::byte*>(mapped);
    }
    core->name(VK_OBJECT_TYPE_BUFFER, obj->buffer, label);
    return obj;
}

}  // namespace

// The contents start undefined, as no zero fill is recorded for staging buffers. The caller has to
// write as many bytes as it copies out.
std::shared_ptr<BufferObj> make_staging(const std::shared_ptr<DeviceCore>& core, VkDeviceSize size) {
    return make_buffer(core, size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, Memory::Upload, "qn-staging");
}

const std::shared_ptr<BufferObj>& BufferImpl::alive(std::string_view use) const {
    core->live();
    if (!obj) core->raise(fmt::format("буфер «{}» уничтожен: {}", desc.label, use));
    return obj;
}

Buffer Device::create_buffer(const BufferDesc& desc) const {
    DeviceCore& core = *impl_->core;
    core.live();
    core.require(desc.size <= core.limits.max_buffer_size,
                 fmt::format("буфер «{}»: {} Б больше предела {} Б", desc.label, desc.size, core.limits.max_buffer_size));
    core.require(desc.usage != 0 && (desc.usage & ~BufferUsage::ALL) == 0,
                 fmt::format("буфер «{}»: неверное назначение {:#x}", desc.label, desc.usage));
    const bool mappable = (desc.usage & BufferUsage::MAP_READ) != 0;
    // A mappable buffer lives in memory chosen for CPU reads, so it may only receive copies;
    // shaders use a separate buffer and copy the result over.
    core.require(!mappable || (desc.usage & ~(BufferUsage::MAP_READ | BufferUsage::COPY_DST)) == 0,
                 fmt::format("буфер «{}»: MAP_READ сочетается только с COPY_DST", desc.label));
    auto obj = make_buffer(impl_->core, desc.size, vk_buffer_usage(desc.usage),
                           mappable ? Memory::Readback : Memory::Device, desc.label);
    impl_->queue->zero_buffer(obj);
    auto buffer = std::make_shared<BufferImpl>();
    buffer->core = impl_->core;
    buffer->obj = std::move(obj);
    // Held weakly, as the lock in map_async shows. Waiting map requests own their buffer, so a
    // strong reference back to the queue would form a cycle.
    buffer->queue = impl_->queue;
    buffer->desc = desc;
    buffer->id = core.next_id++;
    return Buffer(std::move(buffer));
}

const BufferDesc& Buffer::desc() const { return impl_->desc; }
std::uint64_t Buffer::id() const { return impl_->id; }
MapState Buffer::map_state() const { return impl_->state; }

// Only starts the mapping: done is called later, from a poll or from unmap. Misuse, such as a
// second request while one waits, is a device fault and does not reach done.
void Buffer::map_async(std::uint64_t offset, std::uint64_t size, std::function<void(Result<void>)> done) const {
    DeviceCore& core = *impl_->core;
    impl_->alive("отображение");
    const std::string& label = impl_->desc.label;
    core.require((impl_->desc.usage & BufferUsage::MAP_READ) != 0,
                 fmt::format("буфер «{}»: отображение без MAP_READ", label));
    core.require(impl_->state == MapState::Unmapped, fmt::format("буфер «{}» уже отображён или ждёт отображения", label));
    // size is compared with the room left after offset, so the sum cannot overflow. In a 32-byte
    // buffer a mapping at offset 8 may cover up to 24 bytes.
    core.require(offset % 8 == 0 && size % 4 == 0 && offset <= impl_->desc.size && size <= impl_->desc.size - offset,
                 fmt::format("буфер «{}»: отображение {}+{} вне {} Б", label, offset, size, impl_->desc.size));
    auto queue = impl_->queue.lock();
    core.require(queue != nullptr, fmt::format("буфер «{}»: очередь устройства закрыта", label));
    // Writes still waiting for a submission come before the mapping.
    queue->flush_pending();
    // From now on submit refuses command buffers that use this buffer and write_buffer refuses to
    // write to it, until it is unmapped.
    impl_->state = MapState::Pending;
    impl_->map_offset = offset;
    impl_->map_size = size;
    // Waiting for the latest submission covers the work sent so far, including the writes just
    // flushed. Even if that work is already done, the answer comes only with a later poll.
    queue->maps.push_back(MapRequest{impl_, queue->last, std::move(done)});
}

// Problems come back as failed results and leave the device usable, unlike the checks in
// map_async.
Result<std::span<const std::byte>> Buffer::mapped_range(std::uint64_t offset, std::uint64_t size) const {
    if (impl_->state != MapState::Mapped || !impl_->obj) return fail("буфер не отображён");
    // offset counts from the start of the buffer, not of the mapping, and the subtractions cannot
    // wrap in this order. With 64+32 mapped, 80+16 fits: 80 − 64 = 16 and 32 − 16 leaves 16. A
    // size of 20 there would be refused.
    if (offset < impl_->map_offset || offset - impl_->map_offset > impl_->map_size ||
        size > impl_->map_size - (offset - impl_->map_offset)) {
        return fail(fmt::format("диапазон {}+{} вне отображённого {}+{}", offset, size, impl_->map_offset, impl_->map_size));
    }
    // The span points straight into the buffer's memory, without a copy. It must not be used after
    // unmap or destroy.
    return std::span<const std::byte>(impl_->obj->mapped + offset, size);
}

void Buffer::unmap() const {
    if (impl_->state == MapState::Pending) {
        // A request still waiting is answered at once, as aborted.
        if (auto queue = impl_->queue.lock()) {
            auto request = std::find_if(queue->maps.begin(), queue->maps.end(),
                                        [&](const MapRequest& r) { return r.buffer == impl_; });
            if (request != queue->maps.end()) {
                // The callback is moved out, the request erased and the state reset before the
                // call, so the callback may map the same buffer again.
                auto done = std::move(request->done);
                queue->maps.erase(request);
                impl_->state = MapState::Unmapped;
                if (done) done(fail("отображение отменено"));
                return;
            }
        }
    }
    // Also reached for a pending buffer whose request has already been taken out by run_due_maps;
    // seeing the changed state, that loop answers it as failed.
    impl_->state = MapState::Unmapped;
}

void Buffer::destroy() const {
    // Comes first so that a waiting request is answered as cancelled while the buffer is still
    // there. Submitted work keeps its own reference to the memory and can finish.
    unmap();
    impl_->obj.reset();
}

}  // namespace qn::render
