// Start-up of the program against a bare WebKitGTK window, in the same run:
// exec to the first usable frame of the program (QN_STARTUP_TRACE's "usable"
// stamp, sent by the page once the work frame with its document is drawn)
// against exec to the first page message of tests/bench/bare_webview. The
// runs are interleaved and the medians and their ratio printed, with the
// program's stamps on the way. It fails only when a start never arrives.
//
//   qn_startup_bench --program PATH --bare PATH [--runs N] [--timeout-s S]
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
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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

struct Start {
    bool usable = false;
    double usable_ms = 0;
    std::vector<Mark> marks;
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

// Runs `program` until it prints its "usable" stamp (or `timeout_ms` passes).
Start run_once(const std::string& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env, double timeout_ms) {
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
    std::ofstream(root / "kestrix.json")
        << R"({"schemaVersion":19,"tasks":[],"notes":[],"settings":{"wizardDone":true,"theme":"dark"}})";
}

std::optional<std::string> option(int argc, char** argv, std::string_view name) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (name == argv[i]) return std::string(argv[i + 1]);
    }
    return std::nullopt;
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
        };
    };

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
