/*
 * Turns text from /proc, /sys and nvidia-smi, plus a list of Vulkan adapters, into one processor
 * record and one graphics record. read_cpu_info first parses proc/cpuinfo and lists the sysfs
 * processors, then derives cores, threads, the hybrid split and the clock from those two results,
 * with fallbacks where a source is silent. detect_gpu asks the tool before the adapters. The
 * number parsers give an empty optional for bad input, so an unreadable figure leads to the next
 * source or an unset field.
 */
#include "app/machine/cpuinfo.h"

#include <thread>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "base/file_io.h"
#include "app/lifecycle/isolation.h"
#include "app/local_text.h"
#include "app/optional_json.h"
#include "base/json.h"
#include "base/process.h"
#include "base/text.h"

namespace qn::app {

namespace {

namespace fs = std::filesystem;

// The result is a view into `text`, so the caller must keep that text alive. Blank input gives an
// empty view.
std::string_view trim_ascii(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Digits with an optional leading "+"; none on overflow or anything else.
std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    // The digit test runs before from_chars, which would accept the "12" of "12abc". A second "+"
    // and a "-" fail here too.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits alone can still overflow: 18446744073709551616 is one past the 64-bit maximum and
    // yields none.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::uint64_t> read_number(const fs::path& path) {
    auto text = read_text(path);
    if (!text) return std::nullopt;
    // Files under /sys normally end with a newline, which parse_unsigned would refuse, so
    // "4500000\n" has to be trimmed first.
    return parse_unsigned(trim_ascii(*text));
}

// The lines are views into `text`. "a\n\nb\n" gives "a", "" and "b": empty lines in the middle
// stay, because they separate processor records, while a final newline adds no extra line.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// The processor records of /proc/cpuinfo: "key : value" lines, blank-line separated.
struct ProcCpu {
    std::uint32_t processors = 0;
    std::optional<std::string> model_name;
    std::set<std::pair<std::string, std::string>> cores;  // (physical id, core id)
    std::optional<double> mhz;
};

ProcCpu parse_proc_cpuinfo(std::string_view text) {
    ProcCpu cpu;
    std::string physical, core;
    auto flush = [&] {
        // A record without a core id adds nothing, so `cores` stays empty when no record names
        // one. Hyper-threads repeat the same (physical, core) pair and collapse into one set
        // entry. Clearing both strings keeps one record's ids from leaking into the next.
        if (!core.empty()) cpu.cores.emplace(physical, core);
        physical.clear();
        core.clear();
    };
    for (auto line : split_lines(text)) {
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) {
            // A blank line closes the record; other text without a colon is ignored.
            if (trim_ascii(line).empty()) flush();
            continue;
        }
        const auto key = trim_ascii(line.substr(0, colon));
        const auto value = trim_ascii(line.substr(colon + 1));
        if (key == "processor") {
            ++cpu.processors;
        } else if (key == "model name" && !cpu.model_name) {
            cpu.model_name = std::string(value);
        } else if (key == "physical id") {
            physical = value;
        } else if (key == "core id") {
            core = value;
        } else if (key == "cpu MHz" && !cpu.mhz) {
            double mhz = 0;
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), mhz);
            // The whole value must be a positive number. A rejected one leaves `mhz` unset, so a
            // later record may still supply it.
            if (error == std::errc() && end == value.data() + value.size() && mhz > 0) cpu.mhz = mhz;
        }
    }
    // The last record may end with the text instead of a blank line; without this call its core
    // would be lost.
    flush();
    return cpu;
}

// Logical processors present under sys/devices/system/cpu, by number.
std::vector<std::uint32_t> sys_cpus(const fs::path& cpu_dir) {
    std::vector<std::uint32_t> cpus;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(cpu_dir, error)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with("cpu")) continue;
        // Siblings such as "cpufreq" and "cpuidle" fail the number parse. The extra "+" test is
        // needed because parse_unsigned would take "cpu+1" as processor 1.
        if (auto n = parse_unsigned(std::string_view(name).substr(3)); n && !name.substr(3).starts_with('+')) {
            cpus.push_back(static_cast<std::uint32_t>(*n));
        }
    }
    // Directory iteration has no guaranteed order, so the numbers are sorted here.
    std::sort(cpus.begin(), cpus.end());
    return cpus;
}

