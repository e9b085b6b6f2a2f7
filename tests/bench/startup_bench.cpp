// Start-up of the program against a bare WebKitGTK window, in the same run:
// exec to the first usable frame of the program (QN_STARTUP_TRACE's "usable"
// stamp, sent by the page once the work frame with its document is drawn)
// against exec to the first page message of tests/bench/bare_webview. The
// runs are interleaved and the medians and their ratio printed, with the
// program's stamps on the way. It fails only when a start never arrives.
//
// With --idle-s S it measures idle memory instead: S seconds after the first
// usable frame, the PSS of every process of the start (the window and the
// web view's helper processes and every other descendant) is summed, for the program
// and the bare window alike, with the share of each process.
//
//   qn_startup_bench --program PATH --bare PATH [--runs N] [--timeout-s S] [--idle-s S]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fakes/test_keyring.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

double monotonic_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Mark {
    std::string name;
    double ms = 0;  // after exec
};

// Memory of one process, in KiB, from smaps_rollup.
struct ProcessMemory {
    std::string name;
    double pss = 0;
    double pss_anon = 0;
    double pss_file = 0;
    double pss_shmem = 0;
};

struct Start {
    bool usable = false;
    double usable_ms = 0;
    std::vector<Mark> marks;
    std::vector<ProcessMemory> memory;
};

// The environment of this process with `extra` put over it.
std::vector<std::string> environment(const std::map<std::string, std::string>& extra) {
    std::vector<std::string> out;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string_view entry(*e);
        const auto eq = entry.find('=');
        if (eq != std::string_view::npos && extra.contains(std::string(entry.substr(0, eq)))) continue;
        out.emplace_back(entry);
    }
    for (const auto& [name, value] : extra) out.push_back(name + "=" + value);
    return out;
}

// Ends the child and everything it started (its own process group).
void stop(pid_t pid) {
    ::kill(pid, SIGTERM);
    const double deadline = monotonic_ms() + 10000;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (monotonic_ms() > deadline) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Helper processes left behind (web and network processes) go too.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(-pid, SIGKILL);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct ProcEntry {
    std::string name;
    int parent = 0;
    int group = 0;
};

// Every process now running, by pid.
std::map<int, ProcEntry> process_table() {
    std::map<int, ProcEntry> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string pid = entry.path().filename().string();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = read_file(entry.path() / "stat");
        // The name may hold spaces and parentheses: the fields start after the last ')'.
        const auto open = stat.find('(');
        const auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        char state = 0;
        ProcEntry e;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d %d", &state, &e.parent, &e.group) != 3) continue;
        e.name = stat.substr(open + 1, close - open - 1);
        out.emplace(std::stoi(pid), std::move(e));
    }
    return out;
}

// True when `pid` is `root` or one of its descendants.
bool descends_from(int pid, int root, const std::map<int, ProcEntry>& table) {
    for (int hops = 0; pid > 1 && hops < 64; ++hops) {
        if (pid == root) return true;
        const auto it = table.find(pid);
        if (it == table.end()) return false;
        pid = it->second.parent;
    }
    return false;
}

ProcessMemory process_memory(int pid, const std::string& name) {
    ProcessMemory m;
    m.name = name;
    std::istringstream rollup(read_file(fs::path("/proc") / std::to_string(pid) / "smaps_rollup"));
    std::string line;
    while (std::getline(rollup, line)) {
        char key[64] = {};
        double kib = 0;
        if (std::sscanf(line.c_str(), "%63[^:]: %lf kB", key, &kib) != 2) continue;
        const std::string_view k(key);
        if (k == "Pss") m.pss = kib;
        else if (k == "Pss_Anon") m.pss_anon = kib;
        else if (k == "Pss_File") m.pss_file = kib;
        else if (k == "Pss_Shmem") m.pss_shmem = kib;
    }
    return m;
}

