/*
 * Records GPU work into a Vulkan command buffer, checking requests before they are written. Copies
 * go straight into the buffer, while a pass only gathers its draws or dispatches and writes them
 * when it ends, once the image layouts they need are known. An encoder has at most one open pass,
 * and refuses copies, further passes and finishing until that pass ends. Along the way Recorded
 * tracks image layouts and holds on to the resources used. Finishing moves the command buffer and
 * that record into a CommandBuffer, after which the encoder takes nothing more.
 */
#include "core/encoder.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/device.h"
#include "core/vk/queue.h"

namespace qn::render {

// Appends a barrier only when the image changes layout within this recording. A first use as
// transfer source adds none and just notes that layout as the one the commands start from; a later
// use as colour attachment adds one barrier, from transfer source to colour attachment. The caller
// must record the barriers before the command that needs them.
void Recorded::use(const std::shared_ptr<TextureImpl>& texture, const std::shared_ptr<ImageObj>& obj,
                   VkImageLayout layout, std::vector<VkImageMemoryBarrier>& barriers) {
    auto [entry, added] = images.try_emplace(obj.get(), ImageUse{obj, layout, layout});
    if (added) {
        textures.push_back(texture);
        return;
    }
    if (entry->second.current != layout) {
        barriers.push_back(image_barrier(obj->image, entry->second.current, layout));
        entry->second.current = layout;
    }
}

void Recorded::use(const std::shared_ptr<BufferImpl>& buffer, const std::shared_ptr<BufferObj>& obj) {
    // A buffer bound many times is listed once, found by a linear search.
    if (std::find(buffers.begin(), buffers.end(), buffer) == buffers.end()) buffers.push_back(buffer);
    keep_alive(obj);
}

// Covers one mip level and one layer of a colour image, with no change of queue family. Only
// writes appear in the source mask because earlier reads leave nothing to make available.
VkImageMemoryBarrier image_barrier(VkImage image, VkImageLayout from, VkImageLayout to) {
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    return barrier;
}

// Besides the image transitions, this issues a global memory barrier even when the image list is
// empty. That is why buffers need no barriers of their own, and why an image used twice in one
// layout still sees earlier writes.
void record_barrier(VkCommandBuffer commands, const std::vector<VkImageMemoryBarrier>& images, bool to_host) {
    VkMemoryBarrier memory{};
    memory.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
    memory.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
    memory.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    VkPipelineStageFlags destination = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
    // ALL_COMMANDS does not include the host stage, so host reads need both the extra access bit
    // and the extra stage.
    if (to_host) {
        memory.dstAccessMask |= VK_ACCESS_HOST_READ_BIT;
        destination |= VK_PIPELINE_STAGE_HOST_BIT;
    }
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, destination, 0, 1, &memory, 0, nullptr,
                         static_cast<std::uint32_t>(images.size()), images.data());
}

CommandEncoderImpl::~CommandEncoderImpl() {
    // After finish() the handle is null, because the command buffer has moved to the
    // CommandBufferImpl; only an unfinished encoder frees it here.
    if (commands != VK_NULL_HANDLE && core && !core->hung) core->free_commands(commands);
}

// Gate for the operations that need an idle encoder. A broken encoder reports the stored text of
// its abandoned pass before the other states are looked at. Callers go on to use what was checked,
// so they count on a failed require not returning.
void CommandEncoderImpl::usable(std::string_view what) const {
    core->live();
    if (broken) core->raise(*broken);
    core->require(!finished, fmt::format("кодировщик «{}» уже завершён: {}", label, what));
    core->require(!pass_open, fmt::format("кодировщик «{}»: {} при открытом проходе", label, what));
}

CommandBufferImpl::~CommandBufferImpl() {
    // Once submitted, the commands may still be running on the GPU, so this destructor frees only
    // those that were never submitted.
    if (!submitted && commands != VK_NULL_HANDLE && core && !core->hung) core->free_commands(commands);
}

