#pragma once
// The diagnostic snapshot: what machine the program runs on and what the
// user did last, for support and crash reports. Only coarse values (names of
// hardware and system, counts, sizes), at most 256 KiB serialised.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/json.h"
#include "support/actionlog.h"

namespace qn::support {

inline constexpr std::size_t kDiagMaxBytes = 262'144;
inline constexpr std::size_t kDiagMaxActions = 500;
inline constexpr std::size_t kDiagContextKeyBytes = 24;

// The machine facts the shell knows how to read.
struct DiagMachine {
    // The processor object: model, cores, threads, base_mhz, max_mhz,
    // perf_cores, eff_cores (null for what is unknown).
    std::function<base::json::Value()> cpu;
    // The graphics adapter's name and dedicated memory in MB; may block on
    // a child process, so it runs on the blocking pool.
    std::function<std::pair<std::string, std::uint64_t>()> gpu;
};
// Set once by the shell; without it "cpu" is all null and "gpu" empty.
void set_diag_machine(DiagMachine machine);

// The trimmed name, ", " and the memory in whole GB (halves up) and " ГБ";
// the bare name for 0 MB; empty for a blank name.
std::string gpu_line_text(std::string_view adapter_name, std::uint64_t memory_mb);

// The distribution's name from os-release, "Linux" when there is none.
std::string system_name_text(const std::filesystem::path& os_release = "/etc/os-release");

// The snapshot from ready parts: area checked, context filtered plus ram_gb,
// the newest 500 valid actions, cut by quarters to 262,144 bytes.
base::json::Value actionlog_diag_info(std::string_view area, const base::json::Value& context, std::string_view os,
                                      std::string_view gpu, std::span<const ActionEntry> actions);

// Probes the graphics adapter on the blocking pool, then builds the snapshot
// there and hands it to `done` (also when the pool is gone: then "gpu" is
// empty). Never fails.
void collect_diag(std::string area, base::json::Value context, std::function<void(base::json::Value)> done);
// The same for a dedicated thread that may wait; none after `bound`.
std::optional<base::json::Value> collect_diag_wait(std::string area, base::json::Value context,
                                                   std::chrono::milliseconds bound);

// Command `actionlog_diag` {area, context}: answers collect_diag.
struct ActionlogDiagArgs {
    std::string area;
    base::json::Value context;
};
void actionlog_diag(ActionlogDiagArgs args, std::function<void(base::json::Value)> done);

}  // namespace qn::support
