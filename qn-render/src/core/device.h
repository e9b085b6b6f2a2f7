#pragma once
// The logical device and its queue.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/adapter.h"
#include "core/binding.h"
#include "core/encoder.h"
#include "core/handle.h"
#include "core/pipeline.h"
#include "core/resources.h"
#include "core/shader.h"

namespace qn::render {

// What a device poll waits for.
struct Poll {
    enum class Mode : std::uint8_t { Check, WaitAll, WaitFor } mode = Mode::Check;
    SubmissionIndex index = 0;
    static Poll check() { return {}; }
    static Poll wait() { return {Mode::WaitAll, 0}; }
    static Poll wait_for(SubmissionIndex index) { return {Mode::WaitFor, index}; }
};

// Every wait on the GPU has this bound; passing it is a device fault.
constexpr std::uint32_t poll_bound_seconds = 120;

struct DeviceImpl;
struct QueueImpl;

class Device : public Handle<DeviceImpl> {
public:
    using Handle::Handle;
    const std::string& label() const;
    const Limits& limits() const;
    const Features& features() const;
    // The recorded fault, once the device has one.
    std::optional<std::string> fault() const;

    // New textures and buffers read as zeros.
    Texture create_texture(const TextureDesc& desc) const;
    Buffer create_buffer(const BufferDesc& desc) const;
    BindGroupLayout create_bind_group_layout(const BindGroupLayoutDesc& desc) const;
    BindGroup create_bind_group(const BindGroupDesc& desc) const;
    PipelineLayout create_pipeline_layout(const PipelineLayoutDesc& desc) const;
    ShaderModule create_shader_module(const ShaderModuleDesc& desc) const;
    RenderPipeline create_render_pipeline(const RenderPipelineDesc& desc) const;
    ComputePipeline create_compute_pipeline(const ComputePipelineDesc& desc) const;
    CommandEncoder create_command_encoder(const std::string& label = {}) const;

    // Retires finished work and runs the mapping callbacks that are due;
    // true when nothing submitted is left running. A wait longer than
    // poll_bound_seconds, or a lost device, is a fault whose text is the error.
    Result<bool> poll(Poll what) const;
};

// Where the bytes of a texture write lie in the data.
struct TexelDataLayout {
    std::uint64_t offset = 0;
    std::uint32_t bytes_per_row = 0;
    std::uint32_t rows_per_image = 0;
};

class Queue : public Handle<QueueImpl> {
public:
    using Handle::Handle;
    // Both writes land in queue order: after the work submitted before them
    // and before the next submission.
    void write_buffer(const Buffer& buffer, std::uint64_t offset, std::span<const std::byte> data) const;
    void write_texture(const TexelCopyTexture& destination, std::span<const std::byte> data,
                       const TexelDataLayout& layout, Extent size) const;
    SubmissionIndex submit(std::vector<CommandBuffer> buffers) const;
    SubmissionIndex last_submission() const;
};

}  // namespace qn::render
