/*
 * Gathers measurements for benchmark runs and returns them as plain text: power state, graphics
 * memory, memory of the program's own process tree, a description of the machine and a list of
 * media files. Most of the figures are read from /proc and /sys, and a source that cannot be read
 * usually leaves out its line or counts as zero instead of failing the report. The process tree is
 * worked out from one pass over /proc and then used to tell the program's own share from the rest.
 * Several entry points answer with an empty result unless QN_BENCH is "1", and bench_write, which
 * stores a result file, fails in that case.
 */
#include "app/bench/bench.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <system_error>

#include <fmt/format.h>

#include "base/file_io.h"
#include "base/system_name.h"
#include "app/machine/cpuinfo.h"
#include "app/lifecycle/isolation.h"
#include "app/local_text.h"
#include "base/text.h"
#include "storage/atomic.h"

namespace qn::app {

namespace {

namespace fs = std::filesystem;

constexpr double mib = 1048576.0;
constexpr double gib = 1073741824.0;
// Passes made by tree_of. Each pass reaches at least one more generation, so descendants up to
// eight levels down are found whatever the order of the list.
constexpr int tree_generations = 8;
constexpr std::size_t workset_rows = 12;
// Soft, because it only stops new folders from being queued: folders already waiting are still
// listed in full, so the result can be longer.
constexpr std::size_t media_list_soft_limit = 4000;

// A variable's text when it is set and valid UTF-8.
std::string trimmed(std::string_view text) { return std::string(base::text::trim_unicode(text)); }

// Strict: after trimming, one character other than a digit rejects the whole text, so "12" gives
// 12 while "-1", "1.5" and an empty text give none.
std::optional<std::uint64_t> number_of(std::string_view text) {
    text = base::text::trim_unicode(text);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

struct ProcStat {
    int pid = 0;
    int ppid = 0;
    std::string name;
};

// None when the process has ended since it was listed or the line does not have the expected form.
std::optional<ProcStat> read_stat(int pid) {
    auto text = read_text(fmt::format("/proc/{}/stat", pid));
    if (!text) return std::nullopt;
    const auto open = text->find('(');
    // The name stands in parentheses and may itself hold parentheses or blanks, so it runs from
    // the first "(" to the last ")". From "42 (my (x) prog) S 7" come the name "my (x) prog" and
    // the parent 7; splitting at blanks would misread it.
    const auto close = text->rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    std::istringstream rest(text->substr(close + 1));
    std::string state;
    int ppid = 0;
    if (!(rest >> state >> ppid)) return std::nullopt;
    return ProcStat{pid, ppid, text->substr(open + 1, close - open - 1)};
}

std::vector<int> all_pids() {
    std::vector<int> pids;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Entries of /proc that are not numbers are no processes. The upper bound also keeps the
        // cast to int within range.
        if (auto n = number_of(name); n && *n > 0 && *n < 1u << 22) pids.push_back(static_cast<int>(*n));
    }
    return pids;
}

std::vector<ProcStat> all_stats() {
    std::vector<ProcStat> stats;
    for (int pid : all_pids()) {
        // Processes come and go during the walk; one that vanished after the listing is left out.
        if (auto stat = read_stat(pid)) stats.push_back(std::move(*stat));
    }
    return stats;
}

// Grows the set from the root by adding processes whose parent is already in it. With root 100 and
// the list 300 (parent 200), 200 (parent 100), the first pass adds 200 and the second adds 300.
// The root is in the result even when the list lacks it.
std::set<int> tree_of(int root, const std::vector<ProcStat>& stats) {
    std::set<int> tree{root};
    for (int pass = 0; pass < tree_generations; ++pass) {
        for (const auto& stat : stats) {
            if (tree.contains(stat.ppid)) tree.insert(stat.pid);
        }
    }
    return tree;
}

// The reports are built from such key=value lines; a key may occur several times, as "smi" and
// "proc" do.
void line(std::string& out, std::string_view key, std::string_view value) {
    out += key;
    out += '=';
    out += value;
    out += '\n';
}

// ---- graphics memory from the DRM clients' fdinfo

struct DrmUse {
    std::uint64_t dedicated = 0;
    std::uint64_t shared = 0;
    // Tells a client that reports shared memory of zero from one that does not report it at all.
    bool has_shared = false;
};

// Converts an fdinfo amount to bytes: "512 KiB" gives 512 << 10 = 524288. A number without one of
// the three units is taken as it stands, and a text that is not a number counts as 0.
std::uint64_t drm_amount(std::string_view value) {
    value = base::text::trim_unicode(value);
    const auto blank = value.find(' ');
    auto n = number_of(value.substr(0, blank));
    if (!n) return 0;
    const auto unit = blank == std::string_view::npos ? std::string_view() : base::text::trim_unicode(value.substr(blank));
    if (unit == "KiB") return *n << 10;
    if (unit == "MiB") return *n << 20;
    if (unit == "GiB") return *n << 30;
    return *n;
}

bool dedicated_key(std::string_view key) {
    // The prefix tests also take in numbered memory regions such as "drm-resident-vram0".
    return key == "drm-memory-vram" || key.starts_with("drm-resident-vram") || key.starts_with("drm-resident-local");
}

bool shared_key(std::string_view key) {
    return key == "drm-memory-gtt" || key.starts_with("drm-resident-system") || key.starts_with("drm-resident-gtt");
}

// The clients of one process, each counted once even when several file
// descriptors name it.
void drm_clients_of(int pid, std::map<std::string, DrmUse>& clients) {
    const fs::path folder = fmt::format("/proc/{}/fdinfo", pid);
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        auto text = read_text(entry.path());
        // Most descriptors of a process are no graphics clients; without a client id there is
        // nothing to count them by.
        if (!text || text->find("drm-client-id:") == std::string::npos) continue;
        std::string pdev, id;
        DrmUse use;
        std::istringstream lines(*text);
        for (std::string l; std::getline(lines, l);) {
            const auto colon = l.find(':');
            if (colon == std::string::npos) continue;
            const std::string_view key = std::string_view(l).substr(0, colon);
            const std::string_view value = std::string_view(l).substr(colon + 1);
            if (key == "drm-pdev") pdev = trimmed(value);
            else if (key == "drm-client-id") id = trimmed(value);
            else if (dedicated_key(key)) use.dedicated += drm_amount(value);
            else if (shared_key(key)) {
                use.shared += drm_amount(value);
                use.has_shared = true;
            }
        }
        // Descriptors that share a client repeat the same figures under the same key, and emplace
        // keeps the first. The device is part of the key because client ids are told apart only
        // within one device; adding the figures up instead would count the client again for each
        // descriptor.
        clients.emplace(pdev + "/" + id, use);
    }
}

// None, and not 0, when no entry yields a number, so that bench_gpu leaves its line out.
std::optional<std::uint64_t> adapter_vram_used() {
    std::optional<std::uint64_t> total;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/sys/class/drm", error)) {
        auto used = read_text(entry.path() / "device" / "mem_info_vram_used");
        if (!used) continue;
        const std::string name = entry.path().filename().string();
        if (name.find('-') != std::string::npos) continue;  // connectors repeat their card
        if (auto n = number_of(*used)) total = total.value_or(0) + *n;
    }
    return total;
}

