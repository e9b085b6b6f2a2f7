/*
 * Holds the device-wide services of the Vulkan layer: fault reporting, memory, render passes,
 * descriptor sets, command buffers and debug names. Failed Vulkan results go through check() to
 * raise(), which records the fault and throws GpuFault. Render passes and descriptor pools are
 * made on demand and stay with DeviceCore until its destructor, while sets and command buffers are
 * handed back through free_set and free_commands. The pass cache and the pool list are changed
 * here without a lock.
 */
#include <fmt/format.h>

#include <atomic>

#include "core/gpu.h"
#include "core/vk/vk.h"

namespace qn::render {

// Unlisted codes all print as VK_ERROR_UNKNOWN, so that name in a message does not identify one
// particular result.
std::string_view vk_result_name(VkResult result) {
    switch (result) {
        case VK_SUCCESS: return "VK_SUCCESS";
        case VK_NOT_READY: return "VK_NOT_READY";
        case VK_TIMEOUT: return "VK_TIMEOUT";
        case VK_INCOMPLETE: return "VK_INCOMPLETE";
        case VK_ERROR_OUT_OF_HOST_MEMORY: return "VK_ERROR_OUT_OF_HOST_MEMORY";
        case VK_ERROR_OUT_OF_DEVICE_MEMORY: return "VK_ERROR_OUT_OF_DEVICE_MEMORY";
        case VK_ERROR_INITIALIZATION_FAILED: return "VK_ERROR_INITIALIZATION_FAILED";
        case VK_ERROR_DEVICE_LOST: return "VK_ERROR_DEVICE_LOST";
        case VK_ERROR_MEMORY_MAP_FAILED: return "VK_ERROR_MEMORY_MAP_FAILED";
        case VK_ERROR_LAYER_NOT_PRESENT: return "VK_ERROR_LAYER_NOT_PRESENT";
        case VK_ERROR_EXTENSION_NOT_PRESENT: return "VK_ERROR_EXTENSION_NOT_PRESENT";
        case VK_ERROR_FEATURE_NOT_PRESENT: return "VK_ERROR_FEATURE_NOT_PRESENT";
        case VK_ERROR_INCOMPATIBLE_DRIVER: return "VK_ERROR_INCOMPATIBLE_DRIVER";
        case VK_ERROR_TOO_MANY_OBJECTS: return "VK_ERROR_TOO_MANY_OBJECTS";
        case VK_ERROR_FORMAT_NOT_SUPPORTED: return "VK_ERROR_FORMAT_NOT_SUPPORTED";
        case VK_ERROR_FRAGMENTED_POOL: return "VK_ERROR_FRAGMENTED_POOL";
        case VK_ERROR_OUT_OF_POOL_MEMORY: return "VK_ERROR_OUT_OF_POOL_MEMORY";
        default: return "VK_ERROR_UNKNOWN";
    }
}

VkFormat vk_format(TextureFormat format) {
    switch (format) {
        case TextureFormat::Rgba8Unorm: return VK_FORMAT_R8G8B8A8_UNORM;
        case TextureFormat::Rgba16Float: return VK_FORMAT_R16G16B16A16_SFLOAT;
        case TextureFormat::Rgba32Float: return VK_FORMAT_R32G32B32A32_SFLOAT;
        case TextureFormat::R32Float: return VK_FORMAT_R32_SFLOAT;
        case TextureFormat::R8Uint: return VK_FORMAT_R8_UINT;
        case TextureFormat::R16Uint: return VK_FORMAT_R16_UINT;
        case TextureFormat::Rg8Uint: return VK_FORMAT_R8G8_UINT;
        case TextureFormat::Rg16Uint: return VK_FORMAT_R16G16_UINT;
    }
    return VK_FORMAT_UNDEFINED;
}

InstanceImpl::~InstanceImpl() {
    // The messenger is a child of the instance and has to go first. Its destroy function belongs
    // to an extension, so it is looked up at run time.
    if (messenger != VK_NULL_HANDLE) {
        auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
        if (destroy != nullptr) destroy(instance, messenger, nullptr);
    }
    if (instance != VK_NULL_HANDLE) vkDestroyInstance(instance, nullptr);
}

namespace {

// Devices adopted and not yet destroyed; a hung device stays counted because ~DeviceCore returns
// before the decrement.
std::atomic<std::size_t> devices_open{0};

}  // namespace

std::size_t open_device_count() { return devices_open.load(); }

// Call once per core: the destructor destroys one device and lowers the count by one.
void DeviceCore::adopt(VkDevice made) {
    device = made;
    devices_open.fetch_add(1);
}

DeviceCore::~DeviceCore() {
    // Vulkan requires a device to be idle before it is destroyed, which a hung one may never be,
    // so its handles are left as they are.
    if (device == VK_NULL_HANDLE || hung) return;
    devices_open.fetch_sub(1);
    // Children go before the device. Destroying a pool also frees the sets or command buffers
    // still allocated from it.
    for (auto& [format, pass] : render_passes) vkDestroyRenderPass(device, pass, nullptr);
    for (auto pool : descriptor_pools) vkDestroyDescriptorPool(device, pool, nullptr);
    if (command_pool != VK_NULL_HANDLE) vkDestroyCommandPool(device, command_pool, nullptr);
    vkDestroyDevice(device, nullptr);
}

// Only the first text is kept in `fault`, since later failures are often consequences of it; the
// exception carries the current text. Never returns, and callers rely on that.
void DeviceCore::raise(std::string text) {
    if (!fault) fault = text;
    throw GpuFault(std::move(text));
}

// Anything but VK_SUCCESS raises, including non-error codes such as VK_TIMEOUT and VK_INCOMPLETE,
// so a caller that expects those must test for them first.
void DeviceCore::check(VkResult result, std::string_view call) {
    if (result == VK_SUCCESS) return;
    raise(fmt::format("{}: {}", call, vk_result_name(result)));
}

void DeviceCore::name(VkObjectType type, std::uint64_t handle, std::string_view text) const {
    // Names serve debugging only: without the extension function or a text nothing happens, and
    // the call's result is ignored.
    if (instance->set_object_name == nullptr || text.empty()) return;
    std::string name_text(text);
    VkDebugUtilsObjectNameInfoEXT info{};
    info.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT;
    info.objectType = type;
    info.objectHandle = handle;
    info.pObjectName = name_text.c_str();
    instance->set_object_name(device, &info);
}

// Two sweeps over the memory types: first for all `wanted` properties, then for `needed` alone,
// the lowest index winning in each. Say type 0 is device-local, type 1 host-visible and `bits` is
// 0b10. Wanting device-local skips type 0, whose bit is clear, and type 1, which lacks the
// property; the second sweep with host-visible needed returns 1.
std::uint32_t DeviceCore::memory_type(std::uint32_t bits, VkMemoryPropertyFlags wanted, VkMemoryPropertyFlags needed) {
    const auto& memory = adapter->memory;
    for (VkMemoryPropertyFlags flags : {wanted, needed}) {
        for (std::uint32_t i = 0; i < memory.memoryTypeCount; ++i) {
            if ((bits & (1u << i)) != 0 && (memory.memoryTypes[i].propertyFlags & flags) == flags) return i;
        }
    }
    raise(fmt::format("нет подходящей памяти устройства (типы {:#x}, свойства {:#x})", bits, needed));
}

// The caller owns the returned memory and must free it. `host_coherent`, if given, describes the
// type really chosen, which may be the fallback; without coherence, mapped memory needs explicit
// flushes or invalidations.
VkDeviceMemory DeviceCore::allocate(const VkMemoryRequirements& needs, VkMemoryPropertyFlags wanted,
                                    VkMemoryPropertyFlags needed, std::string_view what, bool* host_coherent) {
    require(needs.size <= limits.max_allocation_size,
            fmt::format("«{}»: {} Б больше предела одного выделения памяти {} Б", what, needs.size,
                        limits.max_allocation_size));
    const std::uint32_t type = memory_type(needs.memoryTypeBits, wanted, needed);
    if (host_coherent != nullptr) {
        *host_coherent = (adapter->memory.memoryTypes[type].propertyFlags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) != 0;
    }
    VkMemoryAllocateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    info.allocationSize = needs.size;
    info.memoryTypeIndex = type;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    check(vkAllocateMemory(device, &info, nullptr, &memory), "vkAllocateMemory");
    return memory;
}

VkRenderPass DeviceCore::render_pass(TextureFormat format) {
    // The format alone can be the key because all other settings below are fixed. The cache owns
    // the pass, so callers must not destroy it.
    if (auto found = render_passes.find(format); found != render_passes.end()) return found->second;
    // The layer moves the target into the attachment layout itself, so the
    // pass starts and ends there; the dependencies order the pass after
    // everything before it and everything after it after the pass.
    VkAttachmentDescription attachment{};
    attachment.format = vk_format(format);
    attachment.samples = VK_SAMPLE_COUNT_1_BIT;
    // Earlier contents of the target are discarded: each pass starts from the clear colour.
    attachment.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachment.initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    attachment.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    VkAttachmentReference reference{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &reference;
    VkSubpassDependency dependencies[2]{};
    dependencies[0].srcSubpass = VK_SUBPASS_EXTERNAL;
    dependencies[0].dstSubpass = 0;
    dependencies[0].srcStageMask = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
    dependencies[0].dstStageMask = VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT;
    dependencies[0].srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
    dependencies[0].dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    // The copy keeps the access masks, so writes made in the pass become visible to later reads
    // and writes; only the subpasses and stages are turned round.
    dependencies[1] = dependencies[0];
    dependencies[1].srcSubpass = 0;
    dependencies[1].dstSubpass = VK_SUBPASS_EXTERNAL;
    dependencies[1].srcStageMask = VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT;
    dependencies[1].dstStageMask = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
    VkRenderPassCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    info.attachmentCount = 1;
    info.pAttachments = &attachment;
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    info.dependencyCount = 2;
    info.pDependencies = dependencies;
    VkRenderPass pass = VK_NULL_HANDLE;
    check(vkCreateRenderPass(device, &info, nullptr, &pass), "vkCreateRenderPass");
    render_passes.emplace(format, pass);
    return pass;
}

namespace {

// Each pool has room for 256 sets, 1024 sampled images and 256 descriptors of each other kind.
// Descriptors can run out first: with 6 sampled images per set, 170 sets use 1020 and the next one
// does not fit.
constexpr std::uint32_t sets_per_pool = 256;

VkDescriptorPool make_descriptor_pool(DeviceCore& core) {
    const VkDescriptorPoolSize sizes[] = {
        {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, sets_per_pool * 4},
        {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, sets_per_pool},
        {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, sets_per_pool},
        {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, sets_per_pool},
    };
    VkDescriptorPoolCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    // Without this flag free_set could not return single sets to the pool.
    info.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    info.maxSets = sets_per_pool;
    info.poolSizeCount = static_cast<std::uint32_t>(std::size(sizes));
    info.pPoolSizes = sizes;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    core.check(vkCreateDescriptorPool(core.device, &info, nullptr, &pool), "vkCreateDescriptorPool");
    return pool;
}

}  // namespace

// The pool is returned along with the set because freeing the set needs it.
DeviceCore::DescriptorSet DeviceCore::allocate_set(VkDescriptorSetLayout layout) {
    VkDescriptorSetAllocateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    info.descriptorSetCount = 1;
    info.pSetLayouts = &layout;
    // The newest pool first; a full or fragmented pool makes room for a new one.
    for (auto pool = descriptor_pools.rbegin(); pool != descriptor_pools.rend(); ++pool) {
        info.descriptorPool = *pool;
        VkDescriptorSet set = VK_NULL_HANDLE;
        const VkResult result = vkAllocateDescriptorSets(device, &info, &set);
        if (result == VK_SUCCESS) return {set, *pool};
        // These two results only mean that this pool cannot serve the set, so an older one is
        // tried; other errors raise.
        if (result != VK_ERROR_OUT_OF_POOL_MEMORY && result != VK_ERROR_FRAGMENTED_POOL) {
            check(result, "vkAllocateDescriptorSets");
        }
    }
    // A layout too large even for an empty pool raises at the allocation below, and the new pool
    // stays in the list for later sets.
    descriptor_pools.push_back(make_descriptor_pool(*this));
    info.descriptorPool = descriptor_pools.back();
    VkDescriptorSet set = VK_NULL_HANDLE;
    check(vkAllocateDescriptorSets(device, &info, &set), "vkAllocateDescriptorSets");
    return {set, descriptor_pools.back()};
}

// A null set is ignored. Submitted work that uses the set must have finished before this call.
void DeviceCore::free_set(const DescriptorSet& set) noexcept {
    if (set.set != VK_NULL_HANDLE) vkFreeDescriptorSets(device, set.pool, 1, &set.set);
}

// The buffer comes back already recording. It is begun for a single submission, so each use needs
// a new one.
VkCommandBuffer DeviceCore::allocate_commands() {
    VkCommandBufferAllocateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    info.commandPool = command_pool;
    info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    info.commandBufferCount = 1;
    VkCommandBuffer buffer = VK_NULL_HANDLE;
    check(vkAllocateCommandBuffers(device, &info, &buffer), "vkAllocateCommandBuffers");
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    const VkResult result = vkBeginCommandBuffer(buffer, &begin);
    if (result != VK_SUCCESS) {
        // check() throws, so the buffer has to be freed before the error is reported.
        free_commands(buffer);
        check(result, "vkBeginCommandBuffer");
    }
    return buffer;
}

// The buffer must not be pending on the queue when it is freed.
void DeviceCore::free_commands(VkCommandBuffer buffer) noexcept {
    if (buffer != VK_NULL_HANDLE) vkFreeCommandBuffers(device, command_pool, 1, &buffer);
}

// True means a label region was opened. Call end_label only then: it uses its function pointer
// without a check, and an end without a begin would unbalance the regions.
bool DeviceCore::begin_label(VkCommandBuffer buffer, std::string_view text) const {
    if (instance->begin_label == nullptr || instance->end_label == nullptr || text.empty()) return false;
    std::string name_text(text);
    VkDebugUtilsLabelEXT info{};
    info.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_LABEL_EXT;
    info.pLabelName = name_text.c_str();
    instance->begin_label(buffer, &info);
    return true;
}

void DeviceCore::end_label(VkCommandBuffer buffer) const { instance->end_label(buffer); }

}  // namespace qn::render