CommandEncoder Device::create_command_encoder(const std::string& label) const {
    impl_->core->live();
    auto impl = std::make_shared<CommandEncoderImpl>();
    impl->core = impl_->core;
    impl->label = label;
    // The buffer must come back already in the recording state: the encoder's methods write to it
    // at once, and finish() ends it.
    impl->commands = impl_->core->allocate_commands();
    impl_->core->name(VK_OBJECT_TYPE_COMMAND_BUFFER, impl->commands, label);
    return CommandEncoder(std::move(impl));
}

void check_copy_region(DeviceCore& core, const TextureDesc& desc, const TexelCopyTexture& at, Extent size,
                       std::string_view what) {
    // The size is compared with the space left after the origin, since the sum of origin and size
    // could wrap around. The origin is tested first so that the subtraction cannot go below zero.
    // With a width of 256 and x = 200, 56 texels remain: a width of 56 passes and 57 is refused.
    // Empty regions are refused too.
    core.require(size.width >= 1 && size.height >= 1 && at.x <= desc.width && size.width <= desc.width - at.x &&
                     at.y <= desc.height && size.height <= desc.height - at.y,
                 fmt::format("{}: область {}×{} от ({}, {}) вне текстуры «{}» {}×{}", what, size.width, size.height,
                             at.x, at.y, desc.label, desc.width, desc.height));
}

// The checks come before anything is recorded, so a refused copy leaves the command buffer and the
// layout record as they were.
void CommandEncoder::copy_texture_to_buffer(const TexelCopyTexture& source, const TexelCopyBuffer& destination,
                                            Extent size) {
    CommandEncoderImpl& encoder = *impl_;
    encoder.usable("копирование");
    DeviceCore& core = *encoder.core;
    core.require(source.texture && destination.buffer, "копирование без текстуры или буфера");
    const auto& texture = source.texture.impl();
    const auto& buffer = destination.buffer.impl();
    const auto& image = texture->alive("копирование");
    const auto& buffer_obj = buffer->alive("копирование");
    const TextureDesc& desc = texture->desc;
    core.require((desc.usage & TextureUsage::COPY_SRC) != 0,
                 fmt::format("копирование из текстуры «{}» без COPY_SRC", desc.label));
    core.require((buffer->desc.usage & BufferUsage::COPY_DST) != 0,
                 fmt::format("копирование в буфер «{}» без COPY_DST", buffer->desc.label));
    check_copy_region(core, desc, source, size, "копирование");
    const std::uint32_t texel = bytes_per_texel(desc.format);
    const std::uint64_t row = std::uint64_t{size.width} * texel;
    // Zero rows_per_image means tightly stacked rows, as many as the copied height.
    const std::uint32_t rows = destination.rows_per_image == 0 ? size.height : destination.rows_per_image;
    core.require(destination.bytes_per_row % copy_bytes_per_row_alignment == 0 && destination.bytes_per_row >= row &&
                     rows >= size.height,
                 fmt::format("копирование в буфер «{}»: {} Б в строке при строке {} Б (нужно кратное {})",
                             buffer->desc.label, destination.bytes_per_row, row, copy_bytes_per_row_alignment));
    // The last row needs only its own texels, not the full pitch. For 100×3 texels of Rgba32Float,
    // row is 1600; with a pitch of 1792 and offset 0, needed is 1792 · 2 + 1600 = 5184, not 5376.
    // The height is at least 1 by now, so height - 1 cannot wrap.
    const std::uint64_t needed = destination.offset + std::uint64_t{destination.bytes_per_row} * (size.height - 1) + row;
    core.require(destination.offset % texel == 0 && needed <= buffer->desc.size,
                 fmt::format("копирование в буфер «{}»: нужно {} Б со смещения {}, в буфере {} Б", buffer->desc.label,
                             needed, destination.offset, buffer->desc.size));

    std::vector<VkImageMemoryBarrier> barriers;
    encoder.recorded.use(texture, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, barriers);
    encoder.recorded.use(buffer, buffer_obj);
    record_barrier(encoder.commands, barriers);
    VkBufferImageCopy region{};
    region.bufferOffset = destination.offset;
    // Vulkan takes the row pitch in texels, not bytes: 1792 bytes at 16 bytes per texel become
    // 112.
    region.bufferRowLength = destination.bytes_per_row / texel;
    region.bufferImageHeight = rows;
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageOffset = {static_cast<std::int32_t>(source.x), static_cast<std::int32_t>(source.y), 0};
    region.imageExtent = {size.width, size.height, 1};
    vkCmdCopyImageToBuffer(encoder.commands, image->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer_obj->buffer,
                           1, &region);
}

