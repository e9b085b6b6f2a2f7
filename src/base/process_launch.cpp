/*
 * Turns a process specification into a launch plan and, in the forked child, carries that plan out
 * up to execve. Work that allocates, such as the PATH lookup and the argument and environment
 * texts, happens in make_launch_plan before the fork, because the child may make only
 * async-signal-safe calls. seal() must build the pointer arrays before exec_child hands them to
 * execve. The child first resets its signals, group, priority and streams, then waits on go_fd,
 * and changes folder and execs once a byte arrives. Failures of dup2, chdir and execve go back as
 * an errno value through report_fd.
 */
#include "base/process_launch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <linux/close_range.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include <fmt/format.h>

extern char** environ;

namespace qn::base::detail {

namespace {

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

Result<void> refuse_nul(const ProcessSpec& spec) {
    bool bad = has_nul(spec.program) || (spec.cwd && has_nul(*spec.cwd));
    for (const auto& arg : spec.args) {
        bad = bad || has_nul(arg);
    }
    // A name holding "=" would set a different variable: name "A=B" with value "c" becomes the
    // entry "A=B=c", which the child reads as A with value "B=c".
    for (const auto& [name, value] : spec.env_set) {
        bad = bad || has_nul(name) || has_nul(value) || name.empty() || name.find('=') != std::string::npos;
    }
    if (bad) {
        return fail("nul byte or bad variable name in the child's command line or environment");
    }
    return {};
}

// A PATH set for the child wins over the program's own. env_clear and env_remove have no effect on
// this lookup.
std::string search_path(const ProcessSpec& spec) {
    for (const auto& [name, value] : spec.env_set) {
        if (name == "PATH") {
            return value;
        }
    }
    const char* inherited = std::getenv("PATH");
    return inherited != nullptr ? inherited : "/usr/local/bin:/usr/bin:/bin";
}

bool is_executable_file(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A name without "/" is looked up in PATH here, before forking; the answer is
// absolute so that a working folder given to the child does not change it.
Result<std::string> resolve_program(const ProcessSpec& spec) {
    if (spec.program.empty()) {
        return std::unexpected(os_error(ENOENT));
    }
    // Taken as it is, without a check: a bad path shows up only when execve fails, and a relative
    // one is resolved after the child's chdir.
    if (spec.program.find('/') != std::string::npos) {
        return spec.program;
    }
    bool seen_unrunnable = false;
    const std::string path_list = search_path(spec);
    std::string_view dirs = path_list;
    while (true) {
        // An empty entry means the current folder: with "/a::/b" the candidates for "x" are
        // "/a/x", "./x" and "/b/x", in that order.
        auto colon = dirs.find(':');
        std::string_view dir = dirs.substr(0, colon);
        std::string candidate = fmt::format("{}/{}", dir.empty() ? "." : dir, spec.program);
        if (is_executable_file(candidate)) {
            std::error_code ec;
            auto absolute = std::filesystem::absolute(candidate, ec);
            return ec ? candidate : absolute.string();
        }
        seen_unrunnable = seen_unrunnable || ::access(candidate.c_str(), F_OK) == 0;
        if (colon == std::string_view::npos) {
            break;
        }
        dirs.remove_prefix(colon + 1);
    }
    return std::unexpected(os_error(seen_unrunnable ? EACCES : ENOENT));
}

bool removed(const ProcessSpec& spec, std::string_view name) {
    for (const auto& gone : spec.env_remove) {
        if (gone == name) {
            return true;
        }
    }
    for (const auto& [set, value] : spec.env_set) {
        if (set == name) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> child_environment(const ProcessSpec& spec) {
    std::vector<std::string> env;
    if (!spec.env_clear && environ != nullptr) {
        for (char** entry = environ; *entry != nullptr; ++entry) {
            std::string_view text(*entry);
            // Inherited variables that env_set also names are dropped here, so the new value added
            // below does not end up beside the old one.
            if (!removed(spec, text.substr(0, text.find('=')))) {
                env.emplace_back(text);
            }
        }
    }
    for (const auto& [name, value] : spec.env_set) {
        env.push_back(fmt::format("{}={}", name, value));
    }
    return env;
}

}  // namespace

int nice_value(Priority priority) {
    switch (priority) {
        case Priority::below_normal:
            return 10;
        case Priority::idle:
            return 19;
        case Priority::normal:
            break;
    }
    return 0;
}

// The arrays point into argv_text and env_text, so changing those texts afterwards calls for
// another seal(). A copy of a sealed plan would still point into the original's texts.
void LaunchPlan::seal() {
    argv.clear();
    for (auto& text : argv_text) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    envp.clear();
    for (auto& text : env_text) {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);
}

Result<LaunchPlan> make_launch_plan(const ProcessSpec& spec) {
    if (auto ok = refuse_nul(spec); !ok) {
        return std::unexpected(ok.error());
    }
    auto path = resolve_program(spec);
    if (!path) {
        return std::unexpected(path.error());
    }
    LaunchPlan plan;
    plan.path = std::move(*path);
    // argv[0] is the name as the caller wrote it, not the resolved path.
    plan.argv_text.push_back(spec.program);
    plan.argv_text.insert(plan.argv_text.end(), spec.args.begin(), spec.args.end());
    plan.env_text = child_environment(spec);
    if (spec.cwd && !spec.cwd->empty()) {
        plan.cwd = *spec.cwd;
        plan.has_cwd = true;
    }
    plan.nice = nice_value(spec.priority);
    plan.tied = spec.tied;
    plan.parent = ::getpid();
    return plan;
}

}  // namespace qn::base::detail

namespace qn::base {

std::optional<std::string> find_on_search_path(std::string_view name) {
    // A name with "/" is refused because resolve_program would return it without looking whether
    // the file exists.
    if (name.empty() || name.find('/') != std::string_view::npos || detail::has_nul(name)) return std::nullopt;
    ProcessSpec spec;
    spec.program = std::string(name);
    auto found = detail::resolve_program(spec);
    if (!found) return std::nullopt;
    return std::move(*found);
}

}  // namespace qn::base

namespace qn::base::detail {

// ---- in the child: async-signal-safe calls only from here on

namespace {

[[noreturn]] void report_and_exit(int report_fd, int err) noexcept {
    ssize_t written;
    do {
        written = ::write(report_fd, &err, sizeof err);
    } while (written < 0 && errno == EINTR);
    ::_exit(127);
}

// Ignored signals survive exec; handlers and the spawner's blocked mask must not leak either.
void reset_signals() noexcept {
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP) {
            continue;
        }
        struct sigaction action {};
        ::sigaction(sig, &action, nullptr);  // a zeroed action is SIG_DFL
    }
    // The mask survives both fork and exec, and the spawner thread blocks every signal. It is
    // cleared only after the dispositions are back to default, so a pending signal cannot run one
    // of the program's handlers in the child.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

void lower_priority(int nice) noexcept {
    if (nice <= 0) {
        return;
    }
    // -1 is also a valid nice value, so only errno tells it from a failure. The value is only ever
    // raised: a child that inherits 15 keeps it when the plan asks for 10.
    errno = 0;
    int current = ::getpriority(PRIO_PROCESS, 0);
    if ((current != -1 || errno == 0) && current < nice) {
        ::setpriority(PRIO_PROCESS, 0, nice);
    }
}

// Every descriptor but the standard streams closes on exec, whatever other
// threads of the program opened without O_CLOEXEC.
void close_others_on_exec() noexcept {
    if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0) {
        return;
    }
    // Reached when the kernel refuses the call above. A limit of 1024 marks descriptors 3 to 1023;
    // with a limit of 65536 or more, or none readable, the loop ends at 4095.
    struct rlimit limit {};
    int last = 4096;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536) {
        last = static_cast<int>(limit.rlim_cur);
    }
    for (int fd = 3; fd < last; ++fd) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
}

}  // namespace

void exec_child(const LaunchPlan& plan) noexcept {
    reset_signals();
    ::setpgid(0, 0);
    if (plan.tied) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The program may have died before prctl: the signal would never come.
        if (::getppid() != plan.parent) {
            ::_exit(127);
        }
    }
    lower_priority(plan.nice);
    for (int stream = 0; stream < 3; ++stream) {
        // Child ends are numbered 3 and up, so these never overwrite each other.
        if (plan.stdio[stream] >= 0 && ::dup2(plan.stdio[stream], stream) < 0) {
            report_and_exit(plan.report_fd, errno);
        }
    }
    // Marks the descriptors instead of closing them, since go_fd and report_fd are still needed
    // below. The copies made by dup2 do not carry close-on-exec and so reach the new program.
    close_others_on_exec();
    char go = 0;
    ssize_t got;
    do {
        got = ::read(plan.go_fd, &go, 1);
    } while (got < 0 && errno == EINTR);
    if (got != 1) {
        ::_exit(127);  // the spawner gave up on this start
    }
    if (plan.has_cwd && ::chdir(plan.cwd.c_str()) != 0) {
        report_and_exit(plan.report_fd, errno);
    }
    ::execve(plan.path.c_str(), plan.argv.data(), plan.envp.data());
    report_and_exit(plan.report_fd, errno);
}

}  // namespace qn::base::detail
