#pragma once
// Commands that exist only with --automation, for the end-to-end tests of the
// tray and of shut-down.
#include <cstddef>
#include <string>

#include "app/dispatch/command_args.h"
#include "base/error.h"

namespace qn::media {
class FfmpegState;
}

namespace qn::app {

struct TestTrayArgs {
    std::string id;
    static constexpr auto fields = std::tuple{arg("id", &TestTrayArgs::id)};
};

// Runs the tray's menu handler for `id`, as a click on that item would.
base::Result<void> test_tray_menu(const TestTrayArgs& args);

struct StubbornJobAnswer {
    std::int64_t pid = 0;
    static constexpr auto fields = std::tuple{arg("pid", &StubbornJobAnswer::pid)};
};

// Registers an encoder job in the registry that never ends, whatever its
// cancel flag says; answers the process id so the test can watch the exit.
StubbornJobAnswer test_stubborn_job(media::FfmpegState& state);

struct TestCrashArgs {
    std::string where;
    static constexpr auto fields = std::tuple{arg("where", &TestCrashArgs::where)};
};

// Fails on purpose so the crash record can be tried out: "task" throws in a
// runtime task (the program goes on), "thread" lets an exception leave a
// thread's body, "signal" writes through a null pointer on a background
// thread, "abort" calls std::terminate there (the last three end the
// program). Answers null; an unknown `where` rejects. Only with --automation:
// elsewhere the name is unknown to the dispatcher.
base::Result<void> test_crash(const TestCrashArgs& args);

}  // namespace qn::app