// The processes of a start with their proportional memory: the started
// process's group and every descendant, also one that moved to a group of its
// own (a forked helper shares pages with its parent, so leaving it out would
// hide half of them). Those gone meanwhile are left out.
std::vector<ProcessMemory> start_memory(pid_t root) {
    std::vector<ProcessMemory> out;
    const auto table = process_table();
    for (const auto& [pid, e] : table) {
        if (e.group != root && !descends_from(pid, root, table)) continue;
        ProcessMemory m = process_memory(pid, e.name);
        if (m.pss > 0) out.push_back(std::move(m));
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.pss > b.pss; });
    return out;
}

double total_pss(const std::vector<ProcessMemory>& memory) {
    double sum = 0;
    for (const auto& m : memory) sum += m.pss;
    return sum;
}

// The anonymous part alone: the file part's share moves with how many other
// processes on the machine map the same libraries.
double total_anon(const std::vector<ProcessMemory>& memory) {
    double sum = 0;
    for (const auto& m : memory) sum += m.pss_anon;
    return sum;
}

// Runs `program` until it prints its "usable" stamp (or `timeout_ms` passes);
// with `idle_s` it then waits that long and takes the memory of its processes.
Start run_once(const std::string& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env, double timeout_ms, int idle_s = 0) {
    Start start;
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return start;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);

    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto env_text = environment(env);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    const double t0 = monotonic_ms();
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(pipe_fds[1]);
    if (spawned != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", program.c_str(), std::strerror(spawned));
        ::close(pipe_fds[0]);
        return start;
    }

    std::string pending;
    char buffer[4096];
    while (!start.usable) {
        const double left = t0 + timeout_ms - monotonic_ms();
        if (left <= 0) break;
        pollfd fd{pipe_fds[0], POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(left)) <= 0) break;
        const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(n));
        for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
            const std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            constexpr std::string_view tag = "qn-startup ";
            if (!line.starts_with(tag)) continue;
            char name[256] = {};
            double at = 0;
            if (std::sscanf(line.c_str() + tag.size(), "%lf %255[^\n]", &at, name) != 2) continue;
            start.marks.push_back(Mark{name, at - t0});
            if (std::string_view(name) == "usable") {
                start.usable = true;
                start.usable_ms = at - t0;
            }
        }
    }
    if (start.usable && idle_s > 0) {
        // The pipe is drained meanwhile, so that a chatty child never blocks on it.
        const double until = monotonic_ms() + 1000.0 * idle_s;
        for (double left = until - monotonic_ms(); left > 0; left = until - monotonic_ms()) {
            pollfd fd{pipe_fds[0], POLLIN, 0};
            if (::poll(&fd, 1, static_cast<int>(left)) <= 0) continue;
            if (::read(pipe_fds[0], buffer, sizeof buffer) <= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(std::max(1.0, left))));
            }
        }
        start.memory = start_memory(pid);
    }
    ::close(pipe_fds[0]);
    stop(pid);
    return start;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// The stamps of several runs, by name in the order first seen.
struct Stamps {
    std::map<std::string, std::vector<double>> by_name;
    std::vector<std::string> order;
    void add(const std::vector<Mark>& marks) {
        for (const auto& mark : marks) {
            if (!by_name.contains(mark.name)) order.push_back(mark.name);
            by_name[mark.name].push_back(mark.ms);
        }
    }
    void print() const {
        std::vector<std::pair<double, std::string>> sorted;
        for (const auto& name : order) sorted.emplace_back(median(by_name.at(name)), name);
        std::stable_sort(sorted.begin(), sorted.end());
        for (const auto& [ms, name] : sorted) std::printf("%10.0f  %s\n", ms, name.c_str());
    }
};

// A storage folder with a document, so that the program starts straight into
// its work frame, as it does for a user on every start after the first.
void write_fixture(const fs::path& home) {
    const fs::path settings = home / "config" / "com.vestra.kestrixapp";
    const fs::path root = home / "root";
    fs::create_directories(settings);
    fs::create_directories(root / "backups");
    std::ofstream(settings / "config.json") << "{\"storage_root\":\"" << root.string() << "\"}";
    // The licence agreement accepted before: its screen would stand in front of the frame.
    std::ofstream(settings / "legal.json") << R"({"accepted":{"license":{"version":"1.1","ui_text_sha256":")"
                                           << std::string(64, '0') << R"(","lang":"ru","at":"2026-01-01T00:00:00+00:00"}}})";
    std::ofstream(root / "kestrix.json")
        << R"({"schemaVersion":19,"tasks":[],"notes":[],"settings":{"wizardDone":true,"theme":"dark"}})";
}

