#pragma once
// What a forked child does before exec. Everything it needs is prepared
// before the fork: in the copy of a multi-threaded program only
// async-signal-safe calls are allowed, so the child must not allocate.
#include <sys/types.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "base/process.h"

namespace qn::base::detail {

struct LaunchPlan {
    std::string path;  // resolved program file
    std::vector<std::string> argv_text;
    std::vector<std::string> env_text;  // "NAME=value"
    std::string cwd;
    bool has_cwd = false;
    int nice = 0;  // 0: keep the inherited value
    bool tied = true;
    pid_t parent = 0;  // the program's pid, for the parent-death race check

    int stdio[3] = {-1, -1, -1};  // -1: keep the program's own stream
    int report_fd = -1;           // close-on-exec: end of file means exec succeeded
    int go_fd = -1;               // one byte once the spawner registered the child

    // Pointer arrays into the texts; built by seal() once the plan stays put.
    std::vector<char*> argv;
    std::vector<char*> envp;
    void seal();
};

// Resolves the program (PATH lookup without forking) and builds the argument
// and environment texts. Descriptors are filled in by the caller.
Result<LaunchPlan> make_launch_plan(const ProcessSpec& spec);

int nice_value(Priority priority);

// Runs in the child after fork; never returns.
[[noreturn]] void exec_child(const LaunchPlan& plan) noexcept;

}  // namespace qn::base::detail