using CoreId = std::pair<std::uint64_t, std::uint64_t>;  // (package, core)

std::optional<CoreId> core_of(const fs::path& cpu_dir, std::uint32_t cpu) {
    const fs::path topology = cpu_dir / ("cpu" + std::to_string(cpu)) / "topology";
    auto package = read_number(topology / "physical_package_id");
    auto core = read_number(topology / "core_id");
    // A core id is required, but an absent or negative package id counts as package 0, which keeps
    // cores countable on systems that report no package.
    if (!core) return std::nullopt;
    return CoreId{package.value_or(0), *core};
}

// The set's size is the number of physical cores: eight logical processors sharing four (package,
// core) pairs give 4. Processors without a core id are left out.
std::set<CoreId> cores_of(const fs::path& cpu_dir, const std::vector<std::uint32_t>& cpus) {
    std::set<CoreId> cores;
    for (auto cpu : cpus) {
        if (auto core = core_of(cpu_dir, cpu)) cores.insert(*core);
    }
    return cores;
}

// The split by class: Intel's cpu_core / cpu_atom lists, else differing
// cpu_capacity values (the highest class counts as performance cores).
std::optional<std::pair<std::uint32_t, std::uint32_t>> hybrid_split(const fs::path& root, const fs::path& cpu_dir,
                                                                     const std::vector<std::uint32_t>& cpus,
                                                                     std::uint32_t cores) {
    if (auto list = read_text(root / "sys/devices/cpu_core/cpus"); list && fs::exists(root / "sys/devices/cpu_atom")) {
        if (auto perf = parse_cpu_list(trim_ascii(*list)); perf && !perf->empty()) {
            const auto perf_cores = static_cast<std::uint32_t>(cores_of(cpu_dir, *perf).size());
            // The list names logical processors, so it is reduced to cores before the subtraction.
            // With "0-15" covering 8 cores out of 16 in total, the result is {8, 8}. A count of
            // zero, or one not below the total, falls through to the capacity comparison.
            if (perf_cores > 0 && perf_cores < cores) return std::pair{perf_cores, cores - perf_cores};
        }
    }
    std::map<CoreId, std::uint64_t> capacity;
    for (auto cpu : cpus) {
        auto value = read_number(cpu_dir / ("cpu" + std::to_string(cpu)) / "cpu_capacity");
        auto core = core_of(cpu_dir, cpu);
        // Threads of one core share a map entry, which starts at 0 and keeps the largest value
        // seen.
        if (value && core) capacity[*core] = std::max(capacity[*core], *value);
    }
    if (capacity.empty()) return std::nullopt;
    auto [low, high] = std::minmax_element(capacity.begin(), capacity.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
    // Equal capacities everywhere mean a uniform processor, for which no split is reported.
    if (low->second == high->second) return std::nullopt;
    const auto top = high->second;
    const auto perf = static_cast<std::uint32_t>(
        std::count_if(capacity.begin(), capacity.end(), [top](const auto& c) { return c.second == top; }));
    // Everything below the top class counts as efficiency cores, middle classes included: one core
    // at 1024, three at 800 and four at 400 give {1, 7}. The min keeps the unsigned subtraction
    // from wrapping below zero.
    return std::pair{perf, cores - std::min(cores, perf)};
}

// The nominal clock: cpufreq's base frequency, else the highest maximum
// frequency, else the figure of /proc/cpuinfo.
std::optional<std::uint32_t> base_clock(const fs::path& cpu_dir, const std::vector<std::uint32_t>& cpus,
                                        const ProcCpu& proc) {
    const fs::path first = cpu_dir / "cpu0" / "cpufreq";
    // The cpufreq files hold kHz, so 2400000 becomes 2400 MHz. Values under 1000 would turn into 0
    // MHz and are passed over in favour of the next source.
    if (auto khz = read_number(first / "base_frequency"); khz && *khz >= 1000) {
        return static_cast<std::uint32_t>(*khz / 1000);
    }
    std::uint64_t highest = 0;
    for (auto cpu : cpus) {
        auto khz = read_number(cpu_dir / ("cpu" + std::to_string(cpu)) / "cpufreq" / "cpuinfo_max_freq");
        if (khz) highest = std::max(highest, *khz);
    }
    if (highest >= 1000) return static_cast<std::uint32_t>(highest / 1000);
    // Adding 0.5 rounds to the nearest MHz, so 2399.998 is reported as 2400 instead of being cut
    // to 2399.
    if (proc.mhz && *proc.mhz >= 1.0) return static_cast<std::uint32_t>(*proc.mhz + 0.5);
    return std::nullopt;
}

std::uint32_t online_processors() {
    const long n = static_cast<long>(std::thread::hardware_concurrency());
    // hardware_concurrency may return 0 when the count is unknown; read_cpu_info then leaves
    // `threads` unset.
    return n > 0 ? static_cast<std::uint32_t>(n) : 0;
}

}  // namespace

