/*
 * Lets a test provoke situations that are hard to reach from outside: a tray click, an encoder job
 * that stays registered, and four kinds of failure. Each failure starts in a runtime task or on a
 * thread of its own, so the command itself can still return while the fault strikes outside the
 * caller's stack.
 */
#include "app/lifecycle/lifecycle_test_commands.h"

#include <atomic>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/lifecycle/tray.h"
#include "base/file_io.h"
#include "base/runtime.h"
#include "media/encoder/ffmpeg_state.h"
#include "platform/fatal_signals.h"
#include "platform/process_info.h"

namespace qn::app {

namespace {

// Numbers the job keys from 0, so repeated calls register qn-test-stubborn-0, then
// qn-test-stubborn-1, and never share a key.
std::atomic<std::size_t> stubborn{0};

// A named frame of ours under the abort, for the crash backtrace's test.
[[noreturn]] __attribute__((noinline)) void terminate_on_purpose() { std::terminate(); }

}  // namespace

base::Result<void> test_tray_menu(const TestTrayArgs& args) {
    tray_menu_event(args.id, live_tray_actions());
    return {};
}

StubbornJobAnswer test_stubborn_job(media::FfmpegState& state) {
    (void)media::register_ffmpeg_job(state, "qn-test-stubborn-" + std::to_string(stubborn.fetch_add(1)));
    return StubbornJobAnswer{platform::current_process_id()};
}

base::Result<void> test_crash(const TestCrashArgs& args) {
    if (args.where == "task") {
        base::Runtime::global().spawn([] { throw std::runtime_error("qn_test_crash: task"); });
    } else if (args.where == "thread") {
        // Detached because destroying a joinable std::thread would itself call std::terminate,
        // here in the caller's thread.
        std::thread([] {
            base::file_io::set_thread_name("qn-test-crash");
            throw std::runtime_error("qn_test_crash: thread");
        }).detach();
    } else if (args.where == "signal") {
        std::thread([] {
            base::file_io::set_thread_name("qn-test-crash");
            platform::fault_by_null_write();
        }).detach();
    } else if (args.where == "abort") {
        std::thread([] {
            base::file_io::set_thread_name("qn-test-crash");
            terminate_on_purpose();
        }).detach();
    } else {
        return base::fail("unknown where: " + args.where);
    }
    return {};
}

}  // namespace qn::app
