// The image engines' list and the shut-down step that ends them, on real
// child processes that start children of their own.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ai/engine_pids.h"
#include "app/lifecycle/records.h"
#include "app/lifecycle/shutdown.h"
#include "common/file_bytes.h"
#include "net/net_fixture.h"

namespace qn::ai {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Gone, or a zombie nobody has reaped yet: it runs no more.
bool ended(int pid) {
    if (::kill(pid, 0) != 0) return errno == ESRCH;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

bool ends_within(int pid, milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!ended(pid)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(milliseconds(10));
    }
    return true;
}

base::Child start(const std::string& script) {
    base::ProcessSpec spec;
    spec.program = "/bin/sh";
    spec.args = {"-c", script};
    spec.out = base::OutputMode::discard();
    spec.err = base::OutputMode::discard();
    auto child = base::Child::spawn(spec);
    EXPECT_TRUE(child) << child.error().message;
    return std::move(*child);
}

// An engine that starts a child of its own and writes the child's id to `file`.
base::Child engine_with_child(const fs::path& file) {
    return start("sleep 300 & echo $! > '" + file.string() + ".tmp'; mv '" + file.string() + ".tmp' '" +
                 file.string() + "'; wait");
}

int read_pid(const fs::path& file) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::error_code ec;
    while (!fs::exists(file, ec) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(10));
    }
    return std::stoi(qn::testing::read_file(file));
}

TEST(EnginePids, KeepsOrderAndRepeatsAndUnregistersEveryListing) {
    auto a = start("exec sleep 300");
    auto b = start("exec sleep 300");
    const auto ha = a.handle();
    const auto hb = b.handle();
    engine_pid_unregister(ha);  // not listed: nothing changes
    EXPECT_TRUE(engine_pids().empty());
    engine_pid_register(ha);
    engine_pid_register(hb);
    engine_pid_register(ha);
    EXPECT_EQ(engine_pids(), (std::vector<base::ChildHandle>{ha, hb, ha}));
    engine_pid_unregister(ha);
    EXPECT_EQ(engine_pids(), std::vector<base::ChildHandle>{hb});
    engine_pid_unregister(hb);
    EXPECT_TRUE(engine_pids().empty());
}

TEST(EnginePids, ShutdownEndsEachEngineWithItsChildrenAndTouchesNothingElse) {
    net::testing::TempDir dir;
    auto first = engine_with_child(dir / "first");
    auto second = engine_with_child(dir / "second");
    const int first_child = read_pid(dir / "first");
    const int second_child = read_pid(dir / "second");
    engine_pid_register(first.handle());
    engine_pid_register(second.handle());
    engine_pid_register(first.handle());

    // An engine that ended normally and was unregistered.
    auto done = start("exit 0");
    engine_pid_register(done.handle());
    ASSERT_TRUE(done.wait_for(std::chrono::seconds(10)));
    engine_pid_unregister(done.handle());
    // One that ended and stayed listed: its id is free for any later process,
    // which the shut-down must not reach through it.
    auto stale = start("exit 0");
    engine_pid_register(stale.handle());
    ASSERT_TRUE(stale.wait_for(std::chrono::seconds(10)));
    auto bystander = start("exec sleep 300");

    app::ShutdownHooks hooks;
    hooks.end_image_engines = app::default_shutdown_hooks().end_image_engines;
    app::shutdown_app(hooks);
    app::app_exiting.store(false);

    EXPECT_TRUE(first.try_wait());
    EXPECT_TRUE(second.try_wait());
    EXPECT_TRUE(ends_within(first_child, std::chrono::seconds(30)));
    EXPECT_TRUE(ends_within(second_child, std::chrono::seconds(30)));
    EXPECT_FALSE(bystander.try_wait()) << "a process outside the list was ended";
    EXPECT_FALSE(ended(bystander.pid()));

    for (const auto& engine : engine_pids()) engine_pid_unregister(engine);
}

}  // namespace
}  // namespace qn::ai