std::optional<std::string> normalise_cpu_name(std::string_view raw) {
    std::string spaced(raw);
    // The splitting below looks for Unicode white space, which does not include NUL, so NULs are
    // turned into blanks first.
    std::replace(spaced.begin(), spaced.end(), '\0', ' ');
    std::string out;
    std::string_view rest = spaced;
    while (true) {
        rest = base::text::trim_start_unicode(rest);
        if (rest.empty()) break;
        std::size_t pos = 0;
        while (pos < rest.size()) {
            auto d = base::text::decode_at(rest, pos);
            // Invalid bytes never end a word: they are stepped over by their decoded length and
            // repaired when the word is appended.
            if (d.valid && base::text::is_white_space(d.scalar)) break;
            pos += d.length;
        }
        if (!out.empty()) out += ' ';
        out += base::text::to_valid_utf8(rest.substr(0, pos));
        rest.remove_prefix(pos);
    }
    if (out.empty()) return std::nullopt;
    return out;
}

std::optional<std::vector<std::uint32_t>> parse_cpu_list(std::string_view text) {
    std::vector<std::uint32_t> out;
    // Empty text is a valid empty list, whereas an empty part, as in "1,,2" or "1,", makes the
    // whole list malformed.
    if (text.empty()) return out;
    while (true) {
        const auto comma = text.find(',');
        const auto part = text.substr(0, comma);
        const auto dash = part.find('-');
        auto from = parse_unsigned(part.substr(0, dash));
        auto to = dash == std::string_view::npos ? from : parse_unsigned(part.substr(dash + 1));
        // A part without a dash is a range of one, since `to` is then `from`. Reversed ranges are
        // refused, and the span limit keeps a single part from adding more than 65536 numbers.
        if (!from || !to || *to < *from || *to - *from > 65535) return std::nullopt;
        for (auto n = *from; n <= *to; ++n) out.push_back(static_cast<std::uint32_t>(n));
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return out;
}

CpuInfo read_cpu_info(const CpuSources& sources) {
    CpuInfo info;
    // ProcCpu holds its own strings, so the file's text need not outlive this statement. An
    // unreadable file parses as empty text.
    const auto proc = parse_proc_cpuinfo(read_text(sources.root / "proc/cpuinfo").value_or(""));
    if (proc.model_name) info.model = normalise_cpu_name(*proc.model_name);

    const fs::path cpu_dir = sources.root / "sys/devices/system/cpu";
    const auto cpus = sys_cpus(cpu_dir);
    auto cores = cores_of(cpu_dir, cpus).size();
    // The core pairs of /proc/cpuinfo count only when sysfs yielded none; the two sets are never
    // merged.
    if (cores == 0) cores = proc.cores.size();
    if (cores > 0) info.cores = static_cast<std::uint32_t>(cores);

    std::uint32_t threads = proc.processors;
    if (threads == 0) threads = static_cast<std::uint32_t>(cpus.size());
    // The callback is the last resort and may be empty, which leaves the thread count unknown.
    if (threads == 0 && sources.online_processors) threads = sources.online_processors();
    if (threads > 0) info.threads = threads;

    // The split needs the total, because the efficiency cores are found by subtracting from it.
    if (info.cores) {
        if (auto split = hybrid_split(sources.root, cpu_dir, cpus, *info.cores)) {
            info.perf_cores = split->first;
            info.eff_cores = split->second;
        }
    }
    info.base_mhz = base_clock(cpu_dir, cpus, proc);
    return info;
}

const CpuInfo& cpu_info() {
    static const CpuInfo info = read_cpu_info(CpuSources{"/", online_processors});
    return info;
}

base::json::Record cpu_info_json(const CpuInfo& info) {
    base::json::Record out = base::json::Record::object();
    out["model"] = json_of(info.model);
    out["cores"] = json_of(info.cores);
    out["threads"] = json_of(info.threads);
    out["base_mhz"] = json_of(info.base_mhz);
    out["max_mhz"] = json_of(info.max_mhz);
    out["perf_cores"] = json_of(info.perf_cores);
    out["eff_cores"] = json_of(info.eff_cores);
    return out;
}

base::json::Record gpu_info_json(const GpuInfo& info) {
    base::json::Record out = base::json::Record::object();
    out["name"] = info.name;
    out["vram_mb"] = info.vram_mb;
    out["source"] = info.source;
    return out;
}

std::optional<std::string> run_capture(const std::string& program, const std::vector<std::string>& args,
                                       std::chrono::milliseconds timeout) {
    base::ProcessSpec spec;
    spec.program = program;
    spec.args = args;
    spec.err = base::OutputMode::discard();
    auto ran = base::run(spec, timeout);
    // The order matters: `ran` must hold a result before its timeout flag and status can be read.
    // Partial output of a run that failed is dropped.
    if (!ran || ran->timed_out || !ran->status.success()) return std::nullopt;
    return base::text::to_valid_utf8(ran->out);
}

std::optional<GpuInfo> parse_nvidia_smi(std::string_view output) {
    std::optional<GpuInfo> best;
    for (auto line : split_lines(output)) {
        const auto comma = line.find(',');
        // Only the first comma separates, so names may contain commas: "8192, Card A, rev 2" gives
        // 8192 and "Card A, rev 2". Lines whose memory is not a plain number, or is 0, are
        // skipped.
        auto vram = parse_unsigned(trim_ascii(line.substr(0, comma)));
        if (!vram || *vram == 0) continue;
        std::string name = comma == std::string_view::npos ? std::string() : std::string(trim_ascii(line.substr(comma + 1)));
        if (!best || *vram >= best->vram_mb) best = GpuInfo{std::move(name), *vram, "nvidia-smi"};
    }
    return best;
}

std::optional<GpuInfo> pick_vulkan_adapter(const std::vector<platform::GpuAdapter>& adapters) {
    std::optional<GpuInfo> best;
    bool best_software = true;
    for (const auto& adapter : adapters) {
        // The kind of adapter outranks memory: a hardware one with 2048 MB replaces a software one
        // with 16384 MB, and no software one can replace it afterwards. Within one kind, the later
        // of equal sizes wins. Unlike the nvidia-smi lines, an adapter with 0 MB is still
        // accepted.
        const bool better = !best || (best_software && !adapter.software) ||
                            (best_software == adapter.software && adapter.vram_mb >= best->vram_mb);
        if (!better) continue;
        best = GpuInfo{std::string(trim_ascii(adapter.name)), adapter.vram_mb,
                       adapter.software ? "vulkan-software" : "vulkan"};
        best_software = adapter.software;
    }
    return best;
}

// The query must put memory before the name, the order parse_nvidia_smi reads. It also needs
// "nounits", as "8192 MiB" would not parse as a number.
GpuSources GpuSources::system() {
    return {[] {
                return run_capture(std::string(nvidia_smi_program),
                                   {"--query-gpu=memory.total,name", "--format=csv,noheader,nounits"});
            },
            [] { return list_gpu_adapters(); }};
}

// Either source may be an empty function and is then skipped. A tool that fails, or prints no
// usable line, leads on to the adapters; if they give nothing either, the default record with an
// empty `source` is returned.
GpuInfo detect_gpu(const GpuSources& sources) {
    if (sources.nvidia_smi) {
        if (auto output = sources.nvidia_smi()) {
            if (auto info = parse_nvidia_smi(*output)) return *info;
        }
    }
    if (sources.adapters) {
        if (auto info = pick_vulkan_adapter(sources.adapters())) return *info;
    }
    return {};
}

}  // namespace qn::app
