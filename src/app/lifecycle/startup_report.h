#pragma once
// The page's word that its first usable frame is on screen (`startup_ready`),
// with the time stamps it took on the way there.
#include <string>
#include <vector>

#include "app/dispatch/command_args.h"
#include "base/error.h"

namespace qn::app {

struct PageMark {
    std::string name;
    double at = 0;  // wall-clock Unix milliseconds, as the page's clock has it
    static constexpr auto fields = std::tuple{arg("name", &PageMark::name), arg("at", &PageMark::at)};
};

struct StartupReadyArgs {
    std::vector<PageMark> marks;  // the last is the usable frame
    static constexpr auto fields = std::tuple{arg("marks", &StartupReadyArgs::marks)};
};

// Records the page's stamps beside the native ones (the last as "usable") and
// notes the start in the action log; only the first call counts.
base::Result<void> startup_ready(const StartupReadyArgs& args);

}  // namespace qn::app
