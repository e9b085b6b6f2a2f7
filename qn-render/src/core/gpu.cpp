/*
 * Opens the GPU in a fixed chain: a backend list becomes an instance description, the instance
 * yields an adapter, and the adapter a device with its queue. Each step needs the result of the
 * one before, so the first failure ends the chain and comes back as a failed result with a prefix
 * before the cause. The list comes from the options or, without one there, from the environment.
 */
#include "core/gpu.h"

#include <cctype>
#include <cstdlib>
#include <string>

namespace qn::render {

Gpu Gpu::from_parts(Instance instance, Adapter adapter, Device device, Queue queue) {
    return Gpu{std::move(instance), std::move(adapter), std::move(device), std::move(queue)};
}

namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) text.remove_suffix(1);
    return text;
}

bool same_letters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // tolower is undefined for negative values, so a plain char holding a non-ASCII byte has
        // to go through unsigned char first.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

std::optional<std::string> setting(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    // A variable that is set but empty comes back as an empty string, not as absent;
    // parse_backends treats the two differently.
    return std::string(value);
}

}  // namespace

// An absent list returns the description with its defaults. A list that is present must name
// Vulkan itself: an empty one, or one with other names only, leaves it off.
InstanceDesc parse_backends(std::optional<std::string_view> list) {
    InstanceDesc desc;
    if (!list) return desc;
    // Other backend names (dx12, metal, gl …) exist in other builds only.
    desc.vulkan = false;
    std::string_view rest = *list;
    while (true) {
        const auto comma = rest.find(',');
        // With no comma left, substr(0, npos) takes the whole rest, so the last name is tested
        // before the loop ends. In " Vulkan ,gl" the first piece trims to "Vulkan" and matches,
        // and "gl" changes nothing.
        if (same_letters(trimmed(rest.substr(0, comma)), "vulkan")) desc.vulkan = true;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return desc;
}

Result<Gpu> gpu_open() { return gpu_open(GpuOptions{}); }

Result<Gpu> gpu_open(const GpuOptions& options) {
    // An empty list in the options still counts as given and hides the environment setting.
    const std::optional<std::string> list = options.backends ? options.backends : setting("QN_GPU_BACKENDS");
    InstanceDesc desc = parse_backends(list);
    desc.validation = options.validation;
    auto instance = Instance::create(desc);
    if (!instance) return fail("нет адаптера: " + instance.error());
    auto adapter = instance->request_adapter();
    if (!adapter) return fail("нет адаптера: " + adapter.error());
    DeviceDesc device_desc;
    device_desc.label = "qn-render";
    device_desc.required_features.timestamp_query = true;
    device_desc.required_features.float32_blendable = true;
    auto device = adapter->request_device(device_desc);
    if (!device) return fail("request_device: " + device.error());
    return Gpu::from_parts(std::move(*instance), std::move(*adapter), std::move(device->first), std::move(device->second));
}

}  // namespace qn::render