std::string gb_text(double bytes) { return fmt::format("{:.2f}", bytes / gib); }

std::string os_text() {
    std::string name;
    if (auto release = read_text("/etc/os-release")) {
        std::istringstream lines(*release);
        for (std::string l; std::getline(lines, l);) {
            if (!l.starts_with("PRETTY_NAME=")) continue;
            // 12 is the length of "PRETTY_NAME=". The value may stand in quotes, which are removed
            // only as a pair.
            name = l.substr(12);
            if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
        }
    }
    // The kernel's name and release follow the distribution's name, or stand alone when that could
    // not be read.
    if (auto system = base::system_name()) name += (name.empty() ? "" : " ") + system->sysname + " " + system->release;
    return name;
}

bool media_extension(const fs::path& path) {
    static constexpr std::array<std::string_view, 8> kinds{"mp4", "mov", "mkv", "webm", "png", "jpg", "jpeg", "pdf"};
    const std::string name = path.filename().string();
    const auto dot = name.rfind('.');
    // A leading dot marks a hidden file, not an extension: ".png" is no picture here, while
    // "a.PNG" is one, as the case is ignored below.
    if (dot == std::string::npos || dot == 0) return false;
    const std::string extension = name.substr(dot + 1);
    if (!base::text::is_valid_utf8(extension)) return false;
    const std::string lower = base::text::lowercase_ascii(extension);
    return std::find(kinds.begin(), kinds.end(), lower) != kinds.end();
}

}  // namespace

