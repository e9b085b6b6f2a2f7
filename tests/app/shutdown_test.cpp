/*
 * Drives shutdown_app through hooks that write down their calls, so the order of steps, the
 * removal of the device lock and the wait for encoder jobs can be checked without touching a real
 * lock. A test takes the set from recording_hooks, replaces single hooks, passes the set to
 * shutdown_app and then reads the Recorder. The hooks refer to locals of the test, which therefore
 * have to outlive the call. One test joins the hooks to the real encoder registry and a real
 * ffmpeg child on a second thread. The last one enters through run_event_handler instead.
 */
#include "app/lifecycle/shutdown.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include "app/lifecycle/records.h"
#include "app/lifecycle/watchdog.h"
#include "media/encoder/ffmpeg_state.h"
#include "media/encoder/job_runner.h"
#include "support/crash.h"

namespace qn::app {
namespace {

using namespace std::chrono_literals;

// The lock hook fills both lists, so removed is non-empty exactly when steps holds "lock"; the
// other recording hooks add to steps alone.
struct Recorder {
    std::vector<std::string> steps;
    std::vector<std::filesystem::path> removed;
};

// The hooks keep a reference to r but their own copies of lock and root, so only the Recorder has
// to outlive the returned set.
ShutdownHooks recording_hooks(Recorder& r, std::optional<DeviceLockOwner> lock, bool root = true) {
    ShutdownHooks h;
    h.storage_root = [root]() -> std::optional<std::filesystem::path> {
        if (!root) return std::nullopt;
        return std::filesystem::path("/data/root");
    };
    // An empty optional here is a successful read that found no lock. A failed read is a different
    // result, which a test has to supply by replacing this hook.
    h.read_device_lock = [lock](const std::filesystem::path&) -> base::Result<std::optional<DeviceLockOwner>> {
        return lock;
    };
    // Name and pid together are the identity a lock is compared with: "desk" and 4242. Changing
    // either would turn the own-lock case into a foreign one.
    h.device_name = [] { return std::string("desk"); };
    h.own_pid = [] { return std::int64_t{4242}; };
    h.remove_device_lock = [&r](const std::filesystem::path& p) {
        r.steps.push_back("lock");
        r.removed.push_back(p);
    };
    h.stop_model_server = [&r] { r.steps.push_back("model"); };
    // Zero cancelled jobs means there is nothing to wait for, so tests that are not about encoders
    // need no encoder_jobs_left hook.
    h.cancel_encoder_jobs = [&r] {
        r.steps.push_back("encoders");
        return std::size_t{0};
    };
    h.end_image_engines = [&r] { r.steps.push_back("engines"); };
    h.sleep = [](std::chrono::milliseconds) {};
    return h;
}

TEST(Shutdown, DeviceLockGoesOnlyWhenThisProcessOnThisComputerHoldsIt) {
    struct Case {
        const char* name;
        std::optional<DeviceLockOwner> lock;
        bool root;
        bool removed;
    };
    // The refused rows with a lock differ from the first row in one thing: 4243 fails on the pid,
    // "laptop" on the computer name, and the last has a matching lock but no root to find it
    // under.
    const Case cases[] = {
        {"own lock", DeviceLockOwner{"desk", 4242}, true, true},
        {"other pid on this computer", DeviceLockOwner{"desk", 4243}, true, false},
        {"other computer with our pid", DeviceLockOwner{"laptop", 4242}, true, false},
        {"no lock", std::nullopt, true, false},
        {"no storage root", DeviceLockOwner{"desk", 4242}, false, false},
    };
    for (const auto& c : cases) {
        Recorder r;
        shutdown_app(recording_hooks(r, c.lock, c.root));
        EXPECT_EQ(!r.removed.empty(), c.removed) << c.name;
        // The later steps run whatever the lock did.
        ASSERT_GE(r.steps.size(), 3u) << c.name;
        // back() on an empty vector is undefined, hence the fatal size check first. Three steps
        // remain without the lock; an own lock makes it four.
        EXPECT_EQ(r.steps.back(), "engines") << c.name;
    }
}

TEST(Shutdown, StepsRunInOrderAndAFailingStepDoesNotStopTheRest) {
    Recorder r;
    auto hooks = recording_hooks(r, DeviceLockOwner{"desk", 4242});
    // Replaces the matching lock given above. A read that fails proves no ownership, so "lock" is
    // absent from the expected steps.
    hooks.read_device_lock = [](const std::filesystem::path&) -> base::Result<std::optional<DeviceLockOwner>> {
        return base::fail("unreadable");
    };
    // The step is recorded before the throw, so "model" still shows up in the list, and the two
    // names after it prove that the exception stayed inside shutdown_app.
    hooks.stop_model_server = [&r] {
        r.steps.push_back("model");
        throw std::runtime_error("server gone");
    };
    // The flag is global and an earlier test's shutdown may have set it; clearing it makes the
    // check below say something about this call.
    app_exiting.store(false);
    shutdown_app(hooks);
    EXPECT_TRUE(app_exiting.load());
    EXPECT_EQ(r.steps, (std::vector<std::string>{"model", "encoders", "engines"}));
}

// Encoder jobs on a clock that moves only with the wait's own sleeps: a job
// that ignores its cancel flag holds the exit for the bound and no longer, a
// job that ends is polled until it has, no job means no wait.
TEST(Shutdown, EncoderWaitIsBoundedAndPollsTheRegistry) {
    struct Case {
        const char* name;
        std::size_t running;
        int ends_after_polls;  // -1: never
        int sleeps;            // of encoder_poll each
    };
    const Case cases[] = {
        {"no job", 0, -1, 0},
        {"stubborn job", 1, -1, 30},
        {"job ends at the third poll", 2, 3, 3},
    };
    for (const auto& c : cases) {
        Recorder r;
        auto hooks = recording_hooks(r, std::nullopt);
        auto now = std::chrono::steady_clock::time_point{};
        std::vector<std::chrono::milliseconds> slept;
        hooks.now = [&] { return now; };
        hooks.sleep = [&](std::chrono::milliseconds ms) {
            slept.push_back(ms);
            now += ms;
        };
        int polls = 0;
        hooks.cancel_encoder_jobs = [&] { return c.running; };
        // The counter is compared before it grows: with 3, the calls seeing 0, 1 and 2 answer true
        // and lead to a sleep each, and the fourth answers false. That gives the three sleeps of
        // the last row.
        hooks.encoder_jobs_left = [&] { return c.ends_after_polls < 0 || polls++ < c.ends_after_polls; };
        shutdown_app(hooks);
        // Comparing whole vectors checks the number of pauses and the length of each. For the
        // stubborn job, 30 pauses of encoder_poll use up the default wait.
        EXPECT_EQ(slept, std::vector<std::chrono::milliseconds>(static_cast<std::size_t>(c.sleeps), hooks.encoder_poll))
            << c.name;
        if (c.running == 0) {
            EXPECT_EQ(polls, 0) << c.name;
        }
        EXPECT_EQ(r.steps.back(), "engines") << c.name << ": the exit goes on after the wait";
    }
}

// The registry of the encoder tool behind the hooks: a real encode under the
// runner is killed, and the wait ends as soon as the run has unregistered.
// The bound lies past anything the test would wait, so an end at all is the
// registry's.
TEST(Shutdown, RunningEncodesAreCancelledThroughTheRegistry) {
    auto state = std::make_shared<media::FfmpegState>();
    Recorder r;
    auto hooks = recording_hooks(r, std::nullopt);
    std::vector<std::chrono::milliseconds> slept;
    hooks.sleep = [&](std::chrono::milliseconds ms) {
        slept.push_back(ms);
        std::this_thread::sleep_for(ms);
    };
    hooks.encoder_wait = 10min;
    // Has to come after recording_hooks, whose own cancel hook reports zero jobs and cancels
    // nothing.
    use_encoder_registry(hooks, state);
    media::MediaEnv env;
    // Written by the encode thread and read after join, so it needs no lock; encoding is read
    // while that thread still runs and is therefore atomic.
    std::optional<base::Result<void>> outcome;
    std::atomic<bool> encoding{false};
    std::thread encode([&] {
        // The source generates 600 seconds of picture and the realtime filter paces it, so the run
        // lasts about ten minutes unless it is killed. It needs no input file, and the null output
        // writes none.
        outcome = media::run_ffmpeg_job(
            env, *state,
            {"ffmpeg",
             {"-hide_banner", "-f", "lavfi", "-i", "testsrc=duration=600", "-vf", "realtime", "-f", "null", "-"},
             "export-1",
             600,
             std::nullopt,
             true,
             base::Priority::below_normal,
             [&](double) { encoding = true; }});
    });
    // The child's first progress line: it is running.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!encoding && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(encoding);
    shutdown_app(hooks);
    // Checked before join: the run must have left the registry by the time shutdown_app returned,
    // not merely by the time its thread ended.
    EXPECT_FALSE(state->has_jobs()) << "the wait ended before the run had gone";
    encode.join();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->error().message, "cancelled");
    // Nothing registered: no wait at all.
    slept.clear();
    shutdown_app(hooks);
    EXPECT_TRUE(slept.empty());
}

TEST(Shutdown, BothExitEventsRunShutdownOnce) {
    int runs = 0;
    auto run = [&] { ++runs; };
    // The run-once rule belongs to the event handler. shutdown_app itself does its steps on each
    // call, which the tests above rely on.
    run_event_handler(RunEvent::exit_requested, run);
    run_event_handler(RunEvent::exit, run);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(shutdown_has_started());
    EXPECT_EQ(support::crash_stage(), std::string(support::stage_exiting));
}

}  // namespace
}  // namespace qn::app
