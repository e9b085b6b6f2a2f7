#pragma once
// Instance and adapters: how the engine finds the graphics hardware and what
// it learns about it before opening a device.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/handle.h"
#include "core/result.h"
#include "core/types.h"

namespace qn::render {

class Device;
class Queue;

enum class Backend : std::uint8_t { Noop, Vulkan, Metal, Dx12, Gl, BrowserWebGpu };
enum class DeviceType : std::uint8_t { Other, IntegratedGpu, DiscreteGpu, VirtualGpu, Cpu };

std::string_view backend_name(Backend backend);
std::string_view device_type_name(DeviceType type);

struct AdapterInfo {
    std::string name;
    DeviceType device_type = DeviceType::Other;
    std::string driver;
    std::string driver_info;
    Backend backend = Backend::Vulkan;
    std::uint32_t vendor = 0;
    std::uint32_t device = 0;
};

struct Limits {
    std::uint32_t max_texture_2d = 0;
    std::uint64_t max_buffer_size = 0;
    std::uint64_t max_allocation_size = 0;
    std::uint32_t max_uniform_buffer_binding_size = 0;
    std::uint64_t max_storage_buffer_binding_size = 0;
    std::uint32_t max_storage_buffers_per_shader_stage = 0;
    std::uint32_t max_storage_textures_per_shader_stage = 0;
    std::uint32_t max_sampled_textures_per_shader_stage = 0;
    std::uint32_t max_bind_groups = 0;
    std::array<std::uint32_t, 3> max_compute_workgroup_count{};
    std::uint32_t min_uniform_buffer_offset_alignment = 256;
    std::uint32_t min_storage_buffer_offset_alignment = 256;
};

struct Features {
    bool timestamp_query = false;
    bool float32_blendable = false;
    bool shader_f16 = false;
};

// What a texture format can do on the adapter (optimal tiling).
struct FormatFeatures {
    std::uint32_t allowed_usages = 0;  // TextureUsage bits
    bool blendable = false;
};

struct DeviceDesc {
    std::string label;
    Features required_features;  // only timestamp_query and float32_blendable are requested
};

struct AdapterImpl;
class Adapter : public Handle<AdapterImpl> {
public:
    using Handle::Handle;
    const AdapterInfo& info() const;
    const Limits& limits() const;
    const Features& features() const;
    FormatFeatures format_features(TextureFormat format) const;
    // Opens a logical device with the adapter's full limits and its one
    // graphics-and-compute queue; "request_device: …" texts are the caller's.
    Result<std::pair<Device, Queue>> request_device(const DeviceDesc& desc) const;
};

struct InstanceDesc {
    // Backends the instance may use; this build has Vulkan alone.
    bool vulkan = true;
    // The Khronos validation layer with its messages collected (tests).
    bool validation = false;
};

struct InstanceImpl;
class Instance : public Handle<InstanceImpl> {
public:
    using Handle::Handle;
    static Result<Instance> create(const InstanceDesc& desc);

    // Adapters in the order of high performance: discrete, then integrated,
    // virtual, CPU and other, in the loader's order among equals. Devices
    // below Vulkan 1.1 are left out: the layer flips y with a negative
    // viewport height.
    std::vector<Adapter> adapters() const;
    // The first of them (no forced software adapter, no surface); the text
    // of the refusal otherwise.
    Result<Adapter> request_adapter() const;

    // Messages of the validation layer so far (empty without it).
    std::vector<std::string> validation_messages() const;
};

}  // namespace qn::render
