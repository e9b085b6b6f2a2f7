/*
 * Builds graphics and compute pipelines from the layer's descriptions and destroys them when their
 * last owner lets go. Creation first checks the device and the description, then asks the shader
 * module for a Vulkan module per entry point, fills the Vulkan structures and makes the pipeline.
 * The finished object shares ownership of the device core and of the pipeline layout, so both
 * outlive it.
 */
#include "core/pipeline.h"

#include <fmt/format.h>

#include "core/device.h"
#include "core/vk/queue.h"

namespace qn::render {

// The handle is tested first: it is null when creation failed, and there is nothing to destroy
// then. On a hung device the driver may still be using the pipeline, so it is left alone.
RenderPipelineImpl::~RenderPipelineImpl() {
    if (pipeline != VK_NULL_HANDLE && !core->hung) vkDestroyPipeline(core->device, pipeline, nullptr);
}

ComputePipelineImpl::~ComputePipelineImpl() {
    if (pipeline != VK_NULL_HANDLE && !core->hung) vkDestroyPipeline(core->device, pipeline, nullptr);
}

TextureFormat RenderPipeline::target() const { return impl_->target; }

namespace {

VkPipelineShaderStageCreateInfo stage_info(VkShaderStageFlagBits stage, VkShaderModule module) {
    VkPipelineShaderStageCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    info.stage = stage;
    info.module = module;
    // The entry point the caller named has been resolved by module.stage before this, so the
    // module passed in has to offer its code under the name "main".
    info.pName = "main";
    return info;
}

}  // namespace

// Checks run before any Vulkan object is made, and live() is the first of them, so a device with a
// recorded fault stops here. A failed check leaves by exception, so callers never get an empty
// pipeline back.
RenderPipeline Device::create_render_pipeline(const RenderPipelineDesc& desc) const {
    DeviceCore& core = *impl_->core;
    core.live();
    core.require(desc.layout && desc.module, fmt::format("конвейер «{}» без раскладки или шейдера", desc.label));
    // What the format allows is asked of the adapter, not read from a fixed table, so the same
    // description can pass on one GPU and be refused on another.
    const auto allowed = Adapter(core.adapter).format_features(desc.target).allowed_usages;
    core.require((allowed & TextureUsage::RENDER_ATTACHMENT) != 0,
                 fmt::format("конвейер «{}»: в формат {} нельзя рисовать", desc.label, format_name(desc.target)));
    auto& module = *desc.module.impl();
    const VkPipelineShaderStageCreateInfo stages[] = {
        stage_info(VK_SHADER_STAGE_VERTEX_BIT, module.stage(Stage::Vertex, desc.vertex_entry)),
        stage_info(VK_SHADER_STAGE_FRAGMENT_BIT, module.stage(Stage::Fragment, desc.fragment_entry)),
    };

    // Left without bindings or attributes: no vertex buffers are read, and the vertex shader has
    // to work out its positions from the vertex and instance index or from bound resources.
    VkPipelineVertexInputStateCreateInfo vertex_input{};
    vertex_input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    VkPipelineInputAssemblyStateCreateInfo assembly{};
    assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPipelineViewportStateCreateInfo viewport{};
    viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    // Only the counts are given, with no rectangles, because both are dynamic states below. A pass
    // must therefore set viewport and scissor before its first draw.
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo raster{};
    raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = VK_CULL_MODE_NONE;
    raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    raster.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo multisample{};
    multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineColorBlendAttachmentState attachment{};
    attachment.blendEnable = VK_FALSE;
    attachment.colorWriteMask =
        VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    VkPipelineColorBlendStateCreateInfo blend{};
    blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    blend.attachmentCount = 1;
    blend.pAttachments = &attachment;
    const VkDynamicState dynamic_states[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dynamic{};
    dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dynamic.dynamicStateCount = 2;
    dynamic.pDynamicStates = dynamic_states;

    // The object exists before the Vulkan call so that the handle is written straight into its
    // owner. If the call fails and check throws, the destructor finds a null handle and does
    // nothing.
    auto impl = std::make_shared<RenderPipelineImpl>();
    impl->core = impl_->core;
    impl->layout = desc.layout.impl();
    impl->label = desc.label;
    impl->target = desc.target;
    VkGraphicsPipelineCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    info.stageCount = 2;
    info.pStages = stages;
    info.pVertexInputState = &vertex_input;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pColorBlendState = &blend;
    info.pDynamicState = &dynamic;
    info.layout = impl->layout->layout;
    // Vulkan ties a pipeline to the render passes compatible with this one, which is picked by the
    // target format. Drawing into an attachment of another format needs another pipeline; target()
    // lets callers compare.
    info.renderPass = core.render_pass(desc.target);
    info.subpass = 0;
    // The structures behind info are locals, which is enough because Vulkan reads them only during
    // the call.
    core.check(vkCreateGraphicsPipelines(core.device, VK_NULL_HANDLE, 1, &info, nullptr, &impl->pipeline),
               "vkCreateGraphicsPipelines");
    core.name(VK_OBJECT_TYPE_PIPELINE, impl->pipeline, desc.label);
    return RenderPipeline(std::move(impl));
}

// Follows the same order as the render pipeline but has no target format to check and no fixed
// state to fill.
ComputePipeline Device::create_compute_pipeline(const ComputePipelineDesc& desc) const {
    DeviceCore& core = *impl_->core;
    core.live();
    core.require(desc.layout && desc.module, fmt::format("конвейер «{}» без раскладки или шейдера", desc.label));
    auto impl = std::make_shared<ComputePipelineImpl>();
    impl->core = impl_->core;
    impl->layout = desc.layout.impl();
    impl->label = desc.label;
    VkComputePipelineCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
    // The description has no default entry name for compute, so the caller has to set one for the
    // stage lookup.
    info.stage = stage_info(VK_SHADER_STAGE_COMPUTE_BIT, desc.module.impl()->stage(Stage::Compute, desc.entry));
    info.layout = impl->layout->layout;
    core.check(vkCreateComputePipelines(core.device, VK_NULL_HANDLE, 1, &info, nullptr, &impl->pipeline),
               "vkCreateComputePipelines");
    core.name(VK_OBJECT_TYPE_PIPELINE, impl->pipeline, desc.label);
    return ComputePipeline(std::move(impl));
}

}  // namespace qn::render