CommandBuffer CommandEncoder::finish() {
    CommandEncoderImpl& encoder = *impl_;
    encoder.usable("завершение");
    // The host may map what these commands wrote once they are done.
    record_barrier(encoder.commands, {}, true);
    encoder.core->check(vkEndCommandBuffer(encoder.commands), "vkEndCommandBuffer");
    encoder.finished = true;
    auto impl = std::make_shared<CommandBufferImpl>();
    impl->core = encoder.core;
    // The exchange hands over ownership: with a null handle left behind, the encoder's destructor
    // does not free commands the CommandBuffer now holds.
    impl->commands = std::exchange(encoder.commands, VK_NULL_HANDLE);
    impl->label = encoder.label;
    impl->recorded = std::move(encoder.recorded);
    return CommandBuffer(std::move(impl));
}

// Passes --------------------------------------------------------------------

namespace {

// The groups a pipeline needs, each set and of the pipeline's layout.
std::vector<std::shared_ptr<BindGroupImpl>> groups_for(DeviceCore& core, const PipelineLayoutImpl& layout,
                                                       const std::vector<std::shared_ptr<BindGroupImpl>>& set,
                                                       std::string_view pass) {
    std::vector<std::shared_ptr<BindGroupImpl>> used;
    // Only the groups in the pipeline's layout are looked at, so extra groups left set from
    // another pipeline do no harm. The returned list is a snapshot: setting a group later does not
    // alter draws or dispatches already gathered.
    for (std::size_t i = 0; i < layout.groups.size(); ++i) {
        core.require(i < set.size() && set[i] != nullptr, fmt::format("проход «{}»: группа {} не задана", pass, i));
        core.require(same_layout(*set[i]->layout, *layout.groups[i]),
                     fmt::format("проход «{}»: группа «{}» не подходит раскладке конвейера «{}»", pass, set[i]->label,
                                 layout.label));
        used.push_back(set[i]);
    }
    return used;
}

// Layouts the groups of one draw or dispatch need; one texture in two
// layouts (read and written at once) is refused.
void collect_images(DeviceCore& core, const std::vector<std::shared_ptr<BindGroupImpl>>& groups,
                    std::map<ImageObj*, const BoundImage*>& needs, std::string_view pass) {
    for (const auto& group : groups) {
        for (const BoundImage& image : group->images) {
            image.texture->alive(fmt::format("проход «{}»", pass));
            // The group holds the image object it was built with. If the texture no longer has
            // that same object, the binding is stale and is refused.
            core.require(image.texture->obj == image.obj,
                         fmt::format("проход «{}»: текстура «{}» уничтожена", pass, image.texture->desc.label));
            // Binding one image several times in the same layout is fine; only a second, different
            // layout fails. The map points into the groups' own image lists, so the groups must
            // outlive it.
            auto [found, added] = needs.try_emplace(image.obj.get(), &image);
            core.require(added || found->second->layout == image.layout,
                         fmt::format("проход «{}»: текстура «{}» и читается, и пишется", pass, image.texture->desc.label));
        }
    }
}

void bind_groups(VkCommandBuffer commands, VkPipelineBindPoint point, const PipelineLayoutImpl& layout,
                 const std::vector<std::shared_ptr<BindGroupImpl>>& groups) {
    // The position in the list is the descriptor set number, matching the order groups_for
    // produced.
    for (std::size_t i = 0; i < groups.size(); ++i) {
        vkCmdBindDescriptorSets(commands, point, layout.layout, static_cast<std::uint32_t>(i), 1, &groups[i]->set.set,
                                0, nullptr);
    }
}

// Notes groups and their buffers only. Images go through Recorded::use earlier, because they may
// need barriers before the commands that read them.
void note_groups(Recorded& recorded, const std::vector<std::shared_ptr<BindGroupImpl>>& groups) {
    for (const auto& group : groups) {
        recorded.keep_alive(group);
        for (const BoundBuffer& buffer : group->buffers) recorded.use(buffer.buffer, buffer.obj);
    }
}

}  // namespace

