#include "app/lifecycle/lifecycle_test_commands.h"

#include <atomic>
#include <string>

#include "app/lifecycle/tray.h"
#include "media/encoder/ffmpeg_state.h"
#include "platform/process_info.h"

namespace qn::app {

namespace {

std::atomic<std::size_t> stubborn{0};

}  // namespace

base::Result<void> test_tray_menu(const TestTrayArgs& args) {
    tray_menu_event(args.id, live_tray_actions());
    return {};
}

StubbornJobAnswer test_stubborn_job(media::FfmpegState& state) {
    (void)media::register_ffmpeg_job(state, "qn-test-stubborn-" + std::to_string(stubborn.fetch_add(1)));
    return StubbornJobAnswer{platform::current_process_id()};
}

}  // namespace qn::app
