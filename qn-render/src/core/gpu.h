#pragma once
// The open GPU of one engine user: instance, adapter, device and queue.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/adapter.h"
#include "core/device.h"
#include "core/result.h"

namespace qn::render {

struct Gpu {
    Instance instance;
    Adapter adapter;
    Device device;
    Queue queue;

    static Gpu from_parts(Instance instance, Adapter adapter, Device device, Queue queue);
};

struct GpuOptions {
    // The backend list; none means the setting QN_GPU_BACKENDS, and when
    // that is absent too, Vulkan.
    std::optional<std::string> backends;
    bool validation = false;
};

// Which backends a backend list names: names separated by commas, letter
// case and surrounding blanks ignored; no list at all means Vulkan.
InstanceDesc parse_backends(std::optional<std::string_view> list);

// Opens the high-performance adapter and a device labelled "qn-render" on it;
// "нет адаптера: …" or "request_device: …" when that fails. Blocks the
// calling thread while it works.
Result<Gpu> gpu_open();
Result<Gpu> gpu_open(const GpuOptions& options);

// Devices of this process made and not yet destroyed, a hung one (left to
// the process's end) included: an ended user of the engine leaves none.
std::size_t open_device_count();

}  // namespace qn::render