bool bench_on() {
    const char* value = std::getenv("QN_BENCH");
    // Exactly "1" switches the mode on; values such as "true" or "yes" leave it off.
    return value != nullptr && std::string_view(value) == "1";
}

// Does not ask bench_on, unlike bench_media_dir below; an unset variable gives an empty text.
std::string bench_plan() { return env_text("QN_BENCH_RUN").value_or(""); }

std::string bench_media_dir() { return bench_on() ? env_text("QN_BENCH_MEDIA").value_or("") : std::string(); }

// Walks the folders with a stack of its own instead of recursion, so the last folder found is
// listed next. A folder that cannot be opened is skipped and the walk goes on with the others.
std::vector<std::string> media_list_of(const fs::path& folder) {
    std::vector<std::string> list;
    std::vector<fs::path> stack{folder};
    while (!stack.empty()) {
        const fs::path current = std::move(stack.back());
        stack.pop_back();
        std::error_code error;
        fs::directory_iterator it(current, error);
        if (error) continue;
        for (; it != fs::directory_iterator(); it.increment(error)) {
            if (error) break;
            const fs::path path = it->path();
            std::error_code meta;
            // status() follows links, so a link to a folder is treated as that folder.
            if (fs::is_directory(fs::status(path, meta)) && !meta) {
                if (list.size() < media_list_soft_limit) stack.push_back(path);
                continue;
            }
            if (!media_extension(path)) continue;
            std::error_code size_error;
            const auto size = fs::file_size(path, size_error);
            // Each item is "size|path", with the size in bytes. It becomes 0 when it cannot be
            // read, so the file still appears. The size comes first because a path may itself
            // contain "|".
            list.push_back(std::to_string(size_error ? 0 : size) + "|" + base::text::to_valid_utf8(path.string()));
        }
    }
    return list;
}

std::vector<std::string> bench_media_list() {
    if (!bench_on()) return {};
    auto folder = env_text("QN_BENCH_MEDIA");
    if (!folder || folder->empty()) return {};
    return media_list_of(*folder);
}

std::string power_probe(const fs::path& root) {
    std::string out;
    std::optional<fs::path> battery;
    std::optional<bool> mains_online;
    std::vector<fs::path> supplies;
    std::error_code error;
    // The paths under `root` carry no leading slash: joining an absolute path would discard the
    // root, and another root than "/" would have no effect.
    for (const auto& entry : fs::directory_iterator(root / "sys/class/power_supply", error)) supplies.push_back(entry.path());
    // The order of a directory listing is not fixed. Sorting makes the battery chosen below the
    // same on each run, for example BAT0 before BAT1.
    std::sort(supplies.begin(), supplies.end());
    for (const auto& supply : supplies) {
        const std::string type = trimmed(read_text(supply / "type").value_or(""));
        if (type == "Battery" && !battery) {
            battery = supply;
        } else if (type == "Mains" || type == "USB") {
            if (auto online = number_of(read_text(supply / "online").value_or(""))) {
                // Stays none until a supply gives a readable "online" value; after that it is true
                // as soon as one of them reads 1.
                mains_online = mains_online.value_or(false) || *online == 1;
            }
        }
    }
    if (battery) {
        const std::string status = trimmed(read_text(*battery / "status").value_or(""));
        line(out, "battery_present", "1");
        line(out, "battery_percent", trimmed(read_text(*battery / "capacity").value_or("")));
        line(out, "battery_status", status);
        // A readable supply decides. Without one the battery's status does: "Charging" and "Full"
        // count as mains power, only "Discharging" does not.
        const bool on_ac = mains_online.value_or(status != "Discharging");
        line(out, "on_ac", on_ac ? "1" : "0");
    } else {
        line(out, "battery_present", "0");
    }
    auto scheme = read_text(root / "sys/firmware/acpi/platform_profile");
    // The CPU governor is asked only when the firmware's platform profile cannot be read.
    if (!scheme) scheme = read_text(root / "sys/devices/system/cpu/cpu0/cpufreq/scaling_governor");
    if (scheme && !trimmed(*scheme).empty()) line(out, "scheme", trimmed(*scheme));
    return out;
}

