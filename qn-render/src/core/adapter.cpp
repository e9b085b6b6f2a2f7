/*
 * Finds Vulkan devices, records what they can do and opens logical devices on them.
 * Instance::create makes the VkInstance and, when validation is asked for, a messenger that
 * gathers messages in the shared InstanceImpl under its mutex. Enumeration passes each physical
 * device through describe, which fills an AdapterImpl with limits, features and a queue family or
 * drops the device; the rest are sorted by performance. Adapter::request_device then relies on
 * those recorded values to create the device, its queue and a command pool.
 */
#include "core/adapter.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "core/device.h"
#include "core/vk/queue.h"
#include "core/vk/vk.h"

namespace qn::render {

std::string_view backend_name(Backend backend) {
    switch (backend) {
        case Backend::Noop: return "Noop";
        case Backend::Vulkan: return "Vulkan";
        case Backend::Metal: return "Metal";
        case Backend::Dx12: return "Dx12";
        case Backend::Gl: return "Gl";
        case Backend::BrowserWebGpu: return "BrowserWebGpu";
    }
    // Reached when the value matches no enumerator, for example after a cast from a number; with
    // no default label, compilers can still warn about an enumerator missing above.
    return "Noop";
}

std::string_view device_type_name(DeviceType type) {
    switch (type) {
        case DeviceType::Other: return "Other";
        case DeviceType::IntegratedGpu: return "IntegratedGpu";
        case DeviceType::DiscreteGpu: return "DiscreteGpu";
        case DeviceType::VirtualGpu: return "VirtualGpu";
        case DeviceType::Cpu: return "Cpu";
    }
    return "Other";
}

namespace {

constexpr const char* validation_layer = "VK_LAYER_KHRONOS_validation";

// Vulkan calls this on whichever thread made the offending call, possibly on several at once, so
// the shared message list is changed under the instance's mutex. `user` is the InstanceImpl that
// install_messenger put into pUserData.
VKAPI_ATTR VkBool32 VKAPI_CALL collect_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                               VkDebugUtilsMessageTypeFlagsEXT,
                                               const VkDebugUtilsMessengerCallbackDataEXT* data, void* user) {
    auto* instance = static_cast<InstanceImpl*>(user);
    // Severity bits grow with gravity (warning 0x100, error 0x1000), so one comparison separates
    // them. install_messenger subscribes to these two levels alone, so whatever is below error is
    // a warning.
    const char* level = severity >= VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT ? "error" : "warning";
    std::lock_guard lock(instance->mutex);
    // A null text becomes an empty one, because formatting a null C string is an error.
    instance->messages.push_back(fmt::format("{}: {}", level, data->pMessage != nullptr ? data->pMessage : ""));
    // VK_FALSE lets the Vulkan call that triggered the message go on; VK_TRUE would make it abort.
    return VK_FALSE;
}

// Whether a Vulkan list (layers or extensions, read by `enumerate` in the
// usual two calls) holds `name` in the field `member`.
template <class Item, std::size_t N, class Enumerate>
bool listed(Enumerate enumerate, char (Item::*member)[N], const char* name) {
    // The first call, with no array, yields the number of items; the second fills the array and
    // writes back how many it stored.
    std::uint32_t count = 0;
    enumerate(&count, nullptr);
    std::vector<Item> items(count);
    enumerate(&count, items.data());
    // The search stops at the count written by the second call, not at the vector's size, so
    // zeroed items left by a list that shrank between the calls are not compared.
    return std::any_of(items.begin(), items.begin() + count,
                       [&](const Item& item) { return std::strcmp(item.*member, name) == 0; });
}

bool has_instance_layer(const char* name) {
    return listed([](std::uint32_t* n, VkLayerProperties* out) { vkEnumerateInstanceLayerProperties(n, out); },
                  &VkLayerProperties::layerName, name);
}

bool has_instance_extension(const char* name) {
    // The null layer name asks for extensions of the Vulkan implementation and implicit layers, so
    // an extension offered by an explicitly enabled layer alone is not found here.
    return listed([](std::uint32_t* n, VkExtensionProperties* out) { vkEnumerateInstanceExtensionProperties(nullptr, n, out); },
                  &VkExtensionProperties::extensionName, name);
}

bool has_device_extension(VkPhysicalDevice physical, const char* name) {
    // Here too null stands for the layer name; the lambda captures `physical` because `listed`
    // passes just the count and the array.
    return listed(
        [&](std::uint32_t* n, VkExtensionProperties* out) { vkEnumerateDeviceExtensionProperties(physical, nullptr, n, out); },
        &VkExtensionProperties::extensionName, name);
}

// Looks up an extension command, which the loader need not export by name. The function type comes
// from the field being filled, and the field becomes null when the instance does not know the
// command.
template <class F>
void load(VkInstance instance, const char* name, F& out) {
    out = reinterpret_cast<F>(vkGetInstanceProcAddr(instance, name));
}

// Subscribes collect_message to the instance's warnings and errors. The create command belongs to
// VK_EXT_debug_utils, so a null pointer here means that the extension was not enabled, and the
// caller gets a refusal instead of a call through null.
Result<void> install_messenger(InstanceImpl& impl) {
    auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(impl.instance, "vkCreateDebugUtilsMessengerEXT"));
    if (create == nullptr) return fail("слой проверки без VK_EXT_debug_utils");
    VkDebugUtilsMessengerCreateInfoEXT info{};
    info.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
    info.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT;
    info.pfnUserCallback = collect_message;
    // Vulkan keeps this raw address for as long as the messenger exists, so the InstanceImpl must
    // stay at its place and outlive the messenger.
    info.pUserData = &impl;
    const VkResult result = create(impl.instance, &info, nullptr, &impl.messenger);
    if (result != VK_SUCCESS) return fail(fmt::format("vkCreateDebugUtilsMessengerEXT: {}", vk_result_name(result)));
    return {};
}

