#pragma once
// The objects of a device and the Vulkan handles behind them.
//
// A texture or buffer keeps its Vulkan resource in a separate holder
// (ImageObj, BufferObj): recorded and submitted work keeps a share of the
// holder, so the resource outlives every handle until that work is done,
// and destroy() can let go of it early without waiting for the last handle.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/binding.h"
#include "core/pipeline.h"
#include "core/resources.h"
#include "core/shader.h"
#include "core/vk/vk.h"

namespace qn::render {

struct QueueImpl;

struct ImageObj {
    std::shared_ptr<DeviceCore> core;
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    std::map<VkRenderPass, VkFramebuffer> framebuffers;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    // The layout after everything submitted or queued so far, in queue order.
    VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;

    ImageObj() = default;
    ImageObj(const ImageObj&) = delete;
    ImageObj& operator=(const ImageObj&) = delete;
    ~ImageObj();
    VkFramebuffer framebuffer(VkRenderPass pass);
};

struct TextureImpl {
    std::shared_ptr<DeviceCore> core;
    std::shared_ptr<ImageObj> obj;  // null once destroyed
    TextureDesc desc;
    std::uint64_t id = 0;

    const std::shared_ptr<ImageObj>& alive(std::string_view use) const;
};

struct TextureViewImpl {
    std::shared_ptr<TextureImpl> texture;
    std::shared_ptr<ImageObj> obj;
};

struct BufferObj {
    std::shared_ptr<DeviceCore> core;
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    std::byte* mapped = nullptr;  // host-visible memory stays mapped
    bool coherent = true;
    VkDeviceSize memory_size = 0;

    BufferObj() = default;
    BufferObj(const BufferObj&) = delete;
    BufferObj& operator=(const BufferObj&) = delete;
    ~BufferObj();
};

// A host-visible buffer for uploads, filled at once by the caller.
std::shared_ptr<BufferObj> make_staging(const std::shared_ptr<DeviceCore>& core, VkDeviceSize size);

struct BufferImpl {
    std::shared_ptr<DeviceCore> core;
    std::shared_ptr<BufferObj> obj;  // null once destroyed
    std::weak_ptr<QueueImpl> queue;
    BufferDesc desc;
    std::uint64_t id = 0;
    MapState state = MapState::Unmapped;
    std::uint64_t map_offset = 0;
    std::uint64_t map_size = 0;

    const std::shared_ptr<BufferObj>& alive(std::string_view use) const;
};

struct BindGroupLayoutImpl {
    std::shared_ptr<DeviceCore> core;
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    std::string label;
    std::vector<LayoutEntry> entries;

    BindGroupLayoutImpl() = default;
    BindGroupLayoutImpl(const BindGroupLayoutImpl&) = delete;
    BindGroupLayoutImpl& operator=(const BindGroupLayoutImpl&) = delete;
    ~BindGroupLayoutImpl();
    const LayoutEntry* entry(std::uint32_t binding) const;
};

// A texture bound in a group and the layout a shader reads it in.
struct BoundImage {
    std::shared_ptr<TextureImpl> texture;
    std::shared_ptr<ImageObj> obj;
    VkImageLayout layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
};

struct BoundBuffer {
    std::shared_ptr<BufferImpl> buffer;
    std::shared_ptr<BufferObj> obj;
};

struct BindGroupImpl {
    std::shared_ptr<DeviceCore> core;
    std::shared_ptr<BindGroupLayoutImpl> layout;
    DeviceCore::DescriptorSet set;
    std::string label;
    std::vector<BoundImage> images;
    std::vector<BoundBuffer> buffers;

    BindGroupImpl() = default;
    BindGroupImpl(const BindGroupImpl&) = delete;
    BindGroupImpl& operator=(const BindGroupImpl&) = delete;
    ~BindGroupImpl();
};

struct PipelineLayoutImpl {
    std::shared_ptr<DeviceCore> core;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    std::string label;
    std::vector<std::shared_ptr<BindGroupLayoutImpl>> groups;

    PipelineLayoutImpl() = default;
    PipelineLayoutImpl(const PipelineLayoutImpl&) = delete;
    PipelineLayoutImpl& operator=(const PipelineLayoutImpl&) = delete;
    ~PipelineLayoutImpl();
};

struct ShaderModuleImpl {
    std::shared_ptr<DeviceCore> core;
    std::string label;
    std::string source;
    std::map<std::pair<Stage, std::string>, VkShaderModule> stages;

    ShaderModuleImpl() = default;
    ShaderModuleImpl(const ShaderModuleImpl&) = delete;
    ShaderModuleImpl& operator=(const ShaderModuleImpl&) = delete;
    ~ShaderModuleImpl();
    // The compiled entry, compiled on first use; a compile error is a fault.
    VkShaderModule stage(Stage stage, const std::string& entry);
};

struct RenderPipelineImpl {
    std::shared_ptr<DeviceCore> core;
    std::shared_ptr<PipelineLayoutImpl> layout;
    VkPipeline pipeline = VK_NULL_HANDLE;
    std::string label;
    TextureFormat target = TextureFormat::Rgba8Unorm;

    RenderPipelineImpl() = default;
    RenderPipelineImpl(const RenderPipelineImpl&) = delete;
    RenderPipelineImpl& operator=(const RenderPipelineImpl&) = delete;
    ~RenderPipelineImpl();
};

struct ComputePipelineImpl {
    std::shared_ptr<DeviceCore> core;
    std::shared_ptr<PipelineLayoutImpl> layout;
    VkPipeline pipeline = VK_NULL_HANDLE;
    std::string label;

    ComputePipelineImpl() = default;
    ComputePipelineImpl(const ComputePipelineImpl&) = delete;
    ComputePipelineImpl& operator=(const ComputePipelineImpl&) = delete;
    ~ComputePipelineImpl();
};

// Same group layout in the sense of pipeline compatibility: same entries.
bool same_layout(const BindGroupLayoutImpl& a, const BindGroupLayoutImpl& b);

}  // namespace qn::render
