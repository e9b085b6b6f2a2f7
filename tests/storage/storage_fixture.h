#pragma once
// A temporary settings folder and storage root with an environment whose
// clock, computer name and process id the tests set.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/timefmt.h"
#include "storage/env.h"
#include "storage/storage.h"

namespace qn::storage::testing {

namespace fs = std::filesystem;

struct LoggedAction {
    std::string name;
    std::optional<std::string> detail;
    std::optional<bool> ok;
};

class StorageFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qn-storage-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // Readable by the unprivileged user that some tests switch to.
        fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        settings_ = dir_ / "settings";
        root_ = dir_ / "root";
        env_.settings_dir = [this] { return std::optional<fs::path>(settings_); };
        env_.clock = [this] { return now_; };
        env_.device = [this] { return device_; };
        env_.pid = 4242;
        env_.log = [this](std::string_view, std::string_view, std::string_view name,
                          std::optional<std::string_view> detail, std::optional<bool> ok) {
            logged_.push_back({std::string(name), detail ? std::optional<std::string>(*detail) : std::nullopt, ok});
        };
        env_.blocking = [](base::Task task) {
            task();
            return true;
        };
        now_ = *base::timefmt::parse_rfc3339("2026-03-01T09:15:02.123456700+00:00");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Records `root_` in config.json as a prepared root would be.
    void use_root() {
        fs::create_directories(root_);
        ASSERT_TRUE(save_storage_root(env_, root_.string()).has_value());
    }

    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void put(const fs::path& path, const std::string& bytes) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::vector<std::string> names_in(const fs::path& folder) {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& item : fs::directory_iterator(folder, ec)) out.push_back(item.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path dir_;
    fs::path settings_;
    fs::path root_;
    StorageEnv env_;
    std::chrono::system_clock::time_point now_;
    std::string device_ = "studio-pc";
    std::vector<LoggedAction> logged_;
};

// Runs `body` in a child process and answers what it returned (a text) or
// "child failed". With `unprivileged`, the child first gives up root, so
// that folder permissions bind it as they bind a user; `file_size_limit`
// makes every write beyond that many bytes fail as on a full disk.
struct ChildOptions {
    bool unprivileged = false;
    std::optional<rlim_t> file_size_limit;
};

// Waits, for a bounded time, until no other thread of this process is
// running. The child of a fork keeps every lock another thread held at that
// moment; glibc's malloc resets its own, but the address sanitizer's
// allocator does not, so a child forked while a test double's threads were
// starting up could wait for good on its first allocation.
inline void settle_other_threads() {
    const std::string self = std::to_string(::gettid());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int quiet = 0;
    while (quiet < 2 && std::chrono::steady_clock::now() < until) {
        bool running = false;
        std::error_code ec;
        for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
            if (task.path().filename() == self) continue;
            std::ifstream in(task.path() / "stat");
            std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const auto end = stat.rfind(')');
            if (end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'R') running = true;
        }
        quiet = running ? 0 : quiet + 1;
        if (quiet < 2) ::usleep(1000);
    }
}

// `meanwhile` runs in the parent while the child works (to stop or kill it, say).
inline std::string in_child(const ChildOptions& options, const std::function<std::string()>& body,
                            const std::function<void(pid_t)>& meanwhile = {}) {
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    settle_other_threads();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        bool ready = true;
        if (options.unprivileged && ::geteuid() == 0) {
            ready = ::setgid(65534) == 0 && ::setuid(65534) == 0;
        }
        if (options.file_size_limit) {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{*options.file_size_limit, *options.file_size_limit};
            ready = ready && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        }
        std::string out = ready ? body() : "child setup failed";
        (void)!::write(fds[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    if (meanwhile) meanwhile(pid);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status)) return "child failed";
    return out;
}

inline std::string outcome_text(const base::Result<void>& result) {
    return result ? std::string("ok") : result.error().message;
}

}  // namespace qn::storage::testing