DeviceType device_type(VkPhysicalDeviceType type) {
    switch (type) {
        case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return DeviceType::IntegratedGpu;
        case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return DeviceType::DiscreteGpu;
        case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return DeviceType::VirtualGpu;
        case VK_PHYSICAL_DEVICE_TYPE_CPU: return DeviceType::Cpu;
        // Takes VK_PHYSICAL_DEVICE_TYPE_OTHER and values that later Vulkan versions may add.
        default: return DeviceType::Other;
    }
}

// Rank under high performance: lower comes first.
int performance_rank(DeviceType type) {
    switch (type) {
        case DeviceType::DiscreteGpu: return 0;
        case DeviceType::IntegratedGpu: return 1;
        case DeviceType::VirtualGpu: return 2;
        case DeviceType::Cpu: return 3;
        default: return 4;
    }
}

// Vulkan returns names in fixed char arrays; strnlen keeps the read within the array even if no
// terminator is found, and the text ends at the first zero byte otherwise.
std::string fixed_text(const char* text, std::size_t size) { return std::string(text, strnlen(text, size)); }

// Fills info, limits and the first answer on timestamps from one properties query. Structures of
// newer versions are linked into the pNext chain when the version or the matching extension
// provides them. It needs adapter.api_version and adapter.physical set, and must run before
// choose_family, which may withdraw timestamp_query.
void read_properties(AdapterImpl& adapter) {
    const bool v12 = adapter.api_version >= VK_API_VERSION_1_2;
    const bool v13 = adapter.api_version >= VK_API_VERSION_1_3;
    VkPhysicalDeviceMaintenance3Properties maintenance3{};
    maintenance3.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_3_PROPERTIES;
    VkPhysicalDeviceMaintenance4Properties maintenance4{};
    maintenance4.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_4_PROPERTIES;
    VkPhysicalDeviceDriverProperties driver{};
    driver.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES;
    VkPhysicalDeviceProperties2 properties{};
    properties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
    // Maintenance3 is part of Vulkan 1.1, the lowest version that describe lets through, so it is
    // linked without a check.
    properties.pNext = &maintenance3;
    // `tail` points at the pNext field where the next structure is to be attached. With both
    // optional structures the chain runs properties, maintenance3, driver, maintenance4; without
    // driver properties, maintenance4 hangs directly on maintenance3.
    void** tail = &maintenance3.pNext;
    const bool has_driver = v12 || has_device_extension(adapter.physical, VK_KHR_DRIVER_PROPERTIES_EXTENSION_NAME);
    const bool has_maintenance4 = v13 || has_device_extension(adapter.physical, VK_KHR_MAINTENANCE_4_EXTENSION_NAME);
    if (has_driver) {
        *tail = &driver;
        tail = &driver.pNext;
    }
    if (has_maintenance4) *tail = &maintenance4;
    vkGetPhysicalDeviceProperties2(adapter.physical, &properties);

    const VkPhysicalDeviceLimits& vk = properties.properties.limits;
    AdapterInfo& info = adapter.info;
    info.name = fixed_text(properties.properties.deviceName, VK_MAX_PHYSICAL_DEVICE_NAME_SIZE);
    info.device_type = device_type(properties.properties.deviceType);
    info.vendor = properties.properties.vendorID;
    info.device = properties.properties.deviceID;
    info.backend = Backend::Vulkan;
    // Without driver properties the two driver texts stay empty.
    if (has_driver) {
        info.driver = fixed_text(driver.driverName, VK_MAX_DRIVER_NAME_SIZE);
        info.driver_info = fixed_text(driver.driverInfo, VK_MAX_DRIVER_INFO_SIZE);
    }

    Limits& limits = adapter.limits;
    limits.max_texture_2d = vk.maxImageDimension2D;
    limits.max_allocation_size = maintenance3.maxMemoryAllocationSize;
    // The exact buffer limit comes with maintenance4. Without it the largest single memory
    // allocation stands in, so the two limits are then equal.
    limits.max_buffer_size = has_maintenance4 ? maintenance4.maxBufferSize : maintenance3.maxMemoryAllocationSize;
    limits.max_uniform_buffer_binding_size = vk.maxUniformBufferRange;
    limits.max_storage_buffer_binding_size = vk.maxStorageBufferRange;
    limits.max_storage_buffers_per_shader_stage = vk.maxPerStageDescriptorStorageBuffers;
    limits.max_storage_textures_per_shader_stage = vk.maxPerStageDescriptorStorageImages;
    limits.max_sampled_textures_per_shader_stage = vk.maxPerStageDescriptorSampledImages;
    limits.max_bind_groups = vk.maxBoundDescriptorSets;
    std::copy(std::begin(vk.maxComputeWorkGroupCount), std::end(vk.maxComputeWorkGroupCount),
              limits.max_compute_workgroup_count.begin());
    // Vulkan gives alignments as 64-bit sizes but lets neither exceed 256, so the narrowing loses
    // nothing.
    limits.min_uniform_buffer_offset_alignment = static_cast<std::uint32_t>(vk.minUniformBufferOffsetAlignment);
    limits.min_storage_buffer_offset_alignment = static_cast<std::uint32_t>(vk.minStorageBufferOffsetAlignment);
    // A device-wide answer covering its graphics and compute queues; when it is false, the chosen
    // family may still have timestamps, but the feature stays off.
    adapter.features.timestamp_query = vk.timestampComputeAndGraphics == VK_TRUE;
}

