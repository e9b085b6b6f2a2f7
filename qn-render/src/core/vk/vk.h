#pragma once
// The Vulkan side of the GPU layer, private to core/: the instance, the
// adapters and the device state that every object of a device shares.
#include <vulkan/vulkan.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/adapter.h"
#include "core/fault.h"
#include "core/types.h"

namespace qn::render {

std::string_view vk_result_name(VkResult result);
VkFormat vk_format(TextureFormat format);

struct InstanceImpl {
    VkInstance instance = VK_NULL_HANDLE;
    VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
    PFN_vkSetDebugUtilsObjectNameEXT set_object_name = nullptr;
    PFN_vkCmdBeginDebugUtilsLabelEXT begin_label = nullptr;
    PFN_vkCmdEndDebugUtilsLabelEXT end_label = nullptr;
    bool vulkan = true;
    std::uint32_t api_version = 0;  // what the instance asked for

    // Validation messages arrive on whatever thread the driver calls from.
    mutable std::mutex mutex;
    std::vector<std::string> messages;

    InstanceImpl() = default;
    InstanceImpl(const InstanceImpl&) = delete;
    InstanceImpl& operator=(const InstanceImpl&) = delete;
    ~InstanceImpl();
};

struct AdapterImpl {
    std::shared_ptr<InstanceImpl> instance;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    std::uint32_t api_version = 0;
    std::uint32_t family = 0;  // graphics and compute
    bool robust_buffer_access = false;
    bool robust_image_access = false;
    AdapterInfo info;
    Limits limits;
    Features features;
    VkPhysicalDeviceMemoryProperties memory{};
};

// The device itself. Every object made on the device holds a share of it,
// so the VkDevice outlives them all; it holds nothing back, so no cycle keeps
// it alive.
struct DeviceCore {
    std::shared_ptr<InstanceImpl> instance;
    std::shared_ptr<AdapterImpl> adapter;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    std::string label;
    Limits limits;
    Features features;

    std::optional<std::string> fault;
    // Work that never finished: the device is left to the process's end
    // rather than destroyed under the driver's feet.
    bool hung = false;

    VkCommandPool command_pool = VK_NULL_HANDLE;
    std::vector<VkDescriptorPool> descriptor_pools;
    std::map<TextureFormat, VkRenderPass> render_passes;
    std::uint64_t next_id = 1;

    DeviceCore() = default;
    DeviceCore(const DeviceCore&) = delete;
    DeviceCore& operator=(const DeviceCore&) = delete;
    ~DeviceCore();
    // Takes the made device; counted until it is destroyed.
    void adopt(VkDevice made);

    // Throws the recorded fault, if any: no call reaches the driver after it.
    void live() const {
        if (fault) throw GpuFault(*fault);
    }
    // Records the first fault and throws this one.
    [[noreturn]] void raise(std::string text);
    void require(bool condition, std::string_view text) {
        if (!condition) raise(std::string(text));
    }
    // A failing Vulkan result is a fault naming the call.
    void check(VkResult result, std::string_view call);

    void name(VkObjectType type, std::uint64_t handle, std::string_view label) const;
    template <class T>
    void name(VkObjectType type, T handle, std::string_view text) const {
        name(type, reinterpret_cast<std::uint64_t>(handle), text);
    }

    // A memory type among `bits` with `wanted`, else one with `needed`.
    std::uint32_t memory_type(std::uint32_t bits, VkMemoryPropertyFlags wanted, VkMemoryPropertyFlags needed);
    VkDeviceMemory allocate(const VkMemoryRequirements& needs, VkMemoryPropertyFlags wanted,
                            VkMemoryPropertyFlags needed, std::string_view what, bool* host_coherent = nullptr);

    VkRenderPass render_pass(TextureFormat format);

    struct DescriptorSet {
        VkDescriptorSet set = VK_NULL_HANDLE;
        VkDescriptorPool pool = VK_NULL_HANDLE;
    };
    DescriptorSet allocate_set(VkDescriptorSetLayout layout);
    void free_set(const DescriptorSet& set) noexcept;

    VkCommandBuffer allocate_commands();
    void free_commands(VkCommandBuffer buffer) noexcept;
    // True when a label was opened; only then is it closed.
    bool begin_label(VkCommandBuffer buffer, std::string_view label) const;
    void end_label(VkCommandBuffer buffer) const;
};

}  // namespace qn::render