std::string bench_power() { return bench_on() ? power_probe("/") : std::string(); }

std::vector<int> own_process_tree() {
    // Includes this process itself. The pids come out in ascending order, as the set keeps them
    // sorted.
    const auto tree = tree_of(static_cast<int>(base::file_io::process_id()), all_stats());
    return {tree.begin(), tree.end()};
}

std::string mb_text(double bytes) { return fmt::format("{:.1f}", bytes / mib); }

std::string bench_gpu() {
    if (!bench_on()) return {};
    const auto stats = all_stats();
    const auto tree = tree_of(static_cast<int>(base::file_io::process_id()), stats);
    // `all` covers the processes whose fdinfo can be read, `mine` only those of the own tree, so
    // each client in `mine` is in `all` as well.
    std::map<std::string, DrmUse> mine, all;
    for (const auto& stat : stats) {
        std::map<std::string, DrmUse> clients;
        drm_clients_of(stat.pid, clients);
        // Keys are the same across processes, so a client whose descriptor is shared by two
        // processes enters each sum once.
        all.insert(clients.begin(), clients.end());
        if (tree.contains(stat.pid)) mine.insert(clients.begin(), clients.end());
    }
    std::string out;
    auto sum = [](const std::map<std::string, DrmUse>& clients, bool shared) {
        double total = 0;
        for (const auto& [id, use] : clients) total += static_cast<double>(shared ? use.shared : use.dedicated);
        return total;
    };
    // An explicit error line keeps "nothing reports" apart from a true reading of 0 MB.
    if (all.empty()) {
        line(out, "gpu_counter_error", "no DRM client reports its memory");
    } else {
        line(out, "gpu_mine_mb", mb_text(sum(mine, false)));
        line(out, "gpu_all_mb", mb_text(sum(all, false)));
    }
    if (auto used = adapter_vram_used()) line(out, "adapter_dedicated_mb", mb_text(static_cast<double>(*used)));
    // Written only when an own client reports shared memory, so a missing line means not reported
    // and 0.0 means none in use.
    if (std::any_of(mine.begin(), mine.end(), [](const auto& c) { return c.second.has_shared; })) {
        line(out, "gpu_mine_shared_mb", mb_text(sum(mine, true)));
    }
    // On a machine where this program gives no output the "smi" lines are just absent. Otherwise
    // each output row, one per graphics card, becomes a line with its values in the order asked
    // for here.
    auto smi = run_capture(std::string(nvidia_smi_program),
                           {"--query-gpu=name,memory.used,memory.total,temperature.gpu,clocks.current.graphics,"
                            "clocks.max.graphics,utilization.gpu,power.draw",
                            "--format=csv,noheader,nounits"});
    if (smi) {
        std::istringstream lines(*smi);
        for (std::string l; std::getline(lines, l);) {
            if (!trimmed(l).empty()) line(out, "smi", trimmed(l));
        }
    }
    return out;
}

