#pragma once
// Render and compute pipelines.
#include <string>

#include "core/binding.h"
#include "core/handle.h"
#include "core/shader.h"

namespace qn::render {

// One colour target, no blending, all channels written, triangle list, no
// culling, no depth or stencil, one sample; viewport and scissor cover the
// target of each pass.
struct RenderPipelineDesc {
    std::string label;
    PipelineLayout layout;
    ShaderModule module;
    std::string vertex_entry = "vs";
    std::string fragment_entry = "fs";
    TextureFormat target = TextureFormat::Rgba8Unorm;
};

struct RenderPipelineImpl;
class RenderPipeline : public Handle<RenderPipelineImpl> {
public:
    using Handle::Handle;
    TextureFormat target() const;
};

struct ComputePipelineDesc {
    std::string label;
    PipelineLayout layout;
    ShaderModule module;
    std::string entry;
};

struct ComputePipelineImpl;
class ComputePipeline : public Handle<ComputePipelineImpl> {
public:
    using Handle::Handle;
};

}  // namespace qn::render
