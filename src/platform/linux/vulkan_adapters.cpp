/*
 * Lists the graphics adapters by asking Vulkan through an instance that lives only for the call.
 * Each device is turned into a plain record before the instance is destroyed, so the result holds
 * no Vulkan handles. When Vulkan cannot start or finds no device, the list is empty and no error
 * is reported.
 */
#include <vulkan/vulkan.h>

#include <algorithm>
#include <cstring>

#include "platform/gpu_adapters.h"

namespace qn::platform {

namespace {

GpuAdapter describe(VkPhysicalDevice device) {
    VkPhysicalDeviceProperties props{};
    vkGetPhysicalDeviceProperties(device, &props);
    VkPhysicalDeviceMemoryProperties memory{};
    vkGetPhysicalDeviceMemoryProperties(device, &memory);

    GpuAdapter adapter;
    // The length is bounded by the array size, so the read stays inside it even without a closing
    // zero.
    adapter.name.assign(props.deviceName, strnlen(props.deviceName, VK_MAX_PHYSICAL_DEVICE_NAME_SIZE));
    adapter.vendor = props.vendorID;
    adapter.software = props.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
    // Dedicated memory: the largest device-local heap (integrated adapters
    // report shared memory there too, as the system does on Windows).
    VkDeviceSize largest = 0;
    for (std::uint32_t i = 0; i < memory.memoryHeapCount; ++i) {
        if ((memory.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) != 0) {
            largest = std::max(largest, memory.memoryHeaps[i].size);
        }
    }
    // Bytes to MiB, rounded down: 8589934592 >> 20 is 8192. Without a device-local heap it is 0.
    adapter.vram_mb = largest >> 20;
    return adapter;
}

}  // namespace

std::vector<GpuAdapter> list_gpu_adapters() {
    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "QN Veduzade";
    app.apiVersion = VK_API_VERSION_1_0;
    VkInstanceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pApplicationInfo = &app;

    VkInstance instance = VK_NULL_HANDLE;
    if (vkCreateInstance(&info, nullptr, &instance) != VK_SUCCESS) {
        return {};
    }
    std::uint32_t count = 0;
    std::vector<GpuAdapter> adapters;
    if (vkEnumeratePhysicalDevices(instance, &count, nullptr) == VK_SUCCESS && count > 0) {
        std::vector<VkPhysicalDevice> devices(count);
        // Also accepts VK_INCOMPLETE, which is positive, while errors are negative. count now
        // holds the number of handles written, so the resize drops unfilled ones.
        if (vkEnumeratePhysicalDevices(instance, &count, devices.data()) >= VK_SUCCESS) {
            devices.resize(count);
            for (auto* device : devices) {
                adapters.push_back(describe(device));
            }
        }
    }
    vkDestroyInstance(instance, nullptr);
    return adapters;
}

}  // namespace qn::platform