// Asks for optional shader and robustness features with the same chain technique as
// read_properties. Each structure starts zeroed, so a feature whose structure was not linked reads
// as absent.
void read_features(AdapterImpl& adapter) {
    const bool v12 = adapter.api_version >= VK_API_VERSION_1_2;
    const bool v13 = adapter.api_version >= VK_API_VERSION_1_3;
    VkPhysicalDeviceShaderFloat16Int8Features float16{};
    float16.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_FLOAT16_INT8_FEATURES;
    VkPhysicalDeviceVulkan13Features v13_features{};
    v13_features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
    VkPhysicalDeviceFeatures2 features{};
    features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
    void** tail = &features.pNext;
    // Half-float support moved into core with 1.2; a 1.1 device can offer it through the
    // extension.
    if (v12 || has_device_extension(adapter.physical, VK_KHR_SHADER_FLOAT16_INT8_EXTENSION_NAME)) {
        *tail = &float16;
        tail = &float16.pNext;
    }
    // The 1.3 structure is linked by version alone, so robust_image_access stays false on a 1.2
    // adapter even if an extension provides the same ability.
    if (v13) *tail = &v13_features;
    vkGetPhysicalDeviceFeatures2(adapter.physical, &features);
    adapter.features.shader_f16 = float16.shaderFloat16 == VK_TRUE;
    adapter.robust_buffer_access = features.features.robustBufferAccess == VK_TRUE;
    adapter.robust_image_access = v13_features.robustImageAccess == VK_TRUE;

    VkFormatProperties rgba32{};
    vkGetPhysicalDeviceFormatProperties(adapter.physical, VK_FORMAT_R32G32B32A32_SFLOAT, &rgba32);
    // Blending into 32-bit float targets is a property of the format, not a device feature, so it
    // is read from the format's bits for optimal tiling.
    adapter.features.float32_blendable = (rgba32.optimalTilingFeatures & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BLEND_BIT) != 0;
}

