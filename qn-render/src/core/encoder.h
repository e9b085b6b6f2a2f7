#pragma once
// Command encoders and their passes. Commands are recorded, not run: they
// run when the finished command buffer is submitted on the queue. Image
// layouts and barriers are the layer's business: every pass and copy sees
// what the commands before it in queue order wrote.
#include <cstdint>
#include <string>

#include "core/binding.h"
#include "core/handle.h"
#include "core/pipeline.h"
#include "core/resources.h"

namespace qn::render {

struct Extent {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
};

// A texture at mip level 0 from an origin.
struct TexelCopyTexture {
    Texture texture;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
};

// Rows in a buffer; a texture-to-buffer copy needs bytes_per_row to be a
// multiple of 256.
struct TexelCopyBuffer {
    Buffer buffer;
    std::uint64_t offset = 0;
    std::uint32_t bytes_per_row = 0;
    std::uint32_t rows_per_image = 0;
};

constexpr std::uint32_t copy_bytes_per_row_alignment = 256;

// One colour attachment, cleared at the start and stored at the end.
struct RenderPassDesc {
    std::string label;
    TextureView target;
    Color clear{};
};

struct CommandEncoderImpl;
struct CommandBufferImpl;
struct RenderPassImpl;
struct ComputePassImpl;

class CommandBuffer : public Handle<CommandBufferImpl> {
public:
    using Handle::Handle;
};

class RenderPass : public Handle<RenderPassImpl> {
public:
    using Handle::Handle;
    RenderPass(RenderPass&&) noexcept = default;
    RenderPass& operator=(RenderPass&&) noexcept = default;
    ~RenderPass();  // a pass dropped without end() leaves its encoder unusable
    void set_pipeline(const RenderPipeline& pipeline);
    void set_bind_group(std::uint32_t index, const BindGroup& group);
    void draw(std::uint32_t vertices, std::uint32_t instances = 1, std::uint32_t first_vertex = 0,
              std::uint32_t first_instance = 0);
    void end();
};

class ComputePass : public Handle<ComputePassImpl> {
public:
    using Handle::Handle;
    ComputePass(ComputePass&&) noexcept = default;
    ComputePass& operator=(ComputePass&&) noexcept = default;
    ~ComputePass();
    void set_pipeline(const ComputePipeline& pipeline);
    void set_bind_group(std::uint32_t index, const BindGroup& group);
    void dispatch(std::uint32_t x, std::uint32_t y = 1, std::uint32_t z = 1);
    void end();
};

class CommandEncoder : public Handle<CommandEncoderImpl> {
public:
    using Handle::Handle;
    RenderPass begin_render_pass(const RenderPassDesc& desc);
    ComputePass begin_compute_pass(const std::string& label);
    void copy_texture_to_buffer(const TexelCopyTexture& source, const TexelCopyBuffer& destination, Extent size);
    CommandBuffer finish();
};

}  // namespace qn::render