// Marks the encoder busy at once; close() or abandon() clears the mark.
PassImpl::PassImpl(std::shared_ptr<CommandEncoderImpl> owner, std::string name)
    : encoder(std::move(owner)), label(std::move(name)) {
    encoder->pass_open = true;
}

// Does not open anything: it checks that the device is live and the pass not yet ended, then
// returns the core for further checks.
DeviceCore& PassImpl::open(std::string_view what) {
    DeviceCore& core = *encoder->core;
    core.live();
    core.require(!ended, fmt::format("проход «{}» уже завершён: {}", label, what));
    return core;
}

void PassImpl::set_group(std::uint32_t index, const BindGroup& group) {
    DeviceCore& core = open("группа");
    core.require(static_cast<bool>(group), fmt::format("проход «{}»: пустая группа {}", label, index));
    core.require(index < core.limits.max_bind_groups,
                 fmt::format("проход «{}»: группа {} вне предела {}", label, index, core.limits.max_bind_groups));
    // Indices may be set in any order. Setting index 2 first makes three slots with 0 and 1 null,
    // and groups_for refuses a draw whose layout needs one of those. The limit check above keeps
    // the list bounded.
    if (groups.size() <= index) groups.resize(index + 1);
    groups[index] = group.impl();
}

DeviceCore& PassImpl::close() {
    DeviceCore& core = open("завершение");
    ended = true;
    encoder->pass_open = false;
    return core;
}

// Runs from the pass destructors, so it stores the error instead of raising it; the encoder's next
// usable() call reports it. After close() it does nothing.
void PassImpl::abandon() noexcept {
    if (ended) return;
    encoder->pass_open = false;
    encoder->broken = fmt::format("проход «{}» брошен незавершённым", label);
}

RenderPass CommandEncoder::begin_render_pass(const RenderPassDesc& desc) {
    CommandEncoderImpl& encoder = *impl_;
    encoder.usable("проход");
    DeviceCore& core = *encoder.core;
    core.require(static_cast<bool>(desc.target), fmt::format("проход «{}» без цели", desc.label));
    const auto& texture = desc.target.impl()->texture;
    texture->alive(fmt::format("цель прохода «{}»", desc.label));
    core.require((texture->desc.usage & TextureUsage::RENDER_ATTACHMENT) != 0,
                 fmt::format("проход «{}»: цель «{}» без RENDER_ATTACHMENT", desc.label, texture->desc.label));
    // No Vulkan command is written yet. The pass holds the encoder and the target view until end()
    // needs them.
    auto pass = std::make_shared<RenderPassImpl>(impl_, desc.label);
    pass->target = desc.target.impl();
    pass->clear = desc.clear;
    return RenderPass(std::move(pass));
}

RenderPass::~RenderPass() {
    if (impl_) impl_->abandon();
}

void RenderPass::set_pipeline(const RenderPipeline& pipeline) {
    DeviceCore& core = impl_->open("конвейер");
    core.require(static_cast<bool>(pipeline), fmt::format("проход «{}»: пустой конвейер", impl_->label));
    const TextureFormat target = impl_->target->texture->desc.format;
    // The Vulkan render pass is picked by the target's format in end(), so a pipeline made for
    // another format could not be used in it.
    core.require(pipeline.impl()->target == target,
                 fmt::format("проход «{}»: конвейер «{}» для {} на цели {}", impl_->label, pipeline.impl()->label,
                             format_name(pipeline.impl()->target), format_name(target)));
    impl_->pipeline = pipeline.impl();
}

void RenderPass::set_bind_group(std::uint32_t index, const BindGroup& group) { impl_->set_group(index, group); }