// The first family with graphics and compute; Vulkan promises one on every
// device that draws. Timestamps need valid bits on that family.
bool choose_family(AdapterImpl& adapter) {
    std::uint32_t count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(adapter.physical, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    vkGetPhysicalDeviceQueueFamilyProperties(adapter.physical, &count, families.data());
    constexpr VkQueueFlags needed = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Both bits must be present: a compute-only family leaves just the compute bit after the
        // mask, which differs from `needed`, and is passed over.
        if ((families[i].queueFlags & needed) != needed) continue;
        adapter.family = i;
        // Zero valid bits means that this family cannot write timestamps, which overrides the yes
        // recorded by read_properties.
        if (families[i].timestampValidBits == 0) adapter.features.timestamp_query = false;
        return true;
    }
    return false;
}

// Builds the full record of one device, or returns null for a device the engine cannot use. The
// steps depend on each other: the version decides which structures may be queried, and the family
// is chosen after the properties so that it can correct the timestamp feature.
std::shared_ptr<AdapterImpl> describe(const std::shared_ptr<InstanceImpl>& instance, VkPhysicalDevice physical) {
    auto adapter = std::make_shared<AdapterImpl>();
    adapter->instance = instance;
    adapter->physical = physical;
    VkPhysicalDeviceProperties basic{};
    vkGetPhysicalDeviceProperties(physical, &basic);
    // The device can offer no more than the instance was created for.
    adapter->api_version = std::min(basic.apiVersion, instance->api_version);
    // The test uses the lowered version: a 1.3 device under a 1.1 instance counts as 1.1 and
    // passes, while a 1.0 device is dropped under every instance.
    if (adapter->api_version < VK_API_VERSION_1_1) return nullptr;
    read_properties(*adapter);
    read_features(*adapter);
    if (!choose_family(*adapter)) return nullptr;
    vkGetPhysicalDeviceMemoryProperties(physical, &adapter->memory);
    return adapter;
}

}  // namespace

