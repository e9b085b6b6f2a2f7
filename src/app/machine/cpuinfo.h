#pragma once
// Hardware facts for diagnostics and the planning of local models: the
// processor (read once from /proc and /sys) and the graphics adapter with the
// most video memory (nvidia-smi when present, else the Vulkan adapters).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "platform/gpu_adapters.h"

namespace qn::app {

struct CpuInfo {
    std::optional<std::string> model;
    std::optional<std::uint32_t> cores;
    std::optional<std::uint32_t> threads;
    std::optional<std::uint32_t> base_mhz;
    std::optional<std::uint32_t> max_mhz;  // no source fills it
    std::optional<std::uint32_t> perf_cores;
    std::optional<std::uint32_t> eff_cores;
    bool operator==(const CpuInfo&) const = default;
};

// {model, cores, threads, base_mhz, max_mhz, perf_cores, eff_cores}, null
// for what is unknown.
base::json::Record cpu_info_json(const CpuInfo& info);

// Where the facts are read: `root` holds proc/cpuinfo and sys/devices/...
// ("/" on a real machine, a fixture folder in tests).
struct CpuSources {
    std::filesystem::path root = "/";
    // Logical processors when /proc/cpuinfo lists none.
    std::function<std::uint32_t()> online_processors;
};

CpuInfo read_cpu_info(const CpuSources& sources);

// The machine's record, computed by the first caller; others wait for it.
const CpuInfo& cpu_info();

// White space normalised: NULs count as blanks, runs become one blank, none
// at either end; none when nothing remains.
std::optional<std::string> normalise_cpu_name(std::string_view raw);

// "0-3,8,10-11" to the listed numbers; none when the text is malformed.
std::optional<std::vector<std::uint32_t>> parse_cpu_list(std::string_view text);

struct GpuInfo {
    std::string name;
    std::uint64_t vram_mb = 0;
    // "nvidia-smi", "vulkan", "vulkan-software" (only a software renderer
    // such as lavapipe was found) or empty when nothing was found.
    std::string source;
    bool operator==(const GpuInfo&) const = default;
};

// {name, vram_mb, source}.
base::json::Record gpu_info_json(const GpuInfo& info);

// Runs a tool found through PATH with a bounded wait; none when it cannot
// start, times out or ends with a code other than 0. Output is repaired UTF-8.
std::optional<std::string> run_capture(const std::string& program, const std::vector<std::string>& args,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(15));

inline constexpr std::string_view nvidia_smi_program = "nvidia-smi";

// The lines of "--query-gpu=memory.total,name": the valid line with the most
// memory (the later of equal ones).
std::optional<GpuInfo> parse_nvidia_smi(std::string_view output);
// The hardware adapter with the most memory, else the software one.
std::optional<GpuInfo> pick_vulkan_adapter(const std::vector<platform::GpuAdapter>& adapters);

struct GpuSources {
    std::function<std::optional<std::string>()> nvidia_smi;
    std::function<std::vector<platform::GpuAdapter>()> adapters;
    static GpuSources system();
};

// Blocks for the child process: call it on the blocking pool.
GpuInfo detect_gpu(const GpuSources& sources = GpuSources::system());

}  // namespace qn::app
