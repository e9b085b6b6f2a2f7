#include "app/lifecycle/lifecycle_test_commands.h"

#include <atomic>

#include "app/lifecycle/tray.h"
#include "platform/process_info.h"

namespace qn::app {

namespace {

std::atomic<std::size_t> stubborn{0};

}  // namespace

base::Result<void> test_tray_menu(const TestTrayArgs& args) {
    tray_menu_event(args.id, live_tray_actions());
    return {};
}

StubbornJobAnswer test_stubborn_job() {
    stubborn.fetch_add(1);
    return StubbornJobAnswer{platform::current_process_id()};
}

std::size_t stubborn_test_jobs() { return stubborn.load(); }

}  // namespace qn::app