// Creates the Vulkan instance and fills the shared InstanceImpl that adapters keep a reference to.
// Conditions that can be known beforehand, the loader's version and the validation layer, are
// checked first so that the refusal names the cause instead of a bare Vulkan code.
Result<Instance> Instance::create(const InstanceDesc& desc) {
    auto impl = std::make_shared<InstanceImpl>();
    impl->vulkan = desc.vulkan;
    // An instance without backends opens nothing and finds no adapter.
    if (!desc.vulkan) return Instance(impl);

    std::uint32_t version = VK_API_VERSION_1_0;
    vkEnumerateInstanceVersion(&version);
    if (version < VK_API_VERSION_1_1) return fail("загрузчик Vulkan старше 1.1");
    if (desc.validation && !has_instance_layer(validation_layer)) {
        return fail(fmt::format("нет слоя проверки {}", validation_layer));
    }
    // Debug utils are enabled whenever offered, not just for validation, because object names and
    // command labels depend on them too.
    const bool debug_utils = has_instance_extension(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    std::vector<const char*> extensions;
    if (debug_utils) extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    std::vector<const char*> layers;
    if (desc.validation) layers.push_back(validation_layer);

    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "QN Veduzade";
    app.pEngineName = "qn-render";
    // The request is capped at 1.3, the newest version whose structures are used here: a 1.4
    // loader gives 1.3, a 1.2 loader gives 1.2.
    app.apiVersion = std::min<std::uint32_t>(version, VK_API_VERSION_1_3);
    // describe takes the lower of this and the device's own version, so this value also bounds
    // what is queried later.
    impl->api_version = app.apiVersion;
    VkInstanceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pApplicationInfo = &app;
    info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    info.enabledLayerCount = static_cast<std::uint32_t>(layers.size());
    info.ppEnabledLayerNames = layers.data();
    const VkResult result = vkCreateInstance(&info, nullptr, &impl->instance);
    if (result != VK_SUCCESS) return fail(fmt::format("vkCreateInstance: {}", vk_result_name(result)));

    // These commands may be looked up only once the instance exists, and they belong to the
    // extension enabled above.
    if (debug_utils) {
        load(impl->instance, "vkSetDebugUtilsObjectNameEXT", impl->set_object_name);
        load(impl->instance, "vkCmdBeginDebugUtilsLabelEXT", impl->begin_label);
        load(impl->instance, "vkCmdEndDebugUtilsLabelEXT", impl->end_label);
    }
    if (desc.validation) {
        // The messenger comes after vkCreateInstance, so messages about the creation of the
        // instance itself are not collected.
        if (auto installed = install_messenger(*impl); !installed) return fail(installed.error());
    }
    return Instance(impl);
}

// Queries the devices afresh on each call and builds new records, so two calls give separate
// AdapterImpl objects. A failed enumeration gives an empty list, not an error.
std::vector<Adapter> Instance::adapters() const {
    std::vector<Adapter> found;
    if (!impl_ || impl_->instance == VK_NULL_HANDLE) return found;
    std::uint32_t count = 0;
    if (vkEnumeratePhysicalDevices(impl_->instance, &count, nullptr) != VK_SUCCESS || count == 0) return found;
    std::vector<VkPhysicalDevice> devices(count);
    // Errors are negative and VK_INCOMPLETE is positive, so comparing with `<` rejects errors but
    // accepts a partial list when a device appeared between the two calls.
    if (vkEnumeratePhysicalDevices(impl_->instance, &count, devices.data()) < VK_SUCCESS) return found;
    // The second call may report fewer devices than the first; the resize drops the null handles
    // left at the end.
    devices.resize(count);
    for (auto* physical : devices) {
        if (auto adapter = describe(impl_, physical)) found.emplace_back(std::move(adapter));
    }
    // Stability keeps equal ranks in the loader's order: integrated, discrete A, discrete B have
    // ranks 1, 0, 0 and become discrete A, discrete B, integrated.
    std::stable_sort(found.begin(), found.end(), [](const Adapter& a, const Adapter& b) {
        return performance_rank(a.info().device_type) < performance_rank(b.info().device_type);
    });
    return found;
}

Result<Adapter> Instance::request_adapter() const {
    // An instance without backends would also give an empty list, so it is told apart first and
    // gets a text about the setting instead of the hardware.
    if (!impl_ || !impl_->vulkan) return fail("список бэкендов QN_GPU_BACKENDS не называет ни одного из этой сборки (vulkan)");
    auto found = adapters();
    if (found.empty()) return fail("Vulkan не нашёл устройства версии 1.1 или новее");
    return found.front();
}

// Returns a copy made under the lock, so the caller can go through it while collect_message adds
// further messages.
std::vector<std::string> Instance::validation_messages() const {
    if (!impl_) return {};
    std::lock_guard lock(impl_->mutex);
    return impl_->messages;
}

const AdapterInfo& Adapter::info() const { return impl_->info; }
const Limits& Adapter::limits() const { return impl_->limits; }
const Features& Adapter::features() const { return impl_->features; }

// Translates Vulkan's abilities of the format into the engine's usage bits. It asks the driver on
// each call and describes optimal tiling alone; a format with no abilities gives zero usages and
// no blending. The two transfer bits exist since Vulkan 1.1, the version describe requires.
FormatFeatures Adapter::format_features(TextureFormat format) const {
    VkFormatProperties properties{};
    vkGetPhysicalDeviceFormatProperties(impl_->physical, vk_format(format), &properties);
    const VkFormatFeatureFlags flags = properties.optimalTilingFeatures;
    FormatFeatures out;
    if ((flags & VK_FORMAT_FEATURE_TRANSFER_SRC_BIT) != 0) out.allowed_usages |= TextureUsage::COPY_SRC;
    if ((flags & VK_FORMAT_FEATURE_TRANSFER_DST_BIT) != 0) out.allowed_usages |= TextureUsage::COPY_DST;
    if ((flags & VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT) != 0) out.allowed_usages |= TextureUsage::TEXTURE_BINDING;
    if ((flags & VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT) != 0) out.allowed_usages |= TextureUsage::STORAGE_BINDING;
    if ((flags & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT) != 0) out.allowed_usages |= TextureUsage::RENDER_ATTACHMENT;
    out.blendable = (flags & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BLEND_BIT) != 0;
    return out;
}

namespace {

// Opens the logical device with one queue of the family found by choose_family. Robust access is
// switched on just where the adapter reported it, because asking for an unsupported feature makes
// vkCreateDevice fail.
Result<VkDevice> create_device(const AdapterImpl& adapter) {
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queue{};
    queue.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queue.queueFamilyIndex = adapter.family;
    queue.queueCount = 1;
    queue.pQueuePriorities = &priority;
    // Out-of-range loads read zeros or in-range values, as WebGPU promises.
    VkPhysicalDeviceVulkan13Features v13{};
    v13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
    v13.robustImageAccess = VK_TRUE;
    VkPhysicalDeviceFeatures2 features{};
    features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
    features.features.robustBufferAccess = adapter.robust_buffer_access ? VK_TRUE : VK_FALSE;
    // read_features sets this flag from the 1.3 structure, so the structure is linked here only on
    // adapters whose version knows it.
    if (adapter.robust_image_access) features.pNext = &v13;
    VkDeviceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    // The basic features travel inside this chain, so pEnabledFeatures has to stay null; Vulkan
    // forbids giving both.
    info.pNext = &features;
    info.queueCreateInfoCount = 1;
    info.pQueueCreateInfos = &queue;
    VkDevice device = VK_NULL_HANDLE;
    const VkResult result = vkCreateDevice(adapter.physical, &info, nullptr, &device);
    if (result != VK_SUCCESS) return fail(fmt::format("vkCreateDevice: {}", vk_result_name(result)));
    return device;
}

}  // namespace

// Opens the device and wraps it in one DeviceCore that the returned Device and Queue both work on.
// The core takes the raw device over before the remaining steps, which read it from there. A
// Vulkan failure in opening the device or making the pool comes back as an error with the name of
// the call.
Result<std::pair<Device, Queue>> Adapter::request_device(const DeviceDesc& desc) const {
    auto device = create_device(*impl_);
    if (!device) return fail(device.error());
    auto core = std::make_shared<DeviceCore>();
    core->instance = impl_->instance;
    core->adapter = impl_;
    core->adopt(*device);
    core->label = desc.label;
    core->limits = impl_->limits;
    // Of the optional features only these two are asked for, where offered.
    core->features.timestamp_query = desc.required_features.timestamp_query && impl_->features.timestamp_query;
    // A feature wanted but not offered is left false without an error, so callers must look at the
    // device's features, not at their request.
    core->features.float32_blendable = desc.required_features.float32_blendable && impl_->features.float32_blendable;
    // Family and index must match create_device, which asked for a single queue of this family, so
    // 0 is the one valid index.
    vkGetDeviceQueue(core->device, impl_->family, 0, &core->queue);
    core->name(VK_OBJECT_TYPE_DEVICE, core->device, desc.label);

    VkCommandPoolCreateInfo pool{};
    pool.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    // Command buffers of this pool may be submitted only to queues of the same family. With no
    // flags set, they cannot be reset one by one, just together with the pool.
    pool.queueFamilyIndex = impl_->family;
    const VkResult made = vkCreateCommandPool(core->device, &pool, nullptr, &core->command_pool);
    if (made != VK_SUCCESS) return fail(fmt::format("vkCreateCommandPool: {}", vk_result_name(made)));

    auto queue = std::make_shared<QueueImpl>();
    queue->core = core;
    auto impl = std::make_shared<DeviceImpl>();
    impl->core = core;
    impl->queue = queue;
    return std::pair{Device(impl), Queue(queue)};
}

}  // namespace qn::render