std::string bench_workset() {
    if (!bench_on()) return {};
    struct Row {
        ProcStat stat;
        std::uint64_t ws = 0;
        std::uint64_t priv = 0;
    };
    const auto stats = all_stats();
    const auto tree = tree_of(static_cast<int>(base::file_io::process_id()), stats);
    std::vector<Row> rows;
    for (const auto& stat : stats) {
        if (!tree.contains(stat.pid)) continue;
        // A process that ended meanwhile gives an empty text and stays in the list with zeros, so
        // it still counts in "procs". The amounts are handled as bytes, since mb_text divides by
        // 1048576.
        const auto status = base::proc_kb_fields(read_text(fmt::format("/proc/{}/status", stat.pid)).value_or(""));
        const auto rollup = base::proc_kb_fields(read_text(fmt::format("/proc/{}/smaps_rollup", stat.pid)).value_or(""));
        Row row{stat, 0, 0};
        if (auto it = status.find("VmRSS"); it != status.end()) row.ws = it->second;
        // Private memory is clean plus dirty private pages, used only when both are there.
        // Otherwise the anonymous resident part from the status file stands in for it, which
        // leaves out private pages backed by files.
        if (auto clean = rollup.find("Private_Clean"), dirty = rollup.find("Private_Dirty");
            clean != rollup.end() && dirty != rollup.end()) {
            row.priv = clean->second + dirty->second;
        } else if (auto anon = status.find("RssAnon"); anon != status.end()) {
            row.priv = anon->second;
        }
        rows.push_back(std::move(row));
    }
    double ws = 0, priv = 0;
    for (const auto& row : rows) {
        ws += static_cast<double>(row.ws);
        priv += static_cast<double>(row.priv);
    }
    std::string out;
    line(out, "total_ws_mb", mb_text(ws));
    line(out, "total_private_mb", mb_text(priv));
    line(out, "procs", std::to_string(rows.size()));
    // The totals above cover the whole tree; only the list is cut to the twelve largest. Processes
    // of equal size keep the order in which they were read.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.ws > b.ws; });
    for (std::size_t i = 0; i < rows.size() && i < workset_rows; ++i) {
        line(out, "proc",
             fmt::format("{}|pid={}|ws_mb={}", rows[i].stat.name, rows[i].stat.pid, mb_text(static_cast<double>(rows[i].ws))));
    }
    return out;
}

std::string bench_machine() {
    std::string out;
    const CpuInfo& cpu = cpu_info();
    // Values that could not be found show as an empty model or as 0, so the line keeps its form.
    out += fmt::format("cpu: {} ({}C/{}T)\n", cpu.model.value_or(""), cpu.cores.value_or(0), cpu.threads.value_or(0));
    const auto memory = base::proc_kb_fields(read_text("/proc/meminfo").value_or(""));
    if (auto total = memory.find("MemTotal"); total != memory.end()) {
        out += fmt::format("ram: {:.1f} GB\n", static_cast<double>(total->second) / gib);
    }
    for (const auto& adapter : list_gpu_adapters()) {
        // The adapter's amount is in MB and gb_text wants bytes, hence the factor: 8192 MB prints
        // as "8.00".
        out += fmt::format("gpu: {} | vram: {} GB{}\n", adapter.name,
                           gb_text(static_cast<double>(adapter.vram_mb) * mib), adapter.software ? " | software" : "");
    }
    out += "os: " + os_text() + "\n";
    return out;
}

// Replaces each character outside ASCII letters, digits, "-", "_" and "." with one "_": "a/b
// c.txt" becomes "a_b_c.txt". It steps by decoded characters, so a letter of several bytes yields
// a single "_" and not one per byte.
std::string bench_file_name(std::string_view name) {
    std::string out;
    for (std::size_t pos = 0; pos < name.size();) {
        auto d = base::text::decode_at(name, pos);
        pos += d.length;
        const char32_t c = d.scalar;
        const bool keep = d.valid && ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') ||
                                      (c >= U'0' && c <= U'9') || c == U'-' || c == U'_' || c == U'.');
        // Kept characters are all ASCII, so the cast to char loses nothing.
        out += keep ? static_cast<char>(c) : '_';
    }
    return out;
}

base::Result<std::string> bench_write(const BenchWriteArgs& args) {
    if (!bench_on()) return base::fail(std::string(bench_off_text));
    const auto folder_text = env_text("QN_BENCH_OUT");
    std::error_code error;
    const fs::path folder = folder_text ? fs::path(*folder_text) : fs::temp_directory_path(error);
    const fs::path file = folder / bench_file_name(args.name);
    // A bare file name has no folder to create, and create_directories would then be given an
    // empty path. A folder that already exists is no error.
    if (!file.parent_path().empty()) {
        fs::create_directories(file.parent_path(), error);
        if (error) return std::unexpected(base::os_error(error.value()));
    }
    // The stand's driver polls these files: a half-written stage or done file must never show.
    if (auto written = storage::atomic_write(file, args.text); !written) return std::unexpected(written.error());
    return base::text::to_valid_utf8(file.string());
}

}  // namespace qn::app