void RenderPass::draw(std::uint32_t vertices, std::uint32_t instances, std::uint32_t first_vertex,
                      std::uint32_t first_instance) {
    DeviceCore& core = impl_->open("рисование");
    core.require(impl_->pipeline != nullptr, fmt::format("проход «{}»: рисование без конвейера", impl_->label));
    // The four numbers are stored in the order vkCmdDraw takes them and come back as a, b, c and d
    // in end().
    PassCall call{groups_for(core, *impl_->pipeline->layout, impl_->groups, impl_->label), vertices, instances,
                  first_vertex, first_instance};
    impl_->draws.emplace_back(impl_->pipeline, std::move(call));
}

void RenderPass::end() {
    RenderPassImpl& pass = *impl_;
    DeviceCore& core = pass.close();
    CommandEncoderImpl& encoder = *pass.encoder;

    // Barriers cannot stand inside a render pass: every layout the draws need
    // is set up before it begins.
    TextureImpl& target = *pass.target->texture;
    // Checked again because the target may have been destroyed since the pass began.
    const auto& target_obj = target.alive(fmt::format("цель прохода «{}»", pass.label));
    std::map<ImageObj*, const BoundImage*> needs;
    // One map serves the whole pass, since layouts cannot change between its draws. A texture
    // sampled in one draw and written as storage in another is therefore refused, even though each
    // draw alone would be valid.
    for (const auto& [pipeline, call] : pass.draws) collect_images(core, call.groups, needs, pass.label);
    // The target must stay in the colour attachment layout throughout, so it cannot also be bound
    // by a draw.
    core.require(needs.find(target_obj.get()) == needs.end(),
                 fmt::format("проход «{}»: цель «{}» одновременно и вход", pass.label, target.desc.label));
    std::vector<VkImageMemoryBarrier> barriers;
    encoder.recorded.use(pass.target->texture, target_obj, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, barriers);
    for (const auto& [obj, image] : needs) encoder.recorded.use(image->texture, image->obj, image->layout, barriers);
    record_barrier(encoder.commands, barriers);

    const VkCommandBuffer commands = encoder.commands;
    const bool labelled = core.begin_label(commands, pass.label);
    const TextureFormat format = target.desc.format;
    const VkRenderPass render_pass = core.render_pass(format);
    VkClearValue clear{};
    // The clear colour is a union, so the member written must match the format. A red of 1.0
    // stored as a float in a uint target would read back as 1065353216; the cast stores 1 and
    // drops fractions.
    if (is_uint_format(format)) {
        clear.color.uint32[0] = static_cast<std::uint32_t>(pass.clear.r);
        clear.color.uint32[1] = static_cast<std::uint32_t>(pass.clear.g);
        clear.color.uint32[2] = static_cast<std::uint32_t>(pass.clear.b);
        clear.color.uint32[3] = static_cast<std::uint32_t>(pass.clear.a);
    } else {
        clear.color.float32[0] = static_cast<float>(pass.clear.r);
        clear.color.float32[1] = static_cast<float>(pass.clear.g);
        clear.color.float32[2] = static_cast<float>(pass.clear.b);
        clear.color.float32[3] = static_cast<float>(pass.clear.a);
    }
    VkRenderPassBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    begin.renderPass = render_pass;
    begin.framebuffer = target_obj->framebuffer(render_pass);
    begin.renderArea = {{0, 0}, {target.desc.width, target.desc.height}};
    begin.clearValueCount = 1;
    begin.pClearValues = &clear;
    vkCmdBeginRenderPass(commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
    // A negative height puts clip-space y = +1 at the top row, as in WebGPU.
    const auto height = static_cast<float>(target.desc.height);
    // For a target 600 high, y = 600 and height = -600, so clip-space +1 maps to row 0 and -1 to
    // row 600.
    const VkViewport viewport{0.0f, height, static_cast<float>(target.desc.width), -height, 0.0f, 1.0f};
    const VkRect2D scissor{{0, 0}, {target.desc.width, target.desc.height}};
    vkCmdSetViewport(commands, 0, 1, &viewport);
    vkCmdSetScissor(commands, 0, 1, &scissor);
    // Each draw binds its own pipeline and groups again, so it relies on nothing left bound by the
    // one before.
    for (const auto& [pipeline, call] : pass.draws) {
        vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->pipeline);
        bind_groups(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, *pipeline->layout, call.groups);
        vkCmdDraw(commands, call.a, call.b, call.c, call.d);
        encoder.recorded.keep_alive(pipeline);
        note_groups(encoder.recorded, call.groups);
    }
    vkCmdEndRenderPass(commands);
    // Closed only if begin_label opened one, to keep the labels paired.
    if (labelled) core.end_label(commands);
    encoder.recorded.keep_alive(pass.target);
}