std::optional<std::string> option(int argc, char** argv, std::string_view name) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (name == argv[i]) return std::string(argv[i + 1]);
    }
    return std::nullopt;
}

void print_memory(const char* who, const std::vector<ProcessMemory>& memory) {
    std::printf("  %s: %.1f MiB\n", who, total_pss(memory) / 1024);
    for (const auto& m : memory) {
        std::printf("    %-22s pss %7.1f  anon %7.1f  file %7.1f  shmem %6.1f MiB\n", m.name.c_str(), m.pss / 1024,
                    m.pss_anon / 1024, m.pss_file / 1024, m.pss_shmem / 1024);
    }
}

// The PSS of all the processes of an idle program against a bare window's,
// interleaved; the run with the median program figure is shown in detail.
int idle_memory(const std::string& program, const std::string& bare, int runs, double timeout_ms, int idle_s,
                const std::function<std::map<std::string, std::string>(int)>& env_for) {
    std::printf("idle memory: PSS of all processes %d s after the first usable frame, %d interleaved runs after one warm-up pair\n",
                idle_s, runs);
    std::printf("%4s %10s %12s %7s %11s %13s %7s\n", "run", "bare MiB", "program MiB", "ratio", "bare anon", "program anon",
                "ratio");
    struct Pair {
        std::vector<ProcessMemory> bare;
        std::vector<ProcessMemory> program;
    };
    std::vector<Pair> pairs;
    int failures = 0;
    for (int run = 0; run <= runs; ++run) {
        auto env = env_for(run);
        Start b;
        Start p;
        if (run % 2 == 0) {
            b = run_once(bare, {}, env, timeout_ms, idle_s);
            p = run_once(program, {}, env, timeout_ms, idle_s);
        } else {
            p = run_once(program, {}, env, timeout_ms, idle_s);
            b = run_once(bare, {}, env, timeout_ms, idle_s);
        }
        if (b.memory.empty() || p.memory.empty()) {
            std::printf("%4d %s\n", run, b.memory.empty() ? "the bare window never drew its page" : "the program never drew its work frame");
            ++failures;
            continue;
        }
        if (run == 0) continue;
        const double bm = total_pss(b.memory) / 1024;
        const double pm = total_pss(p.memory) / 1024;
        const double ba = total_anon(b.memory) / 1024;
        const double pa = total_anon(p.memory) / 1024;
        std::printf("%4d %10.1f %12.1f %7.2f %11.1f %13.1f %7.2f\n", run, bm, pm, pm / bm, ba, pa, pa / ba);
        pairs.push_back(Pair{std::move(b.memory), std::move(p.memory)});
    }
    if (pairs.empty()) {
        std::printf("idle memory: no run finished\n");
        return 1;
    }
    std::vector<double> bare_mib;
    std::vector<double> program_mib;
    std::vector<double> bare_anon;
    std::vector<double> program_anon;
    for (const auto& pair : pairs) {
        bare_mib.push_back(total_pss(pair.bare) / 1024);
        program_mib.push_back(total_pss(pair.program) / 1024);
        bare_anon.push_back(total_anon(pair.bare) / 1024);
        program_anon.push_back(total_anon(pair.program) / 1024);
    }
    const double b = median(bare_mib);
    const double p = median(program_mib);
    std::printf("median: bare %.1f MiB, program %.1f MiB, ratio %.2f (goal: at most 1.3)\n", b, p, p / b);
    std::printf("median anonymous: bare %.1f MiB, program %.1f MiB, ratio %.2f\n", median(bare_anon),
                median(program_anon), median(program_anon) / median(bare_anon));
    const auto middle = std::min_element(pairs.begin(), pairs.end(), [&](const Pair& x, const Pair& y) {
        return std::abs(total_pss(x.program) / 1024 - p) < std::abs(total_pss(y.program) / 1024 - p);
    });
    std::printf("by process, in the run nearest the median:\n");
    print_memory("bare window", middle->bare);
    print_memory("program", middle->program);
    return failures > 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const auto program = option(argc, argv, "--program");
    const auto bare = option(argc, argv, "--bare");
    if (!program || !bare) {
        std::fprintf(stderr, "usage: qn_startup_bench --program PATH --bare PATH [--runs N] [--timeout-s S]\n");
        return 2;
    }
    const int runs = std::max(1, std::atoi(option(argc, argv, "--runs").value_or("5").c_str()));
    const double timeout_ms = 1000.0 * std::max(1, std::atoi(option(argc, argv, "--timeout-s").value_or("60").c_str()));
    if (std::getenv("DISPLAY") == nullptr) {
        std::printf("startup bench: no display, nothing measured\n");
        return 0;
    }

    // Never a desktop's own keyring: the program would read and delete its entries.
    if (!qn::fakes::ensure_test_keyring(QN_SOURCE_DIR)) {
        std::fprintf(stderr, "startup bench: the tests' keyring of scripts/start-keyring is needed\n");
        return 1;
    }

    char home_template[] = "/tmp/qn-startup-bench-XXXXXX";
    if (::mkdtemp(home_template) == nullptr) return 1;
    const fs::path home(home_template);
    write_fixture(home);
    auto env_for = [&](int run) {
        const fs::path runtime = home / ("runtime-" + std::to_string(run));
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
        return std::map<std::string, std::string>{
            {"HOME", home.string()},
            {"XDG_CONFIG_HOME", (home / "config").string()},
            {"XDG_DATA_HOME", (home / "data").string()},
            {"XDG_CACHE_HOME", (home / "cache").string()},
            {"XDG_RUNTIME_DIR", runtime.string()},
            {"QN_STARTUP_TRACE", "1"},
            // As the end-to-end sessions do: under C.UTF-8 the page would start in English.
            {"LANGUAGE", "ru"},
        };
    };

    const int idle_s = std::max(0, std::atoi(option(argc, argv, "--idle-s").value_or("0").c_str()));
    if (idle_s > 0) {
        const int status = idle_memory(*program, *bare, runs, timeout_ms, idle_s, env_for);
        std::error_code ec;
        fs::remove_all(home, ec);
        return status;
    }

    std::vector<double> bare_ms;
    std::vector<double> program_ms;
    Stamps program_stamps;
    Stamps bare_stamps;
    int failures = 0;
    std::printf("start-up: exec to the first usable frame, %d interleaved runs after one warm-up pair\n", runs);
    std::printf("%4s %10s %10s %7s\n", "run", "bare ms", "program ms", "ratio");
    for (int run = 0; run <= runs; ++run) {
        Start b;
        Start p;
        auto env = env_for(run);
        if (run % 2 == 0) {
            b = run_once(*bare, {}, env, timeout_ms);
            p = run_once(*program, {}, env, timeout_ms);
        } else {
            p = run_once(*program, {}, env, timeout_ms);
            b = run_once(*bare, {}, env, timeout_ms);
        }
        if (!b.usable || !p.usable) {
            std::printf("%4d %s\n", run, !b.usable ? "the bare window never drew its page" : "the program never drew its work frame");
            ++failures;
            continue;
        }
        if (run == 0) continue;  // warm-up: file caches, the web view's data folder
        bare_ms.push_back(b.usable_ms);
        program_ms.push_back(p.usable_ms);
        program_stamps.add(p.marks);
        bare_stamps.add(b.marks);
        std::printf("%4d %10.0f %10.0f %7.2f\n", run, b.usable_ms, p.usable_ms, p.usable_ms / b.usable_ms);
    }
    std::error_code ec;
    fs::remove_all(home, ec);
    if (bare_ms.empty()) {
        std::printf("startup bench: no run finished\n");
        return 1;
    }
    const double b = median(bare_ms);
    const double p = median(program_ms);
    std::printf("median: bare %.0f ms, program %.0f ms, ratio %.2f (goal: at most 2)\n", b, p, p / b);
    std::printf("the bare window's stamps, median ms after exec:\n");
    bare_stamps.print();
    std::printf("the program's stamps, median ms after exec:\n");
    program_stamps.print();
    return failures > 0 ? 1 : 0;
}
