#pragma once
// Graphics adapters of the machine, from the Vulkan loader.
#include <cstdint>
#include <string>
#include <vector>

namespace qn::platform {

struct GpuAdapter {
    std::string name;
    std::uint64_t vram_mb = 0;
    std::uint32_t vendor = 0;
    bool software = false;
};

// An empty list when no loader or no device is present.
std::vector<GpuAdapter> list_gpu_adapters();

}  // namespace qn::platform