ComputePass CommandEncoder::begin_compute_pass(const std::string& label) {
    impl_->usable("вычислительный проход");
    return ComputePass(std::make_shared<ComputePassImpl>(impl_, label));
}

ComputePass::~ComputePass() {
    if (impl_) impl_->abandon();
}

void ComputePass::set_pipeline(const ComputePipeline& pipeline) {
    DeviceCore& core = impl_->open("конвейер");
    core.require(static_cast<bool>(pipeline), fmt::format("проход «{}»: пустой конвейер", impl_->label));
    impl_->pipeline = pipeline.impl();
}

void ComputePass::set_bind_group(std::uint32_t index, const BindGroup& group) { impl_->set_group(index, group); }

void ComputePass::dispatch(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    DeviceCore& core = impl_->open("запуск");
    core.require(impl_->pipeline != nullptr, fmt::format("проход «{}»: запуск без конвейера", impl_->label));
    const auto& max = core.limits.max_compute_workgroup_count;
    // Only the upper limits are checked; a zero count is accepted and runs no workgroups.
    core.require(x <= max[0] && y <= max[1] && z <= max[2],
                 fmt::format("проход «{}»: {}×{}×{} групп больше предела {}×{}×{}", impl_->label, x, y, z, max[0], max[1],
                             max[2]));
    PassCall call{groups_for(core, *impl_->pipeline->layout, impl_->groups, impl_->label), x, y, z, 0};
    std::map<ImageObj*, const BoundImage*> needs;
    // The map is thrown away: this call is made for its checks, so a conflict shows up at the
    // dispatch that causes it. end() collects again, as textures may be destroyed in between.
    collect_images(core, call.groups, needs, impl_->label);
    impl_->dispatches.emplace_back(impl_->pipeline, std::move(call));
}

void ComputePass::end() {
    ComputePassImpl& pass = *impl_;
    DeviceCore& core = pass.close();
    CommandEncoderImpl& encoder = *pass.encoder;
    const VkCommandBuffer commands = encoder.commands;
    const bool labelled = core.begin_label(commands, pass.label);
    // Each dispatch sees what the ones before it wrote.
    for (const auto& [pipeline, call] : pass.dispatches) {
        // A fresh map for each dispatch, unlike the render pass: barriers are allowed between
        // dispatches, so one may write a texture that the next one samples. Recorded::use then
        // adds the layout change between them.
        std::map<ImageObj*, const BoundImage*> needs;
        collect_images(core, call.groups, needs, pass.label);
        std::vector<VkImageMemoryBarrier> barriers;
        for (const auto& [obj, image] : needs) encoder.recorded.use(image->texture, image->obj, image->layout, barriers);
        // Recorded even when no layout changes, because buffer writes from the previous dispatch
        // rely on its global memory barrier.
        record_barrier(commands, barriers);
        vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline->pipeline);
        bind_groups(commands, VK_PIPELINE_BIND_POINT_COMPUTE, *pipeline->layout, call.groups);
        // The fourth number is unused for a dispatch; dispatch() stores 0 there.
        vkCmdDispatch(commands, call.a, call.b, call.c);
        encoder.recorded.keep_alive(pipeline);
        note_groups(encoder.recorded, call.groups);
    }
    if (labelled) core.end_label(commands);
}

}  // namespace qn::render
