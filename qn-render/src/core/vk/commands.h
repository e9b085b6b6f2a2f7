#pragma once
// Recording: what a command buffer uses, the barriers between its commands,
// and the state of encoders and passes.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/encoder.h"
#include "core/vk/objects.h"

namespace qn::render {

struct ImageUse {
    std::shared_ptr<ImageObj> obj;
    VkImageLayout entry = VK_IMAGE_LAYOUT_UNDEFINED;    // what the first command expects
    VkImageLayout current = VK_IMAGE_LAYOUT_UNDEFINED;  // after the last command
};

// Everything a command buffer touches. Images start in whatever layout
// their first command needs; the queue brings them there at submission,
// when the order of command buffers is known.
struct Recorded {
    std::map<ImageObj*, ImageUse> images;
    std::vector<std::shared_ptr<TextureImpl>> textures;
    std::vector<std::shared_ptr<BufferImpl>> buffers;
    std::vector<std::shared_ptr<void>> keep;

    // Notes a use of the image in `layout`; a change of layout within the
    // command buffer adds its transition to `barriers`.
    void use(const std::shared_ptr<TextureImpl>& texture, const std::shared_ptr<ImageObj>& obj, VkImageLayout layout,
             std::vector<VkImageMemoryBarrier>& barriers);
    void use(const std::shared_ptr<BufferImpl>& buffer, const std::shared_ptr<BufferObj>& obj);
    void keep_alive(std::shared_ptr<void> object) { keep.push_back(std::move(object)); }
};

VkImageMemoryBarrier image_barrier(VkImage image, VkImageLayout from, VkImageLayout to);

// One barrier that orders every earlier command before every later one,
// with the given image transitions; `to_host` also makes the writes
// visible to the host (mapped reads).
void record_barrier(VkCommandBuffer commands, const std::vector<VkImageMemoryBarrier>& images, bool to_host = false);

// A copy region of at least one texel inside the texture.
void check_copy_region(DeviceCore& core, const TextureDesc& desc, const TexelCopyTexture& at, Extent size,
                       std::string_view what);

struct CommandEncoderImpl {
    std::shared_ptr<DeviceCore> core;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    std::string label;
    Recorded recorded;
    bool pass_open = false;
    bool finished = false;
    std::optional<std::string> broken;

    CommandEncoderImpl() = default;
    CommandEncoderImpl(const CommandEncoderImpl&) = delete;
    CommandEncoderImpl& operator=(const CommandEncoderImpl&) = delete;
    ~CommandEncoderImpl();
    void usable(std::string_view what) const;
};

struct CommandBufferImpl {
    std::shared_ptr<DeviceCore> core;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    std::string label;
    Recorded recorded;
    bool submitted = false;

    CommandBufferImpl() = default;
    CommandBufferImpl(const CommandBufferImpl&) = delete;
    CommandBufferImpl& operator=(const CommandBufferImpl&) = delete;
    ~CommandBufferImpl();
};

// The bind groups in force at a draw or dispatch.
struct PassCall {
    std::vector<std::shared_ptr<BindGroupImpl>> groups;
    std::uint32_t a = 0, b = 0, c = 0, d = 0;
};

// What render and compute passes share: the encoder they lock while open,
// and the bind groups set so far.
struct PassImpl {
    std::shared_ptr<CommandEncoderImpl> encoder;
    std::string label;
    std::vector<std::shared_ptr<BindGroupImpl>> groups;
    bool ended = false;

    PassImpl(std::shared_ptr<CommandEncoderImpl> owner, std::string name);
    // The device, once the pass is still open; a fault otherwise.
    DeviceCore& open(std::string_view what);
    void set_group(std::uint32_t index, const BindGroup& group);
    // Ends the pass and unlocks its encoder.
    DeviceCore& close();
    // A pass dropped without end() leaves its encoder unusable.
    void abandon() noexcept;
};

struct RenderPassImpl : PassImpl {
    using PassImpl::PassImpl;
    std::shared_ptr<TextureViewImpl> target;
    Color clear;
    std::shared_ptr<RenderPipelineImpl> pipeline;
    std::vector<std::pair<std::shared_ptr<RenderPipelineImpl>, PassCall>> draws;
};

struct ComputePassImpl : PassImpl {
    using PassImpl::PassImpl;
    std::shared_ptr<ComputePipelineImpl> pipeline;
    std::vector<std::pair<std::shared_ptr<ComputePipelineImpl>, PassCall>> dispatches;
};

}  // namespace qn::render
