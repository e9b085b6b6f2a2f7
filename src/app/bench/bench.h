#pragma once
// Commands of the benchmark stand, which exists only when QN_BENCH is exactly
// "1": the plan and media folder of the run, probes of power, graphics
// memory, working set and machine printed as key=value lines, and the writer
// of result files confined to the output folder. Every call reads the
// environment anew.
#include <filesystem>
#include <string>
#include <vector>

#include "app/dispatch/command_args.h"
#include "base/error.h"

namespace qn::app {

inline constexpr std::string_view bench_off_text = "стенд выключен";

struct BenchWriteArgs {
    std::string name;
    std::string text;
    static constexpr auto fields = std::tuple{arg("name", &BenchWriteArgs::name), arg("text", &BenchWriteArgs::text)};
};

// `bench_on` (main thread).
bool bench_on();
// `bench_plan` (main thread): QN_BENCH_RUN, on or off the stand.
std::string bench_plan();
// `bench_media_dir` (main thread).
std::string bench_media_dir();
// `bench_media_list`: "size|path" of the media files below QN_BENCH_MEDIA.
std::vector<std::string> bench_media_list();
// `bench_power`: battery_present, battery_percent, battery_status, on_ac, scheme.
std::string bench_power();
// `bench_gpu`: gpu_mine_mb, gpu_all_mb (or gpu_counter_error),
// adapter_dedicated_mb, gpu_mine_shared_mb, smi lines.
std::string bench_gpu();
// `bench_workset`: total_ws_mb, total_private_mb, procs, up to 12 proc lines.
std::string bench_workset();
// `bench_machine`: cpu, ram, gpu, os lines; on or off the stand.
std::string bench_machine();
// `bench_write`: the written file's path; "стенд выключен" off the stand.
base::Result<std::string> bench_write(const BenchWriteArgs& args);

// ---- the pieces, for tests

// ASCII letters, digits, "-", "_" and "." stay; each other character is "_".
std::string bench_file_name(std::string_view name);
std::vector<std::string> media_list_of(const std::filesystem::path& folder);
// The power lines from `root`/sys/class/power_supply and the profile files.
std::string power_probe(const std::filesystem::path& root);

// This process and its descendants, down to 8 generations.
std::vector<int> own_process_tree();

// One decimal, as the stand's reports print megabytes.
std::string mb_text(double bytes);

}  // namespace qn::app
