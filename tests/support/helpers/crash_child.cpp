// Usage: qn_crash_child <settings folder> <mode>
// Installs the program's crash-record hooks with <folder> as the settings
// folder, says "ready" and then fails as <mode> asks:
//   thread     an exception leaves a std::thread body
//   signal     a background thread writes through a null pointer
//   task       a runtime task throws; the process then waits to be killed
//   terminate  std::terminate on the main thread (then its own SIGABRT)
//   loop       writes and removes records until killed
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/lifecycle/panic_hook.h"
#include "base/file_io.h"
#include "base/runtime.h"
#include "platform/fatal_signals.h"
#include "support/crash.h"
#include "support/telemetry.h"

namespace {

void say(const char* line) {
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

[[noreturn]] void wait_forever() {
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: qn_crash_child <folder> <mode>\n", stderr);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const std::string mode = argv[2];
    qn::support::set_telemetry_settings_folder(folder);
    qn::support::set_crash_stage(qn::support::stage_running);
    qn::app::install_crash_record_hooks();
    say("ready");
    if (mode == "thread") {
        std::thread([] {
            qn::base::file_io::set_thread_name("qn-child-work");
            throw std::runtime_error("thread failed");
        }).join();
    } else if (mode == "signal") {
        std::thread([] { qn::platform::fault_by_null_write(); }).join();
    } else if (mode == "task") {
        qn::base::Runtime::global().spawn([] { throw std::runtime_error("task failed"); });
        while (!qn::support::crash_record_waiting()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        say("recorded");
        wait_forever();
    } else if (mode == "terminate") {
        std::terminate();
    } else if (mode == "loop") {
        const auto file = folder / qn::support::kCrashFileName;
        const std::string message(2500, 'm');
        for (;;) {
            (void)qn::support::crash_record_save("loop", message);
            std::error_code ec;
            std::filesystem::remove(file, ec);
        }
    }
    return 3;
}
