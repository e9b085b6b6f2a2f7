/*
 * Builds bind group layouts, bind groups and pipeline layouts on top of Vulkan descriptor sets.
 * Each description is checked through core.require before the Vulkan object is made, and the code
 * after a check relies on its condition. A layout fixes the kind, stages and storage format of its
 * bindings; a bind group matches its entries to that layout by binding number, and bind_texture or
 * bind_buffer checks each resource. The objects keep the device core and leave their Vulkan
 * handles undestroyed once it is marked hung.
 */
#include "core/binding.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "core/device.h"
#include "core/vk/queue.h"

namespace qn::render {

namespace {

// Float and uint textures share one descriptor type, since Vulkan does not tell them apart here;
// bind_texture checks the difference by format. The layout and the descriptor writes both use this
// mapping, because Vulkan requires their types to agree.
VkDescriptorType descriptor_type(BindingKind kind) {
    switch (kind) {
        case BindingKind::SampledFloat:
        case BindingKind::SampledUint: return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
        case BindingKind::UniformBuffer: return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
        case BindingKind::StorageBuffer: return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        case BindingKind::StorageTextureWrite: return VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    }
    return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
}

// Bits without a counterpart are dropped silently here; create_bind_group_layout refuses them
// beforehand.
VkShaderStageFlags stage_flags(std::uint32_t visibility) {
    VkShaderStageFlags flags = 0;
    if ((visibility & ShaderStage::VERTEX) != 0) flags |= VK_SHADER_STAGE_VERTEX_BIT;
    if ((visibility & ShaderStage::FRAGMENT) != 0) flags |= VK_SHADER_STAGE_FRAGMENT_BIT;
    if ((visibility & ShaderStage::COMPUTE) != 0) flags |= VK_SHADER_STAGE_COMPUTE_BIT;
    return flags;
}

// Decides whether create_bind_group fills an image or a buffer descriptor, so it must agree with
// descriptor_type: a new texture kind has to be added to both.
bool is_texture(BindingKind kind) {
    return kind == BindingKind::SampledFloat || kind == BindingKind::SampledUint ||
           kind == BindingKind::StorageTextureWrite;
}

// The image of a texture entry and the layout shaders read it in.
BoundImage bind_texture(DeviceCore& core, const std::string& group, const LayoutEntry& entry, const TextureView& view) {
    // The view has to be checked first, because the next line already reaches through it to the
    // texture.
    core.require(static_cast<bool>(view), fmt::format("группа «{}»: привязка {} без вида текстуры", group, entry.binding));
    const auto& texture = view.impl()->texture;
    const TextureDesc& desc = texture->desc;
    texture->alive(fmt::format("привязка {} группы «{}»", entry.binding, group));
    // Starts with the layout for sampled reading; a storage binding replaces it with GENERAL
    // below, the layout Vulkan requires for storage images.
    BoundImage bound{texture, view.impl()->obj, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    if (entry.kind == BindingKind::StorageTextureWrite) {
        core.require((desc.usage & TextureUsage::STORAGE_BINDING) != 0,
                     fmt::format("группа «{}»: текстура «{}» без STORAGE_BINDING в привязке {}", group, desc.label,
                                 entry.binding));
        // The format must be exactly the one named in the layout; a related format of the same
        // texel size is refused too.
        core.require(desc.format == entry.storage_format,
                     fmt::format("группа «{}»: текстура «{}» формата {} в привязке {} формата {}", group, desc.label,
                                 format_name(desc.format), entry.binding, format_name(entry.storage_format)));
        bound.layout = VK_IMAGE_LAYOUT_GENERAL;
        return bound;
    }
    core.require((desc.usage & TextureUsage::TEXTURE_BINDING) != 0,
                 fmt::format("группа «{}»: текстура «{}» без TEXTURE_BINDING в привязке {}", group, desc.label,
                             entry.binding));
    const bool wants_uint = entry.kind == BindingKind::SampledUint;
    // Comparing two booleans refuses both mistakes: a uint texture in a float binding and a float
    // texture in a uint one.
    core.require(is_uint_format(desc.format) == wants_uint,
                 fmt::format("группа «{}»: текстура «{}» формата {} не подходит привязке {} ({})", group, desc.label,
                             format_name(desc.format), entry.binding, wants_uint ? "uint" : "float"));
    return bound;
}

// Carries a checked range from bind_buffer: `bound` is stored in the group, while offset and size
// go into the descriptor.
struct BufferRange {
    BoundBuffer bound;
    VkDeviceSize offset = 0;
    VkDeviceSize size = 0;
};

// Checks a buffer against its binding and resolves the range. Uniform and storage buffers follow
// the same steps but differ in the required usage, offset alignment and largest range, which are
// picked first. The order of the checks matters: the offset is confirmed to lie within the buffer
// before it is subtracted from the size.
BufferRange bind_buffer(DeviceCore& core, const std::string& group, const LayoutEntry& entry, const BufferBinding& binding) {
    core.require(static_cast<bool>(binding.buffer), fmt::format("группа «{}»: привязка {} без буфера", group, entry.binding));
    const auto& buffer = binding.buffer.impl();
    const BufferDesc& desc = buffer->desc;
    buffer->alive(fmt::format("привязка {} группы «{}»", entry.binding, group));
    const bool uniform = entry.kind == BindingKind::UniformBuffer;
    const std::uint32_t usage = uniform ? BufferUsage::UNIFORM : BufferUsage::STORAGE;
    const std::uint64_t alignment = uniform ? core.limits.min_uniform_buffer_offset_alignment
                                            : core.limits.min_storage_buffer_offset_alignment;
    const std::uint64_t limit = uniform ? core.limits.max_uniform_buffer_binding_size
                                        : core.limits.max_storage_buffer_binding_size;
    core.require((desc.usage & usage) != 0, fmt::format("группа «{}»: буфер «{}» без {} в привязке {}", group, desc.label,
                                                        uniform ? "UNIFORM" : "STORAGE", entry.binding));
    core.require(binding.offset % alignment == 0 && binding.offset <= desc.size,
                 fmt::format("группа «{}»: смещение {} буфера «{}» не выровнено на {} или вне буфера", group,
                             binding.offset, desc.label, alignment));
    // An omitted size means the rest of the buffer: 1024 bytes at offset 768 give 256. The
    // unsigned subtraction cannot wrap, because the offset was just required not to exceed the
    // buffer's size.
    const std::uint64_t size = binding.size.value_or(desc.size - binding.offset);
    // An offset equal to the buffer's size passes the previous check but leaves 0 bytes and is
    // refused here. Comparing with the remainder avoids adding offset and size, which could
    // overflow. Storage ranges must also be a multiple of 4: 10 bytes may do for a uniform, not
    // for storage.
    core.require(size > 0 && size <= desc.size - binding.offset && size <= limit && (uniform || size % 4 == 0),
                 fmt::format("группа «{}»: диапазон {}+{} буфера «{}» ({} Б) вне допустимого (предел {} Б)", group,
                             binding.offset, size, desc.label, desc.size, limit));
    return {BoundBuffer{buffer, buffer->obj}, binding.offset, size};
}

}  // namespace

// The handle is null when creation did not succeed, and a hung device is left alone, so in both
// cases nothing is destroyed.
BindGroupLayoutImpl::~BindGroupLayoutImpl() {
    if (layout != VK_NULL_HANDLE && !core->hung) vkDestroyDescriptorSetLayout(core->device, layout, nullptr);
}

// Returns a pointer into the layout's own list, valid as long as the layout lives, or null for a
// binding it does not have.
const LayoutEntry* BindGroupLayoutImpl::entry(std::uint32_t binding) const {
    auto found = std::find_if(entries.begin(), entries.end(), [&](const LayoutEntry& e) { return e.binding == binding; });
    return found == entries.end() ? nullptr : &*found;
}

// Two separately created layouts count as the same when their entries are equal. Creation sorts
// the entries by binding, so the order in which they were described makes no difference; labels
// are not compared.
bool same_layout(const BindGroupLayoutImpl& a, const BindGroupLayoutImpl& b) {
    return &a == &b || a.entries == b.entries;
}

const std::vector<LayoutEntry>& BindGroupLayout::entries() const { return impl_->entries; }

BindGroupLayout Device::create_bind_group_layout(const BindGroupLayoutDesc& desc) const {
    DeviceCore& core = *impl_->core;
    core.live();
    std::vector<LayoutEntry> entries = desc.entries;
    // Sorting brings equal bindings side by side, so comparing neighbours finds every repeat: 2,
    // 0, 2 becomes 0, 2, 2 and is refused at the third entry. The sorted order is also what
    // same_layout relies on.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.binding < b.binding; });
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const LayoutEntry& entry = entries[i];
        core.require(i == 0 || entries[i - 1].binding != entry.binding,
                     fmt::format("раскладка «{}»: привязка {} дважды", desc.label, entry.binding));
        // The mask admits the three lowest bits: 5 passes, while 0 (no stage) and 8 (an unknown
        // bit) are refused.
        core.require(entry.visibility != 0 && (entry.visibility & ~7u) == 0,
                     fmt::format("раскладка «{}»: привязка {} без стадий", desc.label, entry.binding));
        if (entry.kind == BindingKind::StorageTextureWrite) {
            // Storage support depends on the adapter, so it is asked for here, when the layout is
            // made, instead of at the first group that uses it.
            const auto allowed = Adapter(core.adapter).format_features(entry.storage_format).allowed_usages;
            core.require((allowed & TextureUsage::STORAGE_BINDING) != 0,
                         fmt::format("раскладка «{}»: формат {} не бывает хранилищем", desc.label,
                                     format_name(entry.storage_format)));
        }
        // Each binding holds one descriptor, not an array; the final null means no immutable
        // samplers.
        bindings.push_back({entry.binding, descriptor_type(entry.kind), 1, stage_flags(entry.visibility), nullptr});
    }
    auto impl = std::make_shared<BindGroupLayoutImpl>();
    impl->core = impl_->core;
    impl->label = desc.label;
    impl->entries = std::move(entries);
    VkDescriptorSetLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    info.bindingCount = static_cast<std::uint32_t>(bindings.size());
    info.pBindings = bindings.data();
    core.check(vkCreateDescriptorSetLayout(core.device, &info, nullptr, &impl->layout), "vkCreateDescriptorSetLayout");
    core.name(VK_OBJECT_TYPE_DESCRIPTOR_SET_LAYOUT, impl->layout, desc.label);
    return BindGroupLayout(std::move(impl));
}

// The set is filled in only near the end of create_bind_group, so an object dropped before that
// brings its initial value here.
BindGroupImpl::~BindGroupImpl() {
    if (core && !core->hung) core->free_set(set);
}

// Matches the given entries to the layout, checks each resource and writes one descriptor set.
// Entries may come in an order of their own, since they are looked up by binding number. The group
// stores the bound images and buffers next to the set that refers to them.
BindGroup Device::create_bind_group(const BindGroupDesc& desc) const {
    DeviceCore& core = *impl_->core;
    core.live();
    core.require(static_cast<bool>(desc.layout), fmt::format("группа «{}» без раскладки", desc.label));
    const auto& layout = desc.layout.impl();
    // Equal counts, together with the check below that each binding is known and not repeated,
    // prove that no binding is left out. For a layout of 0 and 1, the entries 0 and 0 pass the
    // count but fail on the second 0.
    core.require(desc.entries.size() == layout->entries.size(),
                 fmt::format("группа «{}»: {} привязок на раскладку из {}", desc.label, desc.entries.size(),
                             layout->entries.size()));
    auto impl = std::make_shared<BindGroupImpl>();
    impl->core = impl_->core;
    impl->layout = layout;
    impl->label = desc.label;

    std::set<std::uint32_t> seen;
    // Both arrays get their full size at once because the writes keep pointers into them; growing
    // them in the loop would move the elements and leave those pointers dangling.
    std::vector<VkDescriptorImageInfo> images(desc.entries.size());
    std::vector<VkDescriptorBufferInfo> buffers(desc.entries.size());
    std::vector<VkWriteDescriptorSet> writes;
    for (std::size_t i = 0; i < desc.entries.size(); ++i) {
        const BindGroupEntry& given = desc.entries[i];
        const LayoutEntry* entry = layout->entry(given.binding);
        // insert runs only for a known binding, and its `second` is false when the number was
        // already seen.
        core.require(entry != nullptr && seen.insert(given.binding).second,
                     fmt::format("группа «{}»: привязка {} не из раскладки или дважды", desc.label, given.binding));
        VkWriteDescriptorSet write{};
        write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        write.dstBinding = given.binding;
        write.descriptorCount = 1;
        write.descriptorType = descriptor_type(entry->kind);
        if (is_texture(entry->kind)) {
            const auto* view = std::get_if<TextureView>(&given.resource);
            core.require(view != nullptr, fmt::format("группа «{}»: привязке {} нужна текстура", desc.label, given.binding));
            BoundImage bound = bind_texture(core, desc.label, *entry, *view);
            // The sampler stays null, as these kinds are plain images. The descriptor is filled
            // before `bound` is moved into the group.
            images[i] = {VK_NULL_HANDLE, bound.obj->view, bound.layout};
            write.pImageInfo = &images[i];
            impl->images.push_back(std::move(bound));
        } else {
            const auto* binding = std::get_if<BufferBinding>(&given.resource);
            core.require(binding != nullptr, fmt::format("группа «{}»: привязке {} нужен буфер", desc.label, given.binding));
            BufferRange range = bind_buffer(core, desc.label, *entry, *binding);
            buffers[i] = {range.bound.obj->buffer, range.offset, range.size};
            write.pBufferInfo = &buffers[i];
            impl->buffers.push_back(std::move(range.bound));
        }
        writes.push_back(write);
    }
    // The set is taken from the pool after the loop, once the entries have been checked, which is
    // why its handle is put into the prepared writes afterwards.
    impl->set = core.allocate_set(layout->layout);
    for (auto& write : writes) write.dstSet = impl->set.set;
    // Vulkan reads the writes and the info arrays during this call, so the local vectors may go
    // away when the method returns.
    vkUpdateDescriptorSets(core.device, static_cast<std::uint32_t>(writes.size()), writes.data(), 0, nullptr);
    core.name(VK_OBJECT_TYPE_DESCRIPTOR_SET, impl->set.set, desc.label);
    return BindGroup(std::move(impl));
}

PipelineLayoutImpl::~PipelineLayoutImpl() {
    if (layout != VK_NULL_HANDLE && !core->hung) vkDestroyPipelineLayout(core->device, layout, nullptr);
}

// The position of a group in the description becomes its set number in shaders: the first is set
// 0, the second set 1. The number of groups is bounded by the device's limit.
PipelineLayout Device::create_pipeline_layout(const PipelineLayoutDesc& desc) const {
    DeviceCore& core = *impl_->core;
    core.live();
    core.require(desc.groups.size() <= core.limits.max_bind_groups,
                 fmt::format("раскладка конвейера «{}»: {} групп больше предела {}", desc.label, desc.groups.size(),
                             core.limits.max_bind_groups));
    auto impl = std::make_shared<PipelineLayoutImpl>();
    impl->core = impl_->core;
    impl->label = desc.label;
    std::vector<VkDescriptorSetLayout> sets;
    for (const auto& group : desc.groups) {
        core.require(static_cast<bool>(group), fmt::format("раскладка конвейера «{}»: пустая группа", desc.label));
        // The layouts are stored with the pipeline layout, in the same order as the Vulkan handles
        // gathered on the next line.
        impl->groups.push_back(group.impl());
        sets.push_back(group.impl()->layout);
    }
    // Push constant ranges stay at zero, so pipelines with this layout receive their data through
    // bind groups.
    VkPipelineLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    info.setLayoutCount = static_cast<std::uint32_t>(sets.size());
    info.pSetLayouts = sets.data();
    core.check(vkCreatePipelineLayout(core.device, &info, nullptr, &impl->layout), "vkCreatePipelineLayout");
    core.name(VK_OBJECT_TYPE_PIPELINE_LAYOUT, impl->layout, desc.label);
    return PipelineLayout(std::move(impl));
}

}  // namespace qn::render
